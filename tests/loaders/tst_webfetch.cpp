/*
 * Loads pictures and web pages through ImageLoaderFixture from HTTP and HTTPS servers that run
 * inside the test itself. A test registers routes, loads an address or a piece of HTML, and
 * compares the returned RunRecord (items, errors, toasts, progress) with the requests the server
 * saw. initTestCase() has to come first, because it makes the certificates and extends the
 * process-wide SSL configuration. Expected warnings are announced before the load starts, since Qt
 * Test fails a test whose announced message never appears.
 */
#include "testutil_httpserver.h"
#include "testutil_loaders.h"

#include "app/scene/graphicstextitem.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray png(QColor colour, QSize size = QSize(4, 4))
{
    return ImageLoaderFixture::encoded(size, colour, "png");
}

HttpResponse image(QColor colour)
{
    HttpResponse response;
    response.contentType = "image/png";
    response.body = png(colour);
    return response;
}

HttpResponse page(const QByteArray& html)
{
    HttpResponse response;
    response.contentType = "text/html";
    response.body = html;
    return response;
}

// Builds a 302 answer; the target goes in as a complete header line.
HttpResponse redirect(const QString& to)
{
    HttpResponse response;
    response.status = "302 Found";
    response.headers = {"Location: " + to.toUtf8()};
    return response;
}

// Gives the sources in the order of the record's items, so callers can check order and content in
// one comparison. It expects image items only.
QList<QString> sources(const RunRecord& record)
{
    QList<QString> result;
    for (GraphicsItem* item : record.items)
        result << imageItem(item)->getSource();
    return result;
}

} // namespace

// Images and pages fetched from servers on 127.0.0.1 only.
class TestWebFetch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void imageAddress();
    void pageWithThreeImages();
    void inlineSvgOnlyRequestsNothing();
    void dataAddressTakesThePageAsSource();
    void failures_data();
    void failures();
    void addressThatLoadsNothingStays_data();
    void addressThatLoadsNothingStays();
    void localAddressesAreNeverRead();
    void oversizedDownloads_data();
    void oversizedDownloads();
    void stalledTransferFails();
    void cancellingStopsTheFetch();

private:
    // The record is the one fixture.load() hands back and not a copy, so use it only while the
    // fixture lives.
    RunRecord& loadUrl(ImageLoaderFixture& fixture, const QString& url);

    // Made once for all tests, because initTestCase() runs a single time.
    TestCertificate trusted;
    TestCertificate untrusted;
};

void TestWebFetch::initTestCase()
{
    trusted = TestCertificate::create(QStringLiteral("trusted"));
    untrusted = TestCertificate::create(QStringLiteral("untrusted"));
    QVERIFY(!trusted.certificate.isNull() && !trusted.key.isNull());
    QVERIFY(!untrusted.certificate.isNull());
    // Only the first is an authority the program believes.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The default configuration is fetched as a copy, so the change takes effect only when it is
    // set back. Connections made afterwards accept the first certificate, while the second stays
    // unknown and is refused in failures().
    configuration.addCaCertificate(trusted.certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

RunRecord& TestWebFetch::loadUrl(ImageLoaderFixture& fixture, const QString& url)
{
    LoadSource source;
    source.urls = {QUrl(url)};
    // Not the origin, so a position lost on the way to the item would be noticed.
    source.position = QPointF(7, 8);
    return fixture.load(source);
}

void TestWebFetch::imageAddress()
{
    TestHttpServer http;
    TestHttpServer https(trusted.certificate, trusted.key);
    // The query is part of the route, so it has to reach the server unchanged.
    http.route("/img.png?size=2", image(Qt::red));
    // The path has no extension, so the loader cannot rely on the name to recognise a picture.
    https.route("/pic", image(Qt::blue));
    ImageLoaderFixture fixture;

    // Both loads use one fixture; finding a single item each time shows that the second record
    // does not carry over the first one's.
    for (const QString& url : {http.url("/img.png?size=2"), https.url("/pic")}) {
        RunRecord& record = loadUrl(fixture, url);
        QCOMPARE(record.items.size(), 1);
        GraphicsImageItem* item = imageItem(record.items.first());
        QCOMPARE(item->getSource(), url);
        QCOMPARE(item->getOrigin(), url);
        QCOMPARE(item->pos(), QPointF(7, 8));
        QVERIFY(record.toasts.isEmpty());
    }
}

void TestWebFetch::pageWithThreeImages()
{
    TestHttpServer http;
    // Covers three ways to name a picture: relative to /dir/, from the root, and by srcset, where
    // big.png at 800w wins and x.png is not requested.
    http.route("/dir/page.html",
               page("<p>hello</p><img src=\"a.png\"><img src=\"/b.png\">"
                    "<img src=\"x.png\" srcset=\"small.png 100w, big.png 800w\">"));
    http.route("/dir/a.png", image(Qt::red));
    http.route("/b.png", image(Qt::green));
    http.route("/dir/big.png", image(Qt::blue));
    ImageLoaderFixture fixture;

    RunRecord& record = loadUrl(fixture, http.url("/dir/page.html"));
    // Compares the whole list, so an extra request or a different order fails as well.
    QCOMPARE(http.requests, (QList<QByteArray>{"/dir/page.html", "/dir/a.png", "/b.png", "/dir/big.png"}));
    QCOMPARE(sources(record), (QList<QString>{http.url("/dir/a.png"), http.url("/b.png"), http.url("/dir/big.png")}));
    // Only looks for the range among those reported, which leaves room for others, such as one for
    // the page itself.
    QVERIFY(record.ranges.contains(qMakePair(0, 3)));
    // The last three steps count the pictures; whatever was reported earlier is ignored.
    QCOMPARE(record.progress.mid(record.progress.size() - 3), (QList<int>{1, 2, 3}));
    // The origin is the page for all of them, while the source checked above is each picture's own
    // address.
    for (GraphicsItem* item : std::as_const(record.items))
        QCOMPARE(imageItem(item)->getOrigin(), http.url("/dir/page.html"));
}

void TestWebFetch::inlineSvgOnlyRequestsNothing()
{
    TestHttpServer http;
    ImageLoaderFixture fixture;
    LoadSource source;
    // The drawing is complete in the HTML, so there is nothing to fetch.
    source.html = QStringLiteral("<div><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"6\">"
                                 "<rect width=\"10\" height=\"6\" fill=\"red\"/></svg></div>");
    // Gives the address the HTML came from. The empty request list below shows that this page is
    // not fetched again.
    source.text = http.url("/from.html");
    RunRecord& record = fixture.load(source);
    QCOMPARE(record.items.size(), 1);
    QCOMPARE(imageItem(record.items.first())->getImageSize(), QSize(10, 6));
    QVERIFY(http.requests.isEmpty());
}

// A picture embedded as data has no address of its own to go back to, so the item's source is the
// page it was found in.
void TestWebFetch::dataAddressTakesThePageAsSource()
{
    TestHttpServer http;
    http.route("/page.html", page("<img src=\"data:image/png;base64," + png(Qt::cyan).toBase64() + "\">"));
    ImageLoaderFixture fixture;
    RunRecord& record = loadUrl(fixture, http.url("/page.html"));
    QCOMPARE(sources(record), QList<QString>{http.url("/page.html")});
}

void TestWebFetch::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("closed port") << "closed";
    QTest::newRow("redirect loop") << "loop";
    QTest::newRow("https to http redirect") << "downgrade";
    QTest::newRow("self-signed certificate") << "untrusted";
    QTest::newRow("not found") << "missing";
}

// Each failure makes no item, one error naming the address in parentheses,
// and one summary.
void TestWebFetch::failures()
{
    QFETCH(QString, kind);
    // All three servers are set up for each row, although a row asks only one of them directly.
    TestHttpServer http;
    TestHttpServer https(trusted.certificate, trusted.key);
    TestHttpServer selfSigned(untrusted.certificate, untrusted.key);
    http.route("/img.png", image(Qt::red));
    // The address redirects to itself, so the load ends only if the client gives up following.
    http.route("/loop", redirect(http.url("/loop")));
    https.route("/down", redirect(http.url("/img.png")));
    selfSigned.route("/img.png", image(Qt::red));

    QString url;
    if (kind == QLatin1String("closed")) {
        // Listening without a port number makes the system pick a free one. The probe closes at
        // the end of this block, which leaves an address where nothing answers.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        url = QStringLiteral("http://127.0.0.1:%1/a.png").arg(probe.serverPort());
    } else if (kind == QLatin1String("loop")) {
        url = http.url("/loop");
    } else if (kind == QLatin1String("downgrade")) {
        url = https.url("/down");
    } else if (kind == QLatin1String("untrusted")) {
        url = selfSigned.url("/img.png");
        // This row prints a second warning ahead of the general one below.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^SSL Error:"));
    } else {
        url = http.url("/nothing.png");
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Network error encountered while loading image:"));

    ImageLoaderFixture fixture;
    RunRecord& record = loadUrl(fixture, url);
    QVERIFY(record.items.isEmpty());
    QCOMPARE(record.toasts.size(), 1);
    QCOMPARE(record.errors.size(), 1);
    const Error error = record.errors.first();
    // Wrapped in QByteArray so that the text is compared and not the pointers.
    QCOMPARE(QByteArray(error.code().key()), QByteArray("networkfetcherr"));
    // The message names the address that was asked for, even where a redirect led elsewhere.
    QVERIFY2(error.message().endsWith(QStringLiteral("(%1)").arg(url)), qPrintable(error.message()));
    // The redirect must be refused before its target is contacted, not after the picture has come
    // over plain HTTP.
    if (kind == QLatin1String("downgrade"))
        QVERIFY(!http.requests.contains("/img.png"));
}

void TestWebFetch::addressThatLoadsNothingStays_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asLink");
    // The flag decides whether the address arrives only as text or also as a URL, as a copied link
    // does.
    QTest::newRow("pasted address out of reach") << "closed" << false;
    QTest::newRow("copied link out of reach") << "closed" << true;
    QTest::newRow("pasted page without pictures") << "empty" << false;
}

// A pasted or dropped address that leads to no picture is kept as a note of
// it, the address the user had, not a message about an image.
void TestWebFetch::addressThatLoadsNothingStays()
{
    QFETCH(QString, kind);
    QFETCH(bool, asLink);
    TestHttpServer http;
    http.route("/empty.html", page("<p>no pictures here</p>"));
    QString url = http.url("/empty.html");
    // Again a port that was free a moment ago and is closed once the probe goes out of scope. Here
    // two warnings are expected: the failed fetch and the note made in its place.
    if (kind == QLatin1String("closed")) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        url = QStringLiteral("http://127.0.0.1:%1/photo.jpg").arg(probe.serverPort());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Network error encountered while loading image:"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Keeping the address as a note:"));
    }

    ImageLoaderFixture fixture;
    QList<QString> noteTexts;
    // Collects plain-text notes only; a note set up as HTML would leave the list empty and fail
    // the comparison below.
    connect(fixture.loader.get(), &ImageLoader::textItemSetupRequested, this,
            [&noteTexts](GraphicsTextItem*, const QString& text, bool html) {
                if (!html)
                    noteTexts << text;
            });
    LoadSource source;
    // Pasted text may end with a line break; a copied link is the address.
    source.text = asLink ? url : url + QLatin1Char('\n');
    if (asLink)
        source.urls = {QUrl(url)};
    source.position = QPointF(7, 8);
    RunRecord& record = fixture.load(source);
    QCOMPARE(record.items.size(), 1);
    QVERIFY(qobject_cast<GraphicsTextItem*>(record.items.first()));
    QCOMPARE(record.items.first()->pos(), QPointF(7, 8));
    // Exactly one note, holding the address without the line break that the pasted text ended
    // with.
    QCOMPARE(noteTexts, QList<QString>{url});
    // Unlike in failures(), the user gets no message, since the note already keeps what was
    // pasted.
    QVERIFY(record.toasts.isEmpty());
}

void TestWebFetch::localAddressesAreNeverRead()
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.png"));
    // Both files exist and hold valid pictures, so an empty result can only come from refusing the
    // addresses and not from a failed read.
    ImageLoaderFixture::writeFile(secret, png(Qt::magenta));
    ImageLoaderFixture::writeFile(dir.filePath(QStringLiteral("other.png")), png(Qt::magenta));
    TestHttpServer http;
    ImageLoaderFixture fixture;

    LoadSource source;
    // Three routes to local data: a file address, a resource built into the program, and a
    // relative name that turns into a file address through the page below.
    source.html = QStringLiteral("<img src=\"%1\"><img src=\"qrc:/icons/image.svg\"><img src=\"other.png\">")
                      .arg(QUrl::fromLocalFile(secret).toString());
    // The page's own address is a local file, so the relative address too.
    source.text = QUrl::fromLocalFile(dir.filePath(QStringLiteral("page.html"))).toString();
    RunRecord& record = fixture.load(source);
    // No image is loaded; the HTML the page came with becomes a note.
    for (GraphicsItem* item : std::as_const(record.items))
        QVERIFY(qobject_cast<GraphicsTextItem*>(item));
    QVERIFY(record.toasts.isEmpty());

    // A page served over HTTP naming local files.
    http.route("/page.html", page("<img src=\"" + QUrl::fromLocalFile(secret).toEncoded() + "\">"));
    RunRecord& served = loadUrl(fixture, http.url("/page.html"));
    // Not even a note here, because loadUrl() passes an address without HTML or text.
    QVERIFY(served.items.isEmpty());
}

void TestWebFetch::oversizedDownloads_data()
{
    QTest::addColumn<bool>("endless");
    QTest::newRow("endless body") << true;
    QTest::newRow("64 GiB announced") << false;
}

void TestWebFetch::oversizedDownloads()
{
    QFETCH(bool, endless);
    TestHttpServer http;
    HttpResponse response;
    response.mode = endless ? HttpResponse::Endless : HttpResponse::Stall;
    // 64 GiB, or 68,719,476,736 bytes. The cast comes before the shift, as the value does not fit
    // in an int.
    response.announced = qint64(64) << 30;
    // In the stalled row these 1000 bytes are far below the bound, so only the announced length
    // can end the load.
    response.body = QByteArray(1000, 'x');
    http.route("/big", response);
    ImageLoaderFixture fixture;
    // The endless body gets a small bound of 8 MiB, so that it is reached quickly. The other row
    // keeps the loader's own limit, which the announced size alone has to exceed.
    const qint64 bound = endless ? qint64(8) << 20 : ImageLoader::MaxDownloadSize;
    fixture.loader->setMaxDownloadSize(bound);
    // Announced for both rows, as going over the size is reported like any other network failure.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Network error encountered while loading image:"));

    RunRecord& record = loadUrl(fixture, http.url("/big"));
    QVERIFY(record.items.isEmpty());
    QCOMPARE(record.errors.size(), 1);
    // The size ends it, not the stall limit (whose message would differ).
    QVERIFY2(record.errors.first().message().contains(QStringLiteral("larger than")),
             qPrintable(record.errors.first().message()));
    if (endless) {
        // The loader holds at most one read buffer past the bound; the rest
        // is what the two sockets' kernel buffers took, a few megabytes on
        // any machine, however long the loader thread had to wait.
        const qint64 allowed = bound + ImageLoader::ReadBufferSize + (qint64(16) << 20);
        // The allowance is 8 MiB plus one read buffer plus 16 MiB for the sockets. A loader that
        // read on without end would soon pass it.
        QVERIFY2(http.streamed < allowed, qPrintable(QString::number(http.streamed)));
    }
}

void TestWebFetch::stalledTransferFails()
{
    TestHttpServer http;
    HttpResponse response;
    response.mode = HttpResponse::Stall;
    // 100000 bytes are promised but only 20 are sent, so the transfer is neither complete nor
    // closed and has to end by a time limit.
    response.announced = 100000;
    response.body = png(Qt::red).left(20);
    http.route("/slow.png", response);
    ImageLoaderFixture fixture;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Network error encountered while loading image:"));

    QElapsedTimer timer;
    timer.start();
    RunRecord& record = loadUrl(fixture, http.url("/slow.png"));
    // Taken straight after the load, before the checks can add to it.
    const qint64 elapsed = timer.elapsed();
    // Not before the limit; after it, whenever a busy machine gets round to it.
    QVERIFY2(elapsed >= 4500, qPrintable(QString::number(elapsed)));
    QVERIFY(record.items.isEmpty());
    QCOMPARE(record.errors.size(), 1);
    QCOMPARE(record.toasts.size(), 1);
}

// Cancels in the middle of a body that never ends, so the load can return only if the cancel
// reaches the running transfer.
void TestWebFetch::cancellingStopsTheFetch()
{
    TestHttpServer http;
    HttpResponse large;
    large.mode = HttpResponse::Endless;
    http.route("/page.html", page("<img src=\"large.png\"><img src=\"next.png\">"));
    http.route("/large.png", large);
    http.route("/next.png", image(Qt::red));
    ImageLoaderFixture fixture;
    // The server's own signal picks the moment: the page has been read and the first picture asked
    // for. The job is checked for null, as a request could arrive while none is set.
    connect(&http, &TestHttpServer::requested, this, [&](QByteArray path) {
        if (path == "/large.png" && fixture.currentJob)
            fixture.currentJob->cancel();
    });
    // The broken-off transfer is still logged as a network error, but the empty toast list below
    // shows that the user is not told.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Network error encountered while loading image:"));

    RunRecord& record = loadUrl(fixture, http.url("/page.html"));
    // next.png is missing from the list: after a cancel the remaining pictures are not requested.
    QCOMPARE(http.requests, (QList<QByteArray>{"/page.html", "/large.png"}));
    QVERIFY(record.canceled);
    QVERIFY(record.items.isEmpty());
    QVERIFY(record.toasts.isEmpty());
    // A cancelled run still reports its end, once for the job and once for the loader, so whoever
    // waits for either is released.
    QCOMPARE(record.jobFinished, 1);
    QCOMPARE(record.loaderFinished, 1);
}

QTEST_MAIN(TestWebFetch)
#include "tst_webfetch.moc"
