// Instance keys, lock files, per-instance temporary paths and the removal of
// what dead instances left behind.

#include "app/startup/localserver.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Checks LocalServer against real folders on disk: how an instance claims its key with a lock
// file, where it puts its temporary entries, and which entries of gone instances it deletes.
// Entries lie side by side in one root, named by the key followed by ".lock" or by "_" and a
// resource name, and several tests build such paths by hand. The thread pool and the settings are
// shared by the tests, while init() removes the default root before each test function and data
// row. Cleanup runs as jobs in that pool, so a test must call waitForCleanup() before it looks at
// the result.
QString defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Mirabo");
}

// The file is closed when the QFile goes out of scope, so the byte has left Qt's buffer before the
// caller starts a cleanup.
void touchFile(const QString& path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// mkpath() also makes missing parents and succeeds if the folder is there already. The file inside
// means that a cleanup has to delete recursively, and lets a test notice a folder that survived
// but was emptied.
void makeFolder(const QString& path)
{
    QVERIFY(QDir().mkpath(path));
    touchFile(path + QStringLiteral("/level0"));
}

// The names overlap on purpose of the tests: "AutoSave.mrb" is also the start of the journal and
// of the ".tmpmrb" copy, yet it alone is KeepStale. Registration is made on one server object, so
// a test calls this for the server whose lookup or cleanup it checks.
void registerResources(LocalServer& server)
{
    server.registerTempResource(QStringLiteral("imagecache"), LocalServer::DeleteStale);
    server.registerTempResource(QStringLiteral("imagemagick"), LocalServer::DeleteStale);
    server.registerTempResource(QStringLiteral("AutoSave.mrb"), LocalServer::KeepStale);
    server.registerTempResource(QStringLiteral("AutoSave.mrb-journal"), LocalServer::DeleteStale);
    server.registerTempResource(QStringLiteral("AutoSave.mrb.tmpmrb"), LocalServer::DeleteStale);
    // A regular expression, unlike the other names: it fits "AutoSave.3.mrb" but not
    // "AutoSave.mrb", which has no digits between the dots.
    server.registerTempResource(QStringLiteral("AutoSave\\.[0-9]+\\.mrb"), LocalServer::DeleteStale);
    server.registerTempResource(QStringLiteral("updatecopy"), LocalServer::DeleteStale);
}

// Returns -1 if the entry can't be examined, which equals no real mode, so a comparison then
// fails. lstat() looks at a symbolic link itself instead of its target. The mask drops the file
// type but keeps the set-id and sticky bits, so 0700 means exactly that.
int modeOf(const QString& path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// waitForDone(0) returns at once and tells whether the pool is idle; the macro runs the event loop
// between tries, for up to 20 seconds. One long blocking wait would stop the servers from
// answering the very jobs it waits for.
void waitForCleanup(QThreadPool& pool)
{
    // The jobs ping live instances, whose servers answer on this thread.
    QTRY_VERIFY_WITH_TIMEOUT(pool.waitForDone(0), 20000);
}
} // namespace

class TestTempFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void firstStart();
    void instancesSeeEachOtherNewestFirst();
    void tempPaths();
    void configuredTemporaryDirectory();
    void temporaryDirectoryOfOthersIsRefused_data();
    void temporaryDirectoryOfOthersIsRefused();
    void resourceNameResolution_data();
    void resourceNameResolution();
    void staleEntriesOfDeadInstance_data();
    void staleEntriesOfDeadInstance();
    void deadInstanceWithoutLockFileIsFound();
    void liveInstanceKeepsEverything();
    void strayNamesAreNeverTakenForKeys();

private:
    // Handed to the LocalServer objects, which are locals of the test functions and so are gone
    // before the pool is destroyed.
    QThreadPool pool;
    // Declared before the handler, which is given a plain pointer to it: members are destroyed in
    // reverse order, so the handler goes first.
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
};

void TestTempFolders::initTestCase()
{
    store = std::make_unique<SettingsStore>(nullptr, QDir::temp().filePath(QStringLiteral("tempfolders.ini")));
    settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
    // The Setting objects in the tests are not passed a handler, so the static pointer is set
    // here, before the first of them is made.
    SettingsHandler::instance = settings.get();
}

// Without this, lock files and entries left by one test would show up as other instances in the
// next. It also lets the rows of a data-driven test use the same dead key again.
void TestTempFolders::init()
{
    QDir(defaultRoot()).removeRecursively();
}

// Constructing a LocalServer is enough to create both the root and the lock file; no further call
// is made before they are checked.
void TestTempFolders::firstStart()
{
    QVERIFY(!QFileInfo::exists(defaultRoot()));
    LocalServer server(pool);
    QVERIFY(LocalServer::isValidKey(server.getKey()));
    QCOMPARE(server.getTempFolderPath(), QDir(defaultRoot()).absolutePath());
    QVERIFY(QFileInfo(defaultRoot()).isDir());
    const QString lockPath = defaultRoot() + QLatin1Char('/') + server.getKey() + QStringLiteral(".lock");
    QVERIFY(QFileInfo::exists(lockPath));
    // What lies in the root is this user's alone.
    QCOMPARE(modeOf(defaultRoot()), 0700);
    QCOMPARE(modeOf(lockPath), 0600);
    QVERIFY(!server.temporaryDirectoryProblem().isError());
    QVERIFY(server.getOtherServerKeys().isEmpty());
    QCOMPARE(server.otherServersCount(), 0);

    // The lock file goes with the instance.
    {
        // Lives only to the end of this block. While it does, it lists the first server but not
        // itself; after it, the first server must count no others again.
        LocalServer second(pool);
        QCOMPARE(second.getOtherServerKeys(), QStringList{server.getKey()});
    }
    QCOMPARE(server.otherServersCount(), 0);
}

// Each instance lists the others by the modification time of their lock files, newest first, and
// leaves itself out. With ages of 30, 20 and 10 seconds for a, b and c, a sees c then b, and c
// sees b then a.
void TestTempFolders::instancesSeeEachOtherNewestFirst()
{
    LocalServer a(pool);
    QTest::qWait(20); // modification times must differ
    LocalServer b(pool);
    QTest::qWait(20);
    LocalServer c(pool);
    // Keep the order independent of the file system's time resolution.
    const auto age = [&](const LocalServer& server, int seconds) {
        // setFileTime() needs an open file. ReadWrite keeps what the lock file holds, where
        // WriteOnly alone would truncate it.
        QFile lock(server.getTempFolderPath() + QLatin1Char('/') + server.getKey() + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
    };
    age(a, 30);
    age(b, 20);
    age(c, 10);
    QCOMPARE(a.getOtherServerKeys(), (QStringList{c.getKey(), b.getKey()}));
    QCOMPARE(b.getOtherServerKeys(), (QStringList{c.getKey(), a.getKey()}));
    QCOMPARE(c.getOtherServerKeys(), (QStringList{b.getKey(), a.getKey()}));
}

// With one argument the path is made from the server's own key, with two from the key given. The
// second form joins the parts without checking the key: "k" and "imagecache" give "k_imagecache".
void TestTempFolders::tempPaths()
{
    LocalServer server(pool);
    server.registerTempResource(QStringLiteral("imagecache"), LocalServer::DeleteStale);
    const QString root = server.getTempFolderPath();
    // Must come before the calls it watches. From here to the end of this test function, a
    // matching warning counts as a failure.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("unregistered resource")));
    QCOMPARE(server.getTempFolderPath(QStringLiteral("imagecache")),
             root + QLatin1Char('/') + server.getKey() + QStringLiteral("_imagecache"));
    QCOMPARE(server.getTempFolderPath(QStringLiteral("k"), QStringLiteral("imagecache")),
             root + QStringLiteral("/k_imagecache"));
}

// The setting names a parent folder: "/Mirabo" is added to it, and missing levels such as
// "sub/dir" are created. The value is set before each server is constructed, because the folder in
// use is checked straight after construction.
void TestTempFolders::configuredTemporaryDirectory()
{
    QTemporaryDir configured;
    const QString chosen = configured.path() + QStringLiteral("/sub/dir");
    {
        Setting setting(QStringLiteral("TemporaryDirectory"), QString(), Setting::UserOption, Setting::Sensitive,
                        QStringLiteral("General Settings"));
        setting.set(chosen);
        LocalServer server(pool);
        QCOMPARE(server.getTempFolderPath(), chosen + QStringLiteral("/Mirabo"));
        QVERIFY(QFileInfo(chosen + QStringLiteral("/Mirabo")).isDir());

        // A folder that cannot be made falls back to the default location.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to create temporary directory")));
        setting.set(QStringLiteral("/proc/no-such-place"));
        LocalServer fallback(pool);
        QCOMPARE(fallback.getTempFolderPath(), QDir(defaultRoot()).absolutePath());
        // The store is shared with the tests that follow, and those expect the default root.
        setting.set(QString());
    }
}

// "used" tells whether the server takes the existing folder. Write access for the group or for all
// rules it out, and so does a foreign owner even with mode 0700.
void TestTempFolders::temporaryDirectoryOfOthersIsRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("used");
    QTest::newRow("writable by all") << 0777 << false << false;
    QTest::newRow("writable by the group") << 0770 << false << false;
    QTest::newRow("another user's") << 0700 << true << false;
    // With 0755 others can read but not write, so the folder is accepted and its mode is narrowed
    // to 0700.
    QTest::newRow("own, readable by all: closed") << 0755 << false << true;
}

void TestTempFolders::temporaryDirectoryOfOthersIsRefused()
{
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, used);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("Giving a folder to another user takes root.");

    QTemporaryDir configured;
    const QString folder = configured.path() + QStringLiteral("/Mirabo");
    // Made before the server starts, so that the server meets an existing folder instead of
    // creating its own.
    QVERIFY(QDir().mkdir(folder));
    const QByteArray native = QFile::encodeName(folder);
    // The mode is set separately because the one given at creation is subject to the process's
    // umask, which could clear the group and other bits that the row needs.
    QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
    if (otherOwner)
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);

    Setting setting(QStringLiteral("TemporaryDirectory"), QString(), Setting::UserOption, Setting::Sensitive,
                    QStringLiteral("General Settings"));
    setting.set(configured.path());
    // A failed check returns from the function early, and the guard resets the shared setting on
    // that way out too. It is declared after the setting, so it runs while that object still
    // exists.
    auto unset = qScopeGuard([&setting] { setting.set(QString()); });
    if (!used)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to create temporary directory")));
    {
        LocalServer server(pool);
        if (used) {
            QCOMPARE(server.getTempFolderPath(), folder);
            QVERIFY(!server.temporaryDirectoryProblem().isError());
            QCOMPARE(modeOf(folder), 0700);
        } else {
            QCOMPARE(server.getTempFolderPath(), QDir(defaultRoot()).absolutePath());
            // A refusal does not stop the server: it works in the default root and keeps an error
            // that names the refused folder.
            const Error problem = server.temporaryDirectoryProblem();
            QVERIFY(problem.isError());
            QVERIFY2(problem.errorString().contains(folder), qPrintable(problem.errorString()));
            // Nothing of this instance went into it.
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        }
    }
}

// The result is the registered name, not the candidate: a name found through a pattern comes back
// as the text of that pattern.
void TestTempFolders::resourceNameResolution_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("plain name") << "imagecache" << "imagecache";
    QTest::newRow("autosave") << "AutoSave.mrb" << "AutoSave.mrb";
    // An exact name comes before a looser fit. "AutoSave.mrb" is contained in this candidate as
    // well, and would win if kept names were tried first, as they are for the last row.
    QTest::newRow("journal") << "AutoSave.mrb-journal" << "AutoSave.mrb-journal";
    QTest::newRow("numbered, by pattern") << "AutoSave.3.mrb" << "AutoSave\\.[0-9]+\\.mrb";
    QTest::newRow("ends with a name") << "oldimagecache" << "imagecache";
    QTest::newRow("name inside") << "updatecopy.part" << "updatecopy";
    QTest::newRow("unknown") << "notes.txt" << "";
    // Both the kept autosave and a deleted pattern fit: the autosave wins.
    QTest::newRow("kept name wins") << "xAutoSave.mrb-journal" << "AutoSave.mrb";
}

void TestTempFolders::resourceNameResolution()
{
    QFETCH(QString, candidate);
    QFETCH(QString, resolved);
    LocalServer server(pool);
    registerResources(server);
    QCOMPARE(server.resolveResourceName(candidate), resolved);
}

// "entry" is appended straight to the key, hence the leading "_" or ".". "kept" is what must hold
// after cleanup: KeepStale resources stay, DeleteStale ones go.
void TestTempFolders::staleEntriesOfDeadInstance_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("kept");
    QTest::newRow("image cache") << "_imagecache" << true << false;
    QTest::newRow("decoder scratch") << "_imagemagick" << true << false;
    QTest::newRow("autosave") << "_AutoSave.mrb" << false << true;
    QTest::newRow("journal") << "_AutoSave.mrb-journal" << false << false;
    QTest::newRow("numbered autosave") << "_AutoSave.3.mrb" << false << false;
    QTest::newRow("temporary copy") << "_AutoSave.mrb.tmpmrb" << false << false;
    // A name that fits no registered resource is left alone, even though its instance is dead.
    QTest::newRow("unregistered") << "_notes.txt" << false << true;
    QTest::newRow("lock file") << ".lock" << false << false;
}

void TestTempFolders::staleEntriesOfDeadInstance()
{
    QFETCH(QString, entry);
    QFETCH(bool, folder);
    QFETCH(bool, kept);
    LocalServer server(pool);
    registerResources(server);

    // Has the form of a key, 32 lower-case hexadecimal digits, but no server runs under it.
    const QString dead = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString path = server.getTempFolderPath() + QLatin1Char('/') + dead + entry;
    touchFile(server.getTempFolderPath() + QLatin1Char('/') + dead + QStringLiteral(".lock"));
    if (folder)
        makeFolder(path);
    else
        touchFile(path);

    // The instance's own entries are never touched, whatever they are.
    const QString own = server.getTempFolderPath(QStringLiteral("imagecache"));
    makeFolder(own);

    server.cleanupStaleResources();
    waitForCleanup(pool);
    QCOMPARE(QFileInfo::exists(path), kept);
    // The lock file goes in every row, also in those where the entry itself is kept.
    QVERIFY(!QFileInfo::exists(server.getTempFolderPath() + QLatin1Char('/') + dead + QStringLiteral(".lock")));
    QVERIFY(QFileInfo::exists(own + QStringLiteral("/level0")));
    QVERIFY(QFileInfo::exists(server.getTempFolderPath() + QLatin1Char('/') + server.getKey() + QStringLiteral(".lock")));
}

// The key has to be found from the names of the entries, as there is no lock file to point to it.
// The keep and delete rules apply as usual: the cache goes, the autosave stays.
void TestTempFolders::deadInstanceWithoutLockFileIsFound()
{
    LocalServer server(pool);
    registerResources(server);
    const QString root = server.getTempFolderPath() + QLatin1Char('/');
    const QString dead = QStringLiteral("fedcba9876543210fedcba9876543210");
    makeFolder(root + dead + QStringLiteral("_imagecache"));
    touchFile(root + dead + QStringLiteral("_AutoSave.mrb"));

    server.cleanupStaleResources();
    waitForCleanup(pool);
    QVERIFY(!QFileInfo::exists(root + dead + QStringLiteral("_imagecache")));
    QVERIFY(QFileInfo::exists(root + dead + QStringLiteral("_AutoSave.mrb")));
}

// Both entries are of DeleteStale kinds, so only the answer of the live instance protects them.
// That instance sits on this thread and can answer only while waitForCleanup() runs the event
// loop.
void TestTempFolders::liveInstanceKeepsEverything()
{
    LocalServer live(pool);
    LocalServer starting(pool);
    registerResources(starting);
    const QString cache = starting.getTempFolderPath(live.getKey(), QStringLiteral("imagecache"));
    makeFolder(cache);
    const QString journal = starting.getTempFolderPath(live.getKey(), QStringLiteral("AutoSave.mrb-journal"));
    touchFile(journal);

    starting.cleanupStaleResources();
    waitForCleanup(pool);
    QVERIFY(QFileInfo::exists(cache + QStringLiteral("/level0")));
    QVERIFY(QFileInfo::exists(journal));
    // The live instance is still listed, so its lock file was not removed either.
    QCOMPARE(starting.getOtherServerKeys(), QStringList{live.getKey()});
}

void TestTempFolders::strayNamesAreNeverTakenForKeys()
{
    LocalServer live(pool);
    LocalServer starting(pool);
    registerResources(starting);
    const QString root = starting.getTempFolderPath() + QLatin1Char('/');
    const QString liveCache = starting.getTempFolderPath(live.getKey(), QStringLiteral("imagecache"));
    makeFolder(liveCache);

    // Names that would select other instances' files if read as patterns,
    // and a key in upper case, which no instance ever has.
    touchFile(root + QStringLiteral("*_imagecache"));
    touchFile(root + QStringLiteral("?.lock"));
    const QString upper = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    makeFolder(root + upper + QStringLiteral("_imagecache"));

    starting.cleanupStaleResources();
    // Asks for one key by name. Taken as a wildcard, "*" would select the entries of every
    // instance, the live one's cache included.
    starting.cleanupStaleResources(QStringLiteral("*"));
    waitForCleanup(pool);
    QVERIFY(QFileInfo::exists(liveCache + QStringLiteral("/level0")));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("*_imagecache")));
    QVERIFY(QFileInfo::exists(root + upper + QStringLiteral("_imagecache")));
}

// No widgets are used, but the servers need an event loop, which the core application of this
// macro provides.
QTEST_GUILESS_MAIN(TestTempFolders)
#include "tst_tempfolders.moc"
