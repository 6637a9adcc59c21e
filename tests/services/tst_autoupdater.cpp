// The version check, the updater window and the update prompt, against a
// local HTTP server.

#include "app/services/autoupdater.h"
#include "app/startup/updatepolicy.h"
#include "framework/frames/baseframe.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/htmlbrowser.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/progressbar.h"
#include "framework/widgets/progressentry.h"
#include "framework/widgets/richtextlabel.h"
#include "testutil_pushserver.h"
#include "testutil_updater.h"

#include "../loaders/testutil_httpserver.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScrollBar>
#include <QScreen>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <QtTest>

namespace {

// Settings groups, given as the first argument to UpdaterEnvironment::setValue and value. General
// holds SkipVersion and UpdateUrl, Analytics holds AllowAnalytics and AnalyticsClientId.
const QString General = QStringLiteral("General Settings");
const QString Analytics = QStringLiteral("Analytics Settings");

// A version reply as the update server sends it: signed.
HttpResponse jsonResponse(const QByteArray& body)
{
    // The header is computed from exactly these bytes. A test that replaces the body afterwards,
    // such as the "announced too large" row, sends a header that belongs to the old body.
    return HttpResponse{"200 OK", "application/json", body, {TestUpdateKey::instance().header(body)}};
}

// Encodes a 2x2 picture of one colour in memory, so the image tests need no file on disk and can
// recognise the picture by a single pixel. Unlike jsonResponse it adds no signature header.
HttpResponse png(QColor colour)
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return HttpResponse{"200 OK", "image/png", bytes};
}

// The smallest reply that counts as an offer. Both keys are present even when the caller gives no
// message. The result is only the body; callers pass it through jsonResponse to have it signed.
QByteArray offer(const QString& version, const QString& message = QString())
{
    return json({{"version", version}, {"message", message}});
}

} // namespace

// Qt Test runs the private slots in the order they are declared, feeds each test from the slot of
// the same name ending in _data, and calls init and cleanup around every row. Each row therefore
// starts with a new environment, server and updater; what carries over is the static settings of
// AutoUpdater and the switch set by setUpdaterInstallsUpdates, which the tests have to put back.
class TestAutoUpdater : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void versionOrder_data();
    void versionOrder();
    void brokenRepliesFail_data();
    void brokenRepliesFail();
    void unboundedRepliesAreGivenUp_data();
    void unboundedRepliesAreGivenUp();
    void endlessRepliesAreBoundedAsTheyArrive_data();
    void endlessRepliesAreBoundedAsTheyArrive();
    void offerIsReadFromTheReply();
    void positions_data();
    void positions();
    void skippedAndForcedChecks();
    void imagesOfTheOffer();
    void lateImageOfAnEarlierOfferIsIgnored();
    void queryItems_data();
    void queryItems();
    void noAddressSendsNothing();
    void packagedProgramAsksNothing();
    void refusedAndSilentServers_data();
    void refusedAndSilentServers();
    void changelog_data();
    void changelog();

    void windowStates();
    void updatingQueryFollowsTheWindow();
    void promptButtons_data();
    void promptButtons();
    void promptLinks_data();
    void promptLinks();
    void changelogLinksOpenOnlyWebPages_data();
    void changelogLinksOpenOnlyWebPages();
    void promptFitsItsMessage_data();
    void promptFitsItsMessage();
    void consentGatesAcceptButtons();
    void consentLabelReadsNoLocalFile();
    void serverLayoutIsClamped();
    void serverStylesKeepColoursAndSizes_data();
    void serverStylesKeepColoursAndSizes();
    void ownerDeletedDuringPrompt();
    void busyCheckCanBeCancelled_data();
    void busyCheckCanBeCancelled();
    void cancellingDownloadRemovesItsFolder();
    // Last: the exit it asks for ends every later event loop of the test.
    void peerThatUpdatesEndsTheStart();

private:
    AutoUpdater::VersionCheckResult check(AutoUpdater& updater, const QString& url, QString* message = nullptr,
                                          bool forced = false, bool beta = false);

    // The updater is built on the environment's local server and logging, so the environment has
    // to outlive it. Members are destroyed in reverse order of declaration, which gives the same
    // order as cleanup: updater, HTTP server, environment.
    std::unique_ptr<UpdaterEnvironment> environment;
    std::unique_ptr<TestHttpServer> http;
    std::unique_ptr<AutoUpdater> updater;
};

void TestAutoUpdater::init()
{
    environment = std::make_unique<UpdaterEnvironment>(QStringLiteral("autoupdater"));
    http = std::make_unique<TestHttpServer>();
    // Has no parent widget, so the unique_ptr is the only owner. ownerDeletedDuringPrompt covers
    // an updater that belongs to a window.
    updater = std::make_unique<AutoUpdater>(*environment->server, environment->logging, nullptr);
    // The timeout is static and outlives the updater of one row. refusedAndSilentServers lowers it
    // to 300; without this line the tests after it would run with that value.
    AutoUpdater::setRequestTimeout(30000);
}

void TestAutoUpdater::cleanup()
{
    // Undoes packagedProgramAsksNothing. It stands here and not at the end of that test because a
    // failed check returns from the test early, while cleanup still runs.
    setUpdaterInstallsUpdates(true);
    // The updater goes first, since it was given a reference to the server that the environment
    // owns.
    updater.reset();
    http.reset();
    environment.reset();
}

// Runs one check without update mode and waits for its result. Returns -1, cast to the enum, when
// nothing is reported within 20 seconds, so a hang shows up as a wrong result in the caller's
// comparison. The spy is made anew on each call, so its first entry belongs to this check and not
// to an earlier one on the same updater.
AutoUpdater::VersionCheckResult TestAutoUpdater::check(AutoUpdater& target, const QString& url, QString* message,
                                                       bool forced, bool beta)
{
    QSignalSpy finished(&target, &AutoUpdater::versionCheckFinished);
    // checkForUpdates takes beta before forced, while this helper takes forced before beta. Mind
    // the swap when changing either list of arguments.
    target.checkForUpdates(false, beta, forced, QCoreApplication::applicationFilePath(), url, QString());
    // QSignalSpy::wait counts only signals that arrive while it waits. This works because the
    // result comes through the event loop and not from inside checkForUpdates.
    if (!finished.wait(20000))
        return AutoUpdater::VersionCheckResult(-1);
    if (message)
        *message = finished.first().at(1).toString();
    return finished.first().at(0).value<AutoUpdater::VersionCheckResult>();
}

// The rows are measured against the running version 2.0.3, which queryItems also expects in the
// user agent.
void TestAutoUpdater::versionOrder_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("newer");
    QTest::newRow("2.0.4") << "2.0.4" << true;
    QTest::newRow("2.1") << "2.1" << true;
    // A beta of a later release is newer than 2.0.3, whereas the last row shows that a beta of
    // 2.0.3 itself is not.
    QTest::newRow("2.0.4.beta1") << "2.0.4.beta1" << true;
    QTest::newRow("2.0.3") << "2.0.3" << false;
    QTest::newRow("2.0.3.0") << "2.0.3.0" << false;
    QTest::newRow("2.0.3.beta2") << "2.0.3.beta2" << false;
}

void TestAutoUpdater::versionOrder()
{
    QFETCH(QString, version);
    QFETCH(bool, newer);
    http->route("/version.php", jsonResponse(offer(version)));
    QSignalSpy offered(updater.get(), &AutoUpdater::updateAvailable);
    QString message;
    const auto result = check(*updater, http->url("/version.php"), &message);
    QCOMPARE(result, newer ? AutoUpdater::NewVersion : AutoUpdater::UpToDate);
    if (newer) {
        QCOMPARE(message, QStringLiteral("A new version is available: %1").arg(version));
        // An offer without images is announced by the time the check has finished, so the spy
        // needs no wait of its own. With images it comes later; see imagesOfTheOffer.
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().first().value<AutoUpdater::UpdateMessage>().version, version);
    } else {
        QCOMPARE(message, QStringLiteral("Your version of Mirabo is up to date."));
        QCOMPARE(offered.size(), 0);
        // Good news with the success mark, not the failure's offer to
        // download the program again.
        QVERIFY(updater->findChild<IconButton*>(QStringLiteral("success")));
        QVERIFY(!updater->findChild<IconButton*>(QStringLiteral("failure")));
        QVERIFY(updater->getStatusLabel()->text().contains(QStringLiteral("up to date")));
        QVERIFY(!updater->getStatusLabel()->text().contains(QStringLiteral("downloading")));
        QVERIFY(updater->getDetailsButton()->isHidden());
        // An up-to-date answer is also kept as an Error, told apart from a failed check by its
        // code: "uptodateerr" here, "updatefetcherr" in brokenRepliesFail. Its single sub-error
        // carries the version the server reported.
        const Error error = updater->getLastError();
        QCOMPARE(error.code().toString(), QStringLiteral("uptodateerr"));
        QCOMPARE(error.subErrors().size(), 1);
        QCOMPARE(error.subErrors().first().message(),
                 QStringLiteral("Latest version reported from the server: %1").arg(version));
    }
}

// parseRecords is the number of log records expected for the parse failure: 1 when the bytes are
// not JSON, 0 when they are JSON of the wrong shape. The second kind is reported through the
// message alone.
void TestAutoUpdater::brokenRepliesFail_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("parseRecords");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not json") << QByteArray("<html>oops</html>") << 1 << "is not JSON";
    // The length is given because the first byte is zero; built from the literal alone, the array
    // would end there and hold nothing. The seven bytes are 00, ff, fe, three braces and 01.
    QTest::newRow("garbage") << QByteArray("\x00\xff\xfe{{{\x01", 7) << 1 << "is not JSON";
    QTest::newRow("cut off") << QByteArray("{\"version\": \"2.0.4\", \"message\": \"ab") << 1 << "is not JSON";
    QTest::newRow("empty") << QByteArray() << 1 << "is not JSON";
    QTest::newRow("array") << QByteArray("[\"2.0.4\"]") << 0 << "not a JSON object";
    QTest::newRow("no version") << QByteArray("{\"message\": \"hi\"}") << 0 << "names no version";
    QTest::newRow("empty version") << QByteArray("{\"version\": \"\"}") << 0 << "names no version";
    // A number is not turned into text: a version of 3 is treated like a missing one.
    QTest::newRow("number version") << QByteArray("{\"version\": 3}") << 0 << "names no version";
    QTest::newRow("object version") << QByteArray("{\"version\": {\"a\": 1}}") << 0 << "names no version";
    QTest::newRow("message of the wrong type") << QByteArray("{\"version\": \"2.0.4\", \"message\": 5}") << 0
                                               << "\"message\"";
    QTest::newRow("file list of the wrong type")
        << QByteArray("{\"version\": \"2.0.4\", \"updatefiles\": \"all\"}") << 0 << "\"updatefiles\"";
    // 1.0 is older than the running program, yet the result must be a failure and not "up to
    // date". A member of the wrong type spoils the whole reply, whatever its version says.
    QTest::newRow("wrong type with an old version")
        << QByteArray("{\"version\": \"1.0\", \"consentcheckbox\": []}") << 0 << "\"consentcheckbox\"";
}

void TestAutoUpdater::brokenRepliesFail()
{
    QFETCH(QByteArray, body);
    QFETCH(int, parseRecords);
    QFETCH(QString, reason);
    // Made before the check, because the counts at the end look for records that are written while
    // the reply is being read.
    LogCapture log;
    // The broken body is signed like a good one, so the check fails over the content and reaches
    // the reason that the row names.
    http->route("/version.php", jsonResponse(body));
    QSignalSpy offered(updater.get(), &AutoUpdater::updateAvailable);
    QString message;
    // A server that cannot be read never says that all is well.
    QCOMPARE(check(*updater, http->url("/version.php"), &message), AutoUpdater::CheckFailed);
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(offered.size(), 0);
    QCOMPARE(updater->getLastError().code().toString(), QStringLiteral("updatefetcherr"));
    QVERIFY(updater->findChild<IconButton*>(QStringLiteral("failure")));
    // Unparsable bytes leave two traces, a warning and a debug record with the data received. Both
    // are counted, so a reply that is logged twice or not at all fails the row.
    QCOMPARE(LogCapture::count(QtWarningMsg, QStringLiteral("Failed parsing version json:")), parseRecords);
    QCOMPARE(LogCapture::count(QtDebugMsg, QStringLiteral("Full version check data received:")), parseRecords);
}

// Each row is an answer that would keep a patient client waiting, filling memory or following
// redirects. reason is a part of the message that shows which limit or rule ended it.
void TestAutoUpdater::unboundedRepliesAreGivenUp_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("endless") << "endless" << "more than the";
    QTest::newRow("announced too large") << "announced" << "more than the";
    QTest::newRow("dripping") << "drip" << "did not finish its answer within";
    QTest::newRow("redirect loop") << "loop" << "";
    QTest::newRow("redirect to plain http elsewhere") << "insecure" << "neither https nor on this computer";
}

void TestAutoUpdater::unboundedRepliesAreGivenUp()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Limits the whole answer, unlike the timeout of 30000 from init. 1500 lets the dripping row
    // fail long before the 20 seconds that check waits.
    AutoUpdater::setRequestDeadline(1500);
    // Starts from a valid, signed offer, which each branch then spoils in the way it is delivered.
    HttpResponse response = jsonResponse(offer("2.0.4"));
    if (kind == QLatin1String("endless")) {
        response.mode = HttpResponse::Endless;
    } else if (kind == QLatin1String("announced")) {
        response.mode = HttpResponse::Stall;
        // 1 shifted by 40 is 1099511627776, while only one byte of body follows, so the refusal
        // has to come from the announced size. The cast comes before the shift because an int is
        // too narrow to be shifted by 40.
        response.announced = qint64(1) << 40;
        response.body = "{";
    } else if (kind == QLatin1String("drip")) {
        // Data keeps arriving every 50 ms, so the server never looks silent. Only the deadline on
        // the whole answer can end this request.
        response.mode = HttpResponse::Drip;
        response.announced = 100000;
        response.delayMs = 50;
    } else if (kind == QLatin1String("loop")) {
        // The address redirects to itself, so following it never reaches an answer.
        response = HttpResponse{"302 Found", "text/plain", {}, {"Location: " + http->url("/version.php").toUtf8()}};
    } else {
        // The top-level domain .invalid is reserved and never resolves. The expected reason shows
        // that the target was refused for its address and not because a lookup failed.
        response = HttpResponse{"302 Found", "text/plain", {}, {"Location: http://example.invalid/version.php"}};
    }
    http->route("/version.php", response);
    QSignalSpy offered(updater.get(), &AutoUpdater::updateAvailable);
    QString message;
    QCOMPARE(check(*updater, http->url("/version.php"), &message), AutoUpdater::CheckFailed);
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(offered.size(), 0);
    QVERIFY(updater->findChild<IconButton*>(QStringLiteral("failure")));
    // The client stopped reading; what the server wrote is that and what
    // the sockets of both ends buffer.
    QVERIFY2(http->streamed < 64 * 1024 * 1024, qPrintable(QString::number(http->streamed)));
    // The deadline is static like the timeout, but init does not set it, so the value for the
    // later rows is put back here.
    AutoUpdater::setRequestDeadline(120000);
}

// Neither way of sending tells the client a length beforehand, so the bound has to be applied to
// the bytes as they come in. The framing travels as an int and is cast back in the test.
void TestAutoUpdater::endlessRepliesAreBoundedAsTheyArrive_data()
{
    QTest::addColumn<int>("framing");
    QTest::newRow("chunked") << int(PushingHttpServer::Chunked);
    QTest::newRow("until the connection closes") << int(PushingHttpServer::UntilClose);
}

void TestAutoUpdater::endlessRepliesAreBoundedAsTheyArrive()
{
    QFETCH(int, framing);
    // Far beyond the 512 KB a version reply may hold, not so far that a
    // client without a bound runs out of memory.
    constexpr qint64 Limit = qint64(256) << 20;
    // Limit is 256 shifted by 20, or 268435456 bytes, 512 times what a reply may hold. The server
    // stops there by itself, so even a client that reads everything comes to an end.
    PushingHttpServer server(PushingHttpServer::Framing(framing), Limit);
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    // Calls the updater directly instead of using check, because check would run the event loop
    // while it waits, and this test needs the thread to stand still while data arrives.
    updater->checkForUpdates(false, false, false, QCoreApplication::applicationFilePath(),
                             server.url("/version.php"), QString());
    // The event loop runs just until the request has reached the server. From here to the end of
    // the sleeping loop, this thread handles no events.
    QTRY_VERIFY_WITH_TIMEOUT(server.requested(), 20000);

    // This thread is busy for a while, as at start-up, while the network
    // thread takes what the server sends: until the server is held up by
    // the full buffers, or has written all it would.
    qint64 seen = -1;
    const QDeadlineTimer busy(60000);
    // Ends when two readings 300 ms apart are equal, which means that the server can write no
    // more. With readings of 4, 6 and 6 MB the third one ends it. The start value of -1 differs
    // from any count, so a server that has not ended gets at least one pause.
    while (!busy.hasExpired() && !server.ended() && server.pushed() != seen) {
        seen = server.pushed();
        QThread::msleep(300);
    }

    // The event loop runs again here, and the result that could not be delivered during the sleep
    // arrives now.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(finished.first().at(0).value<AutoUpdater::VersionCheckResult>(), AutoUpdater::CheckFailed);
    QVERIFY2(finished.first().at(1).toString().contains(QStringLiteral("more than the")),
             qPrintable(finished.first().at(1).toString()));
    // What the server could write is the reply's buffer and what the
    // sockets of both ends hold, not what it would have sent.
    QVERIFY2(server.pushed() < (qint64(32) << 20), qPrintable(QString::number(server.pushed())));
}

// Reads one reply that mixes good entries with entries of the wrong shape. Bad entries in a list
// are dropped one by one without failing the check, unlike the members of a wrong type in
// brokenRepliesFail.
void TestAutoUpdater::offerIsReadFromTheReply()
{
    // The names of several entries tell their shape: "Two" has two members, "three", "four" and
    // "five" have that many elements. This makes it easy to see below which shapes were kept.
    const QJsonObject reply{
        {"version", "2.0.4"},
        {"message", "<p>New</p>"},
        {"consentcheckbox", QJsonObject{{"label", "I agree"}}},
        {"messagebuttons",
         QJsonArray{QJsonObject{{"label", "Two"}, {"action", "accept"}},
                    QJsonObject{{"label", "Yes"}, {"action", "accept"}, {"role", "primary"}},
                    QJsonObject{{"label", "Later"},
                                {"action", "reject"},
                                {"role", "plain"},
                                {"url", "https://example.com/"},
                                {"style", "color: red;"},
                                {"pos", "10x20"}},
                    "not an object"}},
        {"skipplatformadjust", true},
        {"needstempcopy", false},
        {"copyfiles", QJsonArray{"a"}},
        {"installerfiles",
         QJsonArray{QJsonArray{"three", "x", "y"}, QJsonArray{"four", "abc", "--quiet", 3},
                    QJsonArray{"five", "x", "y", 0, 1}, QJsonArray{"fraction", "def", "", 2.5},
                    QJsonArray{"text", "def", "", "7"}}},
        {"updatefiles",
         QJsonArray{QJsonArray{"plain", "1"}, QJsonArray{"ln", "target", "link"},
                    QJsonArray{"ln4", "target", "link", "x"}, QJsonArray{"gone", "2", "delete"},
                    QJsonArray{"prog", "3", "main"}, QJsonArray{"Prog", "4", "Main"}, QJsonArray{"one"}}},
    };
    http->route("/version.php", jsonResponse(json(reply)));
    QSignalSpy offered(updater.get(), &AutoUpdater::updateAvailable);
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::NewVersion);
    QCOMPARE(offered.size(), 1);

    const auto message = offered.first().first().value<AutoUpdater::UpdateMessage>();
    QCOMPARE(message.message, QStringLiteral("<p>New</p>"));
    QCOMPARE(message.consentLabel, QStringLiteral("I agree"));
    // A consent box that gives just a label gets no style and the position (0, 0).
    QCOMPARE(message.consentStyle, QString());
    QCOMPARE(message.consentPosition, QPoint(0, 0));
    // Two of the four entries are left, "Yes" and "Later", in their order in the reply. "Two",
    // with two members, and the plain string are dropped. A missing role is not enough to drop a
    // button: positions uses one with label, action and pos, and it is kept.
    QCOMPARE(message.buttons.size(), 2);
    QCOMPARE(message.buttons[0].label, QStringLiteral("Yes"));
    QCOMPARE(message.buttons[0].url, QString());
    QCOMPARE(message.buttons[0].position, QPoint(0, 0));
    QCOMPARE(message.buttons[1].action, QStringLiteral("reject"));
    QCOMPARE(message.buttons[1].style, QStringLiteral("color: red;"));
    QCOMPARE(message.buttons[1].position, QPoint(10, 20));

    QVERIFY(updater->getSkipPlatformAdjust());
    QVERIFY(updater->getCopyFiles().isEmpty()); // not read without needstempcopy

    const auto& installers = updater->getDownloadEntries();
    // Exactly four elements make an installer: path, checksum, arguments and expected exit code.
    // "three" and "five" are dropped, which leaves "four", "fraction" and "text".
    QCOMPARE(installers.size(), size_t(3));
    QCOMPARE(installers[0].file.path, QStringLiteral("four"));
    QCOMPARE(installers[0].installerArguments, QStringLiteral("--quiet"));
    QCOMPARE(installers[0].expectedExitCode, 3);
    QVERIFY(installers[0].isInstaller);
    // An exit code that is not a whole number becomes 0: here it was 2.5, and in the next entry
    // the text "7".
    QCOMPARE(installers[1].expectedExitCode, 0);
    QCOMPARE(installers[2].expectedExitCode, 0);

    QStringList files;
    for (const auto& file : updater->getUpdateFiles())
        files << file.path + (file.isMain ? QStringLiteral("*") : QString());
    // The star marks the main program. "main" is matched by case, so "prog" gets the mark and
    // "Prog" stays an ordinary file. "ln4" has one element too many for a link and is taken as a
    // file; "ln" and "gone" went to the lists checked below, and the entry with a single element
    // is dropped.
    QCOMPARE(files, QStringList({"plain", "ln4", "prog*", "Prog"}));
    QCOMPARE(updater->getUpdateLinks().size(), size_t(1));
    QCOMPARE(updater->getUpdateLinks()[0].target, QStringLiteral("target"));
    QCOMPARE(updater->getDeleteFiles().size(), size_t(1));
    // The second element of an entry is its checksum, and it is kept for files to be deleted too.
    QCOMPARE(updater->getDeleteFiles()[0].checksum, QStringLiteral("2"));

    // With needstempcopy the list is replaced; a non-text element adds an
    // empty name.
    http->route("/version.php",
                jsonResponse(json({{"version", "2.0.5"}, {"needstempcopy", true}, {"copyfiles", QJsonArray{"a", 1}}})));
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::NewVersion);
    QCOMPARE(updater->getCopyFiles(), QStringList({"a", ""}));
    // This reply has copyfiles but no needstempcopy, so its "b" is not read and the list of the
    // check before it stays. The three checks share one updater to show this.
    http->route("/version.php", jsonResponse(json({{"version", "2.0.6"}, {"copyfiles", QJsonArray{"b"}}})));
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::NewVersion);
    QCOMPARE(updater->getCopyFiles(), QStringList({"a", ""}));
}

// The rows fit one rule: the horizontal value is the number before the first "x", the vertical one
// the number after the last "x", and a part that is no number gives 0.
void TestAutoUpdater::positions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("120x40") << "120x40" << QPoint(120, 40);
    // Without an "x" the first and the last part are the same text, so 35 is used for both.
    QTest::newRow("35") << "35" << QPoint(35, 35);
    QTest::newRow("7x") << "7x" << QPoint(7, 0);
    // The middle part is ignored: 1 comes first and 3 comes last.
    QTest::newRow("1x2x3") << "1x2x3" << QPoint(1, 3);
    QTest::newRow("empty") << "" << QPoint(0, 0);
    // 99999999999 is more than an int can hold (2147483647), so that part gives 0, while the 5 is
    // still read.
    QTest::newRow("too big") << "99999999999x5" << QPoint(0, 5);
}

// The same text is used for the consent box and for a button, so both places are held to the same
// rule.
void TestAutoUpdater::positions()
{
    QFETCH(QString, text);
    QFETCH(QPoint, position);
    http->route("/version.php",
                jsonResponse(json({{"version", "2.0.4"},
                                   {"consentcheckbox", QJsonObject{{"label", "x"}, {"pos", text}}},
                                   {"messagebuttons",
                                    QJsonArray{QJsonObject{{"label", "a"}, {"action", "b"}, {"pos", text}}}}})));
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::NewVersion);
    QCOMPARE(updater->getUpdateMessage().consentPosition, position);
    // value(0) returns a default button if the list is empty, so a dropped button shows up as a
    // wrong position and not as a crash.
    QCOMPARE(updater->getUpdateMessage().buttons.value(0).position, position);
}

void TestAutoUpdater::skippedAndForcedChecks()
{
    http->route("/version.php", jsonResponse(offer("2.0.4")));
    UpdaterEnvironment::setValue(General, "SkipVersion", "2.0.4");
    QSignalSpy offered(updater.get(), &AutoUpdater::updateAvailable);
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::NewVersion);
    // Skipping silences the offer but not the result: the check still reports a new version.
    QCOMPARE(offered.size(), 0);

    // "Check now" offers a skipped version again.
    QCOMPARE(check(*updater, http->url("/version.php"), nullptr, true), AutoUpdater::NewVersion);
    QCOMPARE(offered.size(), 1);
    // The forced check also clears the stored version, so later checks that are not forced are no
    // longer held back by it.
    QCOMPARE(UpdaterEnvironment::value(General, "SkipVersion").toString(), QString());
}

// updateAvailable is held back until the pictures in the message have been fetched or have failed,
// while versionCheckFinished does not wait for them.
void TestAutoUpdater::imagesOfTheOffer()
{
    // Addresses that are not valid get no request; the offer comes at once.
    http->route("/version.php", jsonResponse(offer("2.0.4", "<img src=\"http://exa mple.com/a.png\">")));
    QSignalSpy offered(updater.get(), &AutoUpdater::updateAvailable);
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::NewVersion);
    QCOMPARE(offered.size(), 1);

    // One of two fails: the offer waits for both and holds the other.
    const QString good = http->url("/good.png");
    // No route is set for this path, so this is the picture that fails.
    const QString bad = http->url("/bad.png");
    HttpResponse late = png(Qt::red);
    // The delay makes sure that the check finishes while the picture is still on its way, which
    // the count after the check relies on.
    late.delayMs = 300;
    http->route("/good.png", late);
    http->route("/version.php",
                jsonResponse(offer("2.0.4", QStringLiteral("<img src=\"%1\"><img src=\"%2\">").arg(good, bad))));
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::NewVersion);
    // Still the one offer from the first half: the second waits for its pictures.
    QCOMPARE(offered.size(), 1);
    QVERIFY(offered.wait(20000));
    QCOMPARE(offered.size(), 2);
    const auto images = offered.last().first().value<AutoUpdater::UpdateMessage>().images;
    // A failed picture has no entry in the map; it neither blocks the offer nor leaves a null
    // image behind.
    QCOMPARE(images.size(), 1);
    QCOMPARE(images.value(QUrl(good)).pixelColor(0, 0), QColor(Qt::red));
}

// Two checks follow each other on one updater while a picture of the first is still loading. The
// second offer has to replace the first completely, so the first is never announced.
void TestAutoUpdater::lateImageOfAnEarlierOfferIsIgnored()
{
    HttpResponse slow = png(Qt::blue);
    // Long enough for the second check and its quick picture to finish first.
    slow.delayMs = 1500;
    http->route("/slow.png", slow);
    http->route("/fast.png", png(Qt::green));
    QSignalSpy offered(updater.get(), &AutoUpdater::updateAvailable);

    http->route("/version.php",
                jsonResponse(offer("2.0.4", QStringLiteral("<img src=\"%1\">").arg(http->url("/slow.png")))));
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::NewVersion);
    http->route("/version.php",
                jsonResponse(offer("2.0.5", QStringLiteral("<img src=\"%1\">").arg(http->url("/fast.png")))));
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::NewVersion);
    QVERIFY(offered.wait(20000));
    // One signal for two checks, and it belongs to the second version.
    QCOMPARE(offered.size(), 1);
    QCOMPARE(offered.first().first().value<AutoUpdater::UpdateMessage>().version, QStringLiteral("2.0.5"));

    // The slow image of the first offer arrives later and changes nothing.
    int slowDone = 0;
    // Nothing in the updater's behaviour shows that the slow picture came in, so the test listens
    // to the network managers below the updater. It can connect this late because the request is
    // still running.
    for (auto* manager : updater->findChildren<QNetworkAccessManager*>()) {
        connect(manager, &QNetworkAccessManager::finished, this, [&slowDone](QNetworkReply* reply) {
            if (reply->url().path() == QLatin1String("/slow.png"))
                ++slowDone;
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(slowDone, 1, 20000);
    // Gives whatever the finished request has queued a chance to run before the test claims that
    // nothing happened.
    QCoreApplication::processEvents();
    QCOMPARE(offered.size(), 1);
    QCOMPARE(updater->getUpdateMessage().images.size(), 1);
    QVERIFY(updater->getUpdateMessage().images.contains(QUrl(http->url("/fast.png"))));
}

// The rows give the exact path the server must see. The updater's own items follow those already
// in the address, and the client id goes along only if there is both consent and an id.
void TestAutoUpdater::queryItems_data()
{
    QTest::addColumn<bool>("consent");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("consent") << true << "0123456789abcdef"
                             << QByteArray("/version.php?channel=x&beta=true&cid=0123456789abcdef");
    // The id is stored in this row too; without consent it has to stay on this computer.
    QTest::newRow("no consent") << false << "0123456789abcdef" << QByteArray("/version.php?channel=x&beta=true");
    QTest::newRow("no id") << true << "" << QByteArray("/version.php?channel=x&beta=true");
}

void TestAutoUpdater::queryItems()
{
    QFETCH(bool, consent);
    QFETCH(QString, clientId);
    QFETCH(QByteArray, expected);
    UpdaterEnvironment::setValue(Analytics, "AllowAnalytics", consent);
    UpdaterEnvironment::setValue(Analytics, "AnalyticsClientId", clientId);
    http->route("/version.php", jsonResponse(offer("2.0.3")));
    // The address already has a query, so the new items must be joined to it with "&" and not with
    // a second "?". The last argument asks for betas and leads to beta=true.
    QCOMPARE(check(*updater, http->url("/version.php?channel=x"), nullptr, false, true), AutoUpdater::UpToDate);
    QCOMPARE(http->received.size(), 1);
    QCOMPARE(http->received.first().path, expected);
    QVERIFY(http->received.first().headers.value("user-agent").startsWith("Mirabo/2.0.3"));
}

void TestAutoUpdater::noAddressSendsNothing()
{
    QSignalSpy started(updater.get(), &AutoUpdater::versionCheckStarted);
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    // At start-up without a server: no check at all.
    updater->checkForUpdates(false, false, false, QString(), QString(), QString());
    // Lets queued signals arrive, so that the zero counts below mean that nothing was sent and not
    // that nothing was delivered yet.
    QCoreApplication::processEvents();
    QCOMPARE(started.size(), 0);
    QCOMPARE(finished.size(), 0);

    // "Check now" says why, after it said that it started.
    updater->checkForUpdates(false, false, true, QString(), QString(), QString());
    // A forced check announces its start at once, but its failure only through the event loop, so
    // callers see the same order as in a check that uses the network.
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 0);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(0).value<AutoUpdater::VersionCheckResult>(), AutoUpdater::CheckFailed);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("No update server is set."));

    // The setting is the address.
    http->route("/version.php", jsonResponse(offer("2.0.3")));
    UpdaterEnvironment::setValue(General, "UpdateUrl", http->url("/version.php"));
    // With no address given, the check falls back to the UpdateUrl setting.
    QCOMPARE(check(*updater, QString()), AutoUpdater::UpToDate);
    // Counts the requests of the whole test: the two calls without an address sent none.
    QCOMPARE(http->requests.size(), 1);
}

// A package manager installed the program and brings its updates: with a
// server set and an offer waiting, nothing is asked, shown or installed.
void TestAutoUpdater::packagedProgramAsksNothing()
{
    // This switch applies beyond the updater of this test; cleanup turns it on again.
    setUpdaterInstallsUpdates(false);
    http->route("/version.php", jsonResponse(offer("9.0.0")));
    UpdaterEnvironment::setValue(General, "UpdateUrl", http->url("/version.php"));
    QSignalSpy started(updater.get(), &AutoUpdater::versionCheckStarted);
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    QSignalSpy offered(updater.get(), &AutoUpdater::updateAvailable);
    const QString program = QCoreApplication::applicationFilePath();

    // The check at start-up, and an update run.
    updater->checkForUpdates(false, false, false, program, QString(), QString());
    // The first argument turns on update mode, which would show the window at once, as
    // windowStates checks. Here the window must stay hidden.
    updater->checkForUpdates(true, false, false, program, QString(), QString());
    QCOMPARE(started.size(), 0);
    QVERIFY(!updater->isVisible());

    // "Check now" hears where updates come from.
    updater->checkForUpdates(false, false, true, program, http->url("/version.php"), QString());
    // A forced check is the only one of the three that gives a result, and it comes through the
    // event loop.
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(0).value<AutoUpdater::VersionCheckResult>(), AutoUpdater::CheckFailed);
    QCOMPARE(finished.first().at(1).toString(),
             QStringLiteral("Updates come from the package manager that installed Mirabo."));

    // Starting an update directly, without a check before it, must have no effect either.
    updater->startUpdate(QString());
    QVERIFY(!updater->isVisible());
    // Covers the forced check as well. It reports its failure without announcing a start, unlike
    // the forced check without an address in noAddressSendsNothing.
    QCOMPARE(started.size(), 0);
    QCOMPARE(offered.size(), 0);
    // The server had an offer ready at the address that was set, so an empty list proves that the
    // updater never asked.
    QVERIFY(http->requests.isEmpty());
}

void TestAutoUpdater::refusedAndSilentServers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("http elsewhere") << "http://example.com/version.php"
                                    << "Only https addresses are accepted: http://example.com/version.php";
    // Being on this computer does not help another scheme: the exception for tests is for plain
    // http alone.
    QTest::newRow("ftp") << "ftp://127.0.0.1/version.php"
                         << "Only https addresses are accepted: ftp://127.0.0.1/version.php";
    // The port is not known until the server runs, so the test replaces the word "loopback" with
    // the real address and appends it to the message.
    QTest::newRow("plain http on this computer") << "loopback"
                                                 << "Only https addresses are accepted: " + QString();
    QTest::newRow("silent") << "" << "Failed to fetch version data.";
}

void TestAutoUpdater::refusedAndSilentServers()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    HttpResponse silent;
    silent.mode = HttpResponse::Silent;
    http->route("/version.php", silent);
    // Lets the silent row give up long before check stops waiting after 20 seconds.
    AutoUpdater::setRequestTimeout(300);
    // Another user of this computer could have bound the port first: plain
    // http is refused there too, unless a test's own server answers.
    if (address == QLatin1String("loopback")) {
        AutoUpdater::setPlainHttpOnLoopbackForTests(false);
        address = http->url("/version.php");
        message += address;
    }
    // The permission is static and neither init nor cleanup sets it. The guard turns it on again
    // even when a comparison fails and returns early; otherwise the later tests, which use plain
    // http on this computer, would be refused.
    auto plainForTests = qScopeGuard([] { AutoUpdater::setPlainHttpOnLoopbackForTests(true); });
    QString text;
    // A row without an address asks the test's own server, which takes the request and never
    // answers.
    QCOMPARE(check(*updater, address.isEmpty() ? http->url("/version.php") : address, &text),
             AutoUpdater::CheckFailed);
    QCOMPARE(text, message);
    QCOMPARE(updater->getLastError().code().toString(), QStringLiteral("updatefetcherr"));
}

void TestAutoUpdater::changelog_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    // The space around the text is trimmed before it is put into a paragraph.
    QTest::newRow("text") << QByteArray("200 OK") << QByteArray("  <b>Faster</b>\n") << "<p><b>Faster</b></p>";
    // A body of nothing but white space counts as empty, and the reader is sent to the full
    // changelog instead.
    QTest::newRow("empty") << QByteArray("200 OK") << QByteArray(" \n ")
                           << "No changes found, you can find the full changelog <a href=\"https://example.com/"
                              "log\">here</a>.";
    // The expected text stops after "Reason: " because the rest depends on the network error; the
    // test looks for this part only.
    QTest::newRow("failed") << QByteArray("500 Internal Server Error") << QByteArray("x")
                            << "Failed to load changelog. It can be found <a href=\"https://example.com/log\">here</a>"
                               ".<br><br>Reason: ";
}

void TestAutoUpdater::changelog()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    // Two addresses with different uses: rawchangelog is what the program fetches, changelog is
    // the page that the fallback texts link to.
    http->route("/version.php", jsonResponse(json({{"version", "2.0.3"},
                                                   {"rawchangelog", http->url("/log.html")},
                                                   {"changelog", "https://example.com/log"}})));
    http->route("/log.html", HttpResponse{status, "text/html", body});
    // The addresses are taken from the reply even when there is no newer version, so
    // fetchChangelog has to come after a check.
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::UpToDate);
    updater->fetchChangelog();
    QTRY_VERIFY_WITH_TIMEOUT(updater->getChangelogView()->getHtml().contains(shown), 20000);
    QVERIFY(updater->getChangelogView()->getHtml().startsWith(QStringLiteral("<h3>Changelog</h3>")));
    // The request carries a version, and a single call of fetchChangelog leads to a single
    // request.
    QCOMPARE(http->receivedAt("/log.html?version=2.0.3").size(), 1);
}

void TestAutoUpdater::windowStates()
{
    // Checking, in update mode: shown, busy, and Cancel still there.
    HttpResponse slow = jsonResponse(offer("2.0.3"));
    // Leaves time to look at the busy window before the answer arrives.
    slow.delayMs = 500;
    http->route("/version.php", slow);
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    // Update mode shows the window at once. The helper check is no use here, since it turns update
    // mode off and returns only when the busy state is over.
    updater->checkForUpdates(true, false, false, QCoreApplication::applicationFilePath(),
                             http->url("/version.php"), QString());
    QVERIFY(updater->isVisible());
    QVERIFY(updater->getMainButton()->isEnabled());
    QCOMPARE(updater->getMainButton()->text(), QStringLiteral("Cancel"));
    QVERIFY(updater->getStatusLabel()->text().startsWith(QStringLiteral("Fetching update information")));
    QVERIFY(updater->getProgressBar()->isIndeterminate());

    // Nothing newer: the good news and "Close", without the hint and the
    // details of a failure.
    QVERIFY(finished.wait(20000));
    QVERIFY(updater->getMainButton()->isEnabled());
    QCOMPARE(updater->getMainButton()->text(), QStringLiteral("Close"));
    QVERIFY(updater->getDetailsButton()->isHidden());
    QVERIFY(updater->getStatusLabel()->text().contains(QStringLiteral("Your version of Mirabo is up to date.")));
    QVERIFY(!updater->getStatusLabel()->text().contains(QStringLiteral("<a href=\"details\">")));
    // Value and maximum of 1 give a full bar that stands still, in place of the indeterminate one
    // above.
    QCOMPARE(updater->getProgressBar()->value(), 1);
    QCOMPARE(updater->getProgressBar()->maximum(), 1);
}

namespace {
// Builds the length that goes in front of a message between instances: a reply of 1 byte gives 00
// 00 00 01. The array may start uninitialised because all four bytes are overwritten.
QByteArray bigEndian32(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<qint32>(value, bytes.data());
    return bytes;
}

// Asks the instance with that key "updating" from another thread, while
// this one serves the answer.
int askUpdating(LocalServer& asker, const QString& key)
{
    // The result is 0 or 1 for the answer given, -2 for a reply that cannot be decoded, and stays
    // -1 when no reply arrives.
    int answer = -1;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        asker.sendCommand(key, QStringLiteral("updating"), QByteArray(), 10000, [&answer](const QByteArray& reply) {
            QDataStream stream(reply);
            // Both ends have to use the same stream version; the peer in
            // peerThatUpdatesEndsTheStart writes with this one too.
            stream.setVersion(QDataStream::Qt_5_15);
            bool updating = false;
            stream >> updating;
            answer = stream.status() == QDataStream::Ok ? int(updating) : -2;
        });
    }));
    thread->start();
    // The instance that is asked lives in this thread, so its events have to be handled here until
    // the asking thread is done. Simply waiting for that thread would leave the question
    // unanswered.
    while (!thread->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A QThread must have ended before it is deleted, and the thread writes to answer by
    // reference, so it must not outlive this function.
    thread->wait();
    return answer;
}
} // namespace

void TestAutoUpdater::updatingQueryFollowsTheWindow()
{
    // Declared before the asker, which uses it, so that it is destroyed after it.
    QThreadPool pool;
    LocalServer asker(pool);
    // The same question is asked three times. Nothing but the visibility of the window changes in
    // between, so that alone decides the answer; no update has to be running.
    QCOMPARE(askUpdating(asker, environment->server->getKey()), 0);
    updater->show();
    QCOMPARE(askUpdating(asker, environment->server->getKey()), 1);
    updater->hide();
    QCOMPARE(askUpdating(asker, environment->server->getKey()), 0);
}

void TestAutoUpdater::peerThatUpdatesEndsTheStart()
{
    // A peer that says it is updating, in a thread of its own.
    const QString peerKey(32, QLatin1Char('e'));
    // The peer is made known by a lock file in the server's temporary folder that is named after
    // its key. The updater built further down has to find it there.
    QFile lock(environment->server->getTempFolderPath() + QLatin1Char('/') + peerKey + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write("0\n");
    lock.close();
    // Removes the file even when a check fails and the test returns early.
    auto removeLock = qScopeGuard([&lock] { lock.remove(); });
    // Written by the peer thread and read by this one, hence atomic.
    std::atomic<bool> listening = false;
    // Worked out here and copied into the thread, so the peer does not touch the environment's
    // server from another thread.
    const QString peerSocket = environment->server->socketPath(peerKey);
    std::unique_ptr<QThread> peer(QThread::create([peerSocket, &listening] {
        QLocalServer server;
        // A socket file left by a run that crashed would make listen fail on Unix.
        QLocalServer::removeServer(peerSocket);
        // If this fails, listening stays false and the wait below runs out, so the test fails
        // there and not with a misleading exit code.
        if (!server.listen(peerSocket))
            return;
        listening = true;
        while (server.waitForNewConnection(20000)) {
            QLocalSocket* socket = server.nextPendingConnection();
            // A connection that sends nothing within 5 seconds is passed over, and the peer waits
            // for the next one.
            if (!socket->waitForReadyRead(5000))
                continue;
            QByteArray reply;
            QDataStream stream(&reply, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_5_15);
            stream << true;
            // The length goes in front of the data. A bool takes one byte in a data stream, so the
            // whole message is 00 00 00 01 01.
            socket->write(bigEndian32(qint32(reply.size())) + reply);
            socket->flush();
            socket->waitForBytesWritten(5000);
            // The asking side reads the answer once this side has closed.
            socket->disconnectFromServer();
            // The socket may already be closed at this point, and waiting for a disconnection is
            // only valid while it is not.
            if (socket->state() != QLocalSocket::UnconnectedState)
                socket->waitForDisconnected(5000);
            // One answer is enough. The thread ends here, which lets the wait for the peer further
            // down return.
            return;
        }
    }));
    peer->start();
    QTRY_VERIFY_WITH_TIMEOUT(listening, 20000);

    LogCapture log;
    QEventLoop loop;
    std::unique_ptr<AutoUpdater> second;
    // Started the way a new instance starts: inside the event loop, which
    // the refusal ends with code 0.
    QTimer::singleShot(0, &loop, [&] {
        second = std::make_unique<AutoUpdater>(*environment->server, environment->logging, nullptr);
    });
    // A way out if the start is not refused. Code 7 cannot be mistaken for the 0 that the refusal
    // gives.
    QTimer::singleShot(30000, &loop, [&loop] { loop.exit(7); });
    const int code = loop.exec();
    // The thread must be over before its QThread object is deleted at the end of the test.
    peer->wait();
    QCOMPARE(code, 0);
    QCOMPARE(LogCapture::count(QtWarningMsg, QStringLiteral("Another instance of Mirabo is updating! Wait for that "
                                                            "to finish before you can restart.")),
             1);
}

// requested says whether updateRequested is emitted, stays whether the prompt is still open after
// the click, and opened which address was opened.
void TestAutoUpdater::promptButtons_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<QString>("opened");
    QTest::newRow("accept") << "accept" << "" << true << false << "";
    QTest::newRow("reject") << "reject" << "" << false << false << "";
    QTest::newRow("skip") << "skip" << "" << false << false << "";
    // An action the program does not know leaves the prompt open, so the user can read the page
    // and still decide.
    QTest::newRow("other with url") << "visit" << "https://example.com/news" << false << true
                                    << "https://example.com/news";
    // The address is not opened because it is not a web page, but the button behaves the same
    // otherwise: the prompt stays.
    QTest::newRow("not a web url") << "visit" << "file:///etc/passwd" << false << true << "";
}

void TestAutoUpdater::promptButtons()
{
    QFETCH(QString, action);
    QFETCH(QString, url);
    QFETCH(bool, requested);
    QFETCH(bool, stays);
    QFETCH(QString, opened);
    http->route("/version.php", jsonResponse(offer("2.0.4")));
    QCOMPARE(check(*updater, http->url("/version.php")), AutoUpdater::NewVersion);
    // Set right before the prompt, so that the value read at the end can come only from the click.
    UpdaterEnvironment::setValue(General, "SkipVersion", "");

    AutoUpdater::UpdateMessage message;
    message.version = QStringLiteral("2.0.4");
    message.message = QStringLiteral("<p>Update?</p>");
    // The values are label, action, role, address, style and position. The role also becomes the
    // object name of the button, which is how the tests find it.
    message.buttons.append({QStringLiteral("Press"), action, QStringLiteral("primary"), url, QString(), QPoint(5, 6)});
    UrlCatcher catcher;
    QSignalSpy accepted(updater.get(), &AutoUpdater::updateRequested);
    // The prompt runs its own event loop inside askForUpdate, so the test cannot simply go on
    // after the call. The last function opens the prompt, the middle one acts on it while it is
    // open, and the return value tells whether it stayed open after that.
    const bool stayed = actOnModal(
        QStringLiteral("updatePrompt"),
        [](QDialog* dialog) {
            auto* button = dialog->findChild<DialogButton*>(QStringLiteral("primary"));
            QVERIFY(button);
            QCOMPARE(button->pos(), QPoint(5, 6));
            button->click();
        },
        [&] { updater->askForUpdate(message, QString()); });
    QCOMPARE(accepted.size(), requested ? 1 : 0);
    QCOMPARE(stayed, stays);
    QCOMPARE(catcher.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    // Only "skip" stores the version. "reject" closes the prompt too, but leaves the setting
    // alone, so the version can be offered again.
    QCOMPARE(UpdaterEnvironment::value(General, "SkipVersion").toString(),
             action == QLatin1String("skip") ? QStringLiteral("2.0.4") : QString());
}

void TestAutoUpdater::promptFitsItsMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one word") << "Update?";
    QTest::newRow("a sentence") << "A new version of Mirabo is available. Do you want to update now?";
    // Two paragraphs of twelve sentences each, enough to need many lines at any sensible width.
    QTest::newRow("paragraphs") << QStringLiteral("<p>%1</p>").arg(QStringLiteral("Mirabo 2.0.4 fixes many things. ")
                                                                        .repeated(12))
                                       .repeated(2);
}

void TestAutoUpdater::promptFitsItsMessage()
{
    QFETCH(QString, text);
    AutoUpdater::UpdateMessage message;
    message.version = QStringLiteral("2.0.4");
    message.message = text;
    actOnModal(
        QStringLiteral("updatePrompt"),
        [](QDialog* dialog) {
            auto* view = dialog->findChild<HtmlBrowser*>(QStringLiteral("updateMessage"));
            QVERIFY(view);
            // The whole message shows, without scrolling, at a width a
            // sentence can be read at, and inside the screen.
            QTRY_VERIFY(view->isVisible());
            // A scroll bar with a maximum of 0 has nowhere to scroll, so the whole message fits.
            // This holds only once the view is visible and laid out, hence the wait before it.
            QCOMPARE(view->verticalScrollBar()->maximum(), 0);
            QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
            QVERIFY2(dialog->width() >= 240, qPrintable(QString::number(dialog->width())));
            const QRect area = dialog->screen()->availableGeometry();
            QVERIFY(dialog->width() <= area.width() && dialog->height() <= area.height());
            // The floating header with its close cross lies above the text.
            auto* frame = dialog->findChild<BaseFrame*>();
            QVERIFY(frame);
            // Header and text have different parents, so both are mapped to the dialog's
            // coordinates before they are compared.
            const QRect header(frame->headerWidget()->mapTo(dialog, QPoint(0, 0)), frame->headerWidget()->size());
            const QPoint textTop = view->viewport()->mapTo(dialog, QPoint(0, 0));
            QVERIFY2(textTop.y() >= header.bottom(),
                     qPrintable(QStringLiteral("%1 under %2").arg(textTop.y()).arg(header.bottom())));
            // Ends the prompt's loop; without it askForUpdate would not return.
            dialog->reject();
        },
        [&] { updater->askForUpdate(message, QString()); });
}

// Links that begin with ":/" are commands to the prompt and not addresses. The columns mean the
// same as in promptButtons_data.
void TestAutoUpdater::promptLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<QString>("opened");
    QTest::newRow("start") << ":/startUpdate" << true << false << "";
    QTest::newRow("cancel") << ":/cancelUpdate" << false << false << "";
    QTest::newRow("goto without fragment") << ":/gotoAndCancel" << false << false << "";
    // The command is recognised by its beginning, so the added "Now" does no harm. The part after
    // "#" is the address to open, and the prompt closes.
    QTest::newRow("goto with fragment") << ":/gotoAndCancelNow#https://example.com/a" << false << false
                                        << "https://example.com/a";
    // The target is not a web page, so nothing is opened, but the command still closes the prompt.
    QTest::newRow("goto elsewhere") << ":/gotoAndCancel#file:///etc/passwd" << false << false << "";
    QTest::newRow("other") << ":/somewhere" << false << true << "";
}

void TestAutoUpdater::promptLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, requested);
    QFETCH(bool, stays);
    QFETCH(QString, opened);
    AutoUpdater::UpdateMessage message;
    message.version = QStringLiteral("2.0.4");
    message.message = QStringLiteral("<a href=\"%1\">go</a>").arg(link);
    UrlCatcher catcher;
    QSignalSpy accepted(updater.get(), &AutoUpdater::updateRequested);
    const bool stayed = actOnModal(
        QStringLiteral("updatePrompt"),
        [&link](QDialog* dialog) {
            auto* view = dialog->findChild<HtmlBrowser*>(QStringLiteral("updateMessage"));
            QVERIFY(view);
            // The signal is emitted directly, so the test does not depend on where the link is
            // drawn.
            emit view->anchorClicked(QUrl(link));
        },
        [&] { updater->askForUpdate(message, QString()); });
    QCOMPARE(accepted.size(), requested ? 1 : 0);
    QCOMPARE(stayed, stays);
    QCOMPARE(catcher.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
}

void TestAutoUpdater::changelogLinksOpenOnlyWebPages_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    QTest::newRow("web page") << "https://example.com/notes" << true;
    QTest::newRow("mail with an attachment") << "mailto:a@example.com?attach=/etc/passwd" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
}

// Uses the changelog view inside the updater window; no check is run and the window need not be
// shown.
void TestAutoUpdater::changelogLinksOpenOnlyWebPages()
{
    QFETCH(QString, link);
    QFETCH(bool, opens);
    auto* view = updater->findChild<HtmlBrowser*>(QStringLiteral("changelog"));
    QVERIFY(view);
    UrlCatcher catcher;
    emit view->anchorClicked(QUrl(link));
    QCOMPARE(catcher.opened, opens ? QList<QUrl>{QUrl(link)} : QList<QUrl>());
}

void TestAutoUpdater::consentGatesAcceptButtons()
{
    AutoUpdater::UpdateMessage message;
    message.version = QStringLiteral("2.0.4");
    message.consentLabel = QStringLiteral("I have read the terms");
    message.consentPosition = QPoint(20, 30);
    // The empty values are address, style and position. The roles "go" and "no" serve as object
    // names below.
    message.buttons.append({QStringLiteral("Go"), QStringLiteral("accept"), QStringLiteral("go"), {}, {}, {}});
    message.buttons.append({QStringLiteral("No"), QStringLiteral("reject"), QStringLiteral("no"), {}, {}, {}});
    QSignalSpy accepted(updater.get(), &AutoUpdater::updateRequested);
    actOnModal(
        QStringLiteral("updatePrompt"),
        [](QDialog* dialog) {
            auto* go = dialog->findChild<DialogButton*>(QStringLiteral("go"));
            auto* no = dialog->findChild<DialogButton*>(QStringLiteral("no"));
            auto* box = dialog->findChild<CheckBox*>(QStringLiteral("dontShowAgain"));
            auto* frame = dialog->findChild<QFrame*>(QStringLiteral("dontShowAgainFrame"));
            QVERIFY(go && no && box && frame);
            // The position from the server applies to the frame that holds box and label, not to
            // the box itself.
            QCOMPARE(frame->pos(), QPoint(20, 30));
            QVERIFY(!go->isEnabled());
            // Saying no needs no consent, so a button that rejects is enabled from the start.
            QVERIFY(no->isEnabled());
            box->setChecked(true);
            QVERIFY(go->isEnabled());
            // Taking the tick away must lock the button again, not just the first tick unlock it.
            box->setChecked(false);
            QVERIFY(!go->isEnabled());
            // Ticked once more, because click does nothing on a disabled button and the signal
            // checked below would never come.
            box->setChecked(true);
            go->click();
        },
        [&] { updater->askForUpdate(message, QString()); });
    QCOMPARE(accepted.size(), 1);
}

void TestAutoUpdater::consentLabelReadsNoLocalFile()
{
    QTemporaryDir folder;
    // The width of 40 is what gives the picture away if it is loaded; see the comparison below.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = folder.filePath(QStringLiteral("local.png"));
    QVERIFY(picture.save(path));
    AutoUpdater::UpdateMessage message;
    message.version = QStringLiteral("2.0.4");
    message.consentLabel = QStringLiteral("I agree <img src=\"%1\"><a href=\"https://example.com/\">terms</a>")
                               .arg(QUrl::fromLocalFile(path).toString());
    message.buttons.append({QStringLiteral("Go"), QStringLiteral("accept"), QStringLiteral("go"), {}, {}, {}});
    actOnModal(
        QStringLiteral("updatePrompt"),
        [&path](QDialog* dialog) {
            auto* label = dialog->findChild<HtmlBrowser*>(QStringLiteral("dontShowAgainLabel"));
            QVERIFY(label);
            QVERIFY(label->toPlainText().contains(QStringLiteral("I agree")));
            // Asks the document for the picture the way the text layout does, by its file address.
            const QImage shown = label->document()
                                     ->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path))
                                     .value<QImage>();
            // A picture that was not read gives a null image of width 0, and a small placeholder
            // passes as well. Only the real file would reach 40.
            QVERIFY(shown.width() < 40);
            // A click on the text still ticks the box.
            auto* box = dialog->findChild<CheckBox*>(QStringLiteral("dontShowAgain"));
            // The view receives mouse events on its viewport. The point (2, 2) lies at the start
            // of the text, away from the link, which a click would follow instead.
            QTest::mouseClick(label->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
            QVERIFY(box->isChecked());
        },
        [&] { updater->askForUpdate(message, QString()); });
}

// Positions and sizes come from the server, so the test sends some far beyond any screen and some
// below zero. The prompt must still fit the screen with its buttons and its consent box inside.
void TestAutoUpdater::serverLayoutIsClamped()
{
    AutoUpdater::UpdateMessage message;
    message.version = QStringLiteral("2.0.4");
    message.message = QStringLiteral("<p>Update?</p>");
    message.consentLabel = QStringLiteral("Agreed");
    message.consentPosition = QPoint(30000, 30000);
    // Asks for too much in two ways at once, by position and by a minimum size in the style.
    message.buttons.append({QStringLiteral("Far"), QStringLiteral("reject"), QStringLiteral("far"), {},
                            QStringLiteral("min-width: 30000px; min-height: 30000px;"), QPoint(30000, 30000)});
    message.buttons.append({QStringLiteral("Back"), QStringLiteral("reject"), QStringLiteral("back"), {}, {},
                            QPoint(-500, -20)});
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    actOnModal(
        QStringLiteral("updatePrompt"),
        [&screen](QDialog* dialog) {
            QVERIFY2(dialog->width() <= screen.width() && dialog->height() <= screen.height(),
                     qPrintable(QStringLiteral("%1x%2").arg(dialog->width()).arg(dialog->height())));
            // The dialog's area in its own coordinates. contains demands that the whole of a
            // button lies in it, not just its corner.
            const QRect inside(QPoint(0, 0), dialog->size());
            for (const char* name : {"far", "back"}) {
                auto* button = dialog->findChild<DialogButton*>(QLatin1String(name));
                QVERIFY(button);
                QVERIFY2(inside.contains(button->geometry()), name);
            }
            auto* frame = dialog->findChild<QFrame*>(QStringLiteral("dontShowAgainFrame"));
            QVERIFY(inside.contains(frame->geometry()));
        },
        [&] { updater->askForUpdate(message, QString()); });
}

// kept is the exact text that remains. Declarations are judged one by one: those that pass stay in
// order, the others disappear without spoiling their neighbours.
void TestAutoUpdater::serverStylesKeepColoursAndSizes_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("kept");
    QTest::newRow("colours and sizes") << "color: red; background-color: #10ff20; font-size: 12px; padding: 2px 4px;"
                                       << "color: red; background-color: #10ff20; font-size: 12px; padding: 2px 4px;";
    // The commas inside the brackets do not split the value, and the missing semicolon at the end
    // is added.
    QTest::newRow("functions") << "color: rgba(1, 2, 3, 50%)" << "color: rgba(1, 2, 3, 50%);";
    // Only the declaration with the address is dropped; the colour next to it stays. Reading
    // /dev/zero would never come to an end.
    QTest::newRow("picture") << "color: red; background-image: url(/dev/zero);" << "color: red;";
    QTest::newRow("url as a colour") << "background: url(/tmp/fifo)" << "";
    QTest::newRow("border image") << "border-image: url(:/x.png) 0 0 0 0" << "";
    QTest::newRow("image property") << "image: url(/dev/random)" << "";
    // Sizes are limited in pixels as well as in other units: both 30000px and 100em are refused.
    QTest::newRow("huge size") << "min-width: 30000px; min-height: 100em" << "";
    QTest::newRow("negative size") << "margin: -5px" << "";
    // Selectors and braces are not accepted, so nothing of such a text survives, not even the
    // harmless colour in it.
    QTest::newRow("block") << "QPushButton { color: red } QLabel { image: url(/x) }" << "";
    QTest::newRow("unknown colour") << "color: notacolour" << "";
}

void TestAutoUpdater::serverStylesKeepColoursAndSizes()
{
    QFETCH(QString, style);
    QFETCH(QString, kept);
    // safeStyleSheet is static, so the rows need neither a server nor a prompt.
    QCOMPARE(AutoUpdater::safeStyleSheet(style), kept);
}

void TestAutoUpdater::ownerDeletedDuringPrompt()
{
    // A stop signal closes the main window while the prompt is open; the
    // window's deletion, run in the prompt's own loop, takes the prompt and
    // the updater with it, and nothing may be freed twice.
    auto* window = new QWidget;
    // Belongs to the window and is deleted along with it. It must not also be held by a smart
    // pointer, which would delete it a second time.
    auto* owned = new AutoUpdater(*environment->server, environment->logging, window);
    // Becomes null when the updater is deleted; afterwards it is the only valid way to ask about
    // it.
    QPointer<AutoUpdater> guard(owned);
    AutoUpdater::UpdateMessage message;
    message.version = QStringLiteral("2.0.4");
    message.message = QStringLiteral("<p>Update?</p>");
    QSignalSpy accepted(owned, &AutoUpdater::updateRequested);
    QTimer poll;
    poll.setInterval(10);
    // askForUpdate does not return while the prompt is open, so a timer looks for the prompt from
    // inside that loop.
    connect(&poll, &QTimer::timeout, this, [&poll, window] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("updatePrompt") && widget->isVisible()) {
                // Stopped before the deletion, so that no further tick can look for the prompt or
                // delete the window again.
                poll.stop();
                delete window;
                // Leaves at once, because the list being walked may now hold pointers to widgets
                // that have been deleted.
                return;
            }
        }
    });
    poll.start();
    // By the time this returns, owned points to a deleted object, so only guard and the spy are
    // used after it.
    owned->askForUpdate(message, QString());
    QVERIFY(guard.isNull());
    QCOMPARE(accepted.size(), 0);
}

void TestAutoUpdater::busyCheckCanBeCancelled_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel button") << "button";
    QTest::newRow("escape") << "escape";
    QTest::newRow("close") << "close";
}

void TestAutoUpdater::busyCheckCanBeCancelled()
{
    QFETCH(QString, how);
    // A server that drips its answer keeps the request alive; the window
    // still lets the user go at once.
    HttpResponse drip;
    drip.mode = HttpResponse::Drip;
    drip.announced = 100000;
    drip.delayMs = 50;
    http->route("/version.php", drip);
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    // Started directly and in update mode, since the window must be visible and the check still
    // running when the user cancels.
    updater->checkForUpdates(true, false, false, QCoreApplication::applicationFilePath(), http->url("/version.php"),
                             QString());
    QVERIFY(updater->isVisible());
    // Waits until part of the answer is on its way, so that the cancel hits a reply in progress
    // and not a request that has yet to be sent.
    QTRY_VERIFY_WITH_TIMEOUT(http->streamed > 3, 20000);
    QVERIFY(updater->getMainButton()->isEnabled());
    if (how == QLatin1String("button"))
        updater->getMainButton()->click();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(updater.get(), Qt::Key_Escape);
    else
        QVERIFY(updater->close());
    QTRY_VERIFY_WITH_TIMEOUT(!updater->isVisible(), 20000);
    // A cancelled check still reports its end, exactly once and as a failure, so whoever waits for
    // the result is not left hanging.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(finished.first().at(0).value<AutoUpdater::VersionCheckResult>(), AutoUpdater::CheckFailed);
    QVERIFY(updater->getStatusLabel()->text().contains(QStringLiteral("Update canceled.")));
}

void TestAutoUpdater::cancellingDownloadRemovesItsFolder()
{
    HttpResponse silent;
    silent.mode = HttpResponse::Silent;
    // The download gets no answer, so it is still running when the window is closed.
    http->route("/files", silent);
    QTemporaryDir program;
    // An empty file in a temporary folder plays the installed program, so the update is aimed at
    // that folder and not at the one the test runs from. Opening it for writing is what creates
    // it.
    QFile file(program.filePath(QStringLiteral("mirabo")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    http->route("/version.php",
                jsonResponse(json({{"version", "2.0.4"},
                                   {"filesurl", http->url("/files")},
                                   {"updatefiles", QJsonArray{QJsonArray{"new.txt", QString(64, QLatin1Char('0'))}}}})));
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    // Without update mode the window stays hidden during the check, so its appearance after
    // startUpdate is due to that call.
    updater->checkForUpdates(false, false, false, file.fileName(), http->url("/version.php"), QString());
    QVERIFY(finished.wait(20000));
    updater->startUpdate(QString());
    QVERIFY(updater->isVisible());
    // Noted while the download runs, because the last check needs the path after the cancel.
    const QString folder = updater->getUpdateDataPath();
    QVERIFY(QFileInfo(folder).isDir());
    QTRY_VERIFY_WITH_TIMEOUT(!http->receivedAt("/files").isEmpty() || !http->received.isEmpty(), 20000);

    // Closing the window cancels the download, and the checks that follow do not wait: the window,
    // the text and the folder must be settled by the time close returns.
    QVERIFY(updater->close());
    QVERIFY(!updater->isVisible());
    QVERIFY(updater->getStatusLabel()->text().contains(QStringLiteral("Update canceled.")));
    QVERIFY(updater->getDetailsButton()->isHidden());
    QVERIFY(!QFileInfo::exists(folder));
}

// Provides main with a QApplication, which the widgets need. The class is declared in a source
// file, so the generated moc code has to be included after it.
QTEST_MAIN(TestAutoUpdater)
#include "tst_autoupdater.moc"
