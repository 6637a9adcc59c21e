// The synchronous start-up decisions of the application object: the worker
// pool's size, the command line, the settings file and its overrides, and
// the "openFiles" payload.

#include "app/startup/application.h"
#include "app/startup/applicationutils.h"
#include "app/startup/updatepolicy.h"
#include "framework/core/setting.h"
#include "framework/core/settings.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QCommandLineParser>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextOption>

// Checks the static start-up functions of Application and the helpers of applicationutils against
// fixed inputs; no Application object is made. A slot whose name ends in _data supplies the rows
// that the slot of the same name runs on. The state that outlives a test is process-wide: the file
// path and name held by Settings, the search path of QSettings, the current settings handler and
// the updater flag. cleanup() puts back the first three after each run, while the tests that
// change the handler or the flag restore them before they end.
class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void workerThreadCount_data();
    void workerThreadCount();
    void commandLineOptions();
    void updateOptionOfAPackagedProgram_data();
    void updateOptionOfAPackagedProgram();
    void settingsOption_data();
    void settingsOption();
    void portableSettingsFile();
    void settingOverrides_data();
    void settingOverrides();
    void overrideTakesEitherSpelling_data();
    void overrideTakesEitherSpelling();
    void overrideReachesEnumSetting();
    void openFilesPayloadIsAbsolute();
    void sizeConversions();
    void shortcutInstruction_data();
    void shortcutInstruction();
    void userAgentNamesLinux();
    void paintScaledFitsSource();
    void smallTextBecomesLine_data();
    void smallTextBecomesLine();

private:
    QString defaultConfig;
};

// Qt Test runs this once, ahead of the first test. The expected paths and texts below spell the
// program's name out as "Mirabo".
void TestApplication::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Mirabo"));
    // Read before a test can move the search path, and kept without the program's own folder: the
    // tests append "/Mirabo/Mirabo.ini" to it, and cleanup() hands it back to QSettings.
    defaultConfig = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
}

// Qt Test calls this after each test and each data row, also after one that failed and returned
// early. A settings file chosen by one row of settingsOption() therefore cannot reach the next
// row.
void TestApplication::cleanup()
{
    Settings::setFilePath(QString());
    Settings::setFileName(QString());
    // The path is static in QSettings and is read when a QSettings object is made, so without this
    // line settings opened later would still go to the temporary application folder of
    // portableSettingsFile().
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, defaultConfig);
}

// The rows pin a floor of four threads: 2 is raised to 4, 4 stays as it is, and from 5 upwards the
// ideal count is taken unchanged.
void TestApplication::workerThreadCount_data()
{
    QTest::addColumn<int>("ideal");
    QTest::addColumn<int>("expected");
    QTest::newRow("2") << 2 << 4;
    QTest::newRow("4") << 4 << 4;
    QTest::newRow("5") << 5 << 5;
    QTest::newRow("12") << 12 << 12;
}

void TestApplication::workerThreadCount()
{
    QFETCH(int, ideal);
    QFETCH(int, expected);
    // The ideal count is passed in, not asked of the machine, so the result is the same on a host
    // with any number of cores.
    QCOMPARE(Application::workerThreadCount(ideal), expected);
}

void TestApplication::commandLineOptions()
{
    QCommandLineParser parser;
    Application::setupCommandLineParser(parser);
    // parse() reports an error through its result, where process() would end the test program.
    // "-S" and "--setting" are mixed on purpose, to show that both feed the same option.
    QVERIFY(parser.parse({QStringLiteral("mirabo"), QStringLiteral("-S"), QStringLiteral("A=1"),
                          QStringLiteral("--setting"), QStringLiteral("B=2"), QStringLiteral("--print-errors"),
                          QStringLiteral("e.json"), QStringLiteral("--debug-log"), QStringLiteral("one.png"),
                          QStringLiteral("two.png")}));
    // Values come back in the order they were given, whichever spelling carried them. The rule
    // that the last of two overrides wins rests on this order.
    QCOMPARE(parser.values(QStringLiteral("setting")), (QStringList{QStringLiteral("A=1"), QStringLiteral("B=2")}));
    QCOMPARE(parser.value(QStringLiteral("print-errors")), QStringLiteral("e.json"));
    QVERIFY(parser.isSet(QStringLiteral("debug-log")));
    // "one.png" follows directly after "--debug-log" and is still a file to open, which holds only
    // as long as that option takes no value.
    QCOMPARE(parser.positionalArguments(), (QStringList{QStringLiteral("one.png"), QStringLiteral("two.png")}));

    const QString help = parser.helpText();
    QVERIFY(help.contains(QStringLiteral("Mirabo - Simple and lightweight reference image viewer.")));
    // Each entry pairs an option with the name of its value as the user reads it. QVERIFY2 prints
    // the entry that is missing, since the loop's line number alone would not tell them apart.
    for (const char* shown : {"-u, --update <Target path>", "-s, --settings <.ini path>",
                              "-S, --setting <Setting name=new value>", "-l, --logfile <Target path>",
                              "-b, --brute-force <.mrb path>", "-c, --command <commandName;arg1;arg2>",
                              "-C, --command-help", "Files to open on startup.",
                              "--print-keybindings <.json path>", "--print-settings <.json path>",
                              "--print-errors <.json path>", "--restore <.mrb path>", "--debug-log",
                              "--force-tablet-mode", "--update-url <url>"})
        QVERIFY2(help.contains(QLatin1String(shown)), shown);
    // Only the help text is looked at: the option's name must not turn up there.
    QVERIFY(!help.contains(QLatin1String("force-dev-mode")));
    // Both names of a setting are taken: the help says so.
    QVERIFY(help.contains(QLatin1String("Embed_Local_Files")));
}

// The refusal depends on both inputs: a packaged program is refused for "--update" and for "-u",
// but not when it is merely given a file, and a program that updates itself is not refused at all.
void TestApplication::updateOptionOfAPackagedProgram_data()
{
    QTest::addColumn<bool>("installsUpdates");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");
    const QString packaged = QStringLiteral("Updates come from the package manager that installed Mirabo.");
    QTest::newRow("updating itself") << true << QStringList{"--update", "/opt/mirabo/mirabo"} << "";
    QTest::newRow("packaged") << false << QStringList{"--update", "/usr/bin/mirabo"} << packaged;
    QTest::newRow("packaged, short option") << false << QStringList{"-u", "/usr/bin/mirabo"} << packaged;
    QTest::newRow("packaged, no update") << false << QStringList{"one.png"} << "";
}

// A packaged program's update run would wait, without a window, for a check
// it never makes: it ends at once and says why. Its help says it too.
void TestApplication::updateOptionOfAPackagedProgram()
{
    QFETCH(bool, installsUpdates);
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    // The flag has to be set before the parser is set up, because the description of the update
    // option is chosen then: the help says "Force start updating" only for a program that installs
    // its updates.
    setUpdaterInstallsUpdates(installsUpdates);
    QCommandLineParser parser;
    Application::setupCommandLineParser(parser);
    const QString help = parser.helpText();
    QVERIFY(parser.parse(QStringList{QStringLiteral("mirabo")} + arguments));
    const QString refused = Application::updateOptionRefusal(parser);
    // Put back before the comparisons, since a failing QCOMPARE returns at once and would leave
    // the flag changed for the tests that follow. Both results were taken while the row's value
    // was still in force.
    setUpdaterInstallsUpdates(true);
    QCOMPARE(refused, refusal);
    QCOMPARE(help.contains(QStringLiteral("Force start updating")), installsUpdates);
}

void TestApplication::settingsOption_data()
{
    // "<dir>" stands for a folder of the test's own.
    QTest::addColumn<QString>("value");
    // The file used, or empty when the path is refused.
    QTest::addColumn<QString>("settingsFile");
    // The full message, in which "<dir>" is replaced as in the path; empty when the path is
    // accepted.
    QTest::addColumn<QString>("refusal");
    QTest::newRow("ini file") << "<dir>/foo.ini" << "<dir>/foo.ini" << "";
    QTest::newRow("no suffix is added") << "<dir>/foo" << "<dir>/foo" << "";
    QTest::newRow("other suffix kept") << "<dir>/foo.INI" << "<dir>/foo.INI" << "";
    // An existing path that is neither a regular file nor a folder is accepted too.
    QTest::newRow("device") << "/dev/null" << "/dev/null" << "";
    QTest::newRow("empty") << "" << "" << "The settings file path is empty.";
    // A path of blanks only gets the same answer as an empty one.
    QTest::newRow("blank") << "  " << "" << "The settings file path is empty.";
    QTest::newRow("root") << "/" << "" << "The settings file path / is a folder.";
    QTest::newRow("folder") << "<dir>" << "" << "The settings file path <dir> is a folder.";
    // Nothing creates "sub", so the slash at the end is enough for the path to count as a folder.
    QTest::newRow("folder with slash") << "<dir>/sub/" << "" << "The settings file path <dir>/sub/ is a folder.";
    // The file itself may be missing, as in the first row, but the folder it goes into must exist.
    // The message quotes the whole path as given.
    QTest::newRow("missing folder") << "<dir>/no/such.ini" << ""
                                    << "The folder of the settings file <dir>/no/such.ini does not exist.";
}

void TestApplication::settingsOption()
{
    QFETCH(QString, value);
    QFETCH(QString, settingsFile);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    // The text is taken by value because replace() changes the string it is called on. The fetched
    // columns stay as they are and can be filled in again for each comparison.
    const auto place = [&dir](QString text) { return text.replace(QStringLiteral("<dir>"), dir.path()); };
    QCommandLineParser parser;
    Application::setupCommandLineParser(parser);
    QVERIFY(parser.parse({QStringLiteral("mirabo"), QStringLiteral("--settings"), place(value)}));

    QTemporaryDir applicationDir;
    QFile portable(applicationDir.filePath(QStringLiteral("Mirabo.ini")));
    QVERIFY(portable.open(QIODevice::WriteOnly)); // the option wins over a portable file
    portable.close();

    // The function returns the message of a refusal, so an empty string means that the path was
    // taken.
    QCOMPARE(Application::chooseSettingsFile(parser, applicationDir.path()), place(refusal));
    // A refused path leaves the default file in the user's configuration folder. The portable file
    // made above is not used as a second choice, although it lies in the application folder.
    if (refusal.isEmpty())
        QCOMPARE(Settings::defaultFilePath(), place(settingsFile));
    else
        QCOMPARE(Settings::defaultFilePath(), defaultConfig + QStringLiteral("/Mirabo/Mirabo.ini"));
}

// Makes the same call twice with the same command line; the only difference is the Mirabo.ini that
// appears in the application folder in between. The first call has to leave the user's
// configuration folder in use, the second has to switch away from it.
void TestApplication::portableSettingsFile()
{
    QCommandLineParser parser;
    Application::setupCommandLineParser(parser);
    QVERIFY(parser.parse({QStringLiteral("mirabo")}));
    QTemporaryDir applicationDir;

    Application::chooseSettingsFile(parser, applicationDir.path());
    QCOMPARE(Settings().fileName(), defaultConfig + QStringLiteral("/Mirabo/Mirabo.ini"));

    QFile portable(applicationDir.filePath(QStringLiteral("Mirabo.ini")));
    QVERIFY(portable.open(QIODevice::WriteOnly));
    portable.close();
    Application::chooseSettingsFile(parser, applicationDir.path());
    QCOMPARE(Settings::getFileName(), QStringLiteral("Mirabo"));
    // The Mirabo.ini beside the program is what triggers the switch. The settings are then kept
    // one level deeper, in the folder "Mirabo" below the application folder.
    QCOMPARE(Settings().fileName(), applicationDir.path() + QStringLiteral("/Mirabo/Mirabo.ini"));
}

namespace {

// A settings registry of its own for one run of command-line values, which
// expects the warnings given.
struct OverrideRun
{
    // The members are complete before this body runs, so the handler can be published as the
    // current one here. Make the run before any override is applied or any Setting is declared. Qt
    // Test also fails a test whose announced message does not arrive, so each listed warning is
    // required and not just tolerated.
    explicit OverrideRun(const QStringList& warnings)
    {
        SettingsHandler::instance = &handler;
        for (const QString& warning : warnings)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    }
    // A destructor's body runs before the members go, so the shared pointer is cleared while the
    // handler still exists.
    ~OverrideRun() { SettingsHandler::instance = nullptr; }

    // The order of these three members matters: the store needs the folder's path and the handler
    // needs the store. They are destroyed in reverse, so the folder is removed last.
    QTemporaryDir dir;
    SettingsStore store{nullptr, dir.filePath(QStringLiteral("s.ini"))};
    SettingsHandler handler{&store, QStringLiteral("2.0.3")};
};

} // namespace

// Each row gives the override strings, the value "Name" ends up with, the warnings, and whether
// the run may go on. Three settings are declared by the test: "Name" and "Count" under "General
// Settings", and "AllowAnalytics" in a section of its own.
void TestApplication::settingOverrides_data()
{
    QTest::addColumn<QStringList>("overrides");
    // The value the declared setting "Name" starts from.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("warnings");
    // Whether the values were all taken: a refusal ends the run with an error.
    QTest::addColumn<bool>("taken");
    QTest::newRow("one value") << QStringList{"Name=a"} << "a" << QStringList{} << true;
    // An empty value is a value: the setting becomes empty and does not fall back to "default".
    QTest::newRow("empty value") << QStringList{"Name="} << "" << QStringList{} << true;
    QTest::newRow("last one wins") << QStringList{"Name=a", "Name=b"} << "b" << QStringList{} << true;
    QTest::newRow("unknown name") << QStringList{"Nmae=a"} << "default" << QStringList{"Unknown setting: Nmae"}
                                  << false;
    // Consent and the other settings of their own sections are not reached.
    QTest::newRow("a setting of another section")
        << QStringList{"AllowAnalytics=false"} << "default" << QStringList{"Unknown setting: AllowAnalytics"}
        << false;
    QTest::newRow("no equals sign") << QStringList{"Name"} << "default"
                                    << QStringList{"Unknown setting: Name (expected name=value)"} << false;
    // The split is made at the first "=", so the name is "Name" and the two later signs stay in
    // the value.
    QTest::newRow("only the first equals sign separates")
        << QStringList{"Name=https://a.example/?q=1&r=2"} << "https://a.example/?q=1&r=2" << QStringList{} << true;
    // An empty name is reported like a missing equals sign, with the whole argument quoted,
    // because there is no name to show.
    QTest::newRow("no name") << QStringList{"=a"} << "default"
                             << QStringList{"Unknown setting: =a (expected name=value)"} << false;
    // One refused entry does not undo the others: "Name" still becomes "a", while the run as a
    // whole counts as refused.
    QTest::newRow("bad ones named, good one kept")
        << QStringList{"Nmae=x", "Name=a", "=c"} << "a"
        << QStringList{"Unknown setting: =c (expected name=value)", "Unknown setting: Nmae"} << false;
    // Refused for its value: named, and the run told so, as for a name.
    QTest::newRow("a word for a number") << QStringList{"Count=yes"} << "default"
                                         << QStringList{"Invalid value for Count: \"yes\""} << false;
    // The value column speaks of "Name", which this row leaves alone; what counts here is that no
    // warning comes and the run is accepted.
    QTest::newRow("a number for a number") << QStringList{"Count=7"} << "default" << QStringList{} << true;
}

// Follows the order of a real start: the overrides arrive first, the settings are declared after
// them and pick up their values, and only once the set-up is finished can a name that nobody
// declared be told apart. The verdict is therefore gathered in two steps, before and after the
// declarations.
void TestApplication::settingOverrides()
{
    QFETCH(QStringList, overrides);
    QFETCH(QString, value);
    QFETCH(QStringList, warnings);
    QFETCH(bool, taken);
    OverrideRun run(warnings);

    bool allTaken = Application::applySettingOverrides(overrides);
    {
        Setting name(QStringLiteral("Name"), QStringLiteral("default"), Setting::UserOption, Setting::NotSensitive,
                     QStringLiteral("General Settings"));
        Setting count(QStringLiteral("Count"), 3, Setting::UserOption, Setting::NotSensitive,
                      QStringLiteral("General Settings"));
        // Declared in another section, so that the row naming it can show that it stays at its
        // default and that the name is reported as unknown.
        Setting consent(QStringLiteral("AllowAnalytics"), QVariant(), Setting::UserOption, Setting::Sensitive,
                        QStringLiteral("Analytics Settings"));
        QCOMPARE(name.get<QString>(), value);
        QVERIFY(consent.isDefault());
        run.handler.finishSettingsSetup();
        // The call stands to the left of && so that it runs even when the first step already
        // failed. The other way round, the row with both "Nmae=x" and "=c" would lose one of its
        // two warnings.
        allTaken = Application::reportRefusedSettingOverrides() && allTaken;
    }
    QCOMPARE(allTaken, taken);
    // A name nothing declares is never written.
    QVERIFY(!run.store.get(QStringLiteral("General Settings/Nmae")).isValid());
}

// The same setting may be written with spaces, as it is shown, or with underscores. The rows check
// each form alone, both together, and a misspelt name.
void TestApplication::overrideTakesEitherSpelling_data()
{
    QTest::addColumn<QStringList>("overrides");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("as shown") << QStringList{"Embed Local Files=a"} << "a" << QStringList{};
    // What the settings file holds after a run with the name as shown.
    QTest::newRow("as the file writes it") << QStringList{"Embed_Local_Files=a"} << "a" << QStringList{};
    // Both forms lead to one setting, so the position on the command line decides and "b" replaces
    // "a".
    QTest::newRow("both: the later counts")
        << QStringList{"Embed_Local_Files=a", "Embed Local Files=b"} << "b" << QStringList{};
    // The warning repeats the underscores that were typed, so the user can find the argument
    // again.
    QTest::newRow("unknown, named as given")
        << QStringList{"Embed_Locale_Files=a"} << "default" << QStringList{"Unknown setting: Embed_Locale_Files"};
}

void TestApplication::overrideTakesEitherSpelling()
{
    QFETCH(QStringList, overrides);
    QFETCH(QString, value);
    QFETCH(QStringList, warnings);
    OverrideRun run(warnings);

    // True even for the misspelt name: the argument is well formed, and no setting has been
    // declared yet that it could be checked against. The refusal follows from
    // reportRefusedSettingOverrides() below.
    QVERIFY(Application::applySettingOverrides(overrides));
    {
        Setting embed(QStringLiteral("Embed Local Files"), QStringLiteral("default"), Setting::UserOption,
                      Setting::NotSensitive, QStringLiteral("General Settings"));
        QCOMPARE(embed.get<QString>(), value);
        run.handler.finishSettingsSetup();
        QCOMPARE(Application::reportRefusedSettingOverrides(), warnings.isEmpty());
    }
}

void TestApplication::overrideReachesEnumSetting()
{
    QTemporaryDir dir;
    SettingsStore store(nullptr, dir.filePath(QStringLiteral("s.ini")));
    SettingsHandler handler(&store, QStringLiteral("2.0.3"));
    SettingsHandler::instance = &handler;

    // The command line gives the enum value by its name, as text. It must differ from the default
    // below, or the test could not tell an applied override from an ignored one.
    Application::applySettingOverrides({QStringLiteral("OpenFilesIn=CurrentWindow")});
    {
        // The default carries the enum type, and the text "CurrentWindow" has to be readable as
        // that type when the setting is asked for its value.
        Setting mode(QStringLiteral("OpenFilesIn"), QVariant::fromValue(Application::OpenInMode::NewWindow),
                     Setting::UserOption, Setting::NotSensitive, QStringLiteral("General Settings"));
        QCOMPARE(mode.get<Application::OpenInMode>(), Application::OpenInMode::CurrentWindow);
    }
    // The handler is a local object, so the shared pointer must be cleared before the function
    // ends.
    SettingsHandler::instance = nullptr;
}

void TestApplication::openFilesPayloadIsAbsolute()
{
    // Relative names are resolved against the folder passed in, not the process's own: "../b.mrb"
    // from "/work/dir" becomes "/work/b.mrb". An absolute path and a web address pass through
    // unchanged.
    const QByteArray payload = Application::openFilesPayload(
        {QStringLiteral("a.png"), QStringLiteral("../b.mrb"), QStringLiteral("/abs/c.gif"),
         QStringLiteral("https://example.com/d.png")},
        QStringLiteral("/work/dir"));
    QDataStream stream(payload);
    // Reader and writer must agree on the stream version, as the encoding of a type may differ
    // between versions.
    stream.setVersion(QDataStream::Qt_5_15);
    QStringList files;
    stream >> files;
    QCOMPARE(stream.status(), QDataStream::Ok);
    // The list is the whole payload; bytes left over would mean that the format had grown.
    QVERIFY(stream.atEnd());
    QCOMPARE(files, (QStringList{QStringLiteral("/work/dir/a.png"), QStringLiteral("/work/b.mrb"),
                                 QStringLiteral("/abs/c.gif"), QStringLiteral("https://example.com/d.png")}));
}

// Pins the rounding. At three quarters of a point per pixel, 13 pixels are 9.75 points and give
// 10, while 2 pixels are 1.5 points and give 1. In the other direction 10 points are 13.33 pixels
// and give 13.
void TestApplication::sizeConversions()
{
    QCOMPARE(pixelSizeToPointSize(13), 10);
    QCOMPARE(pixelSizeToPointSize(2), 1);
    QCOMPARE(pointSizeToPixelSize(9), 12);
    QCOMPARE(pointSizeToPixelSize(10), 13);
    QCOMPARE(pointSizeToPixelSize(3), 4);
}

void TestApplication::shortcutInstruction_data()
{
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no binding") << "" << "without";
    QTest::newRow("key combination") << "Ctrl+Shift+L" << "Press Ctrl + Shift + L";
    // Uneven blanks around the plus sign are evened out to one on each side.
    QTest::newRow("mouse with modifier") << "Left Button  +  Alt" << "Press Left Button + Alt";
    QTest::newRow("plus key") << "Ctrl++" << "Press Ctrl +";
}

void TestApplication::shortcutInstruction()
{
    QFETCH(QString, shortcut);
    QFETCH(QString, expected);
    // The shortcut replaces "%0" in the first text, with blanks around its plus signs. The second
    // text is used as it stands when there is no shortcut.
    QCOMPARE(shortcutInstructionStringFromText(shortcut, QStringLiteral("Press %0"), QStringLiteral("without")),
             expected);
}

void TestApplication::userAgentNamesLinux()
{
    const QString agent = getUserAgent();
    // What follows "Linux " is not compared, as it may differ between machines; the closing
    // bracket is checked on its own.
    QVERIFY2(agent.startsWith(QStringLiteral("Mirabo/2.0.3 (X11; Linux ")), qPrintable(agent));
    QVERIFY(agent.endsWith(QLatin1Char(')')));
    QVERIFY(!agent.contains(QStringLiteral("Mac")));
}

void TestApplication::paintScaledFitsSource()
{
    QImage image(100, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    // The scale set beforehand shows that the fitted factor is multiplied with the painter's own:
    // 2 * 0.2 gives 0.4, both as the returned value and in the transform.
    painter.scale(2, 2);
    // The smaller of the two factors wins: 40/200 = 0.2 against 80/100.
    QCOMPARE(paintScaled(&painter, QRectF(0, 0, 200, 100), QRectF(0, 0, 40, 80)), 0.4);
    QCOMPARE(painter.transform().m11(), 0.4);
}

// The limit belongs to the line: at 0.7 the text is already replaced, at 0.71 it is still drawn.
void TestApplication::smallTextBecomesLine_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("line");
    QTest::newRow("readable") << 0.71 << false;
    QTest::newRow("exactly 0.7") << 0.7 << true;
}

void TestApplication::smallTextBecomesLine()
{
    QFETCH(double, scale);
    QFETCH(bool, line);
    QImage image(200, 40, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled with white to make dark pixels come
    // from the drawing alone.
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font;
    // A size in pixels keeps the text's height independent of the screen's resolution, which the
    // row counts below rely on.
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString text = QStringLiteral("Mirabo");
    paintTextOrLine(&painter, QRectF(0, 0, 200, 40), text, QTextOption(Qt::AlignLeft | Qt::AlignTop), scale);
    // Ends the painting before the pixels are read.
    painter.end();

    // A line is one row of dark pixels as wide as the text, at half the
    // line height; text has dark pixels on many rows.
    const int lineY = QFontMetrics(font).height() / 2;
    int darkRows = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // One dark pixel is enough for a row to count, hence the break. Pixels of smoothed
            // edges count only when they are darker than mid-grey.
            if (qGray(image.pixel(x, y)) < 128) {
                ++darkRows;
                break;
            }
        }
    }
    if (line) {
        // Two rows are allowed, since a line that falls between two pixel rows may darken both.
        QVERIFY(darkRows <= 2);
        // Taken at the middle of the text's width, where a line must have ink at the expected
        // height. The row count alone would also accept a line in the wrong place or an empty
        // image.
        QVERIFY(qGray(image.pixel(QFontMetrics(font).horizontalAdvance(text) / 2, lineY)) < 128);
    } else {
        QVERIFY(darkRows > 5);
    }
}

// Drawing text needs a GUI application object, which this macro creates before the tests run.
QTEST_MAIN(TestApplication)
#include "tst_application.moc"
