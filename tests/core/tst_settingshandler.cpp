/*
 * Checks the registry as a whole: what it writes to the settings file and when, how it carries old
 * files forward, and how it exports, imports and resets values. Tests put raw values into an INI
 * file, open a store and a registry on it, declare settings, and in the tests of versions and
 * migration finish the setup before looking at the file again through a separate reader. Keys are
 * declared with blanks but stand in the file with underscores, so both spellings occur. Failed
 * assertions are gathered in one list, emptied before each test.
 */
#include "tests/core/testutil_devicenode.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// Serves as an enumeration known to Qt, so that its values can be written to the file by name and
// read back from it.
class Placement : public QObject
{
    Q_OBJECT
public:
    enum Corner { TopLeft = 0, BottomRight = 1 };
    Q_ENUM(Corner)
};

// A value type of the program's own without a conversion to text.
struct Opaque
{
    int n = 0;
    // QVariant compares two values of this type through this operator, which is how 2 can be told
    // from the default 1.
    bool operator==(const Opaque& other) const { return n == other.n; }
};
Q_DECLARE_METATYPE(Opaque)

namespace {
// Emptied by init before every test and data row, so a test may compare the whole list.
QStringList assertions;
void recordAssertion(const QString& text)
{
    assertions.append(text);
}

// Spelt as the program declares it. In the file the blank becomes an underscore, which storeRaw
// takes care of.
const QString versionKey = QStringLiteral("General Settings/Version");

// The kind of node at a path, links not followed (0 when there is none).
mode_t nodeKind(const QString& path)
{
    struct stat info;
    // lstat looks at the link itself; stat would report the node behind it, and a link replaced by
    // a file would go unnoticed.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask leaves only the type bits, so a change of permissions does not count as a change of
    // kind.
    return info.st_mode & S_IFMT;
}

// Opens the pipe's writing end now and then while it lives, so that a
// reader stuck on the pipe gets its end of file and the test ends with a
// failure rather than hanging.
class PipeUnblocker
{
public:
    explicit PipeUnblocker(const QString& path)
        : thread([this, name = QFile::encodeName(path)] {
            // Sleeps first, then tries the pipe, so a reader that never blocks is usually done
            // before the first attempt.
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                // Without a reader this call fails at once because of O_NONBLOCK, where a plain
                // open would block and the destructor would wait forever. With a reader it
                // succeeds, and closing again ends the reader's input.
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        })
    {
    }
    // Waits for the thread to leave its loop, which can take the rest of one 200 ms pause.
    ~PipeUnblocker()
    {
        done = true;
        thread.join();
    }

private:
    // Has to be declared before the thread: members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> done{false};
    std::thread thread;
};
const QString oldIconKey = QStringLiteral("General Settings/CanvasLockedIconPlacement");
const QString newIconKey = QStringLiteral("General Settings/SceneStatusIconPlacement");
} // namespace

// Qt Test calls initTestCase once before all tests, and init and cleanup around each test and each
// data row.
class TestSettingsHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartWritesOnlyTheVersion();
    void onlyNonDefaultValuesWritten();
    void ownTypesWrittenAsText();
    void newerFileKeepsItsVersion();
    void migratorsByVersion_data();
    void migratorsByVersion();
    void obsoleteKeyRemovedForOlderFiles_data();
    void obsoleteKeyRemovedForOlderFiles();
    void lateDeclarationAsserts();
    void exportLeavesOutSensitiveAndInternal();
    void exportReplacesOnlyRegularFiles_data();
    void exportReplacesOnlyRegularFiles();
    void importResetsAbsentAndSkipsSensitive();
    void importHoldsNumbersToRange_data();
    void importHoldsNumbersToRange();
    void unusableImportChangesNothing_data();
    void unusableImportChangesNothing();
    void restoreDefaultsByGroupPrefix();
    void removeAllValues();
    void ownStoreOnDefaultFile();

private:
    void storeRaw(const QString& key, const QVariant& value);
    // The reference is good only until the next call or until cleanup, as each call replaces the
    // reader behind it.
    QSettings& raw();
    void openRegistry(const QString& version = QStringLiteral("2.0.3"));
    std::unique_ptr<Setting> declare(const QString& key, const QVariant& defaultValue,
                                     Setting::Type type = Setting::UserOption,
                                     Setting::Sensitivity sensitivity = Setting::NotSensitive);

    // Destroyed in reverse order, so the handler goes before the store it points to and the
    // directory goes last.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<QSettings> m_raw;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<SettingsHandler> m_handler;
};

void TestSettingsHandler::initTestCase()
{
    // Stays in place for the whole run, so a failed assertion does not stop a test; a test that
    // cares has to look at the list.
    ovassertCallback = recordAssertion;
}

void TestSettingsHandler::init()
{
    assertions.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath("settings.ini");
}

void TestSettingsHandler::cleanup()
{
    // Settings are local to the tests and already gone by now; the handler has to follow before
    // the store it uses.
    m_handler.reset();
    // Nothing here clears the pointer by hand: the handler is expected to do so when it is
    // destroyed, and a pointer left behind fails the test.
    QCOMPARE(SettingsHandler::instance, nullptr);
    m_store.reset();
    m_raw.reset();
    m_dir.reset();
}

void TestSettingsHandler::storeRaw(const QString& key, const QVariant& value)
{
    QSettings file(m_path, QSettings::IniFormat);
    // Turns General Settings/Undo history size into General_Settings/Undo_history_size. QSettings
    // would otherwise write each blank as %20, a key the registry does not use. The copy is needed
    // because replace changes the string in place.
    file.setValue(QString(key).replace(' ', '_'), value);
}

// The file as it is on disk now.
QSettings& TestSettingsHandler::raw()
{
    // Pending changes have to reach the disk before the file is read. The test that lets the
    // handler make its own store leaves m_store empty and syncs through the handler instead.
    if (m_store)
        m_store->sync();
    // A new reader for each call, so that nothing read earlier can answer for the present file.
    m_raw = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    return *m_raw;
}

void TestSettingsHandler::openRegistry(const QString& version)
{
    // Assigning destroys a store that is already open, so a test that opens the registry a second
    // time has to reset the handler first.
    m_store = std::make_unique<SettingsStore>(nullptr, m_path);
    m_handler = std::make_unique<SettingsHandler>(m_store.get(), version);
    // Declarations find the registry through this pointer, so it has to be set before declare is
    // called.
    SettingsHandler::instance = m_handler.get();
}

std::unique_ptr<Setting> TestSettingsHandler::declare(const QString& key,
                                                      const QVariant& defaultValue,
                                                      Setting::Type type,
                                                      Setting::Sensitivity sensitivity)
{
    // Splits at the last slash: in General Settings/Version it stands at 16, so the group is the
    // first 16 characters and the name starts at 17. A key needs a slash here, as without one the
    // whole key would serve as both name and group.
    const int slash = key.lastIndexOf('/');
    return Setting::create(key.mid(slash + 1), defaultValue, type, sensitivity, key.left(slash));
}

// Declaring settings writes nothing, and finishing the setup writes the version alone; values at
// their default stay out of the file.
void TestSettingsHandler::firstStartWritesOnlyTheVersion()
{
    openRegistry();
    auto size = declare("General Settings/Undo history size", 200);
    auto choice = declare("General Settings/HidePasteWarning", false, Setting::DialogChoice);
    QCOMPARE(size->get(), QVariant(200));
    // Checked before the setup is finished, to show that the version is not written by opening or
    // declaring either.
    QVERIFY(raw().allKeys().isEmpty());

    m_handler->finishSettingsSetup();
    QCOMPARE(raw().allKeys(), QStringList{"General_Settings/Version"});
    QCOMPARE(raw().value("General_Settings/Version").toString(), QStringLiteral("2.0.3"));
}

// The file holds only what differs from the defaults, so going back to the default has to delete
// the key instead of storing 200.
void TestSettingsHandler::onlyNonDefaultValuesWritten()
{
    openRegistry();
    auto size = declare("General Settings/Undo history size", 200);
    size->set(50);
    QCOMPARE(raw().value("General_Settings/Undo_history_size").toInt(), 50);

    // Writing the default deletes the key.
    size->set(200);
    QVERIFY(!raw().contains("General_Settings/Undo_history_size"));

    // Also when the value arrives as text.
    size->set(50);
    // The text is converted to the type of the default first; compared as text it would differ
    // from the number 200 and be stored.
    size->set(QStringLiteral("200"));
    QVERIFY(!raw().contains("General_Settings/Undo_history_size"));
    QCOMPARE(size->get(), QVariant(200));
}

// Values of the program's own types go to the file as readable text. The first half covers a type
// that Qt can turn into text, the second one that it cannot.
void TestSettingsHandler::ownTypesWrittenAsText()
{
    openRegistry();
    auto placement = declare(newIconKey, QVariant::fromValue(Placement::TopLeft));
    placement->set(QVariant::fromValue(Placement::BottomRight));
    QCOMPARE(raw().value("General_Settings/SceneStatusIconPlacement").toString(),
             QStringLiteral("BottomRight"));

    // Read back into the enumeration by a new registry.
    placement.reset();
    // Dropped before openRegistry, which replaces the store this handler still points to. The
    // setting went before it for the same reason: nothing may outlive what it uses.
    m_handler.reset();
    openRegistry();
    placement = declare(newIconKey, QVariant::fromValue(Placement::TopLeft));
    // The file holds only the text BottomRight; the type of the default turns it back into the
    // enumerator.
    QCOMPARE(placement->get<Placement::Corner>(), Placement::BottomRight);
    QVERIFY(assertions.isEmpty());

    // A type without a text form raises the assertion and is stored as empty text.
    auto opaque = declare("Group/Opaque", QVariant::fromValue(Opaque{1}));
    // Differs from the default, so it has to be written, and that is when the missing text form
    // shows.
    opaque->set(QVariant::fromValue(Opaque{2}));
    QCOMPARE(assertions,
             QStringList{"Assert (val.convert(QMetaType(QMetaType::Type::QString))): The setting "
                         "'Group/Opaque' of user type have to have a string converter so that the "
                         "value in the settings file is human readable."});
    // Checked apart from the value, because reading a key that is not there would give empty text
    // as well.
    QVERIFY(raw().contains("Group/Opaque"));
    QCOMPARE(raw().value("Group/Opaque").toString(), QString());
}

// The file comes from 2.1.0 and the program is 2.0.3: finishing the setup must not lower the
// version in the file.
void TestSettingsHandler::newerFileKeepsItsVersion()
{
    storeRaw(versionKey, "2.1.0");
    openRegistry();
    m_handler->finishSettingsSetup();
    QCOMPARE(raw().value("General_Settings/Version").toString(), QStringLiteral("2.1.0"));
}

// The migrator carries the version 2.0.0.beta1, and a value moves only if the file is older than
// that. The old key holds TopRight and the new default is BottomLeft, so the result tells whether
// the value came across.
void TestSettingsHandler::migratorsByVersion_data()
{
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<QVariant>("storedNew"); // invalid: absent
    QTest::addColumn<QString>("expectedValue");
    QTest::addColumn<bool>("oldKeyKept");
    QTest::addColumn<bool>("newKeyWritten");

    // The file is past the migrator's version, so the old key is left alone and the new setting
    // shows its default.
    QTest::newRow("file newer than migrator")
        << "2.0.1" << QVariant() << "BottomLeft" << true << false;
    QTest::newRow("file older than migrator")
        << "1.8.0" << QVariant() << "TopRight" << false << true;
    // A file that names no version is treated as older than the migrator, so the value is moved.
    QTest::newRow("file without version") << "" << QVariant() << "TopRight" << false << true;
    // Equal is not older: a file at exactly this version is taken to have been migrated already.
    QTest::newRow("file at the beta itself")
        << "2.0.0.beta1" << QVariant() << "BottomLeft" << true << false;
    // A value already stored under the new key is not overwritten, and the old key then stays in
    // the file too.
    QTest::newRow("stored target wins")
        << "1.8.0" << QVariant("TopLeft") << "TopLeft" << true << true;
}

void TestSettingsHandler::migratorsByVersion()
{
    QFETCH(QString, fileVersion);
    QFETCH(QVariant, storedNew);
    QFETCH(QString, expectedValue);
    QFETCH(bool, oldKeyKept);
    QFETCH(bool, newKeyWritten);

    // The row without a version leaves the key out altogether, which is not the same as storing
    // empty text.
    if (!fileVersion.isEmpty())
        storeRaw(versionKey, fileVersion);
    storeRaw(oldIconKey, "TopRight");
    if (storedNew.isValid())
        storeRaw(newIconKey, storedNew);
    openRegistry();

    // The migrator is registered before its target is declared, and the setup is finished after
    // both; the checks look at the result of all three steps.
    m_handler->addMigrator(oldIconKey, newIconKey, "2.0.0.beta1");
    auto placement = declare(newIconKey, QString("BottomLeft"));
    m_handler->finishSettingsSetup();

    QCOMPARE(placement->get().toString(), expectedValue);
    QCOMPARE(raw().contains("General_Settings/CanvasLockedIconPlacement"), oldKeyKept);
    QCOMPARE(raw().contains("General_Settings/SceneStatusIconPlacement"), newKeyWritten);
}

// An obsolete key goes only if the file is older than the migrator's 2.0.0 and nothing in the
// running program declares that key.
void TestSettingsHandler::obsoleteKeyRemovedForOlderFiles_data()
{
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<bool>("declared");
    QTest::addColumn<bool>("kept");

    QTest::newRow("older file, undeclared key") << "1.9.0" << false << false;
    // The version equals that of the migrator, which is enough to keep the key.
    QTest::newRow("newer file") << "2.0.0" << false << true;
    // The file is old enough, but the key is declared again, so its value 42 is in use and must
    // stay.
    QTest::newRow("declared key") << "1.9.0" << true << true;
}

void TestSettingsHandler::obsoleteKeyRemovedForOlderFiles()
{
    QFETCH(QString, fileVersion);
    QFETCH(bool, declared);
    QFETCH(bool, kept);

    storeRaw(versionKey, fileVersion);
    storeRaw("Dev Settings/Obsolete", 42);
    storeRaw("Dev Settings/Moved", 1);
    openRegistry();

    // With one key and a version, the migrator names no target: the key is to be removed and not
    // moved.
    m_handler->addMigrator("Dev Settings/Obsolete", "2.0.0");
    // A move runs only through its declared target: its old key stays.
    m_handler->addMigrator("Dev Settings/Moved", "Dev Settings/Target", "2.0.0");
    std::unique_ptr<Setting> setting;
    if (declared)
        setting = declare("Dev Settings/Obsolete", 0);
    m_handler->finishSettingsSetup();

    QCOMPARE(raw().contains("Dev_Settings/Obsolete"), kept);
    QVERIFY(raw().contains("Dev_Settings/Moved"));
    QVERIFY(!raw().contains("Dev_Settings/Target"));
    // Holds in every row: the version is brought up to that of the program whether or not a key
    // was removed.
    QCOMPARE(raw().value("General_Settings/Version").toString(), QStringLiteral("2.0.3"));
}

// After the setup is finished a new key raises an assertion. The test first goes through the cases
// that are exempt and then adds one key that is not.
void TestSettingsHandler::lateDeclarationAsserts()
{
    openRegistry();
    auto early = declare("General Settings/Early", 1);
    m_handler->finishSettingsSetup();
    QVERIFY(assertions.isEmpty());

    // Internal state, another object of a known key and allowed objects are fine.
    auto internal = declare("General Settings/Window", 1, Setting::Internal);
    auto again = declare("General Settings/Early", 1);
    QObject binder;
    // Opens the registry to new settings on behalf of one object. The permission is withdrawn
    // below, so that the late key at the end is caught.
    m_handler->allowNewSettings(&binder, true);
    auto binding = declare("Key_Bindings/Undo", QString("Ctrl+Z"));
    m_handler->allowNewSettings(&binder, false);
    // The copy the registry keeps of an option whose last object went away.
    early.reset();
    // With this the last object of the key is gone and the registry makes its own copy. That copy
    // is created after the setup too, yet must not count as a late declaration.
    again.reset();
    QVERIFY(assertions.isEmpty());
    QCOMPARE(m_handler->getSettings().value("General Settings/Early").size(), 1);

    auto late = declare("General Settings/Late", 1);
    QCOMPARE(assertions,
             QStringList{"Assert (newSettingsAllowed): The setting 'General Settings/Late' was "
                         "added after adding new settings was disallowed."});
    // The setting still works.
    late->set(5);
    // The assertion only reports; the late setting is registered and stored like the others.
    QCOMPARE(raw().value("General_Settings/Late").toInt(), 5);
}

// Sets up one setting for each reason to be left out, being at its default, sensitive, internal or
// a dialog choice, and checks that only the remaining options reach the exported file.
void TestSettingsHandler::exportLeavesOutSensitiveAndInternal()
{
    openRegistry();
    auto option = declare("General Settings/PeriodicSave", 5);
    // Never changed, so it is missing from the export; an import then gives it its default back.
    auto atDefault = declare("General Settings/Opacity", 100);
    auto sensitive = declare("General Settings/TemporaryDirectory", QString(),
                             Setting::UserOption, Setting::Sensitive);
    auto internal = declare("General Settings/Window", 0, Setting::Internal);
    auto choice = declare("General Settings/HidePasteWarning", false, Setting::DialogChoice);
    auto mode = declare("General Settings/OpenFilesIn", QVariant::fromValue(Placement::TopLeft));
    // A second object of a key: one sensitive object is enough to leave it out.
    auto clientId = declare("Analytics Settings/ClientId", 0);
    auto clientIdSensitive = declare("Analytics Settings/ClientId", 0, Setting::UserOption,
                                     Setting::Sensitive);
    option->set(10);
    sensitive->set(QString("/home/me/tmp"));
    internal->set(3);
    choice->set(true);
    mode->set(QVariant::fromValue(Placement::BottomRight));
    // Differs from the default and is set through the object that is not sensitive, so only the
    // second object can keep it out of the export.
    clientId->set(7);

    const QString exportPath = m_dir->filePath("export.ini");
    m_handler->exportSettings(exportPath);

    QSettings exported(exportPath, QSettings::IniFormat);
    QStringList keys = exported.allKeys();
    keys.sort();
    // Two changed options and the version are left. The keys were sorted because allKeys promises
    // no useful order here.
    QCOMPARE(keys, (QStringList{"General_Settings/OpenFilesIn", "General_Settings/PeriodicSave",
                                "General_Settings/Version"}));
    QCOMPARE(exported.value("General_Settings/PeriodicSave").toInt(), 10);
    QCOMPARE(exported.value("General_Settings/Version").toString(), QStringLiteral("2.0.3"));
    // The file gives back text, which QVariant turns into the enumerator by its name.
    QCOMPARE(exported.value("General_Settings/OpenFilesIn").value<Placement::Corner>(),
             Placement::BottomRight);
    // As the settings file writes it: the name, not a serialised variant.
    QFile file(exportPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("OpenFilesIn=BottomRight"), text.constData());
    QVERIFY2(!text.contains("@Variant"), text.constData());
}

// An export may create a file or replace a regular one, also through a link. Pipes, devices and
// folders have to be refused and left as they are.
void TestSettingsHandler::exportReplacesOnlyRegularFiles_data()
{
    // What the chosen path is: a "file" or a "folder", or a link the user
    // made to a "file", a "pipe" or a "device".
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("exported");

    QTest::newRow("new file") << "" << false << true;
    QTest::newRow("regular file") << "file" << false << true;
    QTest::newRow("link to a regular file") << "file" << true << true;
    QTest::newRow("pipe") << "pipe" << false << false;
    QTest::newRow("link to a pipe") << "pipe" << true << false;
    QTest::newRow("link to a device") << "device" << true << false;
    QTest::newRow("folder") << "folder" << false << false;
}

void TestSettingsHandler::exportReplacesOnlyRegularFiles()
{
    QFETCH(QString, node);
    QFETCH(bool, throughLink);
    QFETCH(bool, exported);

    const QString nodePath = m_dir->filePath("node");
    if (node == "file") {
        QFile file(nodePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Holds an older value, so that reading 10 afterwards proves the file was replaced or
        // rewritten.
        file.write("[General_Settings]\nPeriodicSave=3\n");
    } else if (node == "pipe") {
        QVERIFY(::mkfifo(QFile::encodeName(nodePath).constData(), 0600) == 0);
    } else if (node == "device") {
        // Such a node cannot be made in every environment; the row is then skipped and not counted
        // as a failure.
        if (!makeDeviceLikeNode(nodePath))
            QSKIP("No device-like node can be made here");
    } else if (node == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir("node"));
    }
    // Zero for the row that starts without a file; the other rows compare it with the kind found
    // after a refused export.
    const mode_t kindBefore = nodeKind(nodePath);
    QString chosen = nodePath;
    if (throughLink) {
        // With a link the export is given this name and has to find out for itself what lies
        // behind it.
        chosen = m_dir->filePath("Mirabo settings.ini");
        QVERIFY(QFile::link(nodePath, chosen));
    }

    openRegistry();
    auto option = declare("General Settings/PeriodicSave", 5);
    option->set(10);
    std::unique_ptr<PipeUnblocker> unblocker;
    // An export that opened the pipe for reading would block for good; this lets it come back, so
    // that the checks can fail it.
    if (node == "pipe")
        unblocker = std::make_unique<PipeUnblocker>(nodePath);
    const QString problem = m_handler->exportSettings(chosen);
    // Stops and joins the thread before the checks, which can leave the function early.
    unblocker.reset();

    if (exported) {
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(QSettings(chosen, QSettings::IniFormat).value("General_Settings/PeriodicSave").toInt(), 10);
        // A link stays a link; the file it leads to takes the settings.
        if (throughLink)
            QCOMPARE(nodeKind(chosen), mode_t(S_IFLNK));
    } else {
        // A refusal has to be reported as text, and the node must still be of the kind it was
        // before.
        QVERIFY(!problem.isEmpty());
        QCOMPARE(nodeKind(nodePath), kindBefore);
        if (throughLink)
            QCOMPARE(nodeKind(chosen), mode_t(S_IFLNK));
    }
    // Nothing of the export is left beside the target.
    QStringList left = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    left.removeAll("settings.ini");
    left.removeAll("node");
    left.removeAll("Mirabo settings.ini");
    QCOMPARE(left, QStringList());
}

// An import takes over the options in the file and resets those it lacks. Sensitive and internal
// settings keep their values even if the file names them.
void TestSettingsHandler::importResetsAbsentAndSkipsSensitive()
{
    const QString importPath = m_dir->filePath("import.ini");
    {
        // The block ends the life of this object, which writes the five keys to disk before the
        // import reads them.
        QSettings file(importPath, QSettings::IniFormat);
        file.setValue("General_Settings/Version", "2.0.3");
        file.setValue("General_Settings/PeriodicSave", "15");
        // This key and the one after it are there to be ignored: the setting of the first is
        // sensitive and that of the second internal.
        file.setValue("General_Settings/TemporaryDirectory", "/elsewhere");
        file.setValue("General_Settings/Window", "9");
        file.setValue("General_Settings/OpenFilesIn", "BottomRight");
    }
    openRegistry();
    auto option = declare("General Settings/PeriodicSave", 5);
    auto absent = declare("General Settings/Opacity", 100);
    auto sensitive = declare("General Settings/TemporaryDirectory", QString(),
                             Setting::UserOption, Setting::Sensitive);
    auto internal = declare("General Settings/Window", 0, Setting::Internal);
    auto mode = declare("General Settings/OpenFilesIn", QVariant::fromValue(Placement::TopLeft));
    // Moved off its default 100, so that the reset by the import can be seen.
    absent->set(50);
    sensitive->set(QString("/home/me/tmp"));

    m_handler->importSettings(importPath);
    // Still five keys: importing must neither drop nor add anything in the source file.
    QCOMPARE(QSettings(importPath, QSettings::IniFormat).allKeys().size(), 5);
    QCOMPARE(option->get(), QVariant(15));
    QCOMPARE(absent->get(), QVariant(100));
    QCOMPARE(mode->get<Placement::Corner>(), Placement::BottomRight);
    QCOMPARE(sensitive->get().toString(), QStringLiteral("/home/me/tmp"));
    QCOMPARE(internal->get(), QVariant(0));
    QCOMPARE(raw().value("General_Settings/PeriodicSave").toInt(), 15);
    // The option was reset to its default, so its key has to leave the settings file too.
    QVERIFY(!raw().contains("General_Settings/Opacity"));

    // What export writes, import reads back.
    const QString roundTrip = m_dir->filePath("roundtrip.ini");
    m_handler->exportSettings(roundTrip);
    // Both options are put back to their defaults, so that the values below can only come from the
    // exported file.
    option->set(5);
    mode->set(QVariant::fromValue(Placement::TopLeft));
    m_handler->importSettings(roundTrip);
    QCOMPARE(option->get(), QVariant(15));
    QCOMPARE(mode->get<Placement::Corner>(), Placement::BottomRight);

    // A missing file changes nothing.
    QVERIFY(!m_handler->importSettings(m_dir->filePath("missing.ini")).isEmpty());
    QCOMPARE(option->get(), QVariant(15));
}

// An import holds numbers to the range in the metadata, where either bound may be missing. An
// invalid variant in a bound column means that this bound is not set.
void TestSettingsHandler::importHoldsNumbersToRange_data()
{
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("minimum");
    QTest::addColumn<QVariant>("maximum");
    QTest::addColumn<QString>("inFile");
    QTest::addColumn<QVariant>("expected");

    // Before the import every option holds 7 (7.5 for the fraction).
    QTest::newRow("inside the range") << QVariant(10) << QVariant(1) << QVariant(999) << "42" << QVariant(42);
    QTest::newRow("above the maximum") << QVariant(10) << QVariant(1) << QVariant(999) << "100000" << QVariant(999);
    QTest::newRow("below the minimum") << QVariant(10) << QVariant(1) << QVariant(999) << "-5" << QVariant(1);
    // Only the upper bound is set: 21 is brought down to 20, and no lower limit applies.
    QTest::newRow("maximum only") << QVariant(10) << QVariant() << QVariant(20) << "21" << QVariant(20);
    QTest::newRow("fraction") << QVariant(1.0) << QVariant(0.0) << QVariant(2.0) << "2.5" << QVariant(2.0);
    // Text that is no number leaves the option at the 7 it held, neither reset to the default 10
    // nor held to a bound.
    QTest::newRow("text for a number keeps the value")
        << QVariant(10) << QVariant(1) << QVariant(999) << "wide" << QVariant(7);
    QTest::newRow("no range") << QVariant(10) << QVariant() << QVariant() << "100000" << QVariant(100000);
}

void TestSettingsHandler::importHoldsNumbersToRange()
{
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, minimum);
    QFETCH(QVariant, maximum);
    QFETCH(QString, inFile);
    QFETCH(QVariant, expected);

    const QString importPath = m_dir->filePath("import.ini");
    {
        QSettings file(importPath, QSettings::IniFormat);
        file.setValue("General_Settings/Version", "2.0.3");
        file.setValue("General_Settings/ResizeBorder", inFile);
    }
    openRegistry();
    QHash<QString, QVariant> metadata;
    // A missing bound is left out of the metadata, as opposed to being entered without a value.
    if (minimum.isValid())
        metadata.insert(QStringLiteral("min"), minimum);
    if (maximum.isValid())
        metadata.insert(QStringLiteral("max"), maximum);
    auto border = Setting::create(QStringLiteral("ResizeBorder"), defaultValue, Setting::UserOption,
                                  Setting::NotSensitive, QStringLiteral("General Settings"), metadata);
    // Neither the default nor any result of a successful import, so an import that did nothing
    // shows up at once.
    border->set(defaultValue.typeId() == QMetaType::Double ? QVariant(7.5) : QVariant(7));

    m_handler->importSettings(importPath);
    // QCOMPARE also has to see the right type, so rows with a fraction are compared as doubles and
    // the others as ints.
    QCOMPARE(border->get(), expected.typeId() == QMetaType::Int && defaultValue.typeId() == QMetaType::Int
                                ? expected
                                : QVariant(expected.toDouble()));
    // The file itself is left as it was.
    QCOMPARE(QSettings(importPath, QSettings::IniFormat).value("General_Settings/ResizeBorder").toString(), inFile);
}

// Two kinds of refusal are told apart by their reason: readable files that name no setting of the
// program, and paths that are no regular file or do not exist.
void TestSettingsHandler::unusableImportChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The length is given because the bytes contain NULs, which would otherwise end the string.
    // The literal is split after the first byte, since E and F are hexadecimal digits and would be
    // read as part of the escape.
    QTest::newRow("binary garbage") << QByteArray("\x7f""ELF\x02\x01\x01\0\0\0\xff\xfe[\x01\n=\n\0", 17)
                                    << "file" << "holds no settings of this program";
    // A well-formed settings file, but none of its keys is declared here, so it is refused like
    // the garbage.
    QTest::newRow("other program's settings") << QByteArray("[Other]\nColour=blue\n") << "file"
                                              << "holds no settings of this program";
    QTest::newRow("empty file") << QByteArray() << "file" << "holds no settings of this program";
    QTest::newRow("folder") << QByteArray() << "folder" << "cannot be read as settings";
    QTest::newRow("pipe") << QByteArray() << "pipe" << "cannot be read as settings";
    QTest::newRow("missing") << QByteArray() << "missing" << "does not exist";
}

void TestSettingsHandler::unusableImportChangesNothing()
{
    // Options the file lacks go back to their defaults: a file that is no
    // settings file at all must not reset every option.
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString importPath = m_dir->filePath("import.ini");
    // The kind missing has no branch, so in that row nothing is created at the path.
    if (kind == "file") {
        QFile file(importPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(importPath));
    } else if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(importPath).constData(), 0600), 0);
    }
    openRegistry();
    auto option = declare("General Settings/PeriodicSave", 5);
    // Differs from the default 5, so an unwanted reset would show in the option and in the file.
    option->set(15);

    const QString problem = m_handler->importSettings(importPath);
    QVERIFY2(problem.contains(reason), qPrintable(problem));
    QCOMPARE(option->get(), QVariant(15));
    QCOMPARE(raw().value("General_Settings/PeriodicSave").toInt(), 15);
}

// Each entry pairs a group prefix with a kind of setting, and only settings that match both go
// back to their defaults.
void TestSettingsHandler::restoreDefaultsByGroupPrefix()
{
    openRegistry();
    auto general = declare("General Settings/PeriodicSave", 5);
    auto generalChoice = declare("General Settings/HidePasteWarning", false, Setting::DialogChoice);
    auto other = declare("Dev Settings/Verbose", false);
    general->set(10);
    generalChoice->set(true);
    other->set(true);

    // The prefix General covers the group General Settings. The dialog choice in that group is of
    // another kind and stays, as does the option in Dev Settings.
    m_handler->restoreDefaults({{"General", Setting::UserOption}});
    QCOMPARE(general->get(), QVariant(5));
    QCOMPARE(generalChoice->get(), QVariant(true));
    QCOMPARE(other->get(), QVariant(true));
    QVERIFY(!raw().contains("General_Settings/PeriodicSave"));

    // The kind decides alone this time: the dialog choice goes back to false, while Verbose is a
    // user option and stays true.
    m_handler->restoreDefaults({{QString(), Setting::DialogChoice}});
    QCOMPARE(generalChoice->get(), QVariant(false));
    QCOMPARE(other->get(), QVariant(true));
}

void TestSettingsHandler::removeAllValues()
{
    // Put into the file so that the empty key list at the end proves that the version goes as
    // well.
    storeRaw(versionKey, "2.0.3");
    openRegistry();
    auto option = declare("General Settings/PeriodicSave", 5);
    auto internal = declare("General Settings/Window", 0, Setting::Internal);
    option->set(10);
    internal->set(3);

    // Unlike restoreDefaults it takes no filter, so the internal setting is reset along with the
    // option.
    m_handler->removeAllValues();
    QCOMPARE(option->get(), QVariant(5));
    QCOMPARE(internal->get(), QVariant(0));
    QVERIFY(raw().allKeys().isEmpty());
}

// The handler is built without a store here and has to open the program's default file itself, so
// the test first moves that default into its own directory.
void TestSettingsHandler::ownStoreOnDefaultFile()
{
    // This and the next line have to come before the handler is made; otherwise it would open the
    // settings of whoever runs the test.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir->path());
    const QString app = QCoreApplication::applicationName();
    // The default file lies in a folder named after the application and bears the same name.
    // storeRaw writes to m_path, so it has to be changed before the values are stored.
    m_path = m_dir->filePath(app + "/" + app + ".ini");
    // With 100001 characters this value is longer than the program accepts from its file, while
    // the short one beside it has to survive.
    storeRaw("General Settings/Recent", QString(100001, 'x'));
    storeRaw("General Settings/PeriodicSave", 7);

    m_handler = std::make_unique<SettingsHandler>(QStringLiteral("2.0.3"));
    SettingsHandler::instance = m_handler.get();
    auto option = declare("General Settings/PeriodicSave", 5);
    auto recent = declare("General Settings/Recent", QString(), Setting::Internal);
    QCOMPARE(option->get(), QVariant(7));
    // The over-long value was dropped when the file was opened.
    QCOMPARE(recent->get(), QVariant(QString()));
    option->set(9);
    m_handler->finishSettingsSetup();
    // The store belongs to the handler, so the handler has to write it out before the file is
    // read.
    m_handler->sync();

    QSettings file(m_path, QSettings::IniFormat);
    QStringList keys = file.allKeys();
    keys.sort();
    // Recent is missing from the file too, so the long value was removed for good and not merely
    // ignored while reading.
    QCOMPARE(keys, (QStringList{"General_Settings/PeriodicSave", "General_Settings/Version"}));
    QCOMPARE(file.value("General_Settings/PeriodicSave").toInt(), 9);
}

// Runs without a graphical session, as nothing here needs more than a QCoreApplication.
QTEST_GUILESS_MAIN(TestSettingsHandler)
#include "tst_settingshandler.moc"
