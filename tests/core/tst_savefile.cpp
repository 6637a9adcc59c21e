/*
 * Checks SaveFile, which writes to a temporary file beside the target and puts it in the target's
 * place on commit. A test usually plants files in a fresh folder, opens a SaveFile with or without
 * a source to copy from, writes, and commits, aborts or drops it. It then compares the folder's
 * entries as well as the contents, so that a forgotten temporary file fails the test. Other cases
 * force failures with a file size limit, pipes, links and swapped folders, or check which
 * leftovers of ended saves are cleared and which must stay. init() replaces the folder before each
 * run, so tests cannot see each other's files.
 */
#include "tests/core/testutil_filesizelimit.h"
#include "framework/core/filelock.h"
#include "framework/core/fileutils.h"
#include "framework/core/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a missing file is
// not mistaken for an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// The file is closed on return, so the data has left QFile's buffer before the test goes on. A
// failed check here returns from this helper only; the test itself continues.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(f.errorString()));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// Owner, group and others; Qt also reports the bits of the current user.
QFileDevice::Permissions modeBits(const QString& path)
{
    // The mask leaves out the digit 0x0700, which holds the current user's bits. With it, a file
    // of mode 0600 would not compare equal to ReadOwner and WriteOwner.
    return QFile::permissions(path) & QFileDevice::Permissions(0x7077);
}

QStringList entries(const QString& folder)
{
    // Hidden and system entries are included so that no stray file escapes, and sorting by name
    // makes the list comparable with a fixed one. Folders are not listed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString pid()
{
    return QString::number(QCoreApplication::applicationPid());
}

// What the temporary file of a target named `name` in `folder` is called:
// the name, the process id and a random part that begins with a letter.
QRegularExpression temporaryPattern(const QString& folder, const QString& name)
{
    // For example scene.mrb.4242.Ab3dE9.mirabo-save for process 4242. Folder and name are escaped
    // because their dots would otherwise match any character. The three values are filled in by a
    // single arg call, so a percent sign in the folder name cannot be taken for a marker.
    return QRegularExpression(QStringLiteral("^%1/%2\\.%3\\.[A-Za-z][A-Za-z0-9]{5}\\.mirabo-save$")
                                  .arg(QRegularExpression::escape(folder), QRegularExpression::escape(name), pid()));
}

// Sets a file's modification time `seconds` into the past, without
// following links.
bool age(const QString& path, qint64 seconds)
{
    struct timespec times[2];
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    times[0].tv_sec = ::time(nullptr) - seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

class TestSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void temporaryNameFromSource_data();
    void temporaryNameFromSource();
    void temporaryNameWithoutSource();
    void abortDiscards();
    void closeKeepsFileOpen();
    void destroyWithoutCommitDiscards();
    void symbolicLinkTargetKept();
    void permissions();
    void setSourceOnOpenFileIgnored();
    void failedWriteLeavesTargetUntouched_data();
    void failedWriteLeavesTargetUntouched();
    void openFailures();
    void targetNotWritable();
    void reopenAfterCommit();
    void refusesTargetThatIsNoRegularFile_data();
    void refusesTargetThatIsNoRegularFile();
    void targetTurnedIntoPipeBeforeCommit();
    void folderSwappedDuringTheSave();
    void leftovers_data();
    void leftovers();
    void noJournalBesideTheTemporaryFile();
    void temporaryNameFitsTheNameLimit_data();
    void temporaryNameFitsTheNameLimit();
    void liveTemporaryFileIsLocked();
    void discardUnfinished();

private:
    // Assigning a new folder in init() destroys the previous one, which removes it from the disk
    // with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Gives the absolute path of a name in the folder and creates nothing.
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

namespace {

// The id of a process that has ended (and been reaped).
qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    if (!process.waitForStarted(60000))
        return 0;
    // Has to be read before waiting for the end, because QProcess reports 0 once the process is no
    // longer running. A result of 0 from this function means that it could not be started.
    const qint64 id = process.processId();
    process.waitForFinished(60000);
    return id;
}

} // namespace

void TestSaveFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSaveFile::temporaryNameFromSource_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("one suffix") << "scene.mrb";
    // The whole file name must reappear in the temporary name, not only the part before the first
    // or the last dot.
    QTest::newRow("two suffixes") << "archive.tar.gz";
    QTest::newRow("no suffix") << "notes";
}

void TestSaveFile::temporaryNameFromSource()
{
    QFETCH(QString, target);
    writeFile(path("source.bin"), "from source");

    SaveFile file(path(target), path("source.bin"));
    // fileName() changes with the state: the target before open, the temporary file while open,
    // and the target again after commit.
    QCOMPARE(file.fileName(), path(target));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY2(temporaryPattern(m_dir->path(), target).match(file.fileName()).hasMatch(), qPrintable(file.fileName()));
    // The copy is positioned at its start and keeps its contents.
    QCOMPARE(file.pos(), qint64(0));
    QCOMPARE(file.readAll(), QByteArray("from source"));
    // readAll() left the position behind the 11 copied bytes, so this write appends.
    QVERIFY(file.write(" and more") > 0);
    // Nothing may appear under the target's name before commit.
    QVERIFY(!QFileInfo::exists(path(target)));

    QVERIFY(file.commit(1000));
    QCOMPARE(readAll(path(target)), QByteArray("from source and more"));
    QCOMPARE(readAll(path("source.bin")), QByteArray("from source"));
    // Sorted because entries() returns its list in name order.
    QStringList expected{"source.bin", target};
    expected.sort();
    QCOMPARE(entries(m_dir->path()), expected);
    QCOMPARE(file.fileName(), path(target));
}

void TestSaveFile::temporaryNameWithoutSource()
{
    writeFile(path("scene.mrb"), "old");
    SaveFile file(path("scene.mrb"));
    QVERIFY(file.open(QIODevice::ReadWrite));

    const QString temporary = file.fileName();
    QVERIFY2(temporaryPattern(m_dir->path(), "scene.mrb").match(temporary).hasMatch(), qPrintable(temporary));
    QVERIFY(QFileInfo::exists(temporary));
    // Without a source the file starts empty; the old contents of the target are not copied in.
    QCOMPARE(file.size(), qint64(0));

    QVERIFY(file.write("new") == 3);
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("old"));
    QVERIFY(file.commit(1000));
    QCOMPARE(file.fileName(), path("scene.mrb"));
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("new"));
    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb"}));
}

void TestSaveFile::abortDiscards()
{
    writeFile(path("scene.mrb"), "old");
    SaveFile file(path("scene.mrb"));
    file.abort(); // on a closed file: nothing
    QCOMPARE(file.error(), QFileDevice::NoError);

    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.write("partial") > 0);
    file.abort();
    QCOMPARE(file.error(), QFileDevice::WriteError);
    QCOMPARE(file.errorString(), QStringLiteral("Writing aborted by application."));
    // After abort() the device stays formally open but refuses to write, seek and resize and
    // reports size 0. The commit() below is what closes it, and it returns false.
    QVERIFY(file.isOpen());
    QCOMPARE(file.write("more"), qint64(-1));
    QCOMPARE(file.size(), qint64(0));
    QVERIFY(!file.seek(0));
    QVERIFY(!file.resize(0));

    QVERIFY(!file.commit(1000));
    QVERIFY(!file.isOpen());
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("old"));
    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb"}));
    // The reason stays readable for the error report.
    QCOMPARE(file.error(), QFileDevice::WriteError);
    // The message names the target, not the temporary file, which means nothing to the user and is
    // already gone.
    QCOMPARE(fileErrorToError(file).message(),
             QStringLiteral("Writing aborted by application. (%1)").arg(path("scene.mrb")));

    // The failure is not sticky across saves.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.error(), QFileDevice::NoError);
    QCOMPARE(file.write("second"), qint64(6));
    QVERIFY(file.commit(1000));
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("second"));
}

void TestSaveFile::closeKeepsFileOpen()
{
    SaveFile file(path("scene.mrb"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QDataStream stream(&file);
    stream << qint32(42);
    // close() must not end the save, since code handed a QIODevice may call it. The stream goes on
    // writing afterwards, and only commit() finishes the file.
    file.close();
    QVERIFY(file.isOpen());
    stream << qint32(43);
    QCOMPARE(stream.status(), QDataStream::Ok);
    QVERIFY(file.commit(1000));
    // Two qint32 values of 4 bytes each, so the one written after close() has to be there.
    QCOMPARE(QFileInfo(path("scene.mrb")).size(), qint64(8));
}

void TestSaveFile::destroyWithoutCommitDiscards()
{
    writeFile(path("scene.mrb"), "old");
    writeFile(path("source.bin"), "copy");
    {
        SaveFile withSource(path("scene.mrb"), path("source.bin"));
        QVERIFY(withSource.open(QIODevice::ReadWrite));
        // A second save of the same target at the same time. The random part of the name keeps the
        // two temporary files apart, which makes four entries with the target and the source.
        SaveFile withoutSource(path("scene.mrb"));
        QVERIFY(withoutSource.open(QIODevice::ReadWrite));
        withoutSource.write("junk");
        QCOMPARE(entries(m_dir->path()).size(), 4);
    }
    // Both destructors have run here, and each has to remove its own temporary file.
    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb", "source.bin"}));
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("old"));
}

void TestSaveFile::folderSwappedDuringTheSave()
{
    // The folder is renamed while the save writes, and a new empty one takes
    // its name: the save fails, and takes its temporary file along from the
    // renamed folder instead of leaving it there for the leftover clean-up.
    QVERIFY(QDir(m_dir->path()).mkdir("scenes"));
    writeFile(path("scenes/scene.mrb"), "old");
    SaveFile file(path("scenes/scene.mrb"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("new"), qint64(3));
    // The open file moves along with the renamed folder, so the path under which it was created
    // now leads into the new, empty folder.
    QVERIFY(QDir(m_dir->path()).rename("scenes", "moved"));
    QVERIFY(QDir(m_dir->path()).mkdir("scenes"));
    QVERIFY(!file.commit());
    QCOMPARE(entries(path("moved")), QStringList{"scene.mrb"});
    // The failed commit must not put the new file into the replacement folder either.
    QCOMPARE(entries(path("scenes")), QStringList());
    QCOMPARE(readAll(path("moved/scene.mrb")), QByteArray("old"));
}

void TestSaveFile::symbolicLinkTargetKept()
{
    QVERIFY(QDir(m_dir->path()).mkdir("real"));
    writeFile(path("real/scene.mrb"), "old");
    // A chain of two links, the first one relative.
    QVERIFY(QFile::link(path("real/scene.mrb"), path("middle.mrb")));
    // Made with symlink() to keep the relative text. The system resolves it from the folder that
    // holds the link, not from the working directory.
    QVERIFY(::symlink("middle.mrb", QFile::encodeName(path("link.mrb")).constData()) == 0);
    writeFile(path("source.bin"), "new");

    SaveFile file(path("link.mrb"), path("source.bin"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The temporary file lies beside the file at the end of the chain. Renaming it into place then
    // stays within one folder and replaces that file, not a link.
    QVERIFY2(temporaryPattern(path("real"), "scene.mrb").match(file.fileName()).hasMatch(), qPrintable(file.fileName()));
    QVERIFY(file.commit(1000));

    // A rename onto the given path would have turned the link into a plain file.
    QVERIFY(QFileInfo(path("link.mrb")).isSymLink());
    QVERIFY(QFileInfo(path("middle.mrb")).isSymLink());
    QCOMPARE(readAll(path("real/scene.mrb")), QByteArray("new"));
    QCOMPARE(entries(path("real")), QStringList({"scene.mrb"}));
}

void TestSaveFile::permissions()
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions shared = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    writeFile(path("source.bin"), "data");
    QVERIFY(QFile::setPermissions(path("source.bin"), shared));

    // A new target made from a source is private to its owner.
    SaveFile fresh(path("new.mrb"), path("source.bin"));
    QVERIFY(fresh.open(QIODevice::ReadWrite));
    QVERIFY(fresh.commit(1000));
    // The source is readable by group and others, and its mode must not leak into the new target.
    QCOMPARE(modeBits(path("new.mrb")), ownerOnly);

    // An existing target's permissions carry over to its replacement.
    writeFile(path("existing.mrb"), "old");
    // Group write is a bit that a common umask of 022 strips from newly created files, so it
    // survives only if the mode is set explicitly.
    const QFileDevice::Permissions groupWritable = shared | QFileDevice::WriteGroup;
    QVERIFY(QFile::setPermissions(path("existing.mrb"), groupWritable));
    // Once with a copied source and once without, as the temporary file comes into being
    // differently in the two cases.
    for (const QString& source : {path("source.bin"), QString()}) {
        SaveFile replace(path("existing.mrb"), source);
        QVERIFY(replace.open(QIODevice::ReadWrite));
        QVERIFY(replace.commit(1000));
        QCOMPARE(modeBits(path("existing.mrb")), groupWritable);
    }
}

void TestSaveFile::setSourceOnOpenFileIgnored()
{
    writeFile(path("a.bin"), "a");
    SaveFile file(path("scene.mrb"), path("a.bin"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The expected message has to be announced before the call, and the test also fails if it does
    // not appear.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Can't change source after the file has been opened"));
    file.setSource(path("b.bin"));
    QCOMPARE(file.source(), path("a.bin"));
}

void TestSaveFile::failedWriteLeavesTargetUntouched_data()
{
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<QList<int>>("writes");
    // The limit is 64 KiB. Small writes stay in the device's buffer and fail
    // when it overflows; a large one fails at once; a last small write that
    // still fits in the buffer fails only when commit flushes it.
    QTest::newRow("buffered small writes") << false << QList<int>(200, 1000);
    QTest::newRow("one large write") << false << QList<int>{200000};
    // 60000 bytes fit under the limit; with the last 10000 the file would reach 70000.
    QTest::newRow("failing only at commit") << false << QList<int>{60000, 10000};
    QTest::newRow("from a source") << true << QList<int>{200000};
}

void TestSaveFile::failedWriteLeavesTargetUntouched()
{
    QFETCH(bool, withSource);
    QFETCH(QList<int>, writes);
    writeFile(path("scene.mrb"), "the good old scene");
    writeFile(path("source.bin"), "source");

    SaveFile file(path("scene.mrb"), withSource ? path("source.bin") : QString());
    QVERIFY(file.open(QIODevice::ReadWrite));
    {
        // The limit ends with this block, so the checks and the second save below run without it.
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isActive());
        for (int size : writes)
            file.write(QByteArray(size, 'x')); // callers do not check single writes
        // Single results are ignored above, so commit() has to remember an earlier failed write
        // and must not replace the target with a shortened file.
        QVERIFY(!file.commit(1000));
    }
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("the good old scene"));
    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb", "source.bin"}));
    QCOMPARE(file.error(), QFileDevice::WriteError);
    const Error error = fileErrorToError(file);
    QVERIFY(error.isError());
    QVERIFY2(error.message().contains(path("scene.mrb")), qPrintable(error.message()));

    // Once the disk has room again the same object saves normally.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // With a source the file starts as a copy positioned at 0, so these 9 bytes cover the 6 bytes
    // of "source". The ending is therefore the same in all rows.
    file.write("recovered");
    QVERIFY(file.commit(1000));
    QVERIFY(readAll(path("scene.mrb")).endsWith("recovered"));
}

void TestSaveFile::openFailures()
{
    writeFile(path("scene.mrb"), "old");

    // A source that is not there fails on open, before the target is touched.
    SaveFile missing(path("scene.mrb"), path("nowhere.bin"));
    QVERIFY(!missing.open(QIODevice::ReadWrite));
    QCOMPARE(missing.error(), QFileDevice::WriteError);
    QCOMPARE(missing.errorString(), QStringLiteral("Source file %1 does not exist.").arg(path("nowhere.bin")));
    QVERIFY(!missing.isOpen());

    // A folder exists but cannot be copied.
    QVERIFY(QDir(m_dir->path()).mkdir("folder"));
    {
        SaveFile uncopyable(path("scene.mrb"), path("folder"));
        QVERIFY(!uncopyable.open(QIODevice::ReadWrite));
        QCOMPARE(uncopyable.error(), QFileDevice::WriteError);
        const QString prefix = QStringLiteral("Source file %1 can not be copied to ").arg(path("folder"));
        QVERIFY2(uncopyable.errorString().startsWith(prefix), qPrintable(uncopyable.errorString()));
        // The text continues with the temporary name, a colon and the reason, so the first field
        // after the prefix is the name to check.
        const QString temporary = uncopyable.errorString().mid(prefix.size()).section(QStringLiteral(": "), 0, 0);
        QVERIFY2(temporaryPattern(m_dir->path(), "scene.mrb").match(temporary).hasMatch(), qPrintable(temporary));
    }

    // The target's folder does not exist: nothing can be created there.
    SaveFile nowhere(path("no/such/folder/scene.mrb"));
    QVERIFY(!nowhere.open(QIODevice::ReadWrite));
    QCOMPARE(nowhere.error(), QFileDevice::OpenError);
    QVERIFY2(nowhere.errorString().startsWith(QStringLiteral("Could not create temporary save file ")),
             qPrintable(nowhere.errorString()));
    QVERIFY(!nowhere.isOpen());

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Open mode not specified"));
    SaveFile noMode(path("scene.mrb"));
    // Append alone says neither read nor write, so the call is refused.
    QVERIFY(!noMode.open(QIODevice::Append));

    SaveFile twice(path("scene.mrb"));
    QVERIFY(twice.open(QIODevice::ReadWrite));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("File already open"));
    // The refused second open must not disturb the save in progress, which still commits on the
    // next line.
    QVERIFY(!twice.open(QIODevice::ReadWrite));
    QVERIFY(twice.commit(1000));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("File is not open"));
    // A commit without an open file returns false and logs a critical message; it does not repeat
    // the previous save.
    QVERIFY(!twice.commit(1000));

    // Several of the failed objects are still alive here, so a failed open() has to clean up by
    // itself and cannot leave that to the destructor. The folder made above is not listed, as
    // entries() returns files only.
    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb"}));
}

void TestSaveFile::targetNotWritable()
{
    // The permission bits do not stop root, so the refusal could not be provoked.
    if (::geteuid() == 0)
        QSKIP("root may write any file");
    writeFile(path("scene.mrb"), "old");
    QVERIFY(QFile::setPermissions(path("scene.mrb"), QFileDevice::ReadOwner));
    SaveFile file(path("scene.mrb"));
    // Replacing a file by renaming needs write permission on the folder only, so a read-only
    // target would be overwritten if open() did not check it.
    QVERIFY(!file.open(QIODevice::ReadWrite));
    QCOMPARE(file.errorString(), QStringLiteral("File to overwrite is not writable: %1").arg(path("scene.mrb")));
    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb"}));
}

void TestSaveFile::reopenAfterCommit()
{
    // Opening write-only must not truncate a copied source.
    writeFile(path("source.bin"), "0123456789");
    SaveFile file(path("scene.mrb"), path("source.bin"));
    // A plain QFile opened this way empties the file. Here the 10 copied bytes must survive,
    // although the device is not readable to the caller.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(!file.isReadable());
    QCOMPARE(file.size(), qint64(10));
    // Bytes 5 and 6 are overwritten: 0123456789 becomes 01234xx789.
    QVERIFY(file.seek(5));
    file.write("xx");
    QVERIFY(file.commit(1000));
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("01234xx789"));
}

void TestSaveFile::refusesTargetThatIsNoRegularFile_data()
{
    // What lies at "target" and, for links, at "other".
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<QString>("message");
    // The marker is filled with the reported path in the test itself, because the folder differs
    // from row to row.
    const QString notRegular = QStringLiteral("File to overwrite is not a regular file: %1");
    QTest::newRow("pipe") << "pipe" << false << notRegular;
    QTest::newRow("pipe, from a source") << "pipe" << true << notRegular;
    QTest::newRow("link to a pipe") << "link to pipe" << false << notRegular;
    QTest::newRow("folder") << "folder" << false << notRegular;
    QTest::newRow("link loop") << "link loop" << false << QStringLiteral("Too many levels of symbolic links: %1");
}

void TestSaveFile::refusesTargetThatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, withSource);
    QFETCH(QString, message);

    const QString target = path("target");
    const QString pipe = path("pipe");
    QString reported = target;
    if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    } else if (kind == "link to pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link(pipe, target));
        // The error names the file at the end of the link, since that is what would be
        // overwritten. For the loop there is no end, so the given path is reported.
        reported = pipe;
    } else if (kind == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir("target"));
    } else if (kind == "link loop") {
        // Two links that point at each other, so resolving the target never arrives anywhere.
        QVERIFY(QFile::link(path("other"), target));
        QVERIFY(QFile::link(target, path("other")));
    }
    writeFile(path("source.bin"), "new");
    // entries() would miss folders, so this listing asks for all kinds. Taken before the save, it
    // also shows up a temporary file left by the refused open.
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    SaveFile file(target, withSource ? path("source.bin") : QString());
    QVERIFY(!file.open(QIODevice::ReadWrite));
    QCOMPARE(file.errorString(), message.arg(reported));
    QVERIFY(!file.isOpen());

    // Everything is where it was, and of the kind it was.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
    if (kind == "pipe" || kind == "link to pipe") {
        struct stat info;
        // stat() follows links, so in the link row this looks at the pipe. Unlike opening the
        // pipe, it cannot block waiting for another process at the other end.
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    }
    if (kind == "link to pipe" || kind == "link loop")
        QVERIFY(QFileInfo(target).isSymLink());
    if (kind == "folder")
        QVERIFY(QFileInfo(target).isDir());
}

void TestSaveFile::targetTurnedIntoPipeBeforeCommit()
{
    // A pipe put in the file's place while it was being written stays.
    writeFile(path("scene.mrb"), "old");
    SaveFile file(path("scene.mrb"));
    // The target is still a regular file here and passes the check on open; commit() has to look
    // again, because a rename would silently replace the pipe.
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write("new");
    QVERIFY(QFile::remove(path("scene.mrb")));
    QCOMPARE(::mkfifo(QFile::encodeName(path("scene.mrb")).constData(), 0600), 0);
    QVERIFY(!file.commit(1000));
    QCOMPARE(file.errorString(), QStringLiteral("File to overwrite is not a regular file: %1").arg(path("scene.mrb")));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path("scene.mrb")).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    // The pipe alone is left: the temporary file has to go when the commit is refused.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList({"scene.mrb"}));
}


void TestSaveFile::leftovers_data()
{
    // %1: the id of a process that has ended; %2: this process's id.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("ageSeconds");
    // Locked through an open file of its own, as by a save in another
    // process, pid namespace or computer.
    QTest::addColumn<bool>("locked");
    // A "-journal" of the same age lies beside it.
    QTest::addColumn<bool>("journal");
    QTest::addColumn<bool>("removed");

    // Typed as qint64 to match the column; Qt Test does not accept a plain int there, hence also
    // qint64(0) in the rows below.
    const qint64 hour = 3600;
    QTest::newRow("ended save, an hour old") << "old.mrb.%1.Ab3dE9.mirabo-save" << "file" << hour << false << false
                                             << true;
    QTest::newRow("with its journal") << "old.mrb.%1.Ab3dE9.mirabo-save" << "file" << hour << false << true << true;
    QTest::newRow("journal alone, an hour old")
        << "old.mrb.%1.Ab3dE9.mirabo-save-journal" << "file" << hour << false << false << true;
    // The process has ended, yet the file stays: it must also have been untouched for some time.
    QTest::newRow("journal alone, fresh") << "old.mrb.%1.Ab3dE9.mirabo-save-journal" << "file" << qint64(0) << false
                                          << false << false;
    QTest::newRow("fresh, of a pid not running here")
        << "board.mrb.1.Ab3dE9.mirabo-save" << "file" << qint64(0) << false << false << false;
    // Old enough to be cleared, but the lock shows that its save is still running, so both it and
    // its journal stay.
    QTest::newRow("locked, of a pid not running here")
        << "board.mrb.1.Ab3dE9.mirabo-save" << "file" << hour << true << true << false;
    // The random part of a real temporary name begins with a letter, so digits alone mean a file
    // that SaveFile did not name.
    QTest::newRow("all-digit random part") << "board.mrb.%1.493817.mirabo-save" << "file" << hour << false << false
                                           << false;
    QTest::newRow("former name, no random part") << "old.mrb.%1.mirabo-save" << "file" << hour << false << true
                                                 << false;
    QTest::newRow("former journal under this process's id")
        << "scene.mrb.%2.mirabo-save-journal" << "file" << hour << false << false << false;
    // The tag counts only at the very end of the name; here a user's own .mrb file merely contains
    // it.
    QTest::newRow("tag inside the name") << "old.%1.Ab3dE9.mirabo-save.mrb" << "file" << hour << false << false
                                         << false;
    QTest::newRow("tag without id") << "old.mrb.mirabo-save" << "file" << hour << false << false << false;
    // The name fits and the link itself is an hour old, but only regular files may be cleared.
    QTest::newRow("link to a user's file") << "old.mrb.%1.Ab3dE9.mirabo-save" << "link" << hour << false << false
                                           << false;
    QTest::newRow("folder") << "old.mrb.%1.Ab3dE9.mirabo-save" << "folder" << hour << false << false << false;
    QTest::newRow("pipe") << "old.mrb.%1.Ab3dE9.mirabo-save" << "pipe" << hour << false << false << false;
    // Only root can give a file away with chown, so the row exists only when the tests run as
    // root.
    if (::geteuid() == 0)
        QTest::newRow("another user's file") << "old.mrb.%1.Ab3dE9.mirabo-save" << "other user" << hour << false
                                             << false << false;
}

void TestSaveFile::leftovers()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(qint64, ageSeconds);
    QFETCH(bool, locked);
    QFETCH(bool, journal);
    QFETCH(bool, removed);

    // An id that was in use a moment ago and whose process is certainly gone, which a made-up
    // number could not guarantee.
    const qint64 ended = endedProcessId();
    QVERIFY(ended > 0);
    // Uses replace() because most names hold only one of the two markers, and arg() warns about a
    // marker it cannot find.
    const QString leftover =
        path(QString(name).replace(QStringLiteral("%1"), QString::number(ended)).replace(QStringLiteral("%2"), pid()));
    writeFile(path("user.txt"), "the user's");
    if (kind == "file" || kind == "other user") {
        writeFile(leftover, "left behind");
        if (kind == "other user")
            QCOMPARE(::chown(QFile::encodeName(leftover).constData(), 65534, 65534), 0);
    } else if (kind == "link") {
        QVERIFY(QFile::link(path("user.txt"), leftover));
    } else if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(leftover).constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkpath(leftover));
    }
    QStringList planted{leftover};
    if (journal) {
        writeFile(leftover + "-journal", "its journal");
        planted.append(leftover + "-journal");
    }
    // Aging comes after all writing, since each write sets the modification time to now.
    for (const QString& file : std::as_const(planted))
        QVERIFY(age(file, ageSeconds));
    QVERIFY(age(path("user.txt"), ageSeconds));
    struct stat before;
    // lstat() records the link itself and not the file it points to.
    QCOMPARE(::lstat(QFile::encodeName(leftover).constData(), &before), 0);

    int lockFd = -1;
    if (locked) {
        // The lock is held through this descriptor until after the commit, so the clean-up meets
        // it whether it runs during open() or during commit().
        lockFd = ::open(QFile::encodeName(leftover).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(lockFd >= 0);
        QCOMPARE(filelock::tryLock(lockFd), filelock::Outcome::Taken);
    }

    // Saving a scene in the folder clears what ended saves left there.
    writeFile(path("source.bin"), "new");
    SaveFile file(path("scene.mrb"), path("source.bin"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.commit(1000));
    if (lockFd >= 0)
        ::close(lockFd);
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("new"));

    // exists() follows links and is false for one whose target is missing, so the link itself is
    // asked for as well.
    for (const QString& file : std::as_const(planted))
        QCOMPARE(QFileInfo::exists(file) || QFileInfo(file).isSymLink(), !removed);
    if (!removed) {
        // What stays is as it was, to the byte and the second.
        struct stat after;
        QCOMPARE(::lstat(QFile::encodeName(leftover).constData(), &after), 0);
        // The same inode rules out a file that was removed and created anew with the same
        // contents.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        if (kind == "file" || kind == "other user")
            QCOMPARE(readAll(leftover), QByteArray("left behind"));
        if (journal)
            QCOMPARE(readAll(leftover + "-journal"), QByteArray("its journal"));
    }
    // In the link row this also shows that the clean-up did not reach through the link.
    QCOMPARE(readAll(path("user.txt")), QByteArray("the user's"));
}

void TestSaveFile::noJournalBesideTheTemporaryFile()
{
    // SQLite takes a journal beside a database for that database's own and
    // plays it back: a new temporary file never has one, whatever was left
    // under this process's id.
    writeFile(path("scene.mrb"), "old");
    writeFile(path("source.bin"), "copy");
    // A name without the random part. A temporary file called just scene.mrb, process id and tag
    // would find this as its own journal.
    const QString stale = path(QStringLiteral("scene.mrb.%1.mirabo-save-journal").arg(pid()));
    writeFile(stale, "an old journal");
    for (const QString& source : {path("source.bin"), QString()}) {
        SaveFile file(path("scene.mrb"), source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The names SQLite derives from a database's name for its rollback journal, its
        // write-ahead log and its shared memory.
        for (const char* companion : {"-journal", "-wal", "-shm"})
            QVERIFY2(!QFileInfo::exists(file.fileName() + companion), qPrintable(file.fileName() + companion));
        QVERIFY(file.commit(1000));
    }
    // The old journal is not cleared either, since its name lacks the random part.
    QCOMPARE(readAll(stale), QByteArray("an old journal"));
}

void TestSaveFile::temporaryNameFitsTheNameLimit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withSource");
    // The tag takes at least 21 bytes, with a one-digit process id, and "-journal" another 8. A
    // name of 230 bytes would thus reach 259, over the usual limit of 255, so from there on the
    // name has to be shortened; 200 fits as it is.
    for (int length : {200, 230, 238, 243, 249, 250, 255}) {
        const QString name = QString(length - 4, QLatin1Char('n')) + QStringLiteral(".mrb");
        QTest::addRow("%d bytes", length) << name << false;
        QTest::addRow("%d bytes, from a source", length) << name << true;
    }
    // Cut at a character, never inside one.
    QTest::newRow("254 bytes of two-byte characters") << QString(127, QChar(0xe9)) << true;
    // 63 characters of 4 bytes each in UTF-8, and of two UTF-16 units each in a QString, so a cut
    // could split them in either form.
    QTest::newRow("252 bytes of four-byte characters")
        << QString::fromUcs4(std::u32string(63, U'\U0001F600').data(), 63) << false;
}

void TestSaveFile::temporaryNameFitsTheNameLimit()
{
    QFETCH(QString, name);
    QFETCH(bool, withSource);
    const long nameMax = ::pathconf(QFile::encodeName(m_dir->path()).constData(), _PC_NAME_MAX);
    // The limit counts encoded bytes, not characters. Where the target's own name is too long
    // there is nothing to test.
    if (QFile::encodeName(name).size() > nameMax)
        QSKIP("the file system takes shorter names");
    writeFile(path("source.bin"), "from source");

    SaveFile file(path(name), withSource ? path("source.bin") : QString());
    QVERIFY2(file.open(QIODevice::ReadWrite), qPrintable(file.errorString()));
    const QByteArray temporary = QFile::encodeName(QFileInfo(file.fileName()).fileName());
    // Shortening has to take from the target's name and not from the ending, by which leftovers
    // are recognized.
    QVERIFY2(temporary.endsWith(".mirabo-save"), temporary.constData());
    QVERIFY2(QString::fromUtf8(temporary).isValidUtf16(), temporary.constData());
    // These bytes are the UTF-8 form of the replacement character, which appears when a character
    // cut in the middle is decoded.
    QVERIFY(!temporary.contains("\xef\xbf\xbd"));
    // SQLite's journal beside it still fits.
    const QByteArray journal = QFile::encodeName(file.fileName()) + "-journal";
    // Really creates the journal, so the file system itself judges the length. O_EXCL makes the
    // call fail if one is already there.
    const int fd = ::open(journal.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QVERIFY2(fd >= 0, qPrintable(qt_error_string(errno)));
    ::close(fd);
    QCOMPARE(::unlink(journal.constData()), 0);

    file.write("!");
    QVERIFY(file.commit(1000));
    // The single byte replaces the first letter of the copy, and the result appears under the full
    // name, not the shortened one.
    QCOMPARE(readAll(path(name)), withSource ? QByteArray("!rom source") : QByteArray("!"));
    QStringList expected{name, "source.bin"};
    expected.sort();
    QCOMPARE(entries(m_dir->path()), expected);
}

void TestSaveFile::liveTemporaryFileIsLocked()
{
    writeFile(path("source.bin"), "copy");
    SaveFile first(path("first.mrb"), path("source.bin"));
    QVERIFY(first.open(QIODevice::ReadWrite));
    const QString temporary = first.fileName();
    // A descriptor of its own on the same file. It stays valid through the rename in commit(), so
    // the lock can be asked about again afterwards.
    const int fd = ::open(QFile::encodeName(temporary).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(filelock::holder(fd), filelock::Holder::Someone);

    // Even long untouched, another save in the folder leaves it.
    QVERIFY(age(temporary, 3600));
    SaveFile second(path("second.mrb"));
    QVERIFY(second.open(QIODevice::ReadWrite));
    QVERIFY(second.commit(1000));
    QVERIFY(QFileInfo::exists(temporary));

    QVERIFY(first.commit(1000));
    // The descriptor now refers to the finished target, which must not stay locked after the save.
    QCOMPARE(filelock::holder(fd), filelock::Holder::Nobody);
    ::close(fd);
    QCOMPARE(readAll(path("first.mrb")), QByteArray("copy"));
}

void TestSaveFile::discardUnfinished()
{
    writeFile(path("scene.mrb"), "old");
    writeFile(path("source.bin"), "copy");
    SaveFile withSource(path("scene.mrb"), path("source.bin"));
    SaveFile withoutSource(path("other.mrb"));
    QVERIFY(withSource.open(QIODevice::ReadWrite));
    QVERIFY(withoutSource.open(QIODevice::ReadWrite));
    withoutSource.write("unfinished");
    QCOMPARE(entries(m_dir->path()).size(), 4);

    // Called on the class and not on an object, so it has to find the open saves by itself. Both
    // objects still exist, and their destructors run later, when the temporary files are already
    // gone.
    SaveFile::discardUnfinished();
    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb", "source.bin"}));
    // Discarding must not finish the save: the target keeps its old contents, and other.mrb never
    // appears.
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("old"));
}

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
