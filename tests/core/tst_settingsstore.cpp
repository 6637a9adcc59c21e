#include "tests/core/testutil_filesizelimit.h"
#include "framework/core/settings.h"
#include "framework/core/settingsstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void spacesBecomeUnderscores();
    void blockedSetsStillRemove();
    void overLongTextsDeletedOnOpening_data();
    void overLongTextsDeletedOnOpening();
    void oldFileTakenOver_data();
    void oldFileTakenOver();
    void relativeXdgConfigHomeIsBelowHome();
    void fileThatCannotBeReadIsLeftAlone_data();
    void fileThatCannotBeReadIsLeftAlone();
    void namedFileIsUsedExactly();
    void failedWriteReportedAndKept_data();
    void failedWriteReportedAndKept();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_app;
};

void TestSettingsStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_app = QCoreApplication::applicationName();
    // The take-over looks in XDG_CONFIG_HOME, the store opens Qt's INI folder:
    // point both at the same private folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir->path());
    Settings::setFileName(QString());
}

void TestSettingsStore::cleanup()
{
    Settings::setFilePath(QString());
    Settings::setFileName(QString());
    m_dir.reset();
}

void TestSettingsStore::spacesBecomeUnderscores()
{
    const QString path = m_dir->filePath("spaces.ini");
    {
        SettingsStore store(nullptr, path);
        store.set("General Settings/Hide Open Source Warning", true);
        QCOMPARE(store.get("General Settings/Hide Open Source Warning").toBool(), true);
        QVERIFY(!store.get("General Settings/Missing").isValid());
    }
    const QByteArray content = readAll(path);
    QVERIFY2(content.contains("[General_Settings]\nHide_Open_Source_Warning=true"), content);

    // Spaces and underscores are one key, in both directions.
    SettingsStore reopened(nullptr, path);
    QCOMPARE(reopened.get("General_Settings/Hide_Open_Source_Warning").toBool(), true);
    reopened.remove("General Settings/Hide Open Source Warning");
    QVERIFY(!reopened.get("General_Settings/Hide_Open_Source_Warning").isValid());
}

void TestSettingsStore::blockedSetsStillRemove()
{
    const QString path = m_dir->filePath("blocked.ini");
    SettingsStore store(nullptr, path);
    store.set("Group/a", 1);
    store.set("Group/b", 2);
    store.sync();

    store.blockSets(true);
    store.set("Group/a", 10);
    store.set("Group/c", 3);
    store.remove("Group/b");
    store.sync();
    QCOMPARE(store.get("Group/a").toInt(), 1);
    QVERIFY(!store.get("Group/c").isValid());
    QVERIFY(!store.get("Group/b").isValid());
    QSettings file(path, QSettings::IniFormat);
    QCOMPARE(file.allKeys(), QStringList{"Group/a"});

    store.blockSets(false);
    store.set("Group/a", 10);
    QCOMPARE(store.get("Group/a").toInt(), 10);
}

void TestSettingsStore::overLongTextsDeletedOnOpening_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("kept");

    QTest::newRow("exactly at the limit") << QString(100000, 'a') << true;
    QTest::newRow("one over the limit") << QString(100001, 'a') << false;
    // The limit counts UTF-16 units, as the text is held in memory.
    QTest::newRow("non-ascii over the limit") << QString(100001, QChar(0x00e9)) << false;
}

void TestSettingsStore::overLongTextsDeletedOnOpening()
{
    QFETCH(QString, value);
    QFETCH(bool, kept);

    const QString path = m_dir->filePath("long.ini");
    {
        QSettings raw(path, QSettings::IniFormat);
        raw.setValue("General_Settings/Long", value);
        raw.setValue("General_Settings/Short", "x");
    }
    {
        SettingsStore store(nullptr, path);
        QCOMPARE(store.get("General Settings/Long").isValid(), kept);
        QCOMPARE(store.get("General Settings/Short").toString(), QStringLiteral("x"));
    }
    // The deletion reaches the file.
    QSettings raw(path, QSettings::IniFormat);
    QCOMPARE(raw.contains("General_Settings/Long"), kept);
}

void TestSettingsStore::oldFileTakenOver_data()
{
    QTest::addColumn<bool>("oldExists");
    QTest::addColumn<bool>("newExists");
    QTest::addColumn<QString>("overrideName");
    QTest::addColumn<QString>("expectedValue"); // in the file that is opened

    QTest::newRow("neither file") << false << false << QString() << QString();
    QTest::newRow("only the old file") << true << false << QString() << "old";
    QTest::newRow("both files: the new one wins") << true << true << QString() << "new";
    QTest::newRow("override name: no take-over") << true << false << "custom" << QString();
}

void TestSettingsStore::oldFileTakenOver()
{
    QFETCH(bool, oldExists);
    QFETCH(bool, newExists);
    QFETCH(QString, overrideName);
    QFETCH(QString, expectedValue);

    const QString oldPath = m_dir->filePath(m_app + ".ini");
    const QString newPath = m_dir->filePath(m_app + "/" + m_app + ".ini");
    if (oldExists)
        QVERIFY(writeFile(oldPath, "[General_Settings]\nWhere=old\n"));
    if (newExists)
        QVERIFY(writeFile(newPath, "[General_Settings]\nWhere=new\n"));
    Settings::setFileName(overrideName);

    {
        Settings settings;
        const QString expectedFile =
            overrideName.isEmpty() ? newPath : m_dir->filePath(overrideName + ".ini");
        QCOMPARE(settings.fileName(), expectedFile);
        QCOMPARE(settings.value("General Settings/Where").toString(), expectedValue);
    }
    // The old file is copied, never moved.
    QCOMPARE(QFile::exists(oldPath), oldExists);
    if (oldExists && !newExists && overrideName.isEmpty()) {
        QCOMPARE(readAll(newPath), readAll(oldPath));
        // The next start finds the new file and copies nothing.
        QVERIFY(writeFile(oldPath, "[General_Settings]\nWhere=changed\n"));
        QCOMPARE(Settings().value("General Settings/Where").toString(), QStringLiteral("old"));
    }
    if (!oldExists && !newExists)
        QVERIFY(!QFile::exists(newPath));
}

void TestSettingsStore::relativeXdgConfigHomeIsBelowHome()
{
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    qputenv("XDG_CONFIG_HOME", "xdg");
    const QString oldPath = m_dir->filePath("xdg/" + m_app + ".ini");
    QVERIFY(writeFile(oldPath, "[General_Settings]\nWhere=old\n"));

    Settings::maybeMigrateSettingsFile();
    qputenv("HOME", home);
    QVERIFY(QFile::exists(m_dir->filePath("xdg/" + m_app + "/" + m_app + ".ini")));
}

void TestSettingsStore::fileThatCannotBeReadIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("pipe") << "pipe" << "it is not a regular file";
    QTest::newRow("link to a pipe") << "link to pipe" << "it is not a regular file";
    QTest::newRow("folder") << "folder" << "it is a folder";
    QTest::newRow("no permission") << "no permission" << "Permission denied";
    // As some editors save text: read as 8-bit text, every key would come
    // back with NULs in it and be written so.
    const QString utf16 = "it is UTF-16 text; saved as UTF-8 it can be read";
    QTest::newRow("UTF-16, little endian") << "utf-16le" << utf16;
    QTest::newRow("UTF-16, big endian") << "utf-16be" << utf16;
    QTest::newRow("UTF-16 without byte order mark")
        << "utf-16 no mark" << "it looks like UTF-16 text; saved as UTF-8 it can be read";
}

void TestSettingsStore::fileThatCannotBeReadIsLeftAlone()
{
    // Reading a pipe would never end, and writing would put a plain file in
    // place of it; a file without permission would lose every value to the
    // defaults written on exit.
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = m_dir->filePath("Mirabo.ini");
    const QString pipe = m_dir->filePath("pipe");
    if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "link to pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link(pipe, path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "no permission") {
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        QVERIFY(writeFile(path, "[General_Settings]\nKept=1\n"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    QByteArray text;
    if (kind.startsWith("utf-16")) {
        const QString lines = QStringLiteral("[General_Settings]\nKept=1\n");
        for (const QChar c : lines) {
            const char low = char(c.unicode() & 0xff);
            const char high = char(c.unicode() >> 8);
            text.append(kind == "utf-16be" ? high : low);
            text.append(kind == "utf-16be" ? low : high);
        }
        if (kind == "utf-16le")
            text.prepend("\xff\xfe");
        else if (kind == "utf-16be")
            text.prepend("\xfe\xff");
        QVERIFY(writeFile(path, text));
    }
    Settings::setFilePath(path);

    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("The settings file %1 cannot be read (%2): starting with default "
                                                   "settings, which will not be saved.")
                                        .arg(path, reason)));
    {
        SettingsStore store;
        QCOMPARE(store.fileName(), path);
        QVERIFY(!store.isReadable());
        QVERIFY(!store.problem().isEmpty());
        QVERIFY(!store.get("General Settings/Kept").isValid());
        // Values live for this run only.
        store.set("General Settings/Value", 5);
        QCOMPARE(store.get("General Settings/Value"), QVariant(5));
        QCOMPARE(store.childKeys("General_Settings"), QStringList{"Value"});
        store.sync();
    }

    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    if (kind == "pipe")
        QVERIFY(S_ISFIFO(info.st_mode));
    else if (kind == "link to pipe")
        QVERIFY(S_ISLNK(info.st_mode));
    else if (kind == "folder")
        QVERIFY(S_ISDIR(info.st_mode));
    else if (kind == "no permission")
        QCOMPARE(QFileInfo(path).size(), qint64(qstrlen("[General_Settings]\nKept=1\n")));
    else if (kind.startsWith("utf-16"))
        QCOMPARE(readFile(path), text);
    // Nothing was written beside it either.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
             kind == "link to pipe" ? 2 : 1);
}

void TestSettingsStore::namedFileIsUsedExactly()
{
    // No suffix is added and no folder made: the file named is the file used.
    const QString path = m_dir->filePath("plain-name");
    Settings::setFilePath(path);
    {
        SettingsStore store;
        QCOMPARE(store.fileName(), path);
        store.set("General Settings/Value", 5);
        store.sync();
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"plain-name"});
    QVERIFY(readAll(path).contains("Value=5"));
}

void TestSettingsStore::failedWriteReportedAndKept_data()
{
    QTest::addColumn<bool>("writeOnItsOwn");
    QTest::newRow("sync") << false;
    QTest::newRow("write after a change") << true;
}

void TestSettingsStore::failedWriteReportedAndKept()
{
    // A full disk makes the settings file's replacement fail; the run's
    // changes (the recent files of a save) must neither vanish unsaid nor be
    // dropped before the disk has room again.
    QFETCH(bool, writeOnItsOwn);
    const QString path = m_dir->filePath("Mirabo.ini");
    auto store = std::make_unique<SettingsStore>(nullptr, path);
    QStringList reports;
    store->setWriteFailureHandler([&reports](const QString& problem) { reports.append(problem); });
    store->set("General Settings/Before", 1);
    store->sync();
    QVERIFY(store->writeProblem().isEmpty());
    const QByteArray before = readAll(path);
    QVERIFY(before.contains("Before=1"));

    FileSizeLimit full(before.size() + 16);
    QVERIFY(full.isActive());
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Could not write the settings file %1: the changed settings are "
                                                   "kept and written with the next change.")
                                        .arg(path)));
    store->set("Recent Files/Files", QString(200, QLatin1Char('r')));
    if (writeOnItsOwn)
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 60000);
    else
        store->sync();
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports.first().contains(path));
    QCOMPARE(store->writeProblem(), reports.first());
    QCOMPARE(readAll(path), before);
    // Values read back as set, and a second failure is not reported again.
    QCOMPARE(store->get("Recent Files/Files").toString(), QString(200, QLatin1Char('r')));
    store->set("General Settings/After", 2);
    store->sync();
    QCOMPARE(reports.size(), 1);

    // With room again the kept changes go with the next write, here the
    // last one, when the store ends.
    full.lift();
    store.reset();
    const QByteArray after = readAll(path);
    QVERIFY2(after.contains(QByteArray("Files=") + QByteArray(200, 'r')), after.constData());
    QVERIFY(after.contains("After=2"));
    QVERIFY(after.contains("Before=1"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"Mirabo.ini"});
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
