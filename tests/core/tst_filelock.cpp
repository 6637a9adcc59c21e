/*
 * Checks two ways of opening a file by path: a reader that accepts regular files only, and a lock
 * that is taken on a file which may be replaced while others wait for it. Each row starts with
 * init() making an empty temporary folder, then make() puts one kind of object at "target" and the
 * test opens or locks that path. Descriptors that make() leaves open are kept in members, and
 * cleanup() closes them. The waiting tests set two lock objects against each other within one
 * process, once with a second thread.
 */
#include "framework/core/filelock.h"
#include "framework/core/fileutils.h"
#include "framework/core/regularfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

class TestFileLock : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every data row, not just once per function, so
    // rows never see each other's files.
    void init();
    void cleanup();

    void regularFileOnly_data();
    void regularFileOnly();
    void replacementLockStates_data();
    void replacementLockStates();
    void replacementLockWaitsForItsTurn();
    void replacementLockFollowsAReplacedFile();

private:
    // Puts `kind` at path("target"): "file", "link to file", "pipe", "link
    // to pipe", "folder", "socket", "read-only file" or nothing ("missing").
    void make(const QString& kind);
    QString path(const QString& name) const { return m_dir->filePath(name); }

    // Assigning a new folder in init() destroys the previous one, which deletes it from disk with
    // its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Write ends kept open on every pipe made, so that an open that waits
    // for a writer would return at once and fail its check instead of
    // hanging the test.
    QList<int> m_pipeWriters;
    // -1 means that no socket is open; cleanup() relies on this to know whether there is one to
    // close.
    int m_socket = -1;
};

void TestFileLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFileLock::cleanup()
{
    for (int fd : std::as_const(m_pipeWriters))
        ::close(fd);
    m_pipeWriters.clear();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

// A failed check in here leaves only make(). The calling test is recorded as failed but still runs
// on.
void TestFileLock::make(const QString& kind)
{
    const QByteArray target = QFile::encodeName(path("target"));
    const QByteArray other = QFile::encodeName(path("other"));
    if (kind == "file" || kind == "link to file" || kind == "read-only file") {
        // For a link the content goes to "other"; the symlink made further down leads from
        // "target" to it.
        QFile file(kind == "link to file" ? path("other") : path("target"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("content");
        file.close();
        if (kind == "read-only file")
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
    }
    if (kind == "pipe" || kind == "link to pipe") {
        const QByteArray pipe = kind == "pipe" ? target : other;
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        // On Linux, O_RDWR opens a pipe at once, while O_WRONLY would wait here for a reader.
        const int writer = ::open(pipe.constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writer >= 0);
        m_pipeWriters.append(writer);
    }
    if (kind.startsWith("link to"))
        QCOMPARE(::symlink(other.constData(), target.constData()), 0);
    if (kind == "folder")
        QVERIFY(QDir().mkdir(path("target")));
    if (kind == "socket") {
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(m_socket >= 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The comparison is strict because strcpy() also writes a terminating zero into the
        // fixed-size sun_path.
        QVERIFY(size_t(target.size()) < sizeof(address.sun_path));
        ::strcpy(address.sun_path, target.constData());
        // Binding is what creates the socket's entry in the folder; nothing needs to listen on it.
        QCOMPARE(::bind(m_socket, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)), 0);
    }
}

void TestFileLock::regularFileOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // empty: opens

    // The %1 stays open here because the rows are built before init() has made the folder;
    // regularFileOnly() fills in the path.
    const QString notRegular = QStringLiteral("Not a regular file: %1");
    QTest::newRow("file") << "file" << QString();
    QTest::newRow("link to a file") << "link to file" << QString();
    QTest::newRow("missing") << "missing" << QStringLiteral("No such file or directory");
    QTest::newRow("pipe") << "pipe" << notRegular;
    QTest::newRow("link to a pipe") << "link to pipe" << notRegular;
    QTest::newRow("folder") << "folder" << notRegular;
    // Opening a socket by path already fails in the system call, so the system's own text is
    // expected instead of the "not regular" one.
    QTest::newRow("socket") << "socket" << QString("No such device or address");
}

void TestFileLock::regularFileOnly()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    make(kind);

    RegularFile file(path("target"));
    const bool opened = file.open(QIODevice::ReadOnly);
    QCOMPARE(opened, error.isEmpty());
    QCOMPARE(file.fileName(), path("target"));
    if (opened) {
        QCOMPARE(file.readAll(), QByteArray("content"));
        QCOMPARE(file.error(), QFileDevice::NoError);
        QVERIFY(fileErrorToError(file).isSuccess());
        return;
    }
    QCOMPARE(file.error(), QFileDevice::OpenError);
    // replace() leaves texts without a %1 as they are, where arg() would print a warning about the
    // missing marker.
    const QString text = QString(error).replace(QStringLiteral("%1"), path("target"));
    QCOMPARE(file.errorString(), text);
    // Reported, also where the file is seen as a plain QFile.
    const QFile& plain = file;
    QCOMPARE(fileErrorToError(plain).message(), QStringLiteral("%1 (%2)").arg(text, path("target")));
    // Writing is not what it is for.
    QVERIFY(!file.open(QIODevice::ReadWrite));
}

void TestFileLock::replacementLockStates_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("state");
    QTest::newRow("file") << "file" << int(ReplacementLock::Locked);
    QTest::newRow("link to a file") << "link to file" << int(ReplacementLock::Locked);
    QTest::newRow("missing") << "missing" << int(ReplacementLock::Missing);
    QTest::newRow("pipe") << "pipe" << int(ReplacementLock::NotRegular);
    QTest::newRow("folder") << "folder" << int(ReplacementLock::NotRegular);
    // Permission bits do not hold root back, so for root this row would behave like the plain
    // "file" row.
    if (::geteuid() != 0)
        QTest::newRow("read-only file") << "read-only file" << int(ReplacementLock::Unsupported);
}

void TestFileLock::replacementLockStates()
{
    QFETCH(QString, kind);
    QFETCH(int, state);
    make(kind);

    ReplacementLock lock;
    QCOMPARE(int(lock.lock(path("target"), 1000)), state);
    // Unsupported also leaves a usable descriptor: the file is open, only not locked. Missing and
    // NotRegular leave none.
    QCOMPARE(lock.handle() >= 0, state == ReplacementLock::Locked || state == ReplacementLock::Unsupported);
    if (state == ReplacementLock::Locked) {
        // Another open file of the same file sees the lock.
        const int other = ::open(QFile::encodeName(path("target")).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(other >= 0);
        QCOMPARE(filelock::holder(other), filelock::Holder::Someone);
        // Asking again through the same descriptor shows that unlock() itself gives up the lock,
        // while the lock object still exists.
        lock.unlock();
        QCOMPARE(filelock::holder(other), filelock::Holder::Nobody);
        ::close(other);
    }
    // Nothing was created, removed or changed.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
             kind == "missing" ? 0 : (kind.startsWith("link") ? 2 : 1));
}

void TestFileLock::replacementLockWaitsForItsTurn()
{
    make("file");
    ReplacementLock first;
    QCOMPARE(first.lock(path("target"), 1000), ReplacementLock::Locked);

    ReplacementLock second;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(second.lock(path("target"), 300), ReplacementLock::TimedOut);
    // The timer starts before the call, so a smaller value would mean that lock() gave up before
    // its 300 ms were over.
    QVERIFY(timer.elapsed() >= 300);
    QCOMPARE(second.handle(), -1);
    // The callback asks to stop at once, so the result must be Stopped, long before the limit of a
    // minute could give TimedOut.
    QCOMPARE(second.lock(path("target"), 60000, [] { return true; }), ReplacementLock::Stopped);

    first.unlock();
    // An object whose earlier attempts failed can be used again.
    QCOMPARE(second.lock(path("target"), 1000), ReplacementLock::Locked);
}

void TestFileLock::replacementLockFollowsAReplacedFile()
{
    make("file");
    ReplacementLock first;
    QCOMPARE(first.lock(path("target"), 1000), ReplacementLock::Locked);

    ReplacementLock second;
    ReplacementLock::State state = ReplacementLock::Unlocked;
    // The thread may open "target" before or after the rename below, and both orders must end with
    // the new file locked. It writes `state`, which is read only after join().
    std::thread waiting([&] { state = second.lock(path("target"), 60000); });

    // The holder puts another file in place and lets go.
    QFile replacement(path("replacement"));
    QVERIFY(replacement.open(QIODevice::WriteOnly));
    replacement.write("newer");
    replacement.close();
    // A rename keeps the inode number, so the number taken now identifies the new file once it is
    // at "target".
    struct stat newer;
    QCOMPARE(::stat(QFile::encodeName(path("replacement")).constData(), &newer), 0);
    QCOMPARE(::rename(QFile::encodeName(path("replacement")).constData(), QFile::encodeName(path("target")).constData()),
             0);
    // Unlocking comes after the rename, so a waiter that already had the old file open gets its
    // turn on a file that is no longer at the path.
    first.unlock();
    waiting.join();

    QCOMPARE(state, ReplacementLock::Locked);
    struct stat locked;
    QCOMPARE(::fstat(second.handle(), &locked), 0);
    // A lock kept on the old file would show that file's inode here.
    QCOMPARE(locked.st_ino, newer.st_ino);
}

QTEST_GUILESS_MAIN(TestFileLock)
#include "tst_filelock.moc"
