/*
 * Checks how a setting takes its value from a settings file, from the command line and from other
 * objects of the same key. Where a test needs stored values, it writes them raw into an INI file
 * in a temporary directory, then opens a store and a registry on that file, and only then declares
 * the setting, because the declaration is what reads, converts and judges the stored value. The
 * registry is found through a global pointer, which has to be set before a declaration and cleared
 * after the test. Assertions and warnings are gathered in lists that the tests using them clear
 * themselves.
 */
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"
#include "framework/core/settingdeclaration.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QColor>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// An enumeration declared to Qt, stored by its enumerator names.
class Modes : public QObject
{
    Q_OBJECT
public:
    // The tests lean on these numbers: the stored text 2 has to read as Third, while 99 and the
    // name Fourth match no enumerator.
    enum Mode { First = 0, Second = 1, Third = 2 };
    Q_ENUM(Mode)
};

// Qt Test runs each private slot as a test, with init and cleanup around every data row; a slot
// ending in _data supplies the rows for the slot of the same name.
class TestSetting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keyFromGroupAndName();
    void storedTextTakesDefaultsType_data();
    void storedTextTakesDefaultsType();
    void equalValueEmitsAndStoresNothing();
    void objectsOfOneKeyStayEqual();
    void keyDeclaredAgainDifferently_data();
    void keyDeclaredAgainDifferently();
    void createAndConnectOptions_data();
    void createAndConnectOptions();
    void lastObjectGone();
    void withoutRegistry();
    void hostileStoredValues_data();
    void hostileStoredValues();
    void commandLineValues_data();
    void commandLineValues();
    void unfitValueWarnedOnce_data();
    void unfitValueWarnedOnce();

private:
    // Writes to the file past the registry, so that a test can tell what the registry itself wrote
    // or left alone.
    void storeRaw(const QString& key, const QVariant& value);

    // Members are destroyed in reverse order, so the handler goes before the store it points to,
    // and the store before the directory its file lies in. Keep this order when adding members.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<SettingsHandler> m_handler;
};

// Prepares only the path and opens no registry: tests have to put their values into the file
// first, and withoutRegistry needs there to be none at all.
void TestSetting::init()
{
    // A new directory for every data row keeps a value stored by one row from being read by the
    // next.
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath("settings.ini");
}

void TestSetting::cleanup()
{
    // The handler was given the store as a bare pointer, so it has to go while the store is still
    // there.
    m_handler.reset();
    // The pointer would otherwise still name the destroyed handler, and withoutRegistry expects to
    // find no registry.
    SettingsHandler::instance = nullptr;
    m_store.reset();
    m_dir.reset();
}

// Opens the registry on the file as it stands now.
static void openRegistry(std::unique_ptr<SettingsStore>& store,
                         std::unique_ptr<SettingsHandler>& handler, const QString& path)
{
    // The file is opened here, so raw values belong in it before this call; a test that writes
    // later has to sync the store. Replacing an open store would leave an earlier handler pointing
    // to a destroyed one, hence one call per test.
    store = std::make_unique<SettingsStore>(nullptr, path);
    handler = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
    // Settings are not handed a registry when they are made, so the pointer has to be in place
    // before the first declaration.
    SettingsHandler::instance = handler.get();
}

void TestSetting::storeRaw(const QString& key, const QVariant& value)
{
    // The local object writes its changes to disk when it is destroyed, so the value is in the
    // file when this function returns.
    QSettings raw(m_path, QSettings::IniFormat);
    raw.setValue(key, value);
}

// Fixes how a key is built: group, slash and name when there is a group, and the bare name without
// a leading slash when there is none. The blank in the group stays in the key.
void TestSetting::keyFromGroupAndName()
{
    openRegistry(m_store, m_handler, m_path);
    Setting grouped("Version", QString(), Setting::Internal, Setting::NotSensitive,
                    "General Settings");
    QCOMPARE(grouped.getKey(), QStringLiteral("General Settings/Version"));
    Setting ungrouped("Version", QString(), Setting::Internal, Setting::NotSensitive);
    QCOMPARE(ungrouped.getKey(), QStringLiteral("Version"));
}

// Each row gives the text in the file, the default whose type decides the conversion, the value
// expected after it, and how many change signals the start may send.
void TestSetting::storedTextTakesDefaultsType_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<int>("emissions");

    QTest::newRow("integer") << "5" << QVariant(0) << QVariant(5) << 1;
    // Text that does not convert leaves the default in force, and since the value then never moves
    // away from 0, no signal is due.
    QTest::newRow("not an integer") << "abc" << QVariant(0) << QVariant(0) << 0;
    QTest::newRow("boolean") << "true" << QVariant(false) << QVariant(true) << 1;
    QTest::newRow("double") << "0.25" << QVariant(1.0) << QVariant(0.25) << 1;
    // The enumerator is found by its name, so the text Third becomes the value Third and not a
    // string.
    QTest::newRow("enumeration by name")
        << "Third" << QVariant::fromValue(Modes::First) << QVariant::fromValue(Modes::Third) << 1;
    QTest::newRow("unknown enumeration name")
        << "Fourth" << QVariant::fromValue(Modes::First) << QVariant::fromValue(Modes::First) << 0;
    // The text 0 converts to the number 0, which equals the default. The comparison comes after
    // the conversion, so this is no change.
    QTest::newRow("stored equals default") << "0" << QVariant(0) << QVariant(0) << 0;
}

// The value is always stored as text here, so the right type in the result can only come from the
// default.
void TestSetting::storedTextTakesDefaultsType()
{
    QFETCH(QString, stored);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, expected);
    QFETCH(int, emissions);

    storeRaw("Group/Value", stored);
    openRegistry(m_store, m_handler, m_path);

    // Two-step form: the stored value arrives as a signal.
    Setting setting;
    // The spy has to be connected between construction and init; a setting built in one step would
    // have sent its signal before anyone could listen.
    QSignalSpy spy(&setting, &Setting::changed);
    setting.init("Value", defaultValue, Setting::UserOption, Setting::NotSensitive, "Group");

    QCOMPARE(setting.get(), expected);
    // Numeric variants of different types can compare equal, such as int 5 and double 5.0, so the
    // type is checked on its own.
    QCOMPARE(setting.get().metaType(), expected.metaType());
    QCOMPARE(spy.count(), emissions);
    // In rows without a signal the spy is empty and has no first entry to read.
    if (emissions) {
        // The signal carries the old value first and the new one second: for the integer row that
        // is 0, then 5.
        QCOMPARE(spy.at(0).at(0), defaultValue);
        QCOMPARE(spy.at(0).at(1), expected);
    }
}

// Shows that set compares after converting and stops early when nothing changes, before it signals
// and before it writes.
void TestSetting::equalValueEmitsAndStoresNothing()
{
    storeRaw("Group/Value", 3);
    openRegistry(m_store, m_handler, m_path);
    auto setting = Setting::create("Value", 1, Setting::UserOption, Setting::NotSensitive, "Group");
    QCOMPARE(setting->get<int>(), 3);
    // Connected only after creation, so that the step from the default 1 to the stored 3 is not
    // counted.
    QSignalSpy spy(setting.get(), &Setting::changed);

    // Same value, and the same value as text: neither is a change.
    setting->set(3);
    setting->set(QStringLiteral("3"));
    QCOMPARE(spy.count(), 0);
    // A value that cannot be converted is refused.
    setting->set(QStringLiteral("three"));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(setting->get(), QVariant(3));

    // Proof that nothing was written: a value put behind the store's back survives.
    storeRaw("Group/Value", 7);
    // Brings the 7 into the open store, while the setting object still holds 3.
    m_store->sync();
    // Equal to what the object holds, so it must not reach the store. Had it been written, the
    // last check would find 3 instead of 7.
    setting->set(3);
    m_store->sync();
    QCOMPARE(m_store->get("Group/Value").toInt(), 7);
}

// Two objects of one key share value and default through the registry: a change through either one
// shows in both, and each sends its own signal.
void TestSetting::objectsOfOneKeyStayEqual()
{
    openRegistry(m_store, m_handler, m_path);
    auto first = Setting::create("Size", 10, Setting::UserOption, Setting::NotSensitive, "Group");
    // Has to stand before the second declaration. It also makes the test fail if the message does
    // not come.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("'Group/Size' was declared again"));
    auto second = Setting::create("Size", 99, Setting::UserOption, Setting::NotSensitive, "Group");
    // The first declaration fixes the default.
    QCOMPARE(second->getDefault(), QVariant(10));
    // The 99 of the second declaration is ignored, both as default and as value.
    QCOMPARE(second->get(), QVariant(10));

    QSignalSpy firstSpy(first.get(), &Setting::changed);
    QSignalSpy secondSpy(second.get(), &Setting::changed);
    // Set through the second object only; the first has to follow and signal as well, from 10 to
    // 20.
    second->set(20);
    QCOMPARE(first->get(), QVariant(20));
    QCOMPARE(firstSpy.count(), 1);
    QCOMPARE(secondSpy.count(), 1);
    QCOMPARE(firstSpy.at(0), (QVariantList{10, 20}));

    // Removing through one object puts both back to the default 10 and deletes the key, rather
    // than storing the 10.
    first->remove();
    QCOMPARE(second->get(), QVariant(10));
    QVERIFY(!m_store->get("Group/Size").isValid());

    // Both objects are at their default here, so the value moves with it from 10 to 15. It still
    // counts as a default, and nothing is written.
    second->setDefault(15);
    QCOMPARE(first->getDefault(), QVariant(15));
    QCOMPARE(first->get(), QVariant(15));
    QVERIFY(!m_store->get("Group/Size").isValid());
}

namespace {
// Shared by all rows of the test below, which therefore empties it before it counts.
QStringList assertions;
// Put in place of the assertion callback, so that a failed assertion is noted and can be compared.
void recordAssertion(const QString& text)
{
    assertions.append(text);
}
} // namespace

// Each row declares the key Group/Size twice and says whether the second declaration contradicts
// the first. Default, value type and kind of setting all count.
void TestSetting::keyDeclaredAgainDifferently_data()
{
    QTest::addColumn<QVariant>("firstDefault");
    QTest::addColumn<int>("firstValueType");
    QTest::addColumn<QVariant>("secondDefault");
    QTest::addColumn<int>("secondValueType");
    QTest::addColumn<int>("secondType");
    QTest::addColumn<bool>("asserts");
    // Stands for a declaration that names no value type and leaves it to the default.
    const int none = QMetaType::UnknownType;
    const int user = Setting::UserOption;
    QTest::newRow("alike") << QVariant(10) << none << QVariant(10) << none << user << false;
    QTest::newRow("other default") << QVariant(10) << none << QVariant(11) << none << user << true;
    QTest::newRow("other value type") << QVariant(10) << none << QVariant(QStringLiteral("10")) << none << user
                                      << true;
    // The enumerator has the same number 10 as the first default, so only the difference in type
    // can raise the assertion.
    QTest::newRow("enumerator for a number") << QVariant(10) << none << QVariant::fromValue(Modes::Mode(10)) << none
                                             << user << true;
    QTest::newRow("other kind") << QVariant(10) << none << QVariant(10) << none << int(Setting::Internal) << true;
    // A key without a default names its value type instead.
    QTest::newRow("no default, alike") << QVariant() << int(QMetaType::Bool) << QVariant() << int(QMetaType::Bool)
                                       << user << false;
    QTest::newRow("no default, other value type")
        << QVariant() << int(QMetaType::Bool) << QVariant() << int(QMetaType::QString) << user << true;
    // Leaving the type out is not taken as agreement: the first declaration said Bool, the second
    // says nothing, and that counts as a contradiction.
    QTest::newRow("no default, value type left out")
        << QVariant() << int(QMetaType::Bool) << QVariant() << none << user << true;
}

// Goes through SettingDeclaration, which can carry a value type beside the default, and checks
// both signs of a contradiction: the critical message and the assertion.
void TestSetting::keyDeclaredAgainDifferently()
{
    QFETCH(QVariant, firstDefault);
    QFETCH(int, firstValueType);
    QFETCH(QVariant, secondDefault);
    QFETCH(int, secondValueType);
    QFETCH(int, secondType);
    QFETCH(bool, asserts);
    // Name, group and sensitivity are the same for both declarations, so a row can differ only in
    // default, value type and kind.
    const auto declaration = [](const QVariant& defaultValue, int valueType, Setting::Type type) {
        return SettingDeclaration{QStringLiteral("Size"), defaultValue, type, Setting::NotSensitive,
                                  QStringLiteral("Group"), QMetaType::Type(valueType)};
    };
    openRegistry(m_store, m_handler, m_path);
    assertions.clear();
    const OvAssertCallback previous = ovassertCallback;
    ovassertCallback = &recordAssertion;
    // Announced only where it is due, because an announced message that does not come fails the
    // row.
    if (asserts)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("'Group/Size' was declared again"));
    // This object has to stay alive during the next declaration, so that the key is known when it
    // is declared again.
    auto first = declaration(firstDefault, firstValueType, Setting::UserOption).create();
    auto second = declaration(secondDefault, secondValueType, Setting::Type(secondType)).create();
    // Put back before the first check, since a failing QCOMPARE leaves the function at once and
    // would skip this line.
    ovassertCallback = previous;
    QCOMPARE(assertions.size(), asserts ? 1 : 0);
    if (asserts)
        QVERIFY(assertions.first().contains(QStringLiteral("'Group/Size'")));
    // Either way the first declaration stays in force.
    QCOMPARE(second->getDefault(), firstDefault);
}

// The default is 1 and the stored value, where there is one, is 5. The last column lists what the
// receiver has been told by the time the setting is returned.
void TestSetting::createAndConnectOptions_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("options");
    QTest::addColumn<QList<int>>("received");

    QTest::newRow("stored value reaches receiver") << true << 0 << QList<int>{5};
    // Connected only once the stored 5 has been taken over, so the receiver misses that change.
    QTest::newRow("connect after init") << true << int(Setting::ConnectAfterInit) << QList<int>{};
    QTest::newRow("default not notified") << false << 0 << QList<int>{};
    // Nothing is stored, so nothing changes; the option has the default 1 sent all the same.
    QTest::newRow("default notified") << false << int(Setting::NotifyIfDefault) << QList<int>{1};
    // The stored 5 already reaches the receiver as a change, and the option must not add a second
    // call.
    QTest::newRow("stored value not notified twice")
        << true << int(Setting::NotifyIfDefault) << QList<int>{5};
}

void TestSetting::createAndConnectOptions()
{
    QFETCH(bool, stored);
    QFETCH(int, options);
    QFETCH(QList<int>, received);

    if (stored)
        storeRaw("Group/Value", 5);
    openRegistry(m_store, m_handler, m_path);

    QObject receiver;
    QList<int> got;
    // The receiver object bounds the life of the connection. The list is captured by reference and
    // is declared before the setting, so it outlives it. Options travel as an int in the data
    // table and are turned back into flags here.
    auto setting = Setting::createAndConnect(
        "Value", 1, Setting::UserOption, Setting::NotSensitive,
        [&got](const QVariant&, const QVariant& newValue) { got.append(newValue.toInt()); },
        &receiver, "Group", {}, Setting::CreateAndConnectOptions(options));
    QCOMPARE(got, received);

    // The connection exists in every case, and dies with the receiver.
    setting->set(8);
    // Only the last entry is compared, because the entries before it differ from row to row.
    QCOMPARE(got.last(), 8);
}

// What becomes of a key when its last object is destroyed depends on its kind: an internal key
// leaves the registry, a user option stays as a copy.
void TestSetting::lastObjectGone()
{
    storeRaw("Group/Internal", 4);
    openRegistry(m_store, m_handler, m_path);

    auto internal = Setting::create("Internal", 0, Setting::Internal, Setting::NotSensitive, "Group");
    // The only object of the key, so the registry has to forget the key as well, though the file
    // keeps the 4.
    internal.reset();
    QVERIFY(!m_handler->getSettings().contains("Group/Internal"));
    // Declared again, it reads the stored value again.
    storeRaw("Group/Internal", 6);
    // The store is already open, so it has to take in the 6 before the key is declared again.
    m_store->sync();
    internal = Setting::create("Internal", 0, Setting::Internal, Setting::NotSensitive, "Group");
    QCOMPARE(internal->get(), QVariant(6));

    auto option = Setting::create("Option", 2, Setting::UserOption, Setting::NotSensitive, "Group",
                                  {{"min", 1}});
    option->set(3);
    option.reset();
    // The registry keeps a copy, so the settings window still sees the option.
    const QList<Setting*> kept = m_handler->getSettings().value("Group/Option");
    // Exactly one copy, and it has to carry value, default and metadata, since the object they
    // came from is gone.
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first()->get(), QVariant(3));
    QCOMPARE(kept.first()->getDefault(), QVariant(2));
    QCOMPARE(kept.first()->getMetadata().value("min"), QVariant(1));
}

// Relies on init opening no registry and on cleanup having cleared the pointer after the test
// before it.
void TestSetting::withoutRegistry()
{
    QTest::ignoreMessage(QtCriticalMsg,
                         "SettingsHandler needs to be created before the creation of a Setting");
    Setting setting("Value", 1, Setting::UserOption, Setting::NotSensitive, "Group");
    QSignalSpy spy(&setting, &Setting::changed);
    // Without a registry the call has no effect: the default 1 stays and no signal is sent.
    setting.set(2);
    QCOMPARE(setting.get(), QVariant(1));
    QCOMPARE(spy.count(), 0);

    // A default-constructed setting is an unregistered, sensitive user option.
    Setting blank;
    QCOMPARE(blank.getType(), Setting::UserOption);
    QCOMPARE(blank.getSensitivity(), Setting::Sensitive);
    QVERIFY(!blank.get().isValid());
}

namespace {

// Filled only while captureWarnings is installed; each test clears it just before that.
QStringList capturedWarnings;

// Messages of other kinds are dropped while this handler is in place, so it is installed for the
// declarations alone.
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        capturedWarnings.append(message);
}

// The metadata of the settings window's editors: a range, or listed choices
// stored by their index.
QHash<QString, QVariant> editorMetadata(const QString& kind)
{
    // A number outside these bounds is moved to the nearer one: 100000 becomes 999 and -5 becomes
    // 1.
    if (kind == "range")
        return {{"min", 1}, {"max", 999}};
    if (kind == "fraction")
        return {{"min", 0.05}, {"max", 1.0}};
    // Three choices, so the indices 0 to 2 fit. An index outside them is refused, not moved to the
    // nearest.
    if (kind == "choices")
        return {{"options", QVariantList{"a", "b", "c"}}};
    // A window's stored geometry has no default, only a type.
    if (kind == "size")
        return {{"type", int(QMetaType::QSize)}};
    if (kind == "position")
        return {{"type", int(QMetaType::QPoint)}};
    // A switch or a choice nobody has made yet: no default, only a type.
    if (kind == "unset switch")
        return Setting::typed(QMetaType::Bool);
    // Combines both rules: the value has to be an int and has to lie in the list.
    if (kind == "unset choice")
        return Setting::typed(QMetaType::Int, {{"options", QVariantList{"a", "b", "c"}}});
    // A kind not named above, the empty one included, sets no limits, so a misspelt kind in a row
    // silently tests an unlimited setting.
    return {};
}

} // namespace

// Each row holds a damaged, odd or borderline line of the file. Two outcomes carry a warning: a
// value that does not fit the type is dropped for the default, and a number of the right type
// outside its range is moved to the nearest bound.
void TestSetting::hostileStoredValues_data()
{
    // The line as the settings file holds it, after "Value=".
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QVariant>("expected");
    // What the one warning says, or empty for none.
    QTest::addColumn<QString>("warning");

    const QString invalid = "Invalid value for Group/Value in the settings file";
    const QString clamped = "for Group/Value in the settings file is out of range";
    QTest::newRow("integer: word") << QByteArray("banana") << QVariant(10) << "" << QVariant(10) << invalid;
    QTest::newRow("integer: 1e308") << QByteArray("1e308") << QVariant(10) << "" << QVariant(10) << invalid;
    QTest::newRow("integer: fraction") << QByteArray("2.5") << QVariant(10) << "" << QVariant(10) << invalid;
    // One more than the largest int, so it is no int at all and is refused. The next row is the
    // largest int itself, which converts and is then brought down to 999.
    QTest::newRow("integer: beyond int") << QByteArray("2147483648") << QVariant(10) << "" << QVariant(10) << invalid;
    QTest::newRow("integer: too large for its range")
        << QByteArray("2147483647") << QVariant(10) << "range" << QVariant(999) << clamped;
    QTest::newRow("integer: negative size") << QByteArray("-5") << QVariant(10) << "range" << QVariant(1) << clamped;
    // The quotes keep the blanks in the value as it is read; the conversion has to ignore them and
    // find 42.
    QTest::newRow("integer: within range, blanks") << QByteArray("\" 42 \"") << QVariant(10) << "range" << QVariant(42)
                                                    << "";
    QTest::newRow("integer: broken quoting") << QByteArray("\"12") << QVariant(10) << "range" << QVariant(12) << "";
    // The index 99 is not brought down to 2, because the last choice is no closer to what was
    // meant than any other; the default 0 is used.
    QTest::newRow("choice out of the list") << QByteArray("99") << QVariant(0) << "choices" << QVariant(0) << invalid;
    QTest::newRow("choice below the list") << QByteArray("-1") << QVariant(0) << "choices" << QVariant(0) << invalid;
    QTest::newRow("choice in the list") << QByteArray("2") << QVariant(0) << "choices" << QVariant(2) << "";
    // NaN is neither above nor below a bound, so it is refused instead of being held to the range.
    QTest::newRow("fraction: NaN") << QByteArray("nan") << QVariant(1.0) << "fraction" << QVariant(1.0) << invalid;
    QTest::newRow("fraction: infinity") << QByteArray("inf") << QVariant(1.0) << "" << QVariant(1.0) << invalid;
    // A finite double, so it is brought down to 1.0. That is the default too, and only the warning
    // text tells this case from a refused value.
    QTest::newRow("fraction: 1e308") << QByteArray("1e308") << QVariant(1.0) << "fraction" << QVariant(1.0)
                                     << clamped;
    QTest::newRow("fraction: zero") << QByteArray("0") << QVariant(1.0) << "fraction" << QVariant(0.05) << clamped;
    // Fits a double but is far beyond the largest float, about 3.4e38.
    QTest::newRow("float: 1e308") << QByteArray("1e308") << QVariant(1.0f) << "" << QVariant(1.0f) << invalid;
    QTest::newRow("boolean: word") << QByteArray("banana") << QVariant(false) << "" << QVariant(false) << invalid;
    QTest::newRow("boolean: number") << QByteArray("7") << QVariant(false) << "" << QVariant(false) << invalid;
    QTest::newRow("boolean: upper case") << QByteArray("TRUE") << QVariant(false) << "" << QVariant(true) << "";
    QTest::newRow("enumeration: unknown name")
        << QByteArray("Fourth") << QVariant::fromValue(Modes::First) << "" << QVariant::fromValue(Modes::First)
        << invalid;
    QTest::newRow("enumeration: number out of range")
        << QByteArray("99") << QVariant::fromValue(Modes::First) << "" << QVariant::fromValue(Modes::First) << invalid;
    // A number is accepted beside the names as long as an enumerator has it: 2 gives Third, while
    // the 99 above gives nothing.
    QTest::newRow("enumeration: number") << QByteArray("2") << QVariant::fromValue(Modes::First) << ""
                                         << QVariant::fromValue(Modes::Third) << "";
    QTest::newRow("colour: no colour") << QByteArray("#nothing") << QVariant(QColor(Qt::red)) << ""
                                       << QVariant(QColor(Qt::red)) << invalid;
    QTest::newRow("size: negative") << QByteArray("@Size(-5 -5)") << QVariant(QSize(10, 10)) << ""
                                    << QVariant(QSize(10, 10)) << invalid;
    QTest::newRow("size: wrong type") << QByteArray("@Point(1 2)") << QVariant(QSize(10, 10)) << ""
                                      << QVariant(QSize(10, 10)) << invalid;
    // Without a default the type comes from the metadata alone, and a refused value leaves the
    // setting without any value.
    QTest::newRow("geometry size: a point") << QByteArray("@Point(1 2)") << QVariant() << "size" << QVariant()
                                            << invalid;
    QTest::newRow("geometry size: a word") << QByteArray("banana") << QVariant() << "size" << QVariant() << invalid;
    QTest::newRow("geometry position: a size") << QByteArray("@Size(3 4)") << QVariant() << "position" << QVariant()
                                               << invalid;
    QTest::newRow("geometry size: fits") << QByteArray("@Size(800 600)") << QVariant() << "size"
                                         << QVariant(QSize(800, 600)) << "";
    // Read by QSettings as zeros or as nothing, without a word of its own.
    QTest::newRow("size: numbers that are no integers")
        << QByteArray("@Size(1e9 1e9)") << QVariant(QSize(10, 10)) << "" << QVariant(QSize(10, 10)) << invalid;
    QTest::newRow("geometry size: numbers that are no integers")
        << QByteArray("@Size(1e9 1e9)") << QVariant() << "size" << QVariant() << invalid;
    QTest::newRow("geometry position: letters") << QByteArray("@Point(a b)") << QVariant() << "position"
                                                << QVariant() << invalid;
    QTest::newRow("rectangle: a letter") << QByteArray("@Rect(1 2 x 4)") << QVariant(QRect(0, 0, 5, 5)) << ""
                                         << QVariant(QRect(0, 0, 5, 5)) << invalid;
    QTest::newRow("integer: damaged variant") << QByteArray("@Variant(garbage)") << QVariant(10) << ""
                                              << QVariant(10) << invalid;
    QTest::newRow("unset switch: word") << QByteArray("banana") << QVariant() << "unset switch" << QVariant()
                                        << invalid;
    QTest::newRow("unset switch: no") << QByteArray("no") << QVariant() << "unset switch" << QVariant() << invalid;
    QTest::newRow("unset switch: nan") << QByteArray("nan") << QVariant() << "unset switch" << QVariant() << invalid;
    QTest::newRow("unset switch: empty") << QByteArray("") << QVariant() << "unset switch" << QVariant() << invalid;
    QTest::newRow("unset switch: true") << QByteArray("true") << QVariant() << "unset switch" << QVariant(true)
                                        << "";
    // A stored false is a choice that was made and must stay distinct from no value at all.
    QTest::newRow("unset switch: false") << QByteArray("false") << QVariant() << "unset switch" << QVariant(false)
                                         << "";
    QTest::newRow("unset choice: word") << QByteArray("banana") << QVariant() << "unset choice" << QVariant()
                                        << invalid;
    QTest::newRow("unset choice: out of the list") << QByteArray("3") << QVariant() << "unset choice" << QVariant()
                                                   << invalid;
    QTest::newRow("unset choice: in the list") << QByteArray("2") << QVariant() << "unset choice" << QVariant(2)
                                               << "";
    // The doubled backslashes put the escapes themselves into the file, where the INI reader
    // resolves them, and keep a NUL out of this C string. The last two bytes go in raw and can
    // never occur in UTF-8.
    QTest::newRow("binary garbage for a number") << QByteArray("\\x1\\0\xff\xfe") << QVariant(10) << "range"
                                                 << QVariant(10) << invalid;
}

void TestSetting::hostileStoredValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QVariant, defaultValue);
    QFETCH(QString, metadata);
    QFETCH(QVariant, expected);
    QFETCH(QString, warning);

    {
        // The bytes are written directly, because QSettings would quote and escape them on the
        // way. The block closes the file before the registry opens it.
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Group]\nValue=" + line + "\n");
    }
    openRegistry(m_store, m_handler, m_path);

    capturedWarnings.clear();
    // Installed around the one declaration only, and taken out before the checks, which can leave
    // the function early.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    Setting setting("Value", defaultValue, Setting::UserOption, Setting::NotSensitive, "Group",
                    editorMetadata(metadata));
    qInstallMessageHandler(previous);

    QCOMPARE(setting.get(), expected);
    QCOMPARE(setting.get().metaType(), expected.metaType());
    if (warning.isEmpty()) {
        QCOMPARE(capturedWarnings, QStringList());
    } else {
        // One bad value gives one warning, not one for reading and another for converting.
        QCOMPARE(capturedWarnings.size(), 1);
        QVERIFY2(capturedWarnings.first().contains(warning), qPrintable(capturedWarnings.first()));
    }
}

// Here the value comes from the command line, so the outcome is seen in the file: an accepted
// value is written, a refused one leaves no key.
void TestSetting::commandLineValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QString>("metadata");
    // What the file holds afterwards; invalid for nothing.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("warning");

    QTest::newRow("word for a number") << "banana" << QVariant(10) << "range" << QVariant()
                                       << "Invalid value for Value: \"banana\"";
    // The corrected number is stored, not the one given, and the warning names both: 100000 and
    // 999.
    QTest::newRow("number out of range") << "100000" << QVariant(10) << "range" << QVariant(999)
                                         << "Value \"100000\" for Value is out of range: \"999\" is used.";
    QTest::newRow("zero opacity") << "0" << QVariant(1.0) << "fraction" << QVariant(0.05)
                                  << "Value \"0\" for Value is out of range: \"0.05\" is used.";
    QTest::newRow("padding at the limit of int")
        << "2147483647" << QVariant(10) << "range" << QVariant(999)
        << "Value \"2147483647\" for Value is out of range: \"999\" is used.";
    QTest::newRow("choice out of the list") << "99" << QVariant(0) << "choices" << QVariant()
                                            << "Invalid value for Value: \"99\"";
    QTest::newRow("enumeration out of range") << "99" << QVariant::fromValue(Modes::First) << "" << QVariant()
                                              << "Invalid value for Value: \"99\"";
    // Given by name and written by name, so the file holds the text Second and not the number 1.
    QTest::newRow("enumeration by name") << "Second" << QVariant::fromValue(Modes::First) << ""
                                         << QVariant("Second") << "";
    QTest::newRow("boolean") << "yes please" << QVariant(false) << "" << QVariant()
                             << "Invalid value for Value: \"yes please\"";
    QTest::newRow("unset switch") << "banana" << QVariant() << "unset switch" << QVariant()
                                  << "Invalid value for Value: \"banana\"";
    QTest::newRow("unset choice") << "on" << QVariant() << "unset choice" << QVariant()
                                  << "Invalid value for Value: \"on\"";
    QTest::newRow("unset switch set") << "true" << QVariant() << "unset switch" << QVariant(true) << "";
    QTest::newRow("fits") << "42" << QVariant(10) << "range" << QVariant(42) << "";
    // The value fits, but it equals the default, and defaults are not written.
    QTest::newRow("default removes") << "10" << QVariant(10) << "range" << QVariant() << "";
}

void TestSetting::commandLineValues()
{
    QFETCH(QString, value);
    QFETCH(QVariant, defaultValue);
    QFETCH(QString, metadata);
    QFETCH(QVariant, stored);
    QFETCH(QString, warning);

    openRegistry(m_store, m_handler, m_path);
    // The override has to be registered before the key is declared, for the declaration is what
    // applies it.
    m_handler->addOverride("Group/Value", value);
    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    Setting setting("Value", defaultValue, Setting::UserOption, Setting::NotSensitive, "Group",
                    editorMetadata(metadata));
    qInstallMessageHandler(previous);

    // The whole text is compared here, and a row without a warning demands an empty list.
    QCOMPARE(capturedWarnings, warning.isEmpty() ? QStringList() : QStringList{warning});
    m_store->sync();
    // Read by an object of its own after the sync, so the check sees what the store wrote.
    const QVariant inFile = QSettings(m_path, QSettings::IniFormat).value("Group/Value");
    if (!stored.isValid()) {
        QVERIFY2(!inFile.isValid(), qPrintable(inFile.toString()));
        QCOMPARE(setting.get(), defaultValue);
    } else {
        // Compared as text, because an INI file gives numbers and booleans back as strings.
        QCOMPARE(inFile.toString(), stored.toString());
    }
}

// The rows cover both ways a key comes back, forgotten by the registry or kept as a copy, and both
// kinds of warning, refused and out of range.
void TestSetting::unfitValueWarnedOnce_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QString>("metadata");

    QTest::newRow("internal, declared again") << int(Setting::Internal) << QVariant(false) << "";
    QTest::newRow("option, kept after its owner went") << int(Setting::UserOption) << QVariant(false) << "";
    QTest::newRow("unset switch, declared again") << int(Setting::Internal) << QVariant() << "unset switch";
    QTest::newRow("number out of range, declared again") << int(Setting::Internal) << QVariant(10) << "range";
}

void TestSetting::unfitValueWarnedOnce()
{
    // Keys are declared again during a run (an internal setting made for one
    // use, the copy the registry keeps of an option whose owner went at
    // closing); the value in the file is the same, and so is all there is to
    // say about it.
    QFETCH(int, type);
    QFETCH(QVariant, defaultValue);
    QFETCH(QString, metadata);
    storeRaw("Group/Value", metadata == "range" ? "100000" : "banana");
    openRegistry(m_store, m_handler, m_path);

    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    // The setting is destroyed at the end of each round, so the next round declares the key again
    // and meets the same bad value in the file.
    for (int round = 0; round < 3; ++round) {
        Setting setting("Value", defaultValue, Setting::Type(type), Setting::NotSensitive, "Group",
                        editorMetadata(metadata));
        // Only the warning is held back on later rounds; the value is still corrected each time,
        // to 999 or to the default.
        QCOMPARE(setting.get().toString(), metadata == "range" ? QString("999") : defaultValue.toString());
    }
    qInstallMessageHandler(previous);
    QCOMPARE(capturedWarnings.size(), 1);
    QVERIFY2(capturedWarnings.first().contains("Group/Value"), qPrintable(capturedWarnings.first()));
}

// A QCoreApplication is enough, as no test opens a window. The include below is needed because
// classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestSetting)
#include "tst_setting.moc"
