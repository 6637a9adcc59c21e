/*
 * Tests the analytics handler against an HTTP server on this computer: when it may send, which
 * addresses and configurations it accepts, what its events look like and how long a close may
 * take. A test stores settings and routes the server's answers, then makes the handler, whose
 * initialize() fetches the configuration from /stats.php and whose batches go to /track. What
 * arrived is read back from the server; tests that need no network read the handler's queue
 * instead. drainServer() comes before a check that nothing more was sent, since a request on its
 * way would otherwise be missed.
 */
#include "app/services/analyticshandler.h"
#include "app/services/serviceurl.h"
#include "app/startup/localserver.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/error.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "tests/loaders/testutil_httpserver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWidget>
#include <QtTest>

namespace {

// Registered while the program's globals are set up, before a test runs. The registered name, not
// the message, is what errorsDialogsAndActions() expects in the event.
const Error::Code analyticstesterr =
    Error::_registerErrorMessage("analyticstesterr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("A")));
const Error::Code analyticstest2err =
    Error::_registerErrorMessage("analyticstest2err", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("B")));

const QString Group = QStringLiteral("Analytics Settings");

// An empty tracker URL gives an empty "tracker_url" string, not a missing key. The site id has a
// default because startupBatch() alone looks at it, and passes 42 to see its own number come back.
QByteArray configBody(bool enabled, const QUrl& tracker, int batchSize, int siteId = 7)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("statistics_enabled"), enabled},
                                     {QStringLiteral("site_id"), siteId},
                                     {QStringLiteral("site_url"), QStringLiteral("https://example.org")},
                                     {QStringLiteral("tracker_url"), tracker.toString()},
                                     {QStringLiteral("batch_size"), batchSize}})
        .toJson();
}

// The event strings of one posted batch.
QStringList batchOf(const HttpRequest& request)
{
    // A body that is no JSON object, or has no "requests" array, gives an empty list and no
    // failure, so callers compare the size or the content.
    QStringList events;
    const QJsonArray requests = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("requests")).toArray();
    for (const QJsonValue& value : requests)
        events << value.toString();
    return events;
}

// A Qt message handler is a plain function pointer and can't carry state, so the list is a global.
// A test clears it before it installs the handler.
QStringList capturedWarnings;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Messages of other types are swallowed while this handler is installed, so it should be in
    // place for a few lines only.
    if (type == QtWarningMsg)
        capturedWarnings.append(message);
}

// Full decoding turns "%2B" back into "+", so a test compares the value as the user had it. Checks
// of the encoding itself have to look at the raw event string.
QString itemOf(const QUrlQuery& event, const char* key)
{
    return event.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot with a "_data" partner
// runs once per row of it, and init() and cleanup() surround each single row, so no row sees the
// settings or requests of another.
class TestAnalytics : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void consentAndAddress_data();
    void consentAndAddress();
    void idFollowsConsent();
    void onlyAClearYesIsConsent_data();
    void onlyAClearYesIsConsent();
    void onlySecureAddresses_data();
    void onlySecureAddresses();
    void configReplies_data();
    void configReplies();
    void startupBatch();
    void redirectsAndLongReplies_data();
    void redirectsAndLongReplies();
    void histogramLabels_data();
    void histogramLabels();
    void sceneEvents();
    void queueSendsPastTheBatchSize();
    void batchSizeZeroSendsEachAlone();
    void errorsDialogsAndActions();
    void actionKeys();
    void closeWaitsBounded_data();
    void closeWaitsBounded();

private:
    // A setting of the store that outlives the handler under test.
    void store(const QString& name, const QVariant& value, const QString& group = Group);
    // Routes both server paths and stores the address of the configuration, which the handler
    // needs before it is made.
    void configure(const HttpResponse& config);
    // Makes a request of its own and waits for it: whatever the handler
    // sent before has reached the server by then.
    void drainServer();
    std::unique_ptr<AnalyticsHandler> makeHandler();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<TestHttpServer> server;
    // Declared before the local server that is built with it, so it is destroyed after it.
    QThreadPool pool;
    std::unique_ptr<LocalServer> localServer;
};

// The order follows the dependencies: the settings handler works on the store, the store on a file
// in the temporary directory. The instance pointer is set before the local server is built,
// because that server holds settings of its own.
void TestAnalytics::init()
{
    dir = std::make_unique<QTemporaryDir>();
    settingsStore = std::make_unique<SettingsStore>(nullptr, dir->filePath(QStringLiteral("analytics.ini")));
    settings = std::make_unique<SettingsHandler>(settingsStore.get(), QStringLiteral("2.0.3"));
    SettingsHandler::instance = settings.get();
    server = std::make_unique<TestHttpServer>();
    localServer = std::make_unique<LocalServer>(pool);
}

// Takes things down in the reverse order of init(). The local server goes while the settings its
// own ones belong to still exist, and the instance pointer is cleared before its target is
// deleted, so it doesn't dangle. The directory goes last because the store's file lies in it.
void TestAnalytics::cleanup()
{
    localServer.reset();
    server.reset();
    SettingsHandler::instance = nullptr;
    settings.reset();
    settingsStore.reset();
    dir.reset();
}

void TestAnalytics::store(const QString& name, const QVariant& value, const QString& group)
{
    // The Setting object lives for this call only; the value stays in the store, where a Setting
    // made later with the same group and name finds it.
    Setting setting(name, QVariant(), Setting::Internal, Setting::Sensitive, group);
    setting.set(value);
}

// Tests that need another answer route the same path again after this call, and the later route
// takes the place of the one set here.
void TestAnalytics::configure(const HttpResponse& config)
{
    server->route("/stats.php", config);
    // 204 accepts a batch without a body. The tracker's address itself isn't set here: the handler
    // learns it from the body of the configuration.
    server->route("/track", HttpResponse{"204 No Content"});
    store(QStringLiteral("StatisticsUrl"), server->url(QStringLiteral("/stats.php")),
          QStringLiteral("General Settings"));
}

namespace {
// A configuration reply.
HttpResponse reply(const QByteArray& status, const QByteArray& body, int delayMs = 0,
                   HttpResponse::Mode mode = HttpResponse::Whole)
{
    // The braces fill the status, content type and body; the delay and the mode are set by name so
    // that the other members keep their defaults.
    HttpResponse response{status, "application/json", body};
    response.delayMs = delayMs;
    response.mode = mode;
    return response;
}
} // namespace

// The request made here is itself recorded by the server. Tests that compare the total in
// server->received have to count one for each call.
void TestAnalytics::drainServer()
{
    QNetworkAccessManager network;
    // Declared after the network manager, so the reply is deleted first.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(server->url(QStringLiteral("/drain")))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    // Lets events that are already queued, such as those of the handler's own connections, be
    // handled before the caller counts requests.
    QCoreApplication::processEvents();
}

// The handler is given the local server by reference. Tests keep the result in a local variable,
// so it is gone before cleanup() deletes that server.
std::unique_ptr<AnalyticsHandler> TestAnalytics::makeHandler()
{
    return std::make_unique<AnalyticsHandler>(*localServer, nullptr);
}

// Three states of the consent, each with and without an address. Sending takes both a yes and an
// address, while the id depends on the consent alone: "true, no address" has an id and sends
// nothing.
void TestAnalytics::consentAndAddress_data()
{
    QTest::addColumn<QVariant>("consent");
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<bool>("hasId");
    // An invalid QVariant stands for a question that was never answered; the test then stores no
    // consent at all.
    const QVariant unset;
    QTest::newRow("unset, no address") << unset << false << false << false;
    QTest::newRow("unset, address") << unset << true << false << false;
    QTest::newRow("false, no address") << QVariant(false) << false << false << false;
    QTest::newRow("false, address") << QVariant(false) << true << false << false;
    QTest::newRow("true, no address") << QVariant(true) << false << false << true;
    QTest::newRow("true, address") << QVariant(true) << true << true << true;
}

// Runs the handler from start to close and compares what reached the server with the consent. The
// checks cover the configuration request too: without consent or address not even /stats.php may
// be asked.
void TestAnalytics::consentAndAddress()
{
    QFETCH(QVariant, consent);
    QFETCH(bool, address);
    QFETCH(bool, sends);
    QFETCH(bool, hasId);

    // An id left from an earlier run in which the user agreed.
    const QString earlierId = QStringLiteral("0123456789abcdef");
    // Stored in the rows without consent as well, where the handler has to remove it. With consent
    // it has to be kept, not replaced by a new one.
    store(QStringLiteral("AnalyticsClientId"), earlierId);
    if (consent.isValid())
        store(QStringLiteral("AllowAnalytics"), consent);
    if (address)
        configure(reply("200 OK", configBody(true, server->url(QStringLiteral("/track")), 100)));

    auto analytics = makeHandler();
    // The fetch has only begun when this returns. The dialog event is therefore queued before the
    // configuration is known, and the close below waits for the reply.
    analytics->initialize();
    analytics->addDialogAction(QStringLiteral("question"), QStringLiteral("yes"));
    analytics->sendShutdownMetrics();
    drainServer();

    if (sends) {
        // One post is the startup batch, the other the closing batch with the dialog event. With a
        // batch size of 100 the single event doesn't cause a post of its own.
        QTRY_COMPARE_WITH_TIMEOUT(server->receivedAt("/track").size(), 2, 10000);
        QCOMPARE(server->receivedAt("/stats.php").size(), 1);
        QCOMPARE(server->receivedAt("/stats.php").first().method, QByteArray("GET"));
    } else {
        QCOMPARE(server->received.size(), 1); // the drain alone
    }

    // A second Setting on the same key shows what the store holds, apart from what the handler
    // remembers.
    Setting idSetting(QStringLiteral("AnalyticsClientId"), QVariant(), Setting::Internal, Setting::Sensitive, Group);
    if (hasId) {
        QCOMPARE(analytics->getClientId(), earlierId);
        QCOMPARE(idSetting.get().toString(), earlierId);
    } else {
        QVERIFY(analytics->getClientId().isEmpty());
        QVERIFY(idSetting.isDefault());
    }
}

// Only the words "true" and "false" are answers. Anything else, "yes" and "no" included, counts as
// undecided: it gives no consent, but it isn't a refusal either.
void TestAnalytics::onlyAClearYesIsConsent_data()
{
    // The consent as the settings file holds it, after "AllowAnalytics=".
    QTest::addColumn<QByteArray>("line");
    // What the setting reads as. It is false for an undecided row too, so the "unset" column is
    // needed to tell that from a "false" in the file.
    QTest::addColumn<bool>("consent");
    // Still undecided: the first-start question is asked again.
    QTest::addColumn<bool>("unset");

    QTest::newRow("true") << QByteArray("true") << true << false;
    QTest::newRow("false") << QByteArray("false") << false << false;
    QTest::newRow("no") << QByteArray("no") << false << true;
    QTest::newRow("off") << QByteArray("off") << false << true;
    QTest::newRow("banana") << QByteArray("banana") << false << true;
    QTest::newRow("nan") << QByteArray("nan") << false << true;
    QTest::newRow("yes") << QByteArray("yes") << false << true;
    QTest::newRow("empty") << QByteArray("") << false << true;
}

// Writes the settings file by hand, since a value stored through a Setting would not show how odd
// text in the file is read. It then checks the value, the warning and, at the end, that the server
// saw a batch only after a clear yes.
void TestAnalytics::onlyAClearYesIsConsent()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, consent);
    QFETCH(bool, unset);

    // The file as the user left it, read from the start (the local server
    // holds settings of its own).
    localServer.reset();
    // Cleared before the handler it points to is deleted, as in cleanup(). The store goes too, so
    // that the new one reads the rewritten file and not values it already held.
    SettingsHandler::instance = nullptr;
    settings.reset();
    settingsStore.reset();
    const QString path = dir->filePath(QStringLiteral("analytics.ini"));
    {
        // The block closes the file at its end, so the text is written out before the new store
        // reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file writes the spaces of a group name as underscores: the group "Analytics
        // Settings" is the section [Analytics_Settings].
        file.write("[General_Settings]\nStatisticsUrl=" + server->url(QStringLiteral("/stats.php")).toUtf8()
                   + "\n[Analytics_Settings]\nAllowAnalytics=" + line + "\n");
    }
    settingsStore = std::make_unique<SettingsStore>(nullptr, path);
    settings = std::make_unique<SettingsHandler>(settingsStore.get(), QStringLiteral("2.0.3"));
    SettingsHandler::instance = settings.get();
    localServer = std::make_unique<LocalServer>(pool);
    // A batch size of 0 makes each later event a post of its own, so with consent the tracker is
    // sure to see something.
    server->route("/stats.php", reply("200 OK", configBody(true, server->url(QStringLiteral("/track")), 0)));
    server->route("/track", HttpResponse{"204 No Content"});

    capturedWarnings.clear();
    // Installed just around the making of the two settings objects, which is when the text in the
    // file is judged. The previous handler is put back before the checks, so their output isn't
    // swallowed.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    auto analytics = makeHandler();
    // Crash reporting and the updater hold the same key.
    Setting other(QStringLiteral("AllowAnalytics"), QVariant(), Setting::UserOption, Setting::Sensitive, Group,
                  Setting::typed(QMetaType::Bool));
    qInstallMessageHandler(previous);

    QCOMPARE(analytics->allowAnalyticsSetting()->get<bool>(), consent);
    QCOMPARE(analytics->allowAnalyticsSetting()->isDefault(), unset);
    // Both settings on the key have to agree, or one part of the program could act on a consent
    // that another part doesn't see.
    QCOMPARE(other.get(), analytics->allowAnalyticsSetting()->get());
    QCOMPARE(analytics->getClientId().isEmpty(), !consent);
    if (unset) {
        // Exactly one, although the handler's setting and "other" both read the same bad line.
        QCOMPARE(capturedWarnings.size(), 1);
        QVERIFY2(capturedWarnings.first().contains(QStringLiteral("Analytics Settings/AllowAnalytics")),
                 qPrintable(capturedWarnings.first()));
    } else {
        QCOMPARE(capturedWarnings, QStringList());
    }

    analytics->initialize();
    analytics->addDialogAction(QStringLiteral("question"), QStringLiteral("yes"));
    analytics->sendShutdownMetrics();
    drainServer();
    if (consent)
        QTRY_VERIFY_WITH_TIMEOUT(!server->receivedAt("/track").isEmpty(), 10000);
    else
        QCOMPARE(server->received.size(), 1); // the drain alone
}

// Switches the consent on, off and on again in one run. The id has to follow at once, in the
// handler and in the store, with no initialize() and no request in between.
void TestAnalytics::idFollowsConsent()
{
    auto analytics = makeHandler();
    Setting idSetting(QStringLiteral("AnalyticsClientId"), QVariant(), Setting::Internal, Setting::Sensitive, Group);
    QVERIFY(analytics->getClientId().isEmpty());
    QVERIFY(idSetting.isDefault());

    analytics->allowAnalyticsSetting()->set(true);
    const QString id = analytics->getClientId();
    // 16 lowercase hexadecimal digits, the form of the earlier id used in consentAndAddress().
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(id).hasMatch(), qPrintable(id));
    QCOMPARE(idSetting.get().toString(), id);

    // Events counted before the answer carry the id once they are sent;
    // withdrawing forgets the id.
    analytics->allowAnalyticsSetting()->set(false);
    QVERIFY(analytics->getClientId().isEmpty());
    QVERIFY(idSetting.isDefault());

    // A new yes is a new id.
    analytics->allowAnalyticsSetting()->set(true);
    QVERIFY(!analytics->getClientId().isEmpty());
    // The new id has to differ, or the events after a withdrawal could be joined with those from
    // before it.
    QVERIFY(analytics->getClientId() != id);
}

void TestAnalytics::onlySecureAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << QStringLiteral("https://stats.example.org/stats.php") << true;
    QTest::newRow("http loopback v4") << QStringLiteral("http://127.0.0.1:8080/stats.php") << true;
    QTest::newRow("http loopback 127/8") << QStringLiteral("http://127.3.4.5/stats.php") << true;
    QTest::newRow("http loopback v6") << QStringLiteral("http://[::1]/stats.php") << true;
    QTest::newRow("http localhost") << QStringLiteral("http://localhost/stats.php") << true;
    QTest::newRow("http elsewhere") << QStringLiteral("http://stats.example.org/stats.php") << false;
    QTest::newRow("http lan") << QStringLiteral("http://192.168.1.2/stats.php") << false;
    QTest::newRow("localhost lookalike") << QStringLiteral("http://localhost.example.org/stats.php") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/stats.php") << false;
    QTest::newRow("file") << QStringLiteral("file:///tmp/stats.php") << false;
    // Without a scheme QUrl takes the text as a relative path, so both scheme and host are empty.
    QTest::newRow("no scheme") << QStringLiteral("stats.example.org") << false;
}

// Checks the rule by itself first, then, for refused addresses, that the handler obeys it.
void TestAnalytics::onlySecureAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QCOMPARE(isSecureServiceUrl(QUrl(address)), accepted);

    // A refused address counts as a failed configuration: nothing is sent for
    // the rest of the run.
    if (!accepted) {
        store(QStringLiteral("AllowAnalytics"), true);
        store(QStringLiteral("StatisticsUrl"), address, QStringLiteral("General Settings"));
        auto analytics = makeHandler();
        analytics->initialize();
        // True as soon as initialize() returns: no request goes out, so there is no reply to wait
        // for, unlike in configReplies().
        QVERIFY(analytics->isConfigKnown());
        QVERIFY(!analytics->isStatisticsEnabled());
    }
}

// Replies that must leave statistics off. The row with the error status has a body that says
// "enabled", so the status has to be looked at and not just the JSON.
void TestAnalytics::configReplies_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    const QByteArray ok = "200 OK";
    QTest::newRow("http error") << QByteArray("500 Internal Server Error") << configBody(true, QUrl(), 100);
    QTest::newRow("not json") << ok << QByteArray("<html>statistics</html>");
    // The other keys are there, so this shows that a missing "statistics_enabled" counts as a no.
    QTest::newRow("no statistics_enabled")
        << ok << QByteArray(R"({"site_id": 3, "tracker_url": "http://127.0.0.1:1/track", "batch_size": 5})");
    QTest::newRow("disabled") << ok << QByteArray(R"({"statistics_enabled": false, "batch_size": 5})");
}

void TestAnalytics::configReplies()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    store(QStringLiteral("AllowAnalytics"), true);
    configure(reply(status, body));

    auto analytics = makeHandler();
    // The spy is set up before initialize(), so the signal can't be missed.
    QSignalSpy fetched(analytics.get(), &AnalyticsHandler::configFetched);
    analytics->initialize();
    QVERIFY(fetched.wait(10000));
    QVERIFY(analytics->isConfigKnown());
    QVERIFY(!analytics->isStatisticsEnabled());

    // The startup batch was built and dropped; later batches too, and no
    // second fetch is made.
    analytics->sendShutdownMetrics();
    drainServer();
    QCOMPARE(server->receivedAt("/stats.php").size(), 1);
    // The configuration request and the drain make 2, so nothing was posted to the tracker.
    QCOMPARE(server->received.size(), 2);
}

void TestAnalytics::redirectsAndLongReplies_data()
{
    // "0.0.0.0" reaches this machine on Linux but is no loopback address: it
    // stands for a plain http address elsewhere, which the test can see.
    QTest::addColumn<QString>("configRedirect");
    QTest::addColumn<QString>("trackerRedirect");
    QTest::addColumn<bool>("endlessConfig");
    QTest::addColumn<bool>("enabled");
    // The path on which the batch has to arrive in the end; empty where no such arrival is
    // expected.
    QTest::addColumn<QByteArray>("posted");
    QTest::newRow("config to plain http elsewhere") << "0.0.0.0" << "" << false << false << QByteArray();
    QTest::newRow("config to this computer") << "127.0.0.1" << "" << false << true << QByteArray("/track");
    // The configuration itself is fine here, so statistics count as enabled; it is the post that
    // must not follow the redirect.
    QTest::newRow("tracker to plain http elsewhere") << "" << "0.0.0.0" << false << true << QByteArray();
    QTest::newRow("tracker to this computer") << "" << "127.0.0.1" << false << true << QByteArray("/moved");
    QTest::newRow("endless config") << "" << "" << true << false << QByteArray();
}

void TestAnalytics::redirectsAndLongReplies()
{
    QFETCH(QString, configRedirect);
    QFETCH(QString, trackerRedirect);
    QFETCH(bool, endlessConfig);
    QFETCH(bool, enabled);
    QFETCH(QByteArray, posted);
    store(QStringLiteral("AllowAnalytics"), true);
    // Redirects keep the port of this server whatever host they name, so a redirect that was
    // followed shows up in the server's own records.
    const int port = QUrl(server->url(QStringLiteral("/"))).port();
    const auto elsewhere = [port](const QString& host, const char* path) {
        return QByteArray("Location: http://") + host.toUtf8() + ':' + QByteArray::number(port) + path;
    };
    const QByteArray config = configBody(true, server->url(QStringLiteral("/track")), 100);
    configure(reply("200 OK", config));
    // Replaces the good reply that configure() has just routed.
    if (endlessConfig)
        server->route("/stats.php", reply("200 OK", {}, 0, HttpResponse::Endless));
    if (!configRedirect.isEmpty()) {
        server->route("/stats.php",
                      HttpResponse{"302 Found", "text/plain", {}, {elsewhere(configRedirect, "/real.php")}});
        server->route("/real.php", reply("200 OK", config));
    }
    // A 307 keeps the method and the body, so a client that follows it posts the same batch again
    // to /moved.
    if (!trackerRedirect.isEmpty()) {
        server->route("/track",
                      HttpResponse{"307 Temporary Redirect", "text/plain", {}, {elsewhere(trackerRedirect, "/moved")}});
        server->route("/moved", HttpResponse{"204 No Content"});
    }

    auto analytics = makeHandler();
    QSignalSpy fetched(analytics.get(), &AnalyticsHandler::configFetched);
    analytics->initialize();
    QVERIFY(fetched.wait(20000));
    QCOMPARE(analytics->isStatisticsEnabled(), enabled);
    analytics->sendShutdownMetrics();
    drainServer();
    if (!posted.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!server->receivedAt(posted).isEmpty(), 10000);
    // A redirected request leaves only after the first answer has come back. This second round
    // trip gives one that was wrongly followed time to arrive before the counts below.
    drainServer();
    // Nothing reaches an address the first one could not have been.
    const bool followed = !configRedirect.isEmpty() && configRedirect != QLatin1String("0.0.0.0");
    // /real.php is asked in one row only, the configuration redirect to 127.0.0.1. In the rows
    // without such a redirect the path isn't even routed.
    QCOMPARE(server->receivedAt("/real.php").size(), followed ? 1 : 0);
    if (trackerRedirect == QLatin1String("0.0.0.0"))
        QCOMPARE(server->receivedAt("/moved").size(), 0);
    // The handler has to drop an endless reply by itself. 64 MiB leaves room for what the
    // connection's buffers take before the server notices.
    QVERIFY2(server->streamed < 64 * 1024 * 1024, qPrintable(QString::number(server->streamed)));
}

// Declares one setting for each reason to report or withhold a value, then reads the first batch.
// Theme, AskBeforeClosing and Placeholder have to appear; the other five must not.
void TestAnalytics::startupBatch()
{
    store(QStringLiteral("AllowAnalytics"), true);
    configure(reply("200 OK", configBody(true, server->url(QStringLiteral("/track")), 100, 42)));

    const QString general = QStringLiteral("General Settings");
    // Unlike store(), this declares the default, type and sensitivity too, since these decide
    // whether a setting is reported.
    const auto declare = [&general](const char* name, const QVariant& defaultValue, Setting::Type type,
                                    Setting::Sensitivity sensitivity, const QVariant& value) {
        auto setting = Setting::create(QString::fromLatin1(name), defaultValue, type, sensitivity, general);
        setting->set(value);
        return setting;
    };
    // The plus sign is there for the encoding: left as it is in a query, it could be read as a
    // space.
    const auto theme = declare("Theme", QStringLiteral("Dark"), Setting::UserOption, Setting::NotSensitive,
                               QStringLiteral("Light+Glass"));
    const auto remembered = declare("AskBeforeClosing", true, Setting::DialogChoice, Setting::NotSensitive, false);
    // Set, but to its default of 5, so there is nothing to report.
    const auto atDefault = declare("Zoom", 5, Setting::UserOption, Setting::NotSensitive, 5);
    const auto internal = declare("LastFolder", QString(), Setting::Internal, Setting::NotSensitive,
                                  QStringLiteral("x"));
    const auto personal = declare("Name", QString(), Setting::UserOption, Setting::Sensitive, QStringLiteral("Me"));
    // Declared as not sensitive, yet the value is a file path with a user's name in it. Such
    // values are held back by their content, as is the web address below.
    const auto path = declare("Language", QString(), Setting::UserOption, Setting::NotSensitive,
                              QStringLiteral("/home/someone/translations/mirabo_de.qm"));
    const auto address = declare("Mirror", QString(), Setting::UserOption, Setting::NotSensitive,
                                 QStringLiteral("https://someone.example.org/x"));
    // An empty text that differs from the default is reported as the word "empty", so the event
    // still has a name.
    const auto empty = declare("Placeholder", QStringLiteral("text"), Setting::UserOption, Setting::NotSensitive,
                               QString());

    auto analytics = makeHandler();
    analytics->initialize();
    // The startup batch is posted as soon as the configuration is there, although it holds far
    // fewer than 100 events.
    QTRY_COMPARE_WITH_TIMEOUT(server->receivedAt("/track").size(), 1, 10000);
    const HttpRequest post = server->receivedAt("/track").first();
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.headers.value("content-type"), QByteArray("application/json"));
    // 2.0.3 is the version that init() gave the SettingsHandler.
    QVERIFY(post.headers.value("user-agent").startsWith("Mirabo/2.0.3 ("));
    QCOMPARE(server->receivedAt("/stats.php").first().headers.value("user-agent"), post.headers.value("user-agent"));

    const QStringList events = batchOf(post);
    const QString id = analytics->getClientId();
    QCOMPARE(events.value(0),
             QStringLiteral("?rec=1&_id=%1&e_c=session&e_a=startup&e_n=startup&e_v=1&idsite=42").arg(id));
    // The number of threads travels as the event's name, e_n, and the value e_v is a plain 1.
    QCOMPARE(events.value(1), QStringLiteral("?rec=1&_id=%1&e_c=session&e_a=threads&e_n=%2&e_v=1&idsite=42")
                                  .arg(id)
                                  .arg(QThread::idealThreadCount()));

    // A map, so the comparison doesn't depend on the order in which the settings are reported.
    QMap<QString, QString> reported;
    for (const QString& event : events) {
        // The event begins with "?", which QUrlQuery would take as part of the first key.
        const QUrlQuery query(event.mid(1));
        QVERIFY(event.startsWith(QStringLiteral("?rec=1&_id=") + id + QLatin1Char('&')));
        QVERIFY(event.endsWith(QStringLiteral("&idsite=42")));
        if (itemOf(query, "e_c") == QLatin1String("setting"))
            reported.insert(itemOf(query, "e_a"), itemOf(query, "e_n"));
    }
    // A "+" in a value stays a plus on the tracker's side.
    QVERIFY(events.join(QString()).contains(QStringLiteral("e_n=Light%2BGlass")));
    // Comparing the whole map also proves that the withheld settings are absent.
    const QMap<QString, QString> expected = {{QStringLiteral("General Settings/Theme"), QStringLiteral("Light+Glass")},
                                             {QStringLiteral("General Settings/AskBeforeClosing"), QStringLiteral("false")},
                                             {QStringLiteral("General Settings/Placeholder"), QStringLiteral("empty")}};
    QCOMPARE(reported, expected);
}

// Values at the edges of the intervals. A lower bound belongs to its own interval: 9 ms is
// "<10ms", 10 ms already "10ms-100ms". The last interval includes its bound too, so 1000 items
// read ">1000" and 28800 s, which is 8 h, reads ">8h".
void TestAnalytics::histogramLabels_data()
{
    QTest::addColumn<QString>("histogram");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("9 ms") << "duration" << qint64(9) << "<10ms";
    QTest::newRow("10 ms") << "duration" << qint64(10) << "10ms-100ms";
    QTest::newRow("60000 ms") << "duration" << qint64(60000) << ">60s";
    QTest::newRow("0 items") << "items" << qint64(0) << "<1";
    QTest::newRow("1 item") << "items" << qint64(1) << "1-2";
    QTest::newRow("1000 items") << "items" << qint64(1000) << ">1000";
    QTest::newRow("5 MiB") << "size" << qint64(5 * 1024 * 1024) << "1mb-10mb";
    // 10 GiB doesn't fit in 32 bits, hence the LL and the qint64 column.
    QTest::newRow("10 GiB") << "size" << qint64(10737418240LL) << ">10gb";
    QTest::newRow("59 s") << "session" << qint64(59) << "<1min";
    QTest::newRow("28800 s") << "session" << qint64(28800) << ">8h";
}

void TestAnalytics::histogramLabels()
{
    QFETCH(QString, histogram);
    QFETCH(qint64, value);
    QFETCH(QString, label);
    // The rows name their histogram by a string, so a misspelt name would give an empty list here
    // and not a build error.
    const QHash<QString, QList<HistogramIntervalData>> histograms = {
        {QStringLiteral("duration"), AnalyticsHistograms::DurationMs},
        {QStringLiteral("items"), AnalyticsHistograms::ItemCount},
        {QStringLiteral("size"), AnalyticsHistograms::SizeBytes},
        {QStringLiteral("session"), AnalyticsHistograms::SessionSeconds}};
    QCOMPARE(toHistogramValue(value, histograms.value(histogram)), label);

    // The session length as the close reports it.
    if (histogram == QLatin1String("session")) {
        // No consent is stored, so nothing is posted and the closing events can still be read from
        // the queue afterwards.
        auto analytics = makeHandler();
        // Moves the start into the past, so the session seems to have lasted the row's number of
        // seconds.
        analytics->setStartTime(QDateTime::currentDateTime().addSecs(-value));
        analytics->sendShutdownMetrics();
        // The session length is the last event the close adds.
        const QUrlQuery last = analytics->getQueue().last();
        QCOMPARE(itemOf(last, "e_a"), QStringLiteral("duration"));
        QCOMPARE(itemOf(last, "e_n"), label);
        // The clock may tick once between the two readings.
        QVERIFY(qAbs(itemOf(last, "e_v").toLongLong() - value) <= 1);
    }
}

// Reads the events straight from the queue; no server is asked. The second argument becomes the
// first part of the action, as in "saving/duration".
void TestAnalytics::sceneEvents()
{
    auto analytics = makeHandler();
    AnalyticsHandler::SceneLoadMetrics metrics;
    metrics.duration = 10;
    metrics.images = 1000;
    metrics.notes = 0;
    metrics.groups = 3;
    metrics.drawings = 1;
    analytics->addSceneLoadMetrics(metrics, QStringLiteral("saving"));
    // The same metrics are used again with one more value, so the second call makes six events
    // where the first made five.
    metrics.cacheSize = 2048;
    analytics->addSceneLoadMetrics(metrics, QStringLiteral("loading"));

    QStringList seen;
    for (const QUrlQuery& event : analytics->getQueue()) {
        QCOMPARE(itemOf(event, "e_c"), QStringLiteral("scene"));
        seen << QStringLiteral("%1 %2 %3").arg(itemOf(event, "e_a"), itemOf(event, "e_n"), itemOf(event, "e_v"));
    }
    // A cache size of 0 makes no event.
    const QStringList expected = {
        "saving/duration 10ms-100ms 10", "saving/nofImages >1000 1000", "saving/nofNotes <1 0",
        "saving/nofGroups 2-5 3",        "saving/nofDraws 1-2 1",       "loading/duration 10ms-100ms 10",
        "loading/nofImages >1000 1000",  "loading/nofNotes <1 0",       "loading/nofGroups 2-5 3",
        "loading/nofDraws 1-2 1",        "loading/cacheDiskSize <10kb 2048"};
    // Compares the order as well as the content. Each entry is action, interval label and raw
    // value: 3 groups give "2-5" and 3.
    QCOMPARE(seen, expected);
}

// The queue is sent when it holds more events than the batch size, not when it reaches it. With a
// size of 100 the 100th event still waits and the 101st takes them all along.
void TestAnalytics::queueSendsPastTheBatchSize()
{
    store(QStringLiteral("AllowAnalytics"), true);
    configure(reply("200 OK", configBody(true, server->url(QStringLiteral("/track")), 100)));
    auto analytics = makeHandler();
    analytics->initialize();
    // Waiting for this post makes sure that the configuration is known and the queue is empty
    // before events are counted.
    QTRY_COMPARE_WITH_TIMEOUT(server->receivedAt("/track").size(), 1, 10000); // the startup batch
    QCOMPARE(analytics->getBatchSize(), 100);

    for (int i = 0; i < 100; ++i)
        analytics->addDialogAction(QStringLiteral("question"), QString::number(i));
    QCOMPARE(analytics->getQueue().size(), 100);
    analytics->addDialogAction(QStringLiteral("question"), QStringLiteral("last"));
    // The queue is emptied within the call, before the tracker has answered.
    QVERIFY(analytics->getQueue().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(server->receivedAt("/track").size(), 2, 10000);
    const QStringList events = batchOf(server->receivedAt("/track").last());
    QCOMPARE(events.size(), 101);
    // The first and the last event show that the batch keeps the order of arrival. The "&" on both
    // sides keeps "0" from matching a longer number.
    QVERIFY(events.first().contains(QStringLiteral("&e_n=0&")));
    QVERIFY(events.last().contains(QStringLiteral("&e_n=last&")));
}

// The same rule with a size of 0: a single event is already more than the batch size, so each one
// leaves at once.
void TestAnalytics::batchSizeZeroSendsEachAlone()
{
    store(QStringLiteral("AllowAnalytics"), true);
    configure(reply("200 OK", configBody(true, server->url(QStringLiteral("/track")), 0)));
    auto analytics = makeHandler();
    analytics->initialize();
    QTRY_COMPARE_WITH_TIMEOUT(server->receivedAt("/track").size(), 1, 10000);

    analytics->addDialogAction(QStringLiteral("question"), QStringLiteral("a"));
    analytics->addDialogAction(QStringLiteral("question"), QStringLiteral("b"));
    QVERIFY(analytics->getQueue().isEmpty());
    // The startup batch and one post for each of the two events.
    QTRY_COMPARE_WITH_TIMEOUT(server->receivedAt("/track").size(), 3, 10000);
    QCOMPARE(batchOf(server->receivedAt("/track").at(1)).size(), 1);
    QCOMPARE(batchOf(server->receivedAt("/track").at(2)).size(), 1);
}

// No consent is stored, so the events stay in the queue and can be read there, even after the
// close.
void TestAnalytics::errorsDialogsAndActions()
{
    auto analytics = makeHandler();

    // One event per code, counting every occurrence in the tree.
    Error inner(analyticstesterr, QList<Error>{Error(analyticstesterr), Error(analyticstest2err)});
    // The tree holds analyticstesterr three times: here, in "inner" and as a child of "inner".
    // analyticstest2err occurs twice: below "inner" and beside it.
    analytics->addErrorTriggered(Error(analyticstesterr, QList<Error>{inner, Error(analyticstest2err)}));
    // No dialog id, no event.
    analytics->addDialogAction(QString(), QStringLiteral("yes"));
    analytics->addDialogAction(QStringLiteral("overwrite"), QStringLiteral("Cancel"));

    QStringList seen;
    for (const QUrlQuery& event : analytics->getQueue()) {
        seen << QStringLiteral("%1 %2 %3 %4")
                    .arg(itemOf(event, "e_c"), itemOf(event, "e_a"), itemOf(event, "e_n"), itemOf(event, "e_v"));
    }
    QCOMPARE(seen, QStringList({"error error analyticstesterr 3", "error error analyticstest2err 2",
                                "confirm overwrite Cancel 1"}));

    // A source outside the three known ones adds nothing.
    analytics->addActionTriggered(QStringLiteral("Edit/Copy"), Action::TriggerSource(3), 1);
    // The source picks the label: Binding gives "shortcut", SystemGlobal "global shortcut" and
    // Other "interface". The last argument becomes the event's value.
    analytics->addActionTriggered(QStringLiteral("Edit/Paste"), Action::Binding, 2);
    analytics->addActionTriggered(QStringLiteral("Edit/Paste"), Action::SystemGlobal, 1);
    analytics->addActionTriggered(QStringLiteral("Edit/Paste"), Action::Other, 4);
    // Action counts are gathered per action and turn into events only at the close.
    analytics->sendShutdownMetrics();
    QStringList actions;
    for (const QUrlQuery& event : analytics->getQueue()) {
        // The queue still holds the error and dialog events from above, so these are filtered out.
        if (itemOf(event, "e_c") == QLatin1String("actions"))
            actions << QStringLiteral("%1 %2 %3").arg(itemOf(event, "e_a"), itemOf(event, "e_n"), itemOf(event, "e_v"));
    }
    QCOMPARE(actions, QStringList({"Edit/Paste shortcut 2", "Edit/Paste global shortcut 1", "Edit/Paste interface 4"}));
}

// Checks how an action's key is put together and which triggers are counted. A key is the window
// title, the category and the action's name; the title is left out where the window has none.
void TestAnalytics::actionKeys()
{
    ActionHandler actionHandler(nullptr);
    ActionHandler* previous = ActionHandler::instance;
    // Set before the analytics handler is made, so that it works with the actions of this test.
    // The previous pointer is put back at the end, since this handler is a local variable.
    ActionHandler::instance = &actionHandler;
    auto analytics = makeHandler();

    QWidget window;
    // The title in the key comes from this property. "child" has none of its own, so its action
    // shows that the window above it is looked up.
    window.setProperty("originalTitle", QStringLiteral("Mirabo"));
    QWidget child(&window);
    QWidget untitled;
    const TrString category(QStringLiteral("Action"), QStringLiteral("Edit"));
    Action* titled = actionHandler.createAction(QStringLiteral("Copy"), TrString(), &child, ActionBinding(), {},
                                                Action::UserAction, category);
    Action* plain = actionHandler.createAction(QStringLiteral("Cut"), TrString(), &untitled, ActionBinding(), {},
                                               Action::UserAction, category);
    // Has no UserAction flag, so its trigger must not be counted.
    Action* uncounted = actionHandler.createAction(QStringLiteral("Paste"), TrString(), &window, ActionBinding(), {},
                                                   Action::ActionFlags(), category);
    // Has the flag, so only the registration below keeps it out of the counts.
    Action* recent = actionHandler.createAction(QStringLiteral("RecentFile0"), TrString(), &window, ActionBinding(),
                                                {}, Action::UserAction, category);
    // Has no parent widget at all, which must give a key without a title and not a crash.
    Action loose(QStringLiteral("Loose"), ActionBinding(), category, nullptr);

    QCOMPARE(AnalyticsHandler::toActionKey(titled), QStringLiteral("Mirabo/Edit/Copy"));
    QCOMPARE(AnalyticsHandler::toActionKey(plain), QStringLiteral("Edit/Cut"));
    QCOMPARE(AnalyticsHandler::toActionKey(&loose), QStringLiteral("Edit/Loose"));

    analytics->registerBlacklistedAction(recent);
    // A trigger without a source counts as "interface", one with Binding as "shortcut". Each is
    // raised once, so both counts are 1.
    titled->trigger();
    titled->trigger(Action::Binding);
    plain->trigger();
    uncounted->trigger();
    recent->trigger();
    QCOMPARE(analytics->getActionTriggerData(QStringLiteral("Mirabo/Edit/Copy")).interface, 1);
    QCOMPARE(analytics->getActionTriggerData(QStringLiteral("Mirabo/Edit/Copy")).shortcut, 1);
    QCOMPARE(analytics->getActionTriggerData(QStringLiteral("Edit/Cut")).interface, 1);
    QCOMPARE(analytics->getActionTriggerData(QStringLiteral("Mirabo/Edit/Paste")).interface, 0);
    QCOMPARE(analytics->getActionTriggerData(QStringLiteral("Mirabo/Edit/RecentFile0")).interface, 0);

    // The analytics handler goes while the instance pointer still names the action handler it was
    // made with.
    analytics.reset();
    ActionHandler::instance = previous;
}

// The lower limits lie 500 ms under the expected time. The first row waits 5 s for the
// configuration, so 4500. The second waits 3 s for it and then 5 s for the tracker, 8 s together,
// so 7500.
void TestAnalytics::closeWaitsBounded_data()
{
    QTest::addColumn<int>("configDelayMs");
    QTest::addColumn<bool>("configNever");
    QTest::addColumn<int>("minimumMs");
    QTest::addColumn<int>("tracked");
    // No configuration within 5 s: the close gives up, nothing is posted.
    QTest::newRow("no configuration") << 0 << true << 4500 << 0;
    // The configuration comes late and the tracker never answers.
    QTest::newRow("late configuration, silent tracker") << 3000 << false << 7500 << 2;
}

// Measures how long the close blocks when the server is slow or silent. It has to wait long enough
// to give the batches a chance, but must not hang.
void TestAnalytics::closeWaitsBounded()
{
    QFETCH(int, configDelayMs);
    QFETCH(bool, configNever);
    QFETCH(int, minimumMs);
    QFETCH(int, tracked);
    store(QStringLiteral("AllowAnalytics"), true);
    configure(reply("200 OK", configBody(true, server->url(QStringLiteral("/track")), 100), configDelayMs,
                    configNever ? HttpResponse::Silent : HttpResponse::Whole));
    // Takes the place of the 204 from configure(). The server still records the posts, so they can
    // be counted although they get no answer.
    server->route("/track", reply("204 No Content", QByteArray(), 0, HttpResponse::Silent));

    auto analytics = makeHandler();
    analytics->initialize();
    QElapsedTimer clock;
    clock.start();
    // The waiting happens inside this call, so the clock around it measures the whole close.
    analytics->sendShutdownMetrics();
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= minimumMs, qPrintable(QString::number(elapsed)));
    // Two waits of 5 s at most, with room for a busy machine.
    QVERIFY2(elapsed < 2 * AnalyticsHandler::WaitTimeoutMs + 3000, qPrintable(QString::number(elapsed)));
    // The startup batch and the closing batch, both sent from the close.
    QTRY_COMPARE_WITH_TIMEOUT(server->receivedAt("/track").size(), tracked, 10000);
}

// Creates the application object, which the widgets in actionKeys() and the network events need.
// The moc file is included because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(TestAnalytics)
#include "tst_analytics.moc"
