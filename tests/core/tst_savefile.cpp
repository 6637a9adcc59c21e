#include "tests/core/testutil_filesizelimit.h"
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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(f.errorString()));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// Owner, group and others; Qt also reports the bits of the current user.
QFileDevice::Permissions modeBits(const QString& path)
{
    return QFile::permissions(path) & QFileDevice::Permissions(0x7077);
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString pid()
{
    return QString::number(QCoreApplication::applicationPid());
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
    void sourceIsTemporaryFile();
    void setSourceOnOpenFileIgnored();
    void failedWriteLeavesTargetUntouched_data();
    void failedWriteLeavesTargetUntouched();
    void openFailures();
    void targetNotWritable();
    void reopenAfterCommit();
    void refusesTargetThatIsNoRegularFile_data();
    void refusesTargetThatIsNoRegularFile();
    void targetTurnedIntoPipeBeforeCommit();
    void leftoversOfEndedSavesRemoved_data();
    void leftoversOfEndedSavesRemoved();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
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
    QTest::addColumn<QString>("temporary");
    QTest::newRow("one suffix") << "scene.mrb" << QStringLiteral("scene.mrb.%1.mirabo-save").arg(pid());
    QTest::newRow("two suffixes") << "archive.tar.gz" << QStringLiteral("archive.tar.gz.%1.mirabo-save").arg(pid());
    QTest::newRow("no suffix") << "notes" << QStringLiteral("notes.%1.mirabo-save").arg(pid());
}

void TestSaveFile::temporaryNameFromSource()
{
    QFETCH(QString, target);
    QFETCH(QString, temporary);
    writeFile(path("source.bin"), "from source");

    SaveFile file(path(target), path("source.bin"));
    QCOMPARE(file.fileName(), path(target));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.fileName(), path(temporary));
    // The copy is positioned at its start and keeps its contents.
    QCOMPARE(file.pos(), qint64(0));
    QCOMPARE(file.readAll(), QByteArray("from source"));
    QVERIFY(file.write(" and more") > 0);
    QVERIFY(!QFileInfo::exists(path(target)));

    QVERIFY(file.commit(1000));
    QCOMPARE(readAll(path(target)), QByteArray("from source and more"));
    QCOMPARE(readAll(path("source.bin")), QByteArray("from source"));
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
    const QRegularExpression pattern(
        QStringLiteral("^%1\\.%2\\.[A-Za-z0-9]{6}\\.mirabo-save$").arg(QRegularExpression::escape(path("scene.mrb")), pid()));
    QVERIFY2(pattern.match(temporary).hasMatch(), qPrintable(temporary));
    QVERIFY(QFileInfo::exists(temporary));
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
    file.close();
    QVERIFY(file.isOpen());
    stream << qint32(43);
    QCOMPARE(stream.status(), QDataStream::Ok);
    QVERIFY(file.commit(1000));
    QCOMPARE(QFileInfo(path("scene.mrb")).size(), qint64(8));
}

void TestSaveFile::destroyWithoutCommitDiscards()
{
    writeFile(path("scene.mrb"), "old");
    writeFile(path("source.bin"), "copy");
    {
        SaveFile withSource(path("scene.mrb"), path("source.bin"));
        QVERIFY(withSource.open(QIODevice::ReadWrite));
        SaveFile withoutSource(path("scene.mrb"));
        QVERIFY(withoutSource.open(QIODevice::ReadWrite));
        withoutSource.write("junk");
        QCOMPARE(entries(m_dir->path()).size(), 4);
    }
    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb", "source.bin"}));
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("old"));
}

void TestSaveFile::symbolicLinkTargetKept()
{
    QVERIFY(QDir(m_dir->path()).mkdir("real"));
    writeFile(path("real/scene.mrb"), "old");
    // A chain of two links, the first one relative.
    QVERIFY(QFile::link(path("real/scene.mrb"), path("middle.mrb")));
    QVERIFY(::symlink("middle.mrb", QFile::encodeName(path("link.mrb")).constData()) == 0);
    writeFile(path("source.bin"), "new");

    SaveFile file(path("link.mrb"), path("source.bin"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.fileName(), path(QStringLiteral("real/scene.mrb.%1.mirabo-save").arg(pid())));
    QVERIFY(file.commit(1000));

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
    QCOMPARE(modeBits(path("new.mrb")), ownerOnly);

    // An existing target's permissions carry over to its replacement.
    writeFile(path("existing.mrb"), "old");
    const QFileDevice::Permissions groupWritable = shared | QFileDevice::WriteGroup;
    QVERIFY(QFile::setPermissions(path("existing.mrb"), groupWritable));
    for (const QString& source : {path("source.bin"), QString()}) {
        SaveFile replace(path("existing.mrb"), source);
        QVERIFY(replace.open(QIODevice::ReadWrite));
        QVERIFY(replace.commit(1000));
        QCOMPARE(modeBits(path("existing.mrb")), groupWritable);
    }
}

void TestSaveFile::sourceIsTemporaryFile()
{
    const QString temporary = path(QStringLiteral("scene.mrb.%1.mirabo-save").arg(pid()));
    writeFile(temporary, "prepared");
    SaveFile file(path("scene.mrb"), temporary);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.fileName(), temporary);
    QVERIFY(file.seek(file.size()));
    file.write("!");
    QVERIFY(file.commit(1000));
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("prepared!"));
    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb"}));
}

void TestSaveFile::setSourceOnOpenFileIgnored()
{
    writeFile(path("a.bin"), "a");
    SaveFile file(path("scene.mrb"), path("a.bin"));
    QVERIFY(file.open(QIODevice::ReadWrite));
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
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isActive());
        for (int size : writes)
            file.write(QByteArray(size, 'x')); // callers do not check single writes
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
    file.write("recovered");
    QVERIFY(file.commit(1000));
    QVERIFY(readAll(path("scene.mrb")).endsWith("recovered"));
}

void TestSaveFile::openFailures()
{
    writeFile(path("scene.mrb"), "old");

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
        QVERIFY2(uncopyable.errorString().startsWith(
                     QStringLiteral("Source file %1 can not be copied to %2: ")
                         .arg(path("folder"), path(QStringLiteral("scene.mrb.%1.mirabo-save").arg(pid())))),
                 qPrintable(uncopyable.errorString()));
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
    QVERIFY(!noMode.open(QIODevice::Append));

    SaveFile twice(path("scene.mrb"));
    QVERIFY(twice.open(QIODevice::ReadWrite));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("File already open"));
    QVERIFY(!twice.open(QIODevice::ReadWrite));
    QVERIFY(twice.commit(1000));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("File is not open"));
    QVERIFY(!twice.commit(1000));

    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb"}));
}

void TestSaveFile::targetNotWritable()
{
    if (::geteuid() == 0)
        QSKIP("root may write any file");
    writeFile(path("scene.mrb"), "old");
    QVERIFY(QFile::setPermissions(path("scene.mrb"), QFileDevice::ReadOwner));
    SaveFile file(path("scene.mrb"));
    QVERIFY(!file.open(QIODevice::ReadWrite));
    QCOMPARE(file.errorString(), QStringLiteral("File to overwrite is not writable: %1").arg(path("scene.mrb")));
    QCOMPARE(entries(m_dir->path()), QStringList({"scene.mrb"}));
}

void TestSaveFile::reopenAfterCommit()
{
    // Opening write-only must not truncate a copied source.
    writeFile(path("source.bin"), "0123456789");
    SaveFile file(path("scene.mrb"), path("source.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(!file.isReadable());
    QCOMPARE(file.size(), qint64(10));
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
        reported = pipe;
    } else if (kind == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir("target"));
    } else if (kind == "link loop") {
        QVERIFY(QFile::link(path("other"), target));
        QVERIFY(QFile::link(target, path("other")));
    }
    writeFile(path("source.bin"), "new");
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    SaveFile file(target, withSource ? path("source.bin") : QString());
    QVERIFY(!file.open(QIODevice::ReadWrite));
    QCOMPARE(file.errorString(), message.arg(reported));
    QVERIFY(!file.isOpen());

    // Everything is where it was, and of the kind it was.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
    if (kind == "pipe" || kind == "link to pipe") {
        struct stat info;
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
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write("new");
    QVERIFY(QFile::remove(path("scene.mrb")));
    QCOMPARE(::mkfifo(QFile::encodeName(path("scene.mrb")).constData(), 0600), 0);
    QVERIFY(!file.commit(1000));
    QCOMPARE(file.errorString(), QStringLiteral("File to overwrite is not a regular file: %1").arg(path("scene.mrb")));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path("scene.mrb")).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList({"scene.mrb"}));
}


void TestSaveFile::leftoversOfEndedSavesRemoved_data()
{
    QTest::addColumn<QString>("name"); // %1: the owner's process id
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");

    QTest::newRow("copy of an ended save") << "old.mrb.%1.mirabo-save" << "ended" << "file" << true;
    QTest::newRow("its journal") << "old.mrb.%1.mirabo-save-journal" << "ended" << "file" << true;
    QTest::newRow("without source") << "shot.png.%1.aB3dE9.mirabo-save" << "ended" << "file" << true;
    QTest::newRow("id now of another program") << "old.mrb.%1.mirabo-save" << "other" << "file" << true;
    QTest::newRow("save still running") << "old.mrb.%1.mirabo-save" << "self" << "file" << false;
    QTest::newRow("former name") << "old.%1.mrb" << "ended" << "file" << false;
    QTest::newRow("tag inside the name") << "old.%1.mirabo-save.mrb" << "ended" << "file" << false;
    QTest::newRow("tag without id") << "old.mrb.mirabo-save" << "ended" << "file" << false;
    QTest::newRow("link") << "old.mrb.%1.mirabo-save" << "ended" << "link" << false;
    QTest::newRow("folder") << "old.mrb.%1.mirabo-save" << "ended" << "folder" << false;
}

void TestSaveFile::leftoversOfEndedSavesRemoved()
{
    QFETCH(QString, name);
    QFETCH(QString, owner);
    QFETCH(QString, kind);
    QFETCH(bool, removed);

    QProcess other;
    qint64 ownerId = QCoreApplication::applicationPid();
    if (owner == "ended") {
        ownerId = endedProcessId();
    } else if (owner == "other") {
        other.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(other.waitForStarted(60000));
        ownerId = other.processId();
    }
    QVERIFY(ownerId > 0);
    const QString leftover = path(name.contains("%1") ? name.arg(ownerId) : name);
    if (kind == "file") {
        writeFile(leftover, "left behind");
    } else if (kind == "link") {
        writeFile(path("user.txt"), "the user's");
        QVERIFY(QFile::link(path("user.txt"), leftover));
    } else {
        QVERIFY(QDir().mkpath(leftover));
    }

    // Saving a scene in the folder clears what ended saves left there.
    writeFile(path("source.bin"), "new");
    SaveFile file(path("scene.mrb"), path("source.bin"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.commit(1000));
    if (other.state() != QProcess::NotRunning) {
        other.kill();
        other.waitForFinished(60000);
    }

    QCOMPARE(QFileInfo::exists(leftover) || QFileInfo(leftover).isSymLink(), !removed);
    QCOMPARE(readAll(path("scene.mrb")), QByteArray("new"));
    if (kind == "link")
        QCOMPARE(readAll(path("user.txt")), QByteArray("the user's"));
}

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
