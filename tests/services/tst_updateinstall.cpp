// Downloads, installer programs and the replacement of the program's files,
// against a local HTTP server and a program folder of the test's own.

#include "app/services/autoupdater.h"
#include "app/startup/applicationutils.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/errordialog.h"
#include "framework/widgets/progressentry.h"
#include "framework/widgets/richtextlabel.h"
#include "testutil_updater.h"

#include "../loaders/testutil_httpserver.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives the lower-case hex form that the entries of an offer carry as their checksum.
QString sha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// An unreadable file yields "<missing>", so a comparison can tell an absent file from an empty
// one. Tests that wait for a script's output have to reckon with this text as a possible result.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first and replaces what the file held. The result is false when
// opening fails or fewer bytes are accepted than were given, so setup steps can be wrapped in
// QVERIFY.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// Each test follows the same path: put files into the program folder, register downloads with
// serve(), describe the update with offer(), drive it with runUpdate(), then compare error codes,
// request counts and the files on disk. Tests that must act while the update is under way use
// startUpdate() or make the same calls themselves. The fixture is rebuilt for every test function
// and data row, so no row sees another's files.
class TestUpdateInstall : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void badPathsFailBeforeAnyRequest_data();
    void badPathsFailBeforeAnyRequest();
    void onlyChangedFilesAreFetched();
    void onlySignedOffersInstall_data();
    void onlySignedOffersInstall();
    void downloadFailures_data();
    void downloadFailures();
    void downloadsRunFewAtATimeAndGoToDisk();
    void announcedSizesMeetTheFreeSpaceFirst_data();
    void announcedSizesMeetTheFreeSpaceFirst();
    void progressOfInstallersAndFiles();
    void installersRunOneAtATime();
    void failedInstallerIsReportedOnceAndRunsAgain();
    void cancelKillsInstallerSilently();
    void cancelEndsWhatTheInstallerStarted();
    void permissionsAndFolders();
    void failedMoveRestoresEveryFile();
    void unrestorableBackupIsRetriedThenReported();
    void deletions_data();
    void deletions();
    void linkOntoExistingPathReverts();
    void ownExecutableNeedsAReplacement_data();
    void ownExecutableNeedsAReplacement();
    void linkLoopsAreRefused_data();
    void linkLoopsAreRefused();
    void noEntriesFinishesAndRestarts();
    void tooLittleSpaceTouchesNothing();
    void unwritableProgramFolderFailsAtOnce();

private:
    QString program() const { return programDir->filePath(QStringLiteral("mirabo")); }
    QString inProgram(const QString& name) const { return programDir->filePath(name); }
    // The server's file for this name of the update.
    void serve(const QString& name, const QByteArray& data, int delayMs = 0);
    // The server announces this length, sends the first bytes and then
    // nothing more.
    void serveStalled(const QString& name, const QByteArray& first, qint64 announced);
    void route(const QString& name, const HttpResponse& response);
    // Checks and accepts; returns at once.
    bool startUpdate();
    // Answers the check with this reply (files from the local server).
    void offer(QJsonObject reply);
    // Checks, accepts and waits until the update finished or failed.
    bool runUpdate(const QString& applicationPath = QString());
    bool ended() const;
    // Removes the stored download of that file, so that moving it fails.
    void dropDownload(const QString& path) const;
    QString errorCodes() const;
    int fileRequests() const;

    // The updater is built from the environment's server and logging, so the environment has to
    // outlive it; cleanup() takes care of the order.
    std::unique_ptr<UpdaterEnvironment> environment;
    std::unique_ptr<TestHttpServer> http;
    std::unique_ptr<AutoUpdater> updater;
    std::unique_ptr<QTemporaryDir> programDir;
};

// QtTest runs this before every data row. The program folder starts with one file, the executable
// "mirabo" containing "old program", which the tests of the program's own executable compare
// against.
void TestUpdateInstall::init()
{
    environment = std::make_unique<UpdaterEnvironment>(QStringLiteral("updateinstall"));
    http = std::make_unique<TestHttpServer>();
    updater = std::make_unique<AutoUpdater>(*environment->server, environment->logging, nullptr);
    programDir = std::make_unique<QTemporaryDir>();
    QVERIFY(writeFile(program(), "old program"));
    // Keeps the waits between attempts to restore a backup short; the test that measures them sets
    // its own value.
    AutoUpdater::setRestorePause(20);
    // The hooks are static and would carry over from one test to the next, so they are cleared
    // here as well as in cleanup().
    AutoUpdater::setBeforeMoveHook({});
    AutoUpdater::setAvailableSpaceHook({});
}

void TestUpdateInstall::cleanup()
{
    // The updater goes first, while the HTTP server, the program folder and the environment it
    // works with still exist.
    updater.reset();
    http.reset();
    programDir.reset();
    environment.reset();
    AutoUpdater::setBeforeMoveHook({});
    AutoUpdater::setAvailableSpaceHook({});
    // Static as well: the free space test shortens this timeout, and later tests must get the
    // usual 30 seconds back.
    AutoUpdater::setRequestTimeout(30000);
}

// Registers a complete reply. A delay, if given, is passed on with the response; by default there
// is none.
void TestUpdateInstall::serve(const QString& name, const QByteArray& data, int delayMs)
{
    HttpResponse response{"200 OK", "application/octet-stream", data};
    response.delayMs = delayMs;
    route(name, response);
}

// Keeps a download unfinished for as long as a test needs it, with a length the updater can
// already act on. Whatever checksum the offer names for such a file is not reached, because the
// content never completes.
void TestUpdateInstall::serveStalled(const QString& name, const QByteArray& first, qint64 announced)
{
    HttpResponse response{"200 OK", "application/octet-stream", first};
    response.mode = HttpResponse::Stall;
    response.announced = announced;
    route(name, response);
}

// The key has to equal the request target the updater sends, including the order of the query
// items and their encoding. For "a.txt" it is "/files?file=a.txt&version=2.0.4". Registering the
// same name again is how a test replaces a file between two attempts.
void TestUpdateInstall::route(const QString& name, const HttpResponse& response)
{
    QUrl url(http->url(QStringLiteral("/files")));
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("file"), name);
    query.addQueryItem(QStringLiteral("version"), QStringLiteral("2.0.4"));
    url.setQuery(query);
    http->route((url.path(QUrl::FullyEncoded) + QLatin1Char('?') + url.query(QUrl::FullyEncoded)).toUtf8(), response);
}

// Adds the version and the download address to the given lists, so a test names only the entries
// it is about. Both are inserted last and overwrite values of the same name in the reply.
void TestUpdateInstall::offer(QJsonObject reply)
{
    reply.insert(QStringLiteral("version"), QStringLiteral("2.0.4"));
    reply.insert(QStringLiteral("filesurl"), http->url(QStringLiteral("/files")));
    // The signature covers exact bytes, so the body is serialised once and the same array is both
    // signed and sent.
    const QByteArray body = json(reply);
    http->route("/version.php",
                HttpResponse{"200 OK", "application/json", body, {TestUpdateKey::instance().header(body)}});
}

// A failed update counts as ended too: the progress entry then reports that it was canceled.
// Callers that need success must also check isUpdateFinished().
bool TestUpdateInstall::ended() const
{
    return updater->isUpdateFinished() || updater->getProgressEntry()->wasCanceled();
}

// Waits up to 20 seconds for the version check and then starts the update without waiting for
// downloads. False means that the check never reported back; true says nothing about how the
// update goes on.
bool TestUpdateInstall::startUpdate()
{
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    updater->checkForUpdates(false, false, false, program(), http->url(QStringLiteral("/version.php")), QString());
    if (!finished.wait(20000))
        return false;
    updater->startUpdate(QString());
    return true;
}

// Like startUpdate(), but stays until the update has ended, for at most 60 seconds. True covers
// success and failure alike; false means that the check or the update ran out of time. An empty
// path stands for the test's own program.
bool TestUpdateInstall::runUpdate(const QString& applicationPath)
{
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    updater->checkForUpdates(false, false, false, applicationPath.isEmpty() ? program() : applicationPath,
                             http->url(QStringLiteral("/version.php")), QString());
    if (!finished.wait(20000))
        return false;
    updater->startUpdate(QString());
    QElapsedTimer timer;
    timer.start();
    // Polls with qWait() because the downloads, timers and signals need a running event loop; a
    // plain sleep would stop the update it waits for.
    while (!ended() && timer.elapsed() < 60000)
        QTest::qWait(20);
    return ended();
}

// Flattens the last error into one string by following the first sub error at each level,
// outermost code first. An invalid path inside a download error becomes "downloaderr/invpatherr".
// Further sub errors on the same level are not shown, and without an error the result is empty.
QString TestUpdateInstall::errorCodes() const
{
    QStringList codes;
    for (Error error = updater->getLastError(); error.isError() || !error.code().isNull();) {
        codes << error.code().toString();
        if (error.subErrors().isEmpty())
            break;
        error = error.subErrors().first();
    }
    return codes.join(QLatin1Char('/'));
}

// Takes the path as written in the offer, not the full target path. Called from the hook before a
// move, it takes away the source at the last moment, after download and verification have already
// succeeded.
void TestUpdateInstall::dropDownload(const QString& path) const
{
    for (const auto& entry : updater->getDownloadEntries()) {
        if (entry.file.path == path)
            QFile::remove(entry.localPath);
    }
}

// Counts only requests for update files. The version check goes to /version.php and is left out,
// so 0 means that the offer was read but nothing was fetched.
int TestUpdateInstall::fileRequests() const
{
    int count = 0;
    for (const QByteArray& path : http->requests)
        count += path.startsWith("/files") ? 1 : 0;
    return count;
}

void TestUpdateInstall::badPathsFailBeforeAnyRequest_data()
{
    QTest::addColumn<QJsonObject>("reply");
    // Puts a harmless entry before the bad one. Since the test expects no request at all, the
    // whole list has to be checked before the first file is fetched.
    const auto file = [](const QString& path) {
        return QJsonObject{{"updatefiles", QJsonArray{QJsonArray{"fine.txt", "00"}, QJsonArray{path, "00"}}}};
    };
    QTest::newRow("absolute") << file("/tmp/x");
    QTest::newRow("parent") << file("../x");
    QTest::newRow("dots in a name") << file("a..b");
    QTest::newRow("home") << file("~/x");
    // The path looks harmless as text; "out" is a link to the temporary folder that the test
    // creates, so the check has to look at the disk as well.
    QTest::newRow("through a link") << file("out/x");
    // An installer entry holds the name, the checksum, the arguments and the expected exit code.
    QTest::newRow("installer") << QJsonObject{{"installerfiles", QJsonArray{QJsonArray{"../../x", "00", "", 0}}}};
    // The third element selects the action. For "delete" the second one is a checksum or "force",
    // for "link" it is the link's target, and both kinds of path are subject to the check.
    QTest::newRow("deletion") << QJsonObject{{"updatefiles", QJsonArray{QJsonArray{"../../.bashrc", "force", "delete"}}}};
    QTest::newRow("link path") << QJsonObject{{"updatefiles", QJsonArray{QJsonArray{"/tmp/l", "a", "link"}}}};
    QTest::newRow("link target absolute")
        << QJsonObject{{"updatefiles", QJsonArray{QJsonArray{"l", "/etc/passwd", "link"}}}};
    QTest::newRow("link target outside")
        << QJsonObject{{"updatefiles", QJsonArray{QJsonArray{"l", "../outside", "link"}}}};
    QTest::newRow("copy list") << QJsonObject{{"needstempcopy", true}, {"copyfiles", QJsonArray{"../../etc/passwd"}}};
}

// All rows must end in the same error, whichever list the bad path stands in. The visible window
// shows that the failure is presented to the user.
void TestUpdateInstall::badPathsFailBeforeAnyRequest()
{
    QFETCH(QJsonObject, reply);
    QVERIFY(QFile::link(QDir::tempPath(), inProgram(QStringLiteral("out"))));
    offer(reply);
    QVERIFY(runUpdate());
    QCOMPARE(errorCodes(), QStringLiteral("downloaderr/invpatherr"));
    QCOMPARE(fileRequests(), 0);
    QVERIFY(updater->isVisible());
}

void TestUpdateInstall::onlyChangedFilesAreFetched()
{
    // The content already matches the offered checksum, so this file must not be requested.
    // Nothing is served for it either; the single request counted below belongs to new.txt.
    QVERIFY(writeFile(inProgram(QStringLiteral("same.txt")), "same"));
    serve(QStringLiteral("new.txt"), "new");
    offer({{"updatefiles",
            QJsonArray{QJsonArray{"same.txt", sha256("same")}, QJsonArray{"new.txt", sha256("new")}}}});
    QVERIFY(runUpdate());
    QVERIFY2(updater->isUpdateFinished(), qPrintable(errorCodes()));
    QCOMPARE(fileRequests(), 1);
    QCOMPARE(readAll(inProgram(QStringLiteral("new.txt"))), QByteArray("new"));
    QCOMPARE(updater->getStatusLabel()->text(), QStringLiteral("Finished updating"));
    QCOMPARE(updater->getMainButton()->text(), QStringLiteral("Restart Mirabo"));
    QCOMPARE(updater->getMainButton()->objectName(), QStringLiteral("primary"));
    // The path of the download folder is given up once the update has finished.
    QVERIFY(updater->getUpdateDataPath().isEmpty());
}

void TestUpdateInstall::onlySignedOffersInstall_data()
{
    // The column picks how the reply is signed, and empty codes mean that the update must go
    // through. In the row with MD5 sums the signature is valid, so the weaker sums alone have to
    // stop it; with both problems present, the signature's error comes first.
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("md5Sums");
    QTest::addColumn<QString>("codes");
    QTest::newRow("signed") << "valid" << false << "";
    QTest::newRow("unsigned") << "none" << false << "updatesignerr";
    QTest::newRow("signature of other bytes") << "other" << false << "updatesignerr";
    QTest::newRow("build without a key") << "no key" << false << "updatenokeyerr";
    QTest::newRow("signed, with MD5 sums") << "valid" << true << "verificationerr/updatesumerr";
    QTest::newRow("unsigned, with MD5 sums") << "none" << true << "updatesignerr";
}

void TestUpdateInstall::onlySignedOffersInstall()
{
    QFETCH(QString, signature);
    QFETCH(bool, md5Sums);
    QFETCH(QString, codes);
    // Only the sums change between rows, for the installer and the file alike, while the served
    // bytes stay the same.
    const auto sum = [md5Sums](const QByteArray& data) {
        return md5Sums ? QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex())
                       : sha256(data);
    };
    QVERIFY(writeFile(inProgram(QStringLiteral("a.txt")), "old"));
    // Leaves a file in the program folder, which the installer receives as its first argument. Its
    // presence later tells whether the script was run.
    const QByteArray installer = "#!/bin/sh\ntouch \"$1/installer ran\"\n";
    serve(QStringLiteral("setup.sh"), installer);
    serve(QStringLiteral("a.txt"), "new");
    const QByteArray body = json({{"version", "2.0.4"},
                                  {"filesurl", http->url(QStringLiteral("/files"))},
                                  {"installerfiles", QJsonArray{QJsonArray{"setup.sh", sum(installer), "", 0}}},
                                  {"updatefiles", QJsonArray{QJsonArray{"a.txt", sum("new")}}}});
    HttpResponse reply{"200 OK", "application/json", body};
    // The row without a key still gets a valid signature, so the missing key is the one reason
    // left for refusing the offer. For "other" the signed text has one more space at the end: the
    // signature is well formed but belongs to different bytes.
    if (signature == QLatin1String("valid") || signature == QLatin1String("no key"))
        reply.headers.append(TestUpdateKey::instance().header(body));
    else if (signature == QLatin1String("other"))
        reply.headers.append(TestUpdateKey::instance().header(body + ' '));
    // An empty key puts the updater in the state of a build without one. It is set after the
    // header is made and before the check starts.
    if (signature == QLatin1String("no key"))
        UpdateSignature::setPublicKeyForTests(QByteArray());
    http->route("/version.php", reply);

    // Update mode: nobody is asked before the installers run.
    updater->checkForUpdates(true, false, false, program(), http->url(QStringLiteral("/version.php")), QString());
    // This test does not use runUpdate(), because nothing calls startUpdate() here: the check
    // itself leads on to the installation.
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 60000);
    const bool installerRan = QFileInfo::exists(inProgram(QStringLiteral("installer ran")));
    if (codes.isEmpty()) {
        QVERIFY2(updater->isUpdateFinished(), qPrintable(errorCodes()));
        QCOMPARE(readAll(inProgram(QStringLiteral("a.txt"))), QByteArray("new"));
        QVERIFY(installerRan);
        return;
    }
    // The failure page, and nothing fetched, replaced or run.
    QCOMPARE(errorCodes(), codes);
    QVERIFY(updater->isVisible());
    QCOMPARE(updater->getMainButton()->text(), QStringLiteral("Close"));
    QCOMPARE(fileRequests(), 0);
    QCOMPARE(readAll(inProgram(QStringLiteral("a.txt"))), QByteArray("old"));
    QVERIFY(!installerRan);
}

// The first row serves bytes that do not match the sum. In the second the sum is right for empty
// data, so the error there comes from the emptiness and not from the verification.
void TestUpdateInstall::downloadFailures_data()
{
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QString>("text");
    QTest::newRow("sum of other bytes") << QByteArray("data") << sha256("other data")
                                        << "verificationerr/verificationerr2" << "Checksum of file";
    QTest::newRow("empty") << QByteArray() << sha256("") << "downloaderr/downloadfileerr" << "Nothing to download.";
}

void TestUpdateInstall::downloadFailures()
{
    QFETCH(QByteArray, served);
    QFETCH(QString, checksum);
    QFETCH(QString, codes);
    QFETCH(QString, text);
    QVERIFY(writeFile(inProgram(QStringLiteral("a.txt")), "old"));
    serve(QStringLiteral("a.txt"), served);
    offer({{"updatefiles", QJsonArray{QJsonArray{"a.txt", checksum}}}});
    QVERIFY(runUpdate());
    QCOMPARE(errorCodes(), codes);
    // One request, so a failed download is not tried again by itself.
    QCOMPARE(fileRequests(), 1);
    QVERIFY(updater->getLastError().errorString().contains(text));
    QCOMPARE(readAll(inProgram(QStringLiteral("a.txt"))), QByteArray("old"));
    QCOMPARE(updater->getMainButton()->text(), QStringLiteral("Close"));
}

void TestUpdateInstall::downloadsRunFewAtATimeAndGoToDisk()
{
    // Six large files, of which the server sends only a first part.
    const QByteArray part(256 * 1024, 'p');
    // Each name gets its own checksum merely to fill the entry; none of these downloads ever gets
    // far enough to be verified.
    QJsonArray files;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("big%1.bin").arg(i);
        // The announced length is 64 shifted by 20, which is 64 MiB, against 256 KiB really sent.
        serveStalled(name, part, qint64(64) << 20);
        files.append(QJsonArray{name, sha256(name.toUtf8())});
    }
    offer({{"updatefiles", files}});
    QVERIFY(startUpdate());
    const QString folder = updater->getUpdateDataPath();
    QVERIFY(!folder.isEmpty());
    // Sums up the files at all depths and counts hidden ones too, so the result does not depend on
    // how partial downloads are named. It captures a copy of the path, as the updater's own value
    // may change.
    const auto onDisk = [folder] {
        qint64 bytes = 0;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            bytes += QFileInfo(it.next()).size();
        return bytes;
    };
    // What arrived is on disk while the rest is still on its way, in files
    // beside the targets, which stay free until a file is complete and
    // verified. The others wait for their turn.
    QTRY_COMPARE_WITH_TIMEOUT(onDisk(), 2 * part.size(), 20000);
    // Two parts of 256 KiB make the 524288 bytes awaited above. Six files were offered, so two
    // requests show that the other four are held back.
    QCOMPARE(fileRequests(), 2);
    // The pattern asks for something after ".bin", such as "big0.bin.x", and so matches the
    // partial files but not a finished target.
    QCOMPARE(QDir(folder).entryList({QStringLiteral("big*.bin.*")}, QDir::Files | QDir::Hidden).size(), 2);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/big0.bin")));
    // Closing the window cancels the update; the partial files and their folder must go with it.
    updater->close();
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
    QVERIFY(!QFileInfo::exists(folder));
}

void TestUpdateInstall::announcedSizesMeetTheFreeSpaceFirst_data()
{
    // Against 10 MB of free space, 64 is too much for one file. Two files of 6 fit singly but need
    // 12 together, so sizes have to be added up across downloads. Two of 4 need 8 and pass.
    QTest::addColumn<int>("files");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("fits");
    QTest::newRow("one too large") << 1 << qint64(64) << false;
    QTest::newRow("two that fit only one by one") << 2 << qint64(6) << false;
    QTest::newRow("two that fit") << 2 << qint64(4) << true;
}

void TestUpdateInstall::announcedSizesMeetTheFreeSpaceFirst()
{
    QFETCH(int, files);
    QFETCH(qint64, size);
    QFETCH(bool, fits);
    // In megabytes: what the volume of the downloads offers, and each file.
    constexpr qint64 Free = 10;
    // Only the download folder, recognised by its name, gets the limit. Other paths are answered
    // with -1, which does not count as a lack of space: the fitting row also installs into the
    // program folder.
    AutoUpdater::setAvailableSpaceHook(
        [](const QString& path) { return path.contains(QStringLiteral("updatedata")) ? Free << 20 : -1; });
    QJsonArray list;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        // A different letter for each file gives different checksums, so mixed-up contents would
        // be noticed.
        const QByteArray data(int(size << 20), char('a' + i));
        // A file that cannot fit is never sent whole: only the check before
        // the writing can end its download.
        if (fits)
            serve(name, data);
        else
            serveStalled(name, data.left(1024), size << 20);
        list.append(QJsonArray{name, sha256(data)});
    }
    offer({{"updatefiles", list}});
    // Keeps a stalled transfer well within the 60 seconds that runUpdate() allows, so a missing
    // space check shows up as a wrong error code and not as a test that runs out of time.
    AutoUpdater::setRequestTimeout(20000);
    QVERIFY(runUpdate());
    if (fits) {
        QVERIFY2(updater->isUpdateFinished(), qPrintable(errorCodes()));
        return;
    }
    QCOMPARE(errorCodes(), QStringLiteral("downloaderr/nospaceupdaterr"));
    QVERIFY(updater->getLastError().errorString().contains(QStringLiteral("Needs at least")));
    // Nothing may have reached the program folder, not even the first of two files that would have
    // fitted alone.
    QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("f0.bin"))));
}

void TestUpdateInstall::progressOfInstallersAndFiles()
{
    // An installer cannot say how far it is, so its progress is estimated from timer ticks. It
    // starts above the 50 that the download earned, rises by 4 for each of the first ticks (54,
    // 58, 62), then slows down (80 after 10, 97 after 30) and stops at 99. The last step is kept
    // for the real end of the program.
    QCOMPARE(AutoUpdater::installerProgress(1), 54);
    QCOMPARE(AutoUpdater::installerProgress(2), 58);
    QCOMPARE(AutoUpdater::installerProgress(3), 62);
    QCOMPARE(AutoUpdater::installerProgress(10), 80);
    QCOMPARE(AutoUpdater::installerProgress(30), 97);
    for (int ticks : {41, 100, 1000, 100000})
        QCOMPARE(AutoUpdater::installerProgress(ticks), 99);

    // An installer that waits: its download counts half of its share.
    const QByteArray installer = "#!/bin/sh\ntouch \"$1/started\"\nwhile [ ! -e \"$1/go\" ]; do sleep 0.05; done\n";
    // The script reports through "started" and then polls for "go", so the test decides how long
    // the installer runs.
    serve(QStringLiteral("setup.sh"), installer);
    serve(QStringLiteral("a.txt"), "a");
    serve(QStringLiteral("b.txt"), "b");
    offer({{"installerfiles", QJsonArray{QJsonArray{"setup.sh", sha256(installer), "", 0}}},
           {"updatefiles", QJsonArray{QJsonArray{"a.txt", sha256("a")}, QJsonArray{"b.txt", sha256("b")}}}});
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    updater->checkForUpdates(false, false, false, program(), http->url(QStringLiteral("/version.php")), QString());
    QVERIFY(finished.wait(20000));
    updater->startUpdate(QString());
    QCOMPARE(updater->getProgressEntry()->minimum(), 0);
    // Three entries, one installer and two files, with 100 steps each.
    QCOMPARE(updater->getProgressEntry()->maximum(), 300);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(inProgram(QStringLiteral("started"))), 20000);
    // A reference, so later reads see the progress as it moves on.
    const auto& entries = updater->getDownloadEntries();
    QVERIFY(entries[0].isInstaller);
    QVERIFY(entries[0].progress >= 50 && entries[0].progress <= 99);
    // Both files are complete and count 200; the installer adds its estimate, for instance 54 for
    // a total of 254. Value and estimate are read anew at each try because the ticks go on while
    // waiting.
    QTRY_COMPARE_WITH_TIMEOUT(updater->getProgressEntry()->value(), entries[0].progress + 200, 20000);
    QVERIFY(!updater->isUpdateFinished());
    // Lets the script leave its loop, after which the update can finish.
    QVERIFY(writeFile(inProgram(QStringLiteral("go")), ""));
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
    QVERIFY2(updater->isUpdateFinished(), qPrintable(errorCodes()));
}

void TestUpdateInstall::installersRunOneAtATime()
{
    // The "running" marker exists while a script works, and the pause of 0.3 seconds gives a
    // second one time to find it and log "overlap". printf repeats its format for each argument,
    // so "two words" stays recognisable as a single one between two bars.
    const QByteArray script = "#!/bin/sh\n"
                              "log=\"$1/installer.log\"\n"
                              "[ -e \"$1/running\" ] && echo overlap >> \"$log\"\n"
                              "touch \"$1/running\"\n"
                              "sleep 0.3\n"
                              "printf '%s|' \"$@\" >> \"$log\"\n"
                              "echo >> \"$log\"\n"
                              "rm \"$1/running\"\n";
    // The file is in place only after the last installer ended well.
    const QByteArray second = script + "[ -e \"$1/a.txt\" ] && echo early >> \"$log\"\nexit 4\n";
    // The second script looks for a.txt after its own work and logs "early" if the file was
    // installed too soon. It then exits with 4, which must count as success because its entry
    // names 4 as the expected code.
    serve(QStringLiteral("one.sh"), script);
    serve(QStringLiteral("two.sh"), second);
    serve(QStringLiteral("a.txt"), "new");
    // The argument string is split as a command line would be: --quiet and the quoted "two words"
    // arrive as two arguments.
    offer({{"installerfiles", QJsonArray{QJsonArray{"one.sh", sha256(script), "--quiet \"two words\"", 0},
                                         QJsonArray{"two.sh", sha256(second), "", 4}}},
           {"updatefiles", QJsonArray{QJsonArray{"a.txt", sha256("new")}}}});
    QVERIFY(runUpdate());
    QVERIFY2(updater->isUpdateFinished(), qPrintable(errorCodes()));
    const QString folder = QFileInfo(program()).absolutePath();
    const QStringList lines =
        QString::fromUtf8(readAll(inProgram(QStringLiteral("installer.log")))).split('\n', Qt::SkipEmptyParts);
    // Each script logs the program's folder, the old version, the new version and then its own
    // arguments. Comparing sets leaves open which installer runs first, but a line saying
    // "overlap" or "early" makes them differ.
    QCOMPARE(QSet<QString>(lines.begin(), lines.end()),
             QSet<QString>({folder + "|2.0.3|2.0.4|--quiet|two words|", folder + "|2.0.3|2.0.4|"}));
    QCOMPARE(readAll(inProgram(QStringLiteral("a.txt"))), QByteArray("new"));
}

void TestUpdateInstall::failedInstallerIsReportedOnceAndRunsAgain()
{
    LogCapture log;
    QVERIFY(writeFile(inProgram(QStringLiteral("a.txt")), "old"));
    const QByteArray failing = "#!/bin/sh\nexit 3\n";
    // The entry expects exit code 0 and the script returns 3, which makes the installation fail
    // before a.txt is replaced.
    serve(QStringLiteral("setup.sh"), failing);
    serve(QStringLiteral("a.txt"), "new");
    offer({{"installerfiles", QJsonArray{QJsonArray{"setup.sh", sha256(failing), "", 0}}},
           {"updatefiles", QJsonArray{QJsonArray{"a.txt", sha256("new")}}}});
    QVERIFY(runUpdate());
    QCOMPARE(errorCodes(), QStringLiteral("updatedeperror/updatesyserr"));
    QCOMPARE(LogCapture::count(QtWarningMsg, QStringLiteral("Failed installing dependencies.")), 1);
    QCOMPARE(readAll(inProgram(QStringLiteral("a.txt"))), QByteArray("old"));

    // A second attempt in the same window goes all the way.
    const QByteArray working = "#!/bin/sh\nexit 0\n";
    // Replaces the script under the same name, and the new offer carries its new checksum. The
    // same updater object is used again, so state left by the failure must not get in the way.
    serve(QStringLiteral("setup.sh"), working);
    offer({{"installerfiles", QJsonArray{QJsonArray{"setup.sh", sha256(working), "", 0}}},
           {"updatefiles", QJsonArray{QJsonArray{"a.txt", sha256("new")}}}});
    QVERIFY(runUpdate());
    QVERIFY2(updater->isUpdateFinished(), qPrintable(errorCodes()));
    QCOMPARE(readAll(inProgram(QStringLiteral("a.txt"))), QByteArray("new"));
}

void TestUpdateInstall::cancelKillsInstallerSilently()
{
    LogCapture log;
    // Writes its own process id first, so the test can follow the process. "ended" would appear
    // only if the script got past its sleep of 30 seconds.
    const QByteArray script = "#!/bin/sh\necho $$ > \"$1/pid\"\nsleep 30\ntouch \"$1/ended\"\n";
    serve(QStringLiteral("setup.sh"), script);
    offer({{"installerfiles", QJsonArray{QJsonArray{"setup.sh", sha256(script), "", 0}}}});
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    updater->checkForUpdates(false, false, false, program(), http->url(QStringLiteral("/version.php")), QString());
    QVERIFY(finished.wait(20000));
    updater->startUpdate(QString());
    // The shell creates the file before it writes the number, so both states have to be waited
    // out: no file, which reads as "<missing>", and an empty one.
    QTRY_VERIFY_WITH_TIMEOUT(!readAll(inProgram(QStringLiteral("pid"))).trimmed().isEmpty()
                                 && readAll(inProgram(QStringLiteral("pid"))) != "<missing>",
                             20000);
    const QString pid = QString::fromUtf8(readAll(inProgram(QStringLiteral("pid")))).trimmed();

    QVERIFY(updater->close());
    QVERIFY(updater->getStatusLabel()->text().contains(QStringLiteral("Update canceled.")));
    // On Linux the folder under /proc disappears once the process has ended and its parent has
    // collected it.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/") + pid), 20000);
    // The killed installer ends abnormally, yet that is the user's wish and must not be logged as
    // a failed installation.
    QCOMPARE(LogCapture::count(QStringLiteral("Failed installing dependencies.")), 0);
    QVERIFY(!QFileInfo::exists(inProgram(QStringLiteral("ended"))));
}

void TestUpdateInstall::cancelEndsWhatTheInstallerStarted()
{
    // The installer hangs waiting for a program it started; cancelling ends
    // both.
    const QByteArray script = "#!/bin/sh\nsleep 300 &\necho $! > \"$1/child\"\nwait\n";
    // The script starts a sleep of its own in the background and stores that child's id, then
    // waits for it. Ending the shell alone would leave the child running.
    serve(QStringLiteral("setup.sh"), script);
    offer({{"installerfiles", QJsonArray{QJsonArray{"setup.sh", sha256(script), "", 0}}}});
    QSignalSpy finished(updater.get(), &AutoUpdater::versionCheckFinished);
    updater->checkForUpdates(false, false, false, program(), http->url(QStringLiteral("/version.php")), QString());
    QVERIFY(finished.wait(20000));
    updater->startUpdate(QString());
    const QString childFile = inProgram(QStringLiteral("child"));
    // The final newline shows that the whole number has been written. The text for a missing file
    // has none, so that state is waited out as well.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(childFile).endsWith('\n'), 20000);
    const QString child = QString::fromUtf8(readAll(childFile)).trimmed();
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/") + child));

    QVERIFY(updater->close());
    // Gone, or a zombie left for whoever adopted it to reap.
    const QString process = QStringLiteral("/proc/") + child;
    // In the stat file the state letter follows the process name in brackets, so ") Z " stands for
    // a zombie. Such a process has ended even though its folder is still there.
    QTRY_VERIFY_WITH_TIMEOUT(
        !QFileInfo::exists(process) || readAll(process + QStringLiteral("/stat")).contains(") Z "), 20000);
}

void TestUpdateInstall::permissionsAndFolders()
{
    QVERIFY(writeFile(inProgram(QStringLiteral("keep.txt")), "old"));
    // These permissions differ from those of a new file, so the test can tell keeping them from
    // setting them afresh.
    QVERIFY(QFile::setPermissions(inProgram(QStringLiteral("keep.txt")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    serve(QStringLiteral("keep.txt"), "kept");
    serve(QStringLiteral("sub/deep/new.txt"), "new");
    serve(QStringLiteral("tool"), "#!/bin/sh\n");
    offer({{"updatefiles", QJsonArray{QJsonArray{"keep.txt", sha256("kept")}, QJsonArray{"sub/deep/new.txt", sha256("new")},
                                      QJsonArray{"tool", sha256("#!/bin/sh\n"), "executable"}}}});
    QVERIFY(runUpdate());
    QVERIFY2(updater->isUpdateFinished(), qPrintable(errorCodes()));
    // The expected values for new files and folders are derived from the program folder itself and
    // not written out.
    const QFileDevice::Permissions folder = PlatformUtils::getFileOwnershipAndPermissions(programDir->path());
    // Qt reports the current user's rights beside the owner's, which adds the two User flags to
    // the three that were set.
    QCOMPARE(QFile::permissions(inProgram(QStringLiteral("keep.txt"))),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadUser
                 | QFileDevice::WriteUser);
    QCOMPARE(readAll(inProgram(QStringLiteral("keep.txt"))), QByteArray("kept"));
    // A new file takes the folder's permissions but not its execute bits,
    // unless its entry calls it a program.
    constexpr QFileDevice::Permissions execute(QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup
                                               | QFileDevice::ExeOther);
    // A temporary folder normally has mode 0700, so new.txt ends up with 0600 while the tool keeps
    // 0700. Both levels of the new folder are checked below, because each has to be created and
    // given permissions.
    QCOMPARE(QFile::permissions(inProgram(QStringLiteral("sub/deep/new.txt"))), folder & ~execute);
    QCOMPARE(QFile::permissions(inProgram(QStringLiteral("tool"))), folder);
    QCOMPARE(QFile::permissions(inProgram(QStringLiteral("sub"))), folder);
    QCOMPARE(QFile::permissions(inProgram(QStringLiteral("sub/deep"))), folder);
    QCOMPARE(readAll(inProgram(QStringLiteral("sub/deep/new.txt"))), QByteArray("new"));
}

void TestUpdateInstall::failedMoveRestoresEveryFile()
{
    LogCapture log;
    QVERIFY(writeFile(inProgram(QStringLiteral("a.txt")), "old a"));
    QVERIFY(writeFile(inProgram(QStringLiteral("b.txt")), "old b"));
    serve(QStringLiteral("a.txt"), "new a");
    serve(QStringLiteral("b.txt"), "new b");
    offer({{"updatefiles", QJsonArray{QJsonArray{"a.txt", sha256("new a")}, QJsonArray{"b.txt", sha256("new b")}}}});
    // a.txt comes first in the list and has been replaced when the hook is called for b.txt.
    // Removing the download there makes the second move fail, so the first has to be undone.
    AutoUpdater::setBeforeMoveHook([this](const QString& target) {
        if (target.endsWith(QLatin1String("b.txt")))
            dropDownload(QStringLiteral("b.txt"));
    });
    QVERIFY(runUpdate());
    // Only the first two codes are compared; the third describes the file operation that failed.
    QVERIFY(errorCodes().startsWith(QStringLiteral("cpupdaterr4/updatecperr/")));
    QCOMPARE(readAll(inProgram(QStringLiteral("a.txt"))), QByteArray("old a"));
    QCOMPARE(readAll(inProgram(QStringLiteral("b.txt"))), QByteArray("old b"));
    QCOMPARE(LogCapture::count(QtInfoMsg, QStringLiteral("Reverting")), 2);
    // The backups live in the temporary folder under this name pattern. None may be left after
    // restoring, hidden ones included.
    const QStringList swaps = QDir(environment->server->getTempFolderPath())
                                  .entryList({QStringLiteral("*updateswapcopy*")}, QDir::AllEntries | QDir::Hidden);
    QCOMPARE(swaps, QStringList());
}

void TestUpdateInstall::unrestorableBackupIsRetriedThenReported()
{
    QVERIFY(writeFile(inProgram(QStringLiteral("sub/a.txt")), "old a"));
    QVERIFY(writeFile(inProgram(QStringLiteral("b.txt")), "old b"));
    serve(QStringLiteral("sub/a.txt"), "new a");
    serve(QStringLiteral("b.txt"), "new b");
    offer({{"updatefiles", QJsonArray{QJsonArray{"sub/a.txt", sha256("new a")}, QJsonArray{"b.txt", sha256("new b")}}}});
    // Before the second move: the first file's folder becomes a file, so
    // its backup has nowhere to go back to, and the second move fails.
    AutoUpdater::setBeforeMoveHook([this](const QString& target) {
        // The hook is called before each move, and the first one must go through so that there is
        // a backup to restore.
        if (!target.endsWith(QLatin1String("b.txt")))
            return;
        QDir(inProgram(QStringLiteral("sub"))).removeRecursively();
        writeFile(inProgram(QStringLiteral("sub")), "in the way");
        dropDownload(QStringLiteral("b.txt"));
    });
    // Long enough to be measured: five waits of 40 ms add up to 200 ms, which the elapsed time
    // below has to reach.
    constexpr int pause = 40;
    AutoUpdater::setRestorePause(pause);
    int dialogs = 0;
    QString shown;
    QTimer closer;
    // The error dialog appears in the middle of the update and nobody is there to close it. The
    // timer works from the event loop, even from one that the dialog runs itself, so runUpdate()
    // can go on.
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Only visible dialogs count, so one that was already dismissed but not yet deleted is
            // not counted twice.
            if (auto* dialog = qobject_cast<ErrorDialog*>(widget); dialog && dialog->isVisible()) {
                ++dialogs;
                for (QLabel* label : dialog->findChildren<QLabel*>())
                    shown += label->text();
                dialog->reject();
            }
        }
    });
    closer.start();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(runUpdate());
    closer.stop();
    QVERIFY(timer.elapsed() >= 5 * pause);
    QCOMPARE(dialogs, 1);
    QVERIFY2(shown.contains(QStringLiteral("Mirabo might need to be reinstalled")), qPrintable(shown));
    QVERIFY(errorCodes().startsWith(QStringLiteral("cpupdaterr4/updatecperr/")));
    // One backup that cannot be restored must not keep the other file from getting its old content
    // back.
    QCOMPARE(readAll(inProgram(QStringLiteral("b.txt"))), QByteArray("old b"));
}

void TestUpdateInstall::deletions_data()
{
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<bool>("removed");
    // "force" skips the comparison; otherwise the file is removed only when its content has the
    // given sum. "abc" can match no file.
    QTest::newRow("force") << "force" << true;
    QTest::newRow("matching") << sha256("doomed") << true;
    QTest::newRow("wrong") << "abc" << false;
}

void TestUpdateInstall::deletions()
{
    QFETCH(QString, checksum);
    QFETCH(bool, removed);
    LogCapture log;
    QVERIFY(writeFile(inProgram(QStringLiteral("old.txt")), "doomed"));
    // The second entry names a file that does not exist. Deleting it must not fail the update in
    // any row.
    offer({{"updatefiles",
            QJsonArray{QJsonArray{"old.txt", checksum, "delete"}, QJsonArray{"absent.txt", "force", "delete"}}}});
    QVERIFY(runUpdate());
    QVERIFY2(updater->isUpdateFinished(), qPrintable(errorCodes()));
    // With a wrong sum the file stays, but the update still counts as finished: the mismatch is
    // only a warning.
    QCOMPARE(QFileInfo::exists(inProgram(QStringLiteral("old.txt"))), !removed);
    // The message names the actual sum first and the offered one after it. Both placeholders are
    // filled in a single call, so text from the path is not searched for further placeholders.
    const QString warning = QStringLiteral("Failed to remove file '%1': Checksum mismatch ('%2' != 'abc')")
                                .arg(programDir->path() + QStringLiteral("/old.txt"), sha256("doomed"));
    QCOMPARE(LogCapture::count(QtWarningMsg, warning), removed ? 0 : 1);
}

void TestUpdateInstall::linkOntoExistingPathReverts()
{
    QVERIFY(writeFile(inProgram(QStringLiteral("a.txt")), "old a"));
    QVERIFY(writeFile(inProgram(QStringLiteral("b.txt")), "b"));
    serve(QStringLiteral("a.txt"), "new a");
    // The link is to be created where b.txt already exists. It must not replace that file, and the
    // failure has to undo the replacement of a.txt as well.
    offer({{"updatefiles", QJsonArray{QJsonArray{"a.txt", sha256("new a")}, QJsonArray{"b.txt", "a.txt", "link"}}}});
    QVERIFY(runUpdate());
    QCOMPARE(errorCodes(), QStringLiteral("cpupdaterr4/updatesymerr"));
    QCOMPARE(readAll(inProgram(QStringLiteral("a.txt"))), QByteArray("old a"));
    QVERIFY(!QFileInfo(inProgram(QStringLiteral("b.txt"))).isSymLink());
}

void TestUpdateInstall::ownExecutableNeedsAReplacement_data()
{
    QTest::addColumn<QJsonArray>("files");
    QTest::addColumn<bool>("refused");
    QTest::newRow("forced deletion") << QJsonArray{QJsonArray{"mirabo", "force", "delete"}} << true;
    QTest::newRow("deletion by checksum") << QJsonArray{QJsonArray{"mirabo", sha256("old program"), "delete"}} << true;
    // "here" is a link to the program folder itself, so the path names the executable by a detour.
    // Comparing the texts of the paths would miss it.
    QTest::newRow("through a folder link") << QJsonArray{QJsonArray{"here/mirabo", "force", "delete"}} << true;
    // A replacement in the same offer does not permit the deletion that follows it.
    QTest::newRow("replaced, then deleted")
        << QJsonArray{QJsonArray{"mirabo", sha256("new program"), "main"}, QJsonArray{"mirabo", "force", "delete"}}
        << true;
    QTest::newRow("replaced") << QJsonArray{QJsonArray{"mirabo", sha256("new program"), "main"}} << false;
}

void TestUpdateInstall::ownExecutableNeedsAReplacement()
{
    QFETCH(QJsonArray, files);
    QFETCH(bool, refused);
    LogCapture log;
    // Made in every row, though only the row with "here/mirabo" goes through it.
    QVERIFY(QFile::link(QStringLiteral("."), inProgram(QStringLiteral("here"))));
    serve(QStringLiteral("mirabo"), "new program");
    offer({{"updatefiles", files}});
    QVERIFY(runUpdate());
    if (refused) {
        // Refused before anything is fetched or touched.
        QVERIFY(!updater->isUpdateFinished());
        QCOMPARE(errorCodes(), QStringLiteral("updaterr/updatesyserr"));
        QVERIFY(updater->getLastError().errorString().contains(QStringLiteral("own executable")));
        QCOMPARE(fileRequests(), 0);
        QCOMPARE(readAll(program()), QByteArray("old program"));
        QCOMPARE(LogCapture::count(QtWarningMsg, QStringLiteral("The update would delete the program's executable")),
                 1);
    } else {
        QVERIFY2(updater->isUpdateFinished(), qPrintable(errorCodes()));
        // Replacing the executable is allowed, and it is written to the log once.
        QCOMPARE(readAll(program()), QByteArray("new program"));
        QCOMPARE(LogCapture::count(QtInfoMsg, QStringLiteral("Replacing the program's executable")), 1);
    }
}

void TestUpdateInstall::linkLoopsAreRefused_data()
{
    QTest::addColumn<QJsonArray>("links");
    QTest::newRow("itself") << QJsonArray{QJsonArray{"a", "a", "link"}};
    QTest::newRow("pair") << QJsonArray{QJsonArray{"a", "b", "link"}, QJsonArray{"b", "a", "link"}};
    // Targets are relative to the link's own folder: "b" in sub/a means sub/b, which points back
    // to sub/a.
    QTest::newRow("in a folder") << QJsonArray{QJsonArray{"sub/a", "b", "link"}, QJsonArray{"sub/b", "a", "link"}};
    // The offer holds one link, b to old. The test has already placed old, pointing to b, so the
    // loop closes only with what is on disk.
    QTest::newRow("through a link on disk") << QJsonArray{QJsonArray{"b", "old", "link"}};
}

void TestUpdateInstall::linkLoopsAreRefused()
{
    QFETCH(QJsonArray, links);
    // The link points to nothing at first, as b does not exist yet. It is there in all rows and
    // matters for the last.
    QVERIFY(QFile::link(QStringLiteral("b"), inProgram(QStringLiteral("old"))));
    QVERIFY(QDir().mkpath(inProgram(QStringLiteral("sub"))));
    offer({{"updatefiles", links}});
    QVERIFY(runUpdate());
    QCOMPARE(errorCodes(), QStringLiteral("downloaderr/invpatherr"));
    // isSymLink() is also true for links that lead nowhere, so a loop that was created would be
    // found here. None of the links may remain, not even the first of a pair.
    for (const char* name : {"a", "b", "sub/a", "sub/b"})
        QVERIFY2(!QFileInfo(inProgram(QLatin1String(name))).isSymLink(), name);
}

void TestUpdateInstall::noEntriesFinishesAndRestarts()
{
    // A link needs no download, so the update has no files to fetch and must reach its end without
    // one.
    offer({{"updatefiles", QJsonArray{QJsonArray{"latest", "mirabo", "link"}}}});
    QVERIFY(runUpdate());
    QVERIFY2(updater->isUpdateFinished(), qPrintable(errorCodes()));
    QCOMPARE(fileRequests(), 0);
    // The offer names a relative target; symLinkTarget() gives it back as an absolute path, which
    // must be the program's.
    QCOMPARE(QFileInfo(inProgram(QStringLiteral("latest"))).symLinkTarget(), program());

    // The signal is expected when the window of a finished update is closed, not before. Its
    // second argument is the program to start again.
    QSignalSpy restart(updater.get(), &AutoUpdater::finishedUpdating);
    QVERIFY(updater->close());
    QCOMPARE(restart.size(), 1);
    QCOMPARE(restart.first().at(1).toString(), program());
}

void TestUpdateInstall::tooLittleSpaceTouchesNothing()
{
    QVERIFY(writeFile(inProgram(QStringLiteral("a.txt")), "old"));
    serve(QStringLiteral("a.txt"), "new");
    offer({{"updatefiles", QJsonArray{QJsonArray{"a.txt", sha256("new")}}}});
    const QString folder = programDir->path();
    // Only the program folder reports a single free byte. The download folder is not limited, so
    // the update gets as far as the replacement before it fails.
    AutoUpdater::setAvailableSpaceHook([folder](const QString& path) { return path == folder ? 1 : -1; });
    QVERIFY(runUpdate());
    QCOMPARE(errorCodes(), QStringLiteral("cpupdaterr4/nospaceupdaterr"));
    // The new content has three bytes, which is the least the message may ask for.
    QVERIFY(updater->getLastError().errorString().contains(QStringLiteral("Needs at least 3")));
    QCOMPARE(readAll(inProgram(QStringLiteral("a.txt"))), QByteArray("old"));
}

void TestUpdateInstall::unwritableProgramFolderFailsAtOnce()
{
    // A folder nobody may create files in, the administrator included.
    serve(QStringLiteral("a.txt"), "new");
    offer({{"updatefiles", QJsonArray{QJsonArray{"a.txt", sha256("new")}}}});
    // The path need not name a real program: its folder is what gets tested. The failure has to
    // come before any download, as the request count shows.
    QVERIFY(runUpdate(QStringLiteral("/proc/self/mirabo")));
    QCOMPARE(errorCodes(), QStringLiteral("updaterr/updatesyserr"));
    QVERIFY(updater->getLastError().errorString().contains(
        QStringLiteral("The program's folder cannot be written: update it with the system's package manager.")));
    QCOMPARE(fileRequests(), 0);
}

// The updater is a window with labels and buttons, so the tests need the application object and
// event loop set up by this macro.
QTEST_MAIN(TestUpdateInstall)
#include "tst_updateinstall.moc"
