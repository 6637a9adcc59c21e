/*
 * Tables of input and expected output for the free functions that recognise addresses, decode them
 * against a base address and pick images or SVG out of HTML. Each _data slot fills rows, and Qt
 * Test runs the slot of the same name once per row, fetching the columns by name. The functions
 * are called with strings only: the page address serves as a base and nothing is fetched, so a
 * core application without a GUI is enough.
 */
#include "app/loaders/urlutils.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {
// A page served on a non-default port, as local test servers and many
// intranet galleries are.
const QString page = QStringLiteral("http://127.0.0.1:8080/gallery/index.html");
} // namespace

class TestUrlUtils : public QObject
{
    Q_OBJECT

private slots:
    void isUrl_data();
    void isUrl();
    void isUrlStaysFastOnLongNonMatches();
    void htmlDecodeString_data();
    void htmlDecodeString();
    void decodeUrl_data();
    void decodeUrl();
    void imageUrls_data();
    void imageUrls();
    void svgs();
};

void TestUrlUtils::isUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("http with path") << "http://example.com/images/a.png" << true;
    QTest::newRow("https host only") << "https://example.com" << true;
    // An address needs no scheme to count, but a single word without a dot does not pass.
    QTest::newRow("bare host") << "example.com" << true;
    QTest::newRow("bare host with path") << "www.example.co.uk/a/b.html?x=1&y=2" << true;
    QTest::newRow("mailto") << "mailto:someone@example.com" << true;
    QTest::newRow("data") << "data:image/png;base64,AAAA" << true;
    // Local files are refused here even though QUrl would accept the text.
    QTest::newRow("file url") << "file:///tmp/a.png" << false;
    QTest::newRow("single word") << "word" << false;
    QTest::newRow("sentence") << "look at this!" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUrlUtils::isUrl()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    // The leading :: is needed, as the test slot of the same name hides the free function inside
    // this class.
    QCOMPARE(::isUrl(text), expected);
}

void TestUrlUtils::isUrlStaysFastOnLongNonMatches()
{
    // Pasted text reaches isUrl whole; the nested repetition of the host
    // pattern must not make a long almost-address freeze the window.
    const QString text = QStringLiteral("www.example.com/") + QString(4000, QLatin1Char('a')) + QStringLiteral("!");
    // The text is 16 + 4000 + 1 = 4017 characters long, and only the last one rules out a match,
    // so a backtracking pattern gets its worst case.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!::isUrl(text));
    // The limit is wide on purpose: it allows for a slow machine but not for a search that grows
    // exponentially.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

void TestUrlUtils::htmlDecodeString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Quotes are dropped wherever the rows have them, since attribute values arrive with their
    // quotes on.
    QTest::newRow("quotes") << "'a.png'" << "a.png";
    QTest::newRow("double quotes") << "\"a.png\"" << "a.png";
    QTest::newRow("entities") << "&lt;b&gt; &amp; c" << "<b> & c";
    QTest::newRow("quot") << "&quot;a.png&quot;" << "a.png";
    // Order shows here: &amp; is decoded first, which leaves &quot;, and that becomes a quote and
    // is dropped like any other.
    QTest::newRow("amp before quot") << "x&amp;quot;y" << "xy";
    // The line feed is removed, not decoded into the result.
    QTest::newRow("line feed entity") << "a&#xA;b" << "ab";
    QTest::newRow("case-sensitive") << "&LT;" << "&LT;";
}

void TestUrlUtils::htmlDecodeString()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::htmlDecodeString(text), expected);
}

void TestUrlUtils::decodeUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    // index.html is replaced by the relative path, while the host and port 8080 stay.
    QTest::newRow("relative keeps port") << "img/a.png" << page << "http://127.0.0.1:8080/gallery/img/a.png";
    QTest::newRow("rooted keeps port") << "/img/a.png" << page << "http://127.0.0.1:8080/img/a.png";
    QTest::newRow("scheme-relative") << "//cdn.example.org/a.png" << "https://example.com/p.html"
                                     << "https://cdn.example.org/a.png";
    // Without a base to take the scheme from, http is assumed.
    QTest::newRow("scheme-relative, no base") << "//cdn.example.org/a.png" << "" << "http://cdn.example.org/a.png";
    QTest::newRow("absolute unchanged") << "https://other.org:9000/a.png" << page << "https://other.org:9000/a.png";
    // The name starts with "http" but has no scheme, so looking at the prefix alone would wrongly
    // take it as absolute.
    QTest::newRow("file named like a scheme") << "http-logo.png" << page << "http://127.0.0.1:8080/gallery/http-logo.png";
    QTest::newRow("data unchanged") << "data:image/png;base64,AAAA" << page << "data:image/png;base64,AAAA";
    // The base has no path, so a slash has to be put between host and file name.
    QTest::newRow("base without path") << "a.png" << "https://example.com" << "https://example.com/a.png";
    QTest::newRow("base folder") << "a.png" << "https://example.com/dir/" << "https://example.com/dir/a.png";
    // With no usable base, the address comes back as it was.
    QTest::newRow("invalid base") << "img/a.png" << "" << "img/a.png";
    QTest::newRow("entities decoded") << "a.png?x=1&amp;y=2" << page << "http://127.0.0.1:8080/gallery/a.png?x=1&y=2";
    // Only the last segment may go. Removing the page's name by searching for its text would also
    // hit the folder.
    QTest::newRow("folder named like the page") << "a.png" << "http://example.com/page/page"
                                                << "http://example.com/page/a.png";
    // The brackets and colons of the host must not be mistaken for the start of the port.
    QTest::newRow("ipv6 host") << "a.png" << "http://[::1]:8080/p/index.html" << "http://[::1]:8080/p/a.png";
    QTest::newRow("user and query dropped") << "a.png" << "http://user:pw@example.com/dir/p.html?q=1"
                                            << "http://example.com/dir/a.png";
}

void TestUrlUtils::decodeUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(::decodeUrl(url, base), expected);
}

void TestUrlUtils::imageUrls_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("expected");
    const QString dir = QStringLiteral("http://127.0.0.1:8080/gallery/");

    QTest::newRow("plain sources") << "<p><img src=\"a.png\"><IMG alt=\"x\" SRC=\"/b.png\" /></p>"
                                   << QStringList{dir + "a.png", "http://127.0.0.1:8080/b.png"};
    // The candidate with the highest descriptor wins: 2x beats 1x, so b.jpg is taken and small.jpg
    // is left out.
    QTest::newRow("srcset replaces src") << "<img src=\"small.jpg\" srcset=\"a.jpg 1x, b.jpg 2x\">"
                                         << QStringList{dir + "b.jpg"};
    QTest::newRow("srcset before src") << "<img srcset=\"a.jpg 100w, b.jpg 50w\" src=\"small.jpg\">"
                                       << QStringList{dir + "a.jpg"};
    // A candidate without a descriptor ranks above any width, here above 300w.
    QTest::newRow("candidate without descriptor") << "<img srcset=\"a.jpg 300w, b.jpg, c.jpg 200w\">"
                                                  << QStringList{dir + "b.jpg"};
    // A later candidate has to be strictly larger to replace the one held.
    QTest::newRow("equal widths keep the first") << "<img srcset=\"a.jpg 2x,b.jpg 2x\">" << QStringList{dir + "a.jpg"};
    // "big" gives no number, so b.jpg ranks below 300w instead of counting as a candidate without
    // a descriptor.
    QTest::newRow("descriptor without number") << "<img srcset=\"a.jpg 300w, b.jpg big\">"
                                               << QStringList{dir + "a.jpg"};
    // Commas and blanks yield no candidate, and no empty address may be returned for them.
    QTest::newRow("empty srcset") << "<img srcset=\" , \">" << QStringList{};
    QTest::newRow("single quotes not found") << "<img src='a.png'>" << QStringList{};
    QTest::newRow("empty src") << "<img src=\"\" data-x=\"1\">" << QStringList{};
    // The second address is quoted with entities, so they have to be decoded before the quotes can
    // be removed.
    QTest::newRow("backgrounds") << "<div style=\"background: url('bg.png')\"></div>"
                                    "<div style=\"background-image:url(&quot;c.png&quot;)\"></div>"
                                 << QStringList{dir + "bg.png", dir + "c.png"};
    // The url belongs to mask; a pattern that runs on past the semicolon after background would
    // pick it up.
    QTest::newRow("url of another property") << "<div style=\"background: red; mask: url(m.png)\">" << QStringList{};
    // Addresses are compared after they are resolved, so a picture found as background and as
    // image is listed once.
    QTest::newRow("duplicate across passes") << "<div style=\"background:url(a.png)\"></div><img src=\"a.png\">"
                                             << QStringList{dir + "a.png"};
    // The result follows the kind of source and not the place in the HTML: plain src first, then
    // srcset, then backgrounds.
    QTest::newRow("pass order") << "<div style=\"background:url(bg.png)\"></div><img srcset=\"r.png 2x\"><img src=\"p.png\">"
                                << QStringList{dir + "p.png", dir + "r.png", dir + "bg.png"};
    QTest::newRow("absolute and data") << "<img src=\"https://cdn.example.org/x.png\"><img src=\"data:image/png;base64,AA==\">"
                                       << QStringList{"https://cdn.example.org/x.png", "data:image/png;base64,AA=="};
}

void TestUrlUtils::imageUrls()
{
    QFETCH(QString, html);
    QFETCH(QStringList, expected);
    QCOMPARE(getImageUrlsFromHtml(html, page), expected);
}

void TestUrlUtils::svgs()
{
    const QString first = QStringLiteral("<svg width=\"4\">\n<rect/></svg>");
    const QString second = QStringLiteral("<SVG viewBox=\"0 0 1 1\"></SVG>");
    const QString html = QStringLiteral("<p>") + first + second + first + QStringLiteral("<svg unclosed>");
    // The repeated drawing is returned once, upper-case tags match and keep their case, a line
    // break inside is allowed, and a tag that is never closed gives nothing.
    QCOMPARE(getSVGsFromHtml(html), (QStringList{first, second}));
    QVERIFY(getSVGsFromHtml(QStringLiteral("<img src=\"a.svg\">")).isEmpty());
}

QTEST_GUILESS_MAIN(TestUrlUtils)
#include "tst_urlutils.moc"
