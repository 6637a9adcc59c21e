// The JSON dumps of a settings page and of the key binder, as scripts read
// them.

#include "testutil_keybinder.h"

#include "framework/actions/actionhandler.h"
#include "framework/core/setting.h"
#include "framework/customize/customizesettings.h"
#include "framework/widgets/checkbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Every text made here has the context "Test", which the tests hand to CapitalsLanguage. A text
// that goes through translation therefore comes out in capitals, and one that does not keeps its
// case.
TrString text(const char* source)
{
    return TrString(QStringLiteral("Test"), QString::fromUtf8(source));
}

// Text that is no JSON object gives a warning that quotes it and an empty object, so a comparison
// with a filled object fails and the output shows why.
QJsonObject parse(const QString& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // An array parses without error, so isObject() is asked as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning().noquote() << "Not a JSON object:" << error.errorString() << json;
    return document.object();
}

// The caller owns the setting. The tests declare it before the page that uses it, so it is
// destroyed after that page. The group matters only where two settings share one name.
std::unique_ptr<Setting> declare(const QString& name, const QVariant& defaultValue,
                                 const QHash<QString, QVariant>& metadata, const QString& group = QStringLiteral("Test"))
{
    return Setting::create(name, defaultValue, Setting::UserOption, Setting::NotSensitive, group, metadata);
}

// Options as [key, label] lists: a default is looked up by key, so "b" stands for Beta.
QVariant pairs()
{
    return QVariantList{QVariant(QVariantList{QStringLiteral("a"), QVariant(text("Alpha"))}),
                        QVariant(QVariantList{QStringLiteral("b"), QVariant(text("Beta"))})};
}

// Options without keys: a default is a position counted from zero, so 2 stands for Three.
QVariant plainList()
{
    return QVariantList{QVariant(text("One")), QVariant(text("Two")), QVariant(text("Three"))};
}

} // namespace

// QtTest runs the private slots in the order declared and calls settingEntries() once for each row
// of settingEntries_data(). Each test builds its own fixture, so no stored value or action carries
// over to the next.
class TestJsonDumps : public QObject
{
    Q_OBJECT

private slots:
    void settingsPageWithoutBoundRows();
    void settingEntries_data();
    void settingEntries();
    void defaultsAsThePageShowsThem();
    void childrenAndNames();

    void bindingEntries();
    void storedBindingsAndSearch();
};

// The dump is keyed by setting name. A box built from a label alone has no setting and so no key,
// which leaves the object empty even though the page has a row.
void TestJsonDumps::settingsPageWithoutBoundRows()
{
    SettingsFixture settings;
    CustomizeSettings page;
    page.addCheckBox(text("Unbound"), TrString(), true);
    QCOMPARE(parse(page.settingsToJson()), QJsonObject());
}

// Each row gives a default value, the metadata and the one entry the dump must hold. The default's
// type and the "options" metadata also decide which widget settingEntries() builds.
void TestJsonDumps::settingEntries_data()
{
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariantHash>("metadata");
    // What the page shows, with every Test text in capitals.
    QTest::addColumn<QJsonObject>("expected");

    // The description is the same for every labelled row because entry() expects exactly "SAYS
    // WHAT".
    const auto label = [](const char* name) {
        return QHash<QString, QVariant>{{QStringLiteral("label"), QVariant(text(name))},
                                        {QStringLiteral("description"), QVariant(text("Says what"))}};
    };
    // The metadata is taken by value, so the insertion changes a copy and label() stays usable for
    // the next row.
    const auto with = [](QHash<QString, QVariant> metadata, const char* key, const QVariant& value) {
        metadata.insert(QString::fromUtf8(key), value);
        return metadata;
    };
    // The default is expected as text even for booleans and numbers: a script gets "12", not 12.
    const auto entry = [](const char* name, const char* defaultText) {
        return QJsonObject{{QStringLiteral("displayName"), QString::fromUtf8(name)},
                           {QStringLiteral("description"), QStringLiteral("SAYS WHAT")},
                           {QStringLiteral("default"), QString::fromUtf8(defaultText)}};
    };

    // Scripts read the words for booleans and the empty text, so they stay
    // English in any language.
    QTest::newRow("true") << QVariant(true) << label("Flag") << entry("FLAG", "On");
    QTest::newRow("false") << QVariant(false) << label("Flag") << entry("FLAG", "Off");
    // The variant is valid and holds a text, which leads to a line edit. Its empty value is
    // written as a word rather than as "".
    QTest::newRow("empty text") << QVariant(QString()) << label("Name") << entry("NAME", "Empty");
    // The key "b" finds the second pair, and that pair's translated label is written instead of
    // the key.
    QTest::newRow("pairs, by key") << QVariant(QStringLiteral("b")) << with(label("Mode"), "options", pairs())
                                   << entry("MODE", "BETA");
    // No pair has the key "z", so the value itself is written. It stays in lower case because it
    // is a plain value and not a translated text.
    QTest::newRow("pairs, unknown key") << QVariant(QStringLiteral("z")) << with(label("Mode"), "options", pairs())
                                        << entry("MODE", "z");
    // Position 2 of One, Two, Three is Three.
    QTest::newRow("list, by position") << QVariant(2) << with(label("Mode"), "options", plainList())
                                       << entry("MODE", "THREE");
    // A position before the list must not be used as an index; the number is written instead.
    QTest::newRow("list, negative") << QVariant(-1) << with(label("Mode"), "options", plainList())
                                    << entry("MODE", "-1");
    // With three options the last position is 2, so 3 is the first one past the end and tests the
    // boundary.
    QTest::newRow("list, past the end") << QVariant(3) << with(label("Mode"), "options", plainList())
                                        << entry("MODE", "3");
    // The suffix has a key of its own and is not joined to the default: "12" and " PX", with the
    // leading space kept.
    QJsonObject suffixed = entry("SIZE", "12");
    suffixed.insert(QStringLiteral("suffix"), QStringLiteral(" PX"));
    QTest::newRow("suffix") << QVariant(12) << with(label("Size"), "suffix", QVariant(text(" px"))) << suffixed;
    // Without a label the name and the description are still written, as empty texts. The
    // setting's own name, "Option", does not stand in for the label.
    QTest::newRow("no metadata") << QVariant(7) << QHash<QString, QVariant>()
                                 << QJsonObject{{QStringLiteral("displayName"), QString()},
                                                {QStringLiteral("description"), QString()},
                                                {QStringLiteral("default"), QStringLiteral("7")}};
}

void TestJsonDumps::settingEntries()
{
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariantHash, metadata);
    QFETCH(QJsonObject, expected);

    SettingsFixture settings;
    auto setting = declare(QStringLiteral("Option"), defaultValue, metadata);
    CustomizeSettings page;
    // Options are asked about first because the option rows have text or number defaults, which
    // would otherwise lead to a line edit or a spin box.
    if (metadata.contains(QStringLiteral("options")))
        page.addComboBox(setting.get());
    else if (defaultValue.typeId() == QMetaType::Bool)
        page.addCheckBox(setting.get());
    else if (defaultValue.typeId() == QMetaType::Int)
        page.addSpinBox(setting.get());
    else
        page.addLineEdit(setting.get());

    // The language changes after the page is built, so the dump has to give the texts of the
    // language in force when it is called. The context "CustomizeSettings" is included so that
    // "On", "Off" and "Empty" would turn to capitals if they were translated there.
    CapitalsLanguage capitals({QStringLiteral("Test"), QStringLiteral("CustomizeSettings")});
    // The whole object is compared, so an extra key, such as a "suffix" on a row without one,
    // fails too.
    QCOMPARE(parse(page.settingsToJson()), (QJsonObject{{QStringLiteral("Option"), expected}}));
}

// Covers defaults whose raw value differs from what the widget displays: one without a value and
// one that is scaled.
void TestJsonDumps::defaultsAsThePageShowsThem()
{
    SettingsFixture settings;
    // No value until the user decides: the box shows unticked.
    auto undecided = declare(QStringLiteral("Undecided"), QVariant(), {});
    // A fraction shown as a percentage on its slider.
    auto opacity = declare(QStringLiteral("Opacity"), 1.0f,
                           {{QStringLiteral("min"), 0.05f},
                            {QStringLiteral("max"), 1},
                            {QStringLiteral("multiplier"), 100},
                            {QStringLiteral("suffix"), QVariant(text("%"))}});
    CustomizeSettings page;
    page.addCheckBox(undecided.get());
    page.addSlider(opacity.get());

    const QJsonObject dump = parse(page.settingsToJson());
    // The default is an invalid QVariant, which must read like an unticked box and not like an
    // empty text.
    QCOMPARE(dump.value("Undecided").toObject().value("default").toString(), QStringLiteral("Off"));
    // 1.0 times the multiplier 100 gives "100", without decimals and without the percent sign,
    // which is under "suffix".
    QCOMPARE(dump.value("Opacity").toObject().value("default").toString(), QStringLiteral("100"));
    QCOMPARE(dump.value("Opacity").toObject().value("suffix").toString(), QStringLiteral("%"));
}

// Children are listed by name under their parent and also have entries of their own at the top
// level. A parent without a setting has no entry to list them in.
void TestJsonDumps::childrenAndNames()
{
    SettingsFixture settings;
    auto parent = declare(QStringLiteral("Parent"), true, {});
    auto lower = declare(QStringLiteral("alpha"), 1, {});
    auto upper = declare(QStringLiteral("Zulu"), 2, {});
    auto orphan = declare(QStringLiteral("Orphan"), 3, {});
    // The twins differ only in group and default, so the default, 4 or 5, tells which of them was
    // written.
    auto first = declare(QStringLiteral("Twin"), 4, {}, QStringLiteral("A group"));
    auto last = declare(QStringLiteral("Twin"), 5, {}, QStringLiteral("B group"));

    CustomizeSettings page;
    CheckBox* parentBox = page.addCheckBox(parent.get());
    CheckBox* unbound = page.addCheckBox(text("Unbound"), TrString(), false);
    CustomizeSettings::SettingsOptions under;
    under.parent = parentBox;
    page.addSpinBox(lower.get(), under);
    page.addSpinBox(upper.get(), under);
    // The options are used again with another parent: Orphan goes below a box that has no setting.
    under.parent = unbound;
    page.addSpinBox(orphan.get(), under);
    // Added in the other order than their keys sort.
    page.addSpinBox(last.get());
    // "A group" is added last, so if the order of adding decided, its 4 would be written and not
    // the 5 expected below.
    page.addSpinBox(first.get());

    const QJsonObject dump = parse(page.settingsToJson());
    // Orphan is not lost with its unbound parent, and the two twins take up a single key.
    QCOMPARE(dump.keys(), (QStringList{"Orphan", "Parent", "Twin", "Zulu", "alpha"}));
    // Upper case sorts before lower case.
    QCOMPARE(dump.value("Parent").toObject().value("children").toArray(), (QJsonArray{"Zulu", "alpha"}));
    // A row without children has no "children" key at all, rather than an empty array.
    QVERIFY(!dump.value("Orphan").toObject().contains("children"));
    QVERIFY(!dump.value("Zulu").toObject().contains("children"));
    // Of one name in two groups, the key that sorts last is written.
    QCOMPARE(dump.value("Twin").toObject().value("default").toString(), QStringLiteral("5"));
}

// The dump is nested by category and then by action name, and actions that share a name are merged
// into one entry.
void TestJsonDumps::bindingEntries()
{
    BinderFixture f;
    // The context is empty, so the capitals for "Test" leave the category name, and with it the
    // key in the dump, as it is.
    const TrString tools(QString(), QStringLiteral("Tools"));
    // Only the short name: the long one falls back to it.
    Action* shortOnly = f.handler->createAction(QStringLiteral("Short"), text("Short name"), TrString(),
                                                f.widget.get(), keys(QKeySequence(Qt::Key_F2)), {},
                                                BinderFixture::Everything, tools);
    shortOnly->setDescription(text("Does a thing"));
    // Menu paths are plain strings, not translated texts, so they keep their case in the dump.
    shortOnly->addMenuPath(QStringLiteral("main"), QStringLiteral("Edit/Short name"));
    // Two actions of one name: the later one's path for a menu counts, and
    // the first non-empty description.
    Action* twin = f.handler->createAction(QStringLiteral("Twin"), TrString(), TrString(), f.widget.get(),
                                           keys(QKeySequence()), {}, BinderFixture::Everything, tools);
    twin->addMenuPath(QStringLiteral("main"), QStringLiteral("Old/Twin"));
    // Only the first twin has this menu. It must survive the second twin's "main" path, because
    // paths are merged menu by menu.
    twin->addMenuPath(QStringLiteral("titlebar"), QStringLiteral("Twin"));
    Action* twin2 = f.handler->createAction(QStringLiteral("Twin"), TrString(), TrString(), f.widget.get(),
                                            keys(QKeySequence()), {}, BinderFixture::Everything, tools);
    // The first twin has no description, so this one is used although it comes later.
    twin2->setDescription(text("Second"));
    twin2->addMenuPath(QStringLiteral("main"), QStringLiteral("New/Twin"));
    f.handler->createAction(QStringLiteral("Drag"), text("Drag"), TrString(), f.widget.get(),
                            ActionBinding(QKeySequence(Qt::CTRL | Qt::Key_D), Qt::LeftButton | Qt::RightButton,
                                          ActionBinding::WindowShortcut, ActionBinding::Trigger),
                            {}, BinderFixture::Everything, TrString(QString(), QStringLiteral("Canvas")));
    f.makeBinder();

    // Set after the binder is built, so the dump has to follow the language in force when it is
    // called.
    CapitalsLanguage capitals({QStringLiteral("Test")});
    const QJsonObject dump = parse(f.binder->keybindingsToJson());
    QCOMPARE(dump.keys(), (QStringList{"Canvas", "Tools"}));
    const QJsonObject toolsDump = dump.value("Tools").toObject();
    QCOMPARE(toolsDump.value("Short").toObject(),
             (QJsonObject{{"name", "SHORT NAME"},
                          {"description", "DOES A THING"},
                          {"menuPaths", QJsonObject{{"main", "Edit/Short name"}}},
                          {"bindings", QJsonArray{"F2"}}}));
    // Neither name nor keys: empty texts, not the page's "...".
    QCOMPARE(toolsDump.value("Twin").toObject(),
             (QJsonObject{{"name", ""},
                          {"description", "SECOND"},
                          {"menuPaths", QJsonObject{{"main", "New/Twin"}, {"titlebar", "Twin"}}},
                          {"bindings", QJsonArray{""}}}));
    const QJsonObject drag = dump.value("Canvas").toObject().value("Drag").toObject();
    QCOMPARE(drag.value("menuPaths").toObject(), QJsonObject());
    // Mouse buttons come before the keys, and all of the binding is one text in the array.
    QCOMPARE(drag.value("bindings").toArray(), (QJsonArray{"Left+Right MB  +  Ctrl+D"}));
}

void TestJsonDumps::storedBindingsAndSearch()
{
    // The user rebound the primary and added an alias.
    BinderFixture f({{QStringLiteral("ZoomShortcut"), QStringLiteral("F3")},
                     {QStringLiteral("Zoom1Shortcut"), QStringLiteral("F4")}});
    // Ctrl+W is only the default; the stored F3 takes its place when the binder is made.
    f.add(QStringLiteral("Zoom"), QKeySequence(Qt::CTRL | Qt::Key_W));
    f.add(QStringLiteral("Other"), QKeySequence(Qt::Key_F5));
    f.makeBinder();
    // The dump walks every action, not what the search leaves shown.
    f.binder->filter(QStringLiteral("Other"), {});
    const QJsonObject tools = parse(f.binder->keybindingsToJson()).value("Tools").toObject();
    QCOMPARE(tools.keys(), (QStringList{"Other", "Zoom"}));
    // The primary comes first, then the aliases by number. The default Ctrl+W no longer appears.
    QCOMPARE(tools.value("Zoom").toObject().value("bindings").toArray(), (QJsonArray{"F3", "F4"}));
    QCOMPARE(tools.value("Zoom").toObject().value("name").toString(), QStringLiteral("Zoom long"));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included below it;
// otherwise the meta-object code is missing when linking.
QTEST_MAIN(TestJsonDumps)
#include "tst_jsondumps.moc"
