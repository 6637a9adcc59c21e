// The settings file and setting values as a careless user or an attacker
// gives them on the command line: each run must end by itself, say what it
// refused, and leave files that are not settings files alone.

#include "testutil_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QStringList exitCommand{QStringLiteral("-c"), QStringLiteral("exit")};

// Lets the run skip the statistics question, as the runner's own file does.
const QByteArray quietSettings = "[Analytics_Settings]\nAllowAnalytics=false\n"
                                 "[General_Settings]\nCheckForUpdates=false\n";

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestHostileSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsPathRefused_data();
    void settingsPathRefused();
    void settingsFileThatIsNoFile_data();
    void settingsFileThatIsNoFile();
    void namedFileIsTheFileUsed();
    void settingValues_data();
    void settingValues();
    void hostileWindowGeometry_data();
    void hostileWindowGeometry();
    void unreadableValuesNamed_data();
    void unreadableValuesNamed();
    void relativeTemporaryDirectoryRefused();
};

void TestHostileSettings::initTestCase()
{
    QVERIFY2(!ProgramRunner::programPath().isEmpty(), "the program is not built");
}

void TestHostileSettings::settingsPathRefused_data()
{
    // "<work>" stands for the run's working folder.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "" << "The settings file path is empty.";
    QTest::newRow("root") << "/" << "The settings file path / is a folder.";
    QTest::newRow("folder") << "<work>" << "The settings file path <work> is a folder.";
    QTest::newRow("folder that does not exist") << "<work>/new/" << "The settings file path <work>/new/ is a folder.";
    QTest::newRow("in a missing folder") << "<work>/no/such.ini"
                                         << "The folder of the settings file <work>/no/such.ini does not exist.";
}

void TestHostileSettings::settingsPathRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    ProgramRunner runner;
    const QString work = QFileInfo(runner.path(QStringLiteral("x"))).absolutePath();
    path.replace(QStringLiteral("<work>"), work);
    message.replace(QStringLiteral("<work>"), work);

    const ProgramRunner::Result run = runner.run(QStringList{QStringLiteral("--settings"), path} + exitCommand);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(message), qPrintable(run.output));
    QCOMPARE(entries(work), QStringList());
}

void TestHostileSettings::settingsFileThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("pipe") << "pipe";
    QTest::newRow("link to a pipe") << "link to pipe";
}

void TestHostileSettings::settingsFileThatIsNoFile()
{
    // Opening a pipe would wait for a writer for ever; writing the settings
    // back would replace it with a plain file.
    QFETCH(QString, kind);
    ProgramRunner runner;
    const QString pipe = runner.path(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString named = pipe;
    if (kind == "link to pipe") {
        named = runner.path(QStringLiteral("link.ini"));
        QVERIFY(QFile::link(pipe, named));
    }

    ProgramRunner::Options options;
    options.timeoutMs = 60000;
    const ProgramRunner::Result run =
        runner.run(QStringList{QStringLiteral("--settings"), named} + exitCommand, options);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.output.contains(QStringLiteral("cannot be read (it is not a regular file)")), qPrintable(run.output));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(named).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QCOMPARE(QFileInfo(named).isSymLink(), kind == "link to pipe");
}

void TestHostileSettings::namedFileIsTheFileUsed()
{
    ProgramRunner runner;
    QVERIFY(runner.write(QStringLiteral("plain"), quietSettings));
    const ProgramRunner::Result run = runner.run(
        QStringList{QStringLiteral("--settings"), runner.path(QStringLiteral("plain")), QStringLiteral("-S"),
                    QStringLiteral("ResizeBorder=20")} + exitCommand);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFile::exists(runner.path(QStringLiteral("plain.ini"))));
    QCOMPARE(QSettings(runner.path(QStringLiteral("plain")), QSettings::IniFormat)
                 .value(QStringLiteral("General_Settings/ResizeBorder"))
                 .toString(),
             QStringLiteral("20"));
}

void TestHostileSettings::settingValues_data()
{
    QTest::addColumn<QString>("argument");
    // The key in the file and what it holds afterwards; empty: absent.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    // A value refused ends the run with 1, as an unknown name does: a
    // script must learn that what it relies on was not set. A value held
    // to its range is taken.
    QTest::addColumn<int>("exitCode");
    QTest::newRow("word for a number") << "Redos=banana" << "Redos" << "" << "Invalid value for Redos: \"banana\"" << 1;
    QTest::newRow("word for a switch") << "CheckForBeta=yes" << "CheckForBeta" << ""
                                       << "Invalid value for CheckForBeta: \"yes\"" << 1;
    QTest::newRow("window mode out of the list")
        << "LastWindowMode=9" << "LastWindowMode" << "" << "Invalid value for LastWindowMode: \"9\"" << 1;
    QTest::newRow("resize border too wide")
        << "ResizeBorder=100000" << "ResizeBorder" << "999"
        << "Value \"100000\" for ResizeBorder is out of range: \"999\" is used." << 0;
    QTest::newRow("padding at the limit of int")
        << "Alignment Padding=2147483647" << "Alignment_Padding" << "999"
        << "Value \"2147483647\" for Alignment Padding is out of range: \"999\" is used." << 0;
    QTest::newRow("choice out of the list")
        << "SceneStatusIconPlacement=99" << "SceneStatusIconPlacement" << "" << "Invalid value for SceneStatusIconPlacement"
        << 1;
    QTest::newRow("enumeration by an unknown name")
        << "OpenFilesIn=Everywhere" << "OpenFilesIn" << "" << "Invalid value for OpenFilesIn: \"Everywhere\"" << 1;
    QTest::newRow("fits") << "Redos=50" << "Redos" << "50" << "" << 0;
}

void TestHostileSettings::settingValues()
{
    QFETCH(QString, argument);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    QFETCH(int, exitCode);
    ProgramRunner runner;
    const QString file = runner.path(QStringLiteral("s.ini"));
    QVERIFY(runner.write(QStringLiteral("s.ini"), quietSettings));

    const ProgramRunner::Result run =
        runner.run(QStringList{QStringLiteral("--settings"), file, QStringLiteral("-S"), argument} + exitCommand);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, exitCode);
    if (!message.isEmpty())
        QVERIFY2(run.output.contains(message), qPrintable(run.output));
    else
        QVERIFY2(!run.output.contains(QStringLiteral("Invalid value")), qPrintable(run.output));
    const QVariant value = QSettings(file, QSettings::IniFormat).value(QStringLiteral("General_Settings/") + key);
    QCOMPARE(value.toString(), stored);
}

void TestHostileSettings::hostileWindowGeometry_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("largest size and position")
        << QByteArray("Size=@Size(2147483647 2147483647)\nPosition=@Point(2147483647 2147483647)\n");
    QTest::newRow("largest size") << QByteArray("Size=@Size(2147483647 2147483647)\n");
    QTest::newRow("lowest position") << QByteArray("Position=@Point(-2147483648 -2147483648)\n");
    QTest::newRow("negative size") << QByteArray("Size=@Size(-100 -100)\n");
    QTest::newRow("wrong types") << QByteArray("Size=banana\nPosition=@Rect(1 2 3 4)\n");
}

void TestHostileSettings::hostileWindowGeometry()
{
    QFETCH(QByteArray, lines);
    ProgramRunner runner;
    const QString file = runner.path(QStringLiteral("s.ini"));
    QVERIFY(runner.write(QStringLiteral("s.ini"), quietSettings + lines));
    // Without the fix the first paint of a window that large crashed.
    ProgramRunner::Options options;
    options.timeoutMs = 60000;
    const ProgramRunner::Result run =
        runner.run(QStringList{QStringLiteral("--settings"), file} + exitCommand, options);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
}

// Values the file's reader would turn into zeros or nothing without a word:
// each is named as other unfit values are, its setting keeps its default,
// and the file keeps the text (as text) when it is written again, so that
// the next start names it again.
void TestHostileSettings::unreadableValuesNamed_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("size of no integers") << QByteArray("Size=@Size(1e9 1e9)") << "Size" << "@Size(1e9 1e9)";
    QTest::newRow("position of letters") << QByteArray("Position=@Point(a b)") << "Position" << "@Point(a b)";
    QTest::newRow("damaged variant for a number") << QByteArray("Redos=@Variant(garbage)") << "Redos"
                                                  << "@Variant(garbage)";
}

void TestHostileSettings::unreadableValuesNamed()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QFETCH(QString, text);
    ProgramRunner runner;
    const QString file = runner.path(QStringLiteral("s.ini"));
    QVERIFY(runner.write(QStringLiteral("s.ini"), quietSettings + line + "\n"));
    const QString named = QStringLiteral("Invalid value for General Settings/%1 in the settings file:").arg(key);
    for (int start = 0; start < 2; ++start) {
        // Another value changed as well: the file is written again.
        const ProgramRunner::Result run = runner.run(QStringList{QStringLiteral("--settings"), file,
                                                                 QStringLiteral("-S"), QStringLiteral("ResizeBorder=20")}
                                                     + exitCommand);
        QVERIFY2(run.finished, qPrintable(run.output));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.output.contains(named), qPrintable(run.output));
        const QSettings written(file, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("General_Settings/ResizeBorder")).toString(), QStringLiteral("20"));
        const QVariant kept = written.value(QStringLiteral("General_Settings/") + key);
        QCOMPARE(kept.typeId(), int(QMetaType::QString));
        QCOMPARE(kept.toString(), text);
    }
}

// A relative path would put the instances' data below the folder the
// program happened to be started in.
void TestHostileSettings::relativeTemporaryDirectoryRefused()
{
    ProgramRunner runner;
    const QString file = runner.path(QStringLiteral("s.ini"));
    QVERIFY(runner.write(QStringLiteral("s.ini"), quietSettings + "TemporaryDirectory=rel/dir\n"));
    const ProgramRunner::Result run = runner.run(QStringList{QStringLiteral("--settings"), file} + exitCommand);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.output.contains(QStringLiteral("The temporary directory \"rel/dir\" is not an absolute path")),
             qPrintable(run.output));
    QVERIFY(!QFileInfo::exists(runner.path(QStringLiteral("rel"))));
}

QTEST_GUILESS_MAIN(TestHostileSettings)
#include "tst_hostilesettings.moc"
