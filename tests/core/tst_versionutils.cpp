/*
 * Checks how version strings are ordered and validated, and which command line a restarted
 * instance receives. The version tests are tables over two free functions. The restart tests set
 * up a logging handler from a parsed command line, as at program start, and compare the arguments
 * built from it with the settings file and log file in use.
 */
#include "framework/core/logginghandler.h"
#include "framework/core/restartargs.h"
#include "framework/core/settings.h"
#include "framework/core/versionutils.h"

#include <QCommandLineParser>
#include <QTemporaryDir>
#include <QtTest>

class TestVersionUtils : public QObject
{
    Q_OBJECT

private slots:
    void compareVersions_data();
    void compareVersions();
    void validVersion_data();
    void validVersion();
    void restartArgsWithoutLogFile();
    void restartArgsWithLogFile();
};

void TestVersionUtils::compareVersions_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("expected");

    // The shorter version is filled up with zeros, so 2.0 is read as 2.0.0.
    QTest::newRow("missing parts count as 0") << "2.0" << "2.0.0" << 0;
    QTest::newRow("longer newer") << "2.0.1" << "2.0" << 1;
    QTest::newRow("numeric not textual") << "10.0" << "9.9" << 1;
    QTest::newRow("equal") << "2.0.3" << "2.0.3" << 0;
    // A beta part ranks below every number, even 0, so a beta comes before the release it leads
    // to.
    QTest::newRow("beta below release") << "2.1.beta1" << "2.1.0" << -1;
    QTest::newRow("beta below its successor") << "2.1.beta1" << "2.1.beta2" << -1;
    QTest::newRow("beta above older release") << "2.1.beta1" << "2.0.9" << 1;
    // A version with one unreadable part is unreadable as a whole. Two such versions are equal,
    // and one ranks below any readable version, as the rows further down show.
    QTest::newRow("beta without number is unreadable") << "2.1.beta" << "2.1.x" << 0;
    QTest::newRow("garbage equals empty") << "abc" << "" << 0;
    QTest::newRow("numeric newer than garbage") << "0.0.1" << "abc" << 1;
    QTest::newRow("numeric newer than empty") << "0" << "" << 1;
    QTest::newRow("beta newer than empty") << "beta1" << "" << 1;
    QTest::newRow("empty middle part") << "2..1" << "2.0.1" << -1;
    QTest::newRow("letters after number") << "2.3beta1" << "2.0" << -1;
    // The number does not fit into 32 bits, so the version counts as unreadable and falls below 1.
    QTest::newRow("too large") << "99999999999" << "1" << -1;
    // The third part decides, 1 against 0, before the beta part is reached.
    QTest::newRow("migration example") << "2.0.1" << "2.0.0.beta1" << 1;
    QTest::newRow("old file older than beta migrator") << "1.8.0" << "2.0.0.beta1" << -1;
}

void TestVersionUtils::compareVersions()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, expected);
    // The leading :: is needed because the test slot of the same name hides the free function.
    QCOMPARE(::compareVersions(first, second), expected);
    // Swapping the operands must flip the sign; 0 stays 0.
    QCOMPARE(::compareVersions(second, first), -expected);
}

void TestVersionUtils::validVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("valid");

    QTest::newRow("release") << "2.0.3" << true;
    QTest::newRow("beta") << "2.1.beta4" << true;
    QTest::newRow("beta alone") << "beta3" << true;
    QTest::newRow("single number") << "7" << true;
    QTest::newRow("letters") << "2.0.x" << false;
    QTest::newRow("empty part") << "2..1" << false;
    QTest::newRow("too large") << "99999999999" << false;
    QTest::newRow("empty") << "" << false;
    // A beta part may only end a version.
    QTest::newRow("beta not last") << "2.beta1.0" << false;
}

void TestVersionUtils::validVersion()
{
    QFETCH(QString, version);
    QFETCH(bool, valid);
    QCOMPARE(::validVersion(version), valid);
}

namespace {
// Declares the two options and parses args. The parser takes the first entry for the program name,
// so one is put in front.
void parse(QCommandLineParser& parser, const QStringList& args)
{
    parser.addOption(QCommandLineOption(QStringLiteral("logfile"), QString(), QStringLiteral("file")));
    parser.addOption(QCommandLineOption(QStringLiteral("debug-log")));
    QVERIFY(parser.parse(QStringList{QStringLiteral("mirabo")} + args));
}
} // namespace

void TestVersionUtils::restartArgsWithoutLogFile()
{
    QTemporaryDir ini;
    // Must come before any settings object is created: QSettings::setPath() does not affect
    // existing ones.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, ini.path());

    LoggingHandler logging;
    QCommandLineParser parser;
    parse(parser, {});
    logging.init(&parser);

    const QStringList args = getRestartArgs(logging);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(args, (QStringList{QStringLiteral("--settings"), Settings().fileName()}));
    QCOMPARE(args.at(1), ini.path() + "/tst_versionutils/tst_versionutils.ini");
    // Each argument is quoted on its own and one space stands between them.
    QCOMPARE(getRestartArgsString(logging), "\"--settings\" \"" + args.at(1) + '"');
}

void TestVersionUtils::restartArgsWithLogFile()
{
    QTemporaryDir dir;
    // The relative log name is resolved against the current folder, so the folder is changed
    // before init().
    QVERIFY(QDir::setCurrent(dir.path()));

    LoggingHandler logging;
    QCommandLineParser parser;
    // A relative name: the new instance may start in another folder.
    parse(parser, {QStringLiteral("--logfile"), QStringLiteral("run.log")});
    logging.init(&parser);

    const QStringList args = getRestartArgs(logging);
    QCOMPARE(args.size(), 4);
    QCOMPARE(args.at(0), QStringLiteral("--settings"));
    QCOMPARE(args.at(2), QStringLiteral("--logfile"));
    QCOMPARE(args.at(3), dir.path() + "/run.log");
}

QTEST_GUILESS_MAIN(TestVersionUtils)
#include "tst_versionutils.moc"
