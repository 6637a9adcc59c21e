/*
 * Builds pages with CustomizeSettings and checks two things: how the rows look and are arranged,
 * and how a row's control stays linked to a Setting. For the link, a test makes a Setting with
 * declare, adds a row for it and drives one end: a change in the control must reach the setting,
 * and a set on the setting must show in the control, without the change echoing back. init gives
 * each test a new SettingsFixture and cleanup drops it, after the test's own settings and pages
 * are gone. Label widths and language changes are applied later through the event loop, so those
 * tests wait with QTRY_COMPARE.
 */
#include "testutil_customize.h"

#include "framework/actions/keyutils.h"
#include "framework/core/setting.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/settinglabel.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/slider.h"
#include "framework/widgets/spinbox.h"

#include <QApplication>
#include <QBoxLayout>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// The context "Test" is one of those languageChange hands to CapitalsLanguage, so strings made
// here turn into capitals there. Strings built with an empty context are for tests that need no
// translation.
TrString text(const char* source)
{
    return TrString(QStringLiteral("Test"), QString::fromUtf8(source));
}

// Each entry is a list of a key and the text shown for it. A combo box filled this way works with
// keys: a default of "b" selects index 1.
QVariantList pairs()
{
    return {QVariant(QVariantList{QStringLiteral("a"), QVariant(text("Alpha"))}),
            QVariant(QVariantList{QStringLiteral("b"), QVariant(text("Beta"))})};
}

// Entries without keys. A combo box filled this way works with the index, so its default and its
// stored value are numbers.
QVariantList plainList()
{
    return {QVariant(text("One")), QVariant(text("Two")), QVariant(text("Three"))};
}

// Makes a setting in the group "Test", so the name "Flag" is stored as "Test/Flag". The caller
// owns the result and has to keep it alive while a page uses it.
std::unique_ptr<Setting> declare(const char* name, const QVariant& defaultValue, QHash<QString, QVariant> metadata,
                                 bool labelled = true)
{
    // insert would replace a label already in the metadata, so a caller that brings its own label,
    // or wants none, passes false.
    if (labelled)
        metadata.insert(QStringLiteral("label"), QVariant(text(name)));
    return Setting::create(QString::fromUtf8(name), defaultValue, Setting::UserOption, Setting::NotSensitive,
                           QStringLiteral("Test"), std::move(metadata));
}

// Answers every "Apply changes" question that opens with the given button
// and counts them.
struct Answerer
{
    // The question holds up the code that opened it until it is answered. The Answerer must
    // therefore exist before the click that opens the question; its timer then fires while the
    // question is open.
    explicit Answerer(const QString& button)
    {
        // The timer is a member, so the connection ends together with the object the lambda
        // captures. The tests put an Answerer in a block of its own so that its button stops
        // answering at the closing brace.
        QObject::connect(&timer, &QTimer::timeout, [this, button] {
            if (auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget())) {
                ++asked;
                dialog->getButton(button)->click();
            }
        });
        // A tick with no ConfirmDialog open does nothing, so polling does no harm while the test
        // waits for other things.
        timer.start(10);
    }

    QTimer timer;
    int asked = 0;
};

const QString ctrlHint = QStringLiteral("<small align='right'>%0 + Dbl click to restore default</small>");

QString restoreHint()
{
    // replace works in place, so it runs on a copy of the constant.
    return QString(ctrlHint).replace(QLatin1String("%0"), KeyUtils::keyboardModifierToString(Qt::CTRL));
}

// The rows of a group, by the labels they show (or "-" for none).
QStringList groupRows(QWidget* row)
{
    QStringList labels;
    // children() gives the objects in the order they were added and includes the layout; the cast
    // to QFrame leaves out what is not a row.
    for (QObject* child : row->parentWidget()->children()) {
        auto* sibling = qobject_cast<QFrame*>(child);
        if (!sibling)
            continue;
        // Searches direct children alone, so that a label deeper inside is not taken for the row's
        // own.
        auto* label = sibling->findChild<SettingLabel*>(QString(), Qt::FindDirectChildrenOnly);
        labels.append(label ? label->text() : QStringLiteral("-"));
    }
    return labels;
}

} // namespace

class TestCustomizeSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The page.
    void tooltips_data();
    void tooltips();
    void labelColumn_data();
    void labelColumn();
    void maxSettingWidth();
    void childRowsAndInsertIndex();
    void oneWidthPassForManyRows();
    void languageChange();

    // Rows bound to settings.
    void checkBoxWritesOnceWithoutEcho();
    void pagesOnOneKeyStayInStep();
    void comboBoxWrites_data();
    void comboBoxWrites();
    void unknownTextSelectsTheFirstItem();
    void slider();
    void spinBox();
    void fileRowWithConfirmation();
    void emptyBrowseChangesNothing();
    void ctrlDoubleClickRestoresWithoutAsking();
    void lineEditKeepsItsCursor();
    void rowWithoutLabelIsNeverHidden();

private:
    // A member rather than a local, so that a test can swap it for a fixture with stored values,
    // as unknownTextSelectsTheFirstItem does.
    std::unique_ptr<SettingsFixture> settings;
};

void TestCustomizeSettings::initTestCase()
{
    Q_INIT_RESOURCE(orvoframeworkskin);
}

void TestCustomizeSettings::init()
{
    // Runs before each test and also before each row of a data table, so rows do not share a
    // fixture.
    settings = std::make_unique<SettingsFixture>();
}

void TestCustomizeSettings::cleanup()
{
    // Dropped here rather than left to the next init: the assignment there builds the new fixture
    // first and destroys the old one afterwards, so two would exist at once.
    settings.reset();
}

// The expected tooltip is put together from the bold label, the description, the default and the
// restore hint. The last two depend on the row. A comboIndex of -1 marks a row without a combo
// box, where the index is not checked.
void TestCustomizeSettings::tooltips_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<int>("comboIndex");

    const QString head = QStringLiteral("<b>Row</b><p>Says why.</p>");
    // The restore hint belongs to rows bound to a setting; the same row without one, below, has
    // the default but no hint.
    QTest::newRow("bound Off") << "bound check" << head + "<p>Default: Off</p>" + restoreHint() << -1;
    QTest::newRow("unbound Off") << "check" << head + "<p>Default: Off</p>" << -1;
    QTest::newRow("hideDefault") << "hidden check" << head << -1;
    // Hiding the default takes the restore hint away as well, even though the row is bound.
    QTest::newRow("bound hideDefault") << "bound hidden check" << head << -1;
    // An empty string as default is named in words, since "Default: " with nothing after it would
    // look broken.
    QTest::newRow("Empty") << "line" << head + "<p>Default: Empty</p>" << -1;
    QTest::newRow("spin suffix") << "spin" << head + "<p>Default: 5 px</p>" << -1;
    // The default is given as the key "b", but the tooltip shows the text that belongs to it.
    QTest::newRow("combo pairs") << "pairs" << head + "<p>Default: Beta</p>" << 1;
    QTest::newRow("plain list") << "list" << head + "<p>Default: Three</p>" << 2;
    // The key "zzz" matches no entry, so there is no default to name and the box falls back to its
    // first item.
    QTest::newRow("default with no item") << "no item" << head << 0;
}

void TestCustomizeSettings::tooltips()
{
    QFETCH(QString, row);
    QFETCH(QString, tooltip);
    QFETCH(int, comboIndex);

    CustomizeSettings page;
    const TrString label = text("Row");
    const TrString description = text("Says why.");
    CustomizeSettings::SettingsOptions hidden;
    hidden.hideDefault = true;
    // Brings its own label, "Row", which is why declare is told not to add one: the bound and the
    // unbound rows must be found under the same label.
    auto bound = declare("Bound", false, {{QStringLiteral("label"), QVariant(label)},
                                          {QStringLiteral("description"), QVariant(description)}},
                         false);
    ComboBox* combo = nullptr;
    if (row == "bound check")
        page.addCheckBox(bound.get());
    else if (row == "bound hidden check")
        page.addCheckBox(bound.get(), hidden);
    else if (row == "check")
        page.addCheckBox(label, description, false);
    else if (row == "hidden check")
        page.addCheckBox(label, description, false, hidden);
    else if (row == "line")
        page.addLineEdit(label, description, QString());
    else if (row == "spin")
        page.addSpinBox(label, description, 0, 10, 5, TrString(QString(), QStringLiteral(" px")));
    else if (row == "pairs")
        combo = page.addComboBox(label, description, pairs(), QStringLiteral("b"));
    else if (row == "list")
        combo = page.addComboBox(label, description, plainList(), 2);
    else if (row == "no item")
        combo = page.addComboBox(label, description, pairs(), QStringLiteral("zzz"));

    // Whichever branch ran, the row carries the label "Row". A row name in the table that matches
    // no branch adds nothing and fails at the next line.
    SettingLabel* settingLabel = page.labelFor(QStringLiteral("Row"));
    QVERIFY(settingLabel);
    QCOMPARE(settingLabel->toolTip(), tooltip);
    // hasDefault must agree with the tooltip: true exactly when a default is named there.
    QCOMPARE(settingLabel->hasDefault, tooltip.contains(QLatin1String("Default:")));
    if (combo)
        QCOMPARE(combo->currentIndex(), comboIndex);
}

void TestCustomizeSettings::labelColumn_data()
{
    QTest::addColumn<QString>("widest");
    QTest::addColumn<bool>("capped");

    QTest::newRow("wide label capped at 300")
        << QStringLiteral("A label that is far too long to fit into a column of three hundred pixels") << true;
    QTest::newRow("narrow label sets the column") << QStringLiteral("Short label") << false;
}

// The label column is as wide as its widest label, up to 300 pixels. Nine one-digit labels stand
// beside the one under test, so the width they end up with can come from that one alone.
void TestCustomizeSettings::labelColumn()
{
    QFETCH(QString, widest);
    QFETCH(bool, capped);

    CustomizeSettings page;
    for (int i = 0; i < 9; ++i)
        page.addCheckBox(TrString(QString(), QString::number(i)), TrString(), false);
    page.addCheckBox(TrString(QString(), widest), TrString(), false);
    SettingLabel* wide = page.labelFor(widest);
    // Asks QLabel's own sizeHint for the width of the text. The SettingLabel's sizeHint gives the
    // width of the column instead, as the last check shows.
    const int wanted = wide->QLabel::sizeHint().width();
    // Guards the test data: with the font in use, the long text must really exceed 300 pixels and
    // the short one must not.
    QCOMPARE(wanted > 300, capped);

    const int expected = capped ? 300 : wanted;
    // The width is set later from the event loop, so the first check waits. Once it holds, the
    // same pass has reached the other labels and they can be compared directly.
    QTRY_COMPARE_WITH_TIMEOUT(page.labelFor(QStringLiteral("0"))->minimumWidth(), expected, 10000);
    QCOMPARE(wide->minimumWidth(), expected);
    QCOMPARE(page.labelFor(QStringLiteral("0"))->sizeHint().width(), expected);
}

void TestCustomizeSettings::maxSettingWidth()
{
    CustomizeSettings page;
    ComboBox* combo = page.addComboBox(text("Combo"), TrString(), plainList(), 0);
    SpinBox* spin = page.addSpinBox(text("Spin"), TrString(), 0, 10, 1, TrString());
    Slider* slider = page.addSlider(text("Slider"), TrString(), 0, 10, 1);
    LineEdit* line = page.addLineEdit(text("Line"), TrString(), QString());
    CheckBox* check = page.addCheckBox(text("Check"), TrString(), true);
    QCOMPARE(combo->maximumWidth(), 150);

    // setProperty returns true only for a property declared in the class; a misspelt name would
    // become a dynamic property and return false.
    QVERIFY(page.setProperty("maxSettingWidth", 90));
    // These controls get one fixed width, minimum and maximum alike, even though their rows were
    // added before the property changed.
    for (QWidget* fixed : {static_cast<QWidget*>(combo), static_cast<QWidget*>(spin), static_cast<QWidget*>(slider)}) {
        QCOMPARE(fixed->minimumWidth(), 90);
        QCOMPARE(fixed->maximumWidth(), 90);
    }
    // Line edits and check boxes take no part in the common width and keep Qt's default of no
    // limit.
    QCOMPARE(line->maximumWidth(), QWIDGETSIZE_MAX);
    QCOMPARE(check->maximumWidth(), QWIDGETSIZE_MAX);

    // An entry longer than the common width widens its box instead of
    // being cut off.
    const QString longest = QStringLiteral("Show on mouse over, always");
    ComboBox* wide = page.addComboBox(text("Wide"), TrString(),
                                      QVariantList{QVariant(text("Never")), QVariant(TrString(QString(), longest))}, 0);
    // Strictly more than the text alone, because the frame and the arrow of the box need room too.
    QVERIFY(wide->minimumWidth() > wide->fontMetrics().horizontalAdvance(longest));
    QCOMPARE(wide->minimumWidth(), wide->maximumWidth());
    // Widening one box must not widen its neighbours.
    QCOMPARE(combo->maximumWidth(), 90);
}

void TestCustomizeSettings::childRowsAndInsertIndex()
{
    CustomizeSettings page;
    CheckBox* parent = page.addCheckBox(text("Parent"), TrString(), true);
    CustomizeSettings::SettingsOptions child;
    // The parent is given as the control itself, not as its row or group.
    child.parent = parent;
    page.addCheckBox(text("First child"), TrString(), true, child);
    // Stands between the two children on purpose: the second child must join its parent's group
    // and not simply follow the row added last.
    page.addCheckBox(text("Other"), TrString(), true);
    CheckBox* second = page.addCheckBox(text("Second child"), TrString(), true, child);

    // A control sits in its row, the row in a group, and the group in the list. The parentWidget
    // chains in this test climb these steps.
    QWidget* secondRow = second->parentWidget();
    QCOMPARE(groupRows(secondRow), (QStringList{"Parent", "First child", "Second child"}));
    QCOMPARE(secondRow->layout()->contentsMargins().left(), 15);
    QCOMPARE(parent->parentWidget()->layout()->contentsMargins().left(), 0);

    // A child of a child is indented as much, and in the same group.
    CustomizeSettings::SettingsOptions grandchild;
    grandchild.parent = second;
    CheckBox* third = page.addCheckBox(text("Grandchild"), TrString(), true, grandchild);
    QCOMPARE(third->parentWidget()->layout()->contentsMargins().left(), 15);
    // Parent, First child, Second child and Grandchild.
    QCOMPARE(groupRows(third->parentWidget()).size(), 4);

    // Any negative index appends before the end spacer; 0 puts the group
    // first.
    CustomizeSettings::SettingsOptions atEnd;
    atEnd.insertIndex = -5;
    CheckBox* last = page.addCheckBox(text("Last"), TrString(), true, atEnd);
    CustomizeSettings::SettingsOptions atTop;
    atTop.insertIndex = 0;
    CheckBox* first = page.addCheckBox(text("Top"), TrString(), true, atTop);
    QLayout* list = first->parentWidget()->parentWidget()->parentWidget()->layout();
    // Four groups and the end spacer: Top at 0, the group of Parent at 1, Other at 2, Last at 3
    // and the spacer at 4. Children do not count, as they live inside a group.
    QCOMPARE(list->count(), 5);
    QCOMPARE(list->itemAt(0)->widget(), first->parentWidget()->parentWidget());
    QCOMPARE(list->itemAt(3)->widget(), last->parentWidget()->parentWidget());
    QVERIFY(list->itemAt(4)->spacerItem());

    // A child row follows its parent in the search.
    page.filter(QStringLiteral("parent"), {});
    // The label "Second child" does not contain "parent"; the row stays because its parent
    // matches. isHidden is used since the page itself is not shown, which would make isVisible
    // false for every row.
    QVERIFY(!second->parentWidget()->isHidden());
    QVERIFY(last->parentWidget()->isHidden());
}

void TestCustomizeSettings::oneWidthPassForManyRows()
{
    CustomizeSettings page;
    // Set up before the first row, so that the request made by that row is counted too.
    QueuedCallCounter calls(&page);
    for (int i = 0; i < 20; ++i)
        page.addCheckBox(TrString(QString(), QStringLiteral("Row %1").arg(i)), TrString(), false);
    QTRY_COMPARE_WITH_TIMEOUT(page.labelFor(QStringLiteral("Row 0"))->minimumWidth() > 0, true, 10000);
    // Lets calls that are still queued arrive; a surplus one would otherwise come after the count
    // is checked.
    QCoreApplication::processEvents();
    // Twenty rows share one pass. One pass per row would measure the labels again and again while
    // a page is being filled.
    QCOMPARE(calls.count, 1);

    // A later row asks for one more.
    page.addCheckBox(text("Late"), TrString(), false);
    // The count runs on from the first pass, so one further pass makes 2.
    QTRY_COMPARE_WITH_TIMEOUT(calls.count, 2, 10000);
}

void TestCustomizeSettings::languageChange()
{
    CustomizeSettings page;
    ComboBox* combo = page.addComboBox(text("List"), TrString(), plainList(), 0);
    ComboBox* keyed = page.addComboBox(text("Pairs"), TrString(), pairs(), QStringLiteral("a"));
    SpinBox* spin = page.addSpinBox(text("Spin"), TrString(), 0, 10, 5, text(" px"));
    // Both boxes are moved off their default, so that a selection lost while the texts are
    // replaced would show up as index 0.
    combo->setCurrentIndex(1);
    keyed->setCurrentIndex(1);

    // "Test" covers the strings of this test and "CustomizeSettings" the page's own words, such as
    // "Default" in the tooltips.
    CapitalsLanguage capitals({QStringLiteral("Test"), QStringLiteral("CustomizeSettings")});
    QTRY_COMPARE_WITH_TIMEOUT(combo->itemText(0), QStringLiteral("ONE"), 10000);
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(keyed->currentText(), QStringLiteral("BETA"));
    QCOMPARE(spin->getSuffixLabel()->text(), QStringLiteral(" PX"));
    QVERIFY(page.labelFor(QStringLiteral("Spin"))->toolTip().contains(QLatin1String("<p>DEFAULT: 5 PX</p>")));
    // The tooltip names the default, Alpha, although Beta is selected: retranslating must not
    // mistake the current item for the default.
    QVERIFY(page.labelFor(QStringLiteral("Pairs"))->toolTip().contains(QLatin1String("<p>DEFAULT: ALPHA</p>")));
}

void TestCustomizeSettings::checkBoxWritesOnceWithoutEcho()
{
    auto setting = declare("Flag", false, {});
    QSignalSpy changes(setting.get(), &Setting::changed);
    CustomizeSettings page;
    CheckBox* box = page.addCheckBox(setting.get());
    QVERIFY(!box->isChecked());

    box->click();
    // A single signal for the click: the setting's change updates the box, and that update must
    // not write to the setting again.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(setting->get(), QVariant(true));
    // The fixture's store holds the flag as text.
    QCOMPARE(settings->storedValue(QStringLiteral("Test/Flag")).toString(), QStringLiteral("true"));

    setting->set(false);
    QVERIFY(!box->isChecked());
    // One more for the set above and none from the box that followed it.
    QCOMPARE(changes.count(), 2);
}

// Two Setting objects with the same group and name share the stored key "Test/Shared". A change
// made through one must reach the other and the page bound to it.
void TestCustomizeSettings::pagesOnOneKeyStayInStep()
{
    auto first = declare("Shared", 3, {{QStringLiteral("min"), 0}, {QStringLiteral("max"), 10}});
    auto second = declare("Shared", 3, {{QStringLiteral("min"), 0}, {QStringLiteral("max"), 10}});
    CustomizeSettings one;
    CustomizeSettings two;
    SpinBox* a = one.addSpinBox(first.get());
    SpinBox* b = two.addSpinBox(second.get());
    a->setValue(7);
    QCOMPARE(b->value(), 7.0);
    QCOMPARE(second->get(), QVariant(7));
}

void TestCustomizeSettings::comboBoxWrites_data()
{
    // The written column is the value the setting holds after the second item is chosen.
    QTest::addColumn<QVariant>("options");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("written");

    QTest::newRow("pairs write the key") << QVariant(pairs()) << QVariant(QStringLiteral("a"))
                                         << QVariant(QStringLiteral("b"));
    QTest::newRow("a plain list writes the index") << QVariant(plainList()) << QVariant(0) << QVariant(1);
}

void TestCustomizeSettings::comboBoxWrites()
{
    QFETCH(QVariant, options);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, written);

    auto setting = declare("Choice", defaultValue, {{QStringLiteral("options"), options}});
    CustomizeSettings page;
    ComboBox* box = page.addComboBox(setting.get());
    QCOMPARE(box->currentIndex(), 0);
    box->setCurrentIndex(1);
    QCOMPARE(setting->get(), written);

    // Back through the setting.
    setting->set(defaultValue);
    // The way back uses the same form: the key "a" or the number 0 both lead to the first item.
    QCOMPARE(box->currentIndex(), 0);
}

void TestCustomizeSettings::unknownTextSelectsTheFirstItem()
{
    // The old fixture has to go before the new one is built; assigning alone would have both alive
    // for a moment.
    settings.reset();
    settings = std::make_unique<SettingsFixture>(QHash<QString, QVariant>{{"Test/Choice", "zzz"}});
    auto setting = declare("Choice", QStringLiteral("b"), {{QStringLiteral("options"), pairs()}});
    QCOMPARE(setting->get(), QVariant(QStringLiteral("zzz")));
    CustomizeSettings page;
    ComboBox* box = page.addComboBox(setting.get());
    // The first item, not the default "b", which would be index 1.
    QCOMPARE(box->currentIndex(), 0);
    // Falling back to an item for display must not write it: the unknown value stays stored until
    // the user chooses something.
    QCOMPARE(setting->get(), QVariant(QStringLiteral("zzz")));
}

void TestCustomizeSettings::slider()
{
    // The slider moves in whole steps and the multiplier converts: 0.05 * 100 gives a minimum of
    // 5, and 1 * 100 a maximum of 100.
    auto setting = declare("Opacity", 1.0f,
                           {{QStringLiteral("min"), 0.05f}, {QStringLiteral("max"), 1}, {QStringLiteral("multiplier"), 100}});
    CustomizeSettings page;
    Slider* slider = page.addSlider(setting.get());
    QCOMPARE(slider->minimum(), 5);
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->value(), 100);
    // The default is named in the slider's steps, 100, and not as the stored 1.0.
    QVERIFY(page.labelFor(QStringLiteral("Opacity"))->toolTip().contains(QLatin1String("Default: 100</p>")));

    setting->set(0.5f);
    QCOMPARE(slider->value(), 50);
    slider->setValue(37);
    // Position 37 is divided by 100 on the way back, and the result keeps the float type of the
    // default.
    QCOMPARE(setting->get().typeId(), QMetaType::Float);
    QVERIFY(qFuzzyCompare(setting->get().toFloat(), 0.37f));
}

void TestCustomizeSettings::spinBox()
{
    auto setting = declare("Count", 10, {{QStringLiteral("min"), 1}, {QStringLiteral("max"), 100}});
    QSignalSpy changes(setting.get(), &Setting::changed);
    CustomizeSettings page;
    SpinBox* box = page.addSpinBox(setting.get());
    QCOMPARE(box->value(), 10.0);
    box->setValue(20);
    QCOMPARE(setting->get(), QVariant(20));
    // The box works with doubles, but the setting keeps the int type it was declared with.
    QCOMPARE(setting->get().typeId(), QMetaType::Int);
    QCOMPARE(changes.count(), 1);
    box->setValue(20);
    // Setting the value it already has is not a change.
    QCOMPARE(changes.count(), 1);
}

void TestCustomizeSettings::fileRowWithConfirmation()
{
    auto setting = declare("Folder", QString(), {{QStringLiteral("placeholder"), QStringLiteral("/system/temp")}});
    QWidget window;
    // Owned by the window, which deletes it at the end of the test.
    auto* page = new CustomizeSettings(&window);
    CustomizeSettings::SettingsOptions options;
    options.confirmationText = text("Takes effect after a restart.");
    QString offered = QStringLiteral("/chosen/one");
    // The callback stands in for the file dialog: it receives the current path and returns the
    // chosen one.
    LineEdit* field = page->addFileBrowser(
        setting.get(), [&offered](const QString&) { return offered; }, options);
    auto* browse = page->findChild<IconButton*>(QStringLiteral("browse"));
    // A path cannot be typed; it comes from the browse button or from clearing the field.
    QVERIFY(field->isReadOnly());
    QCOMPARE(field->placeholderText(), QStringLiteral("/system/temp"));
    QCOMPARE(browse->toolTip(), QStringLiteral("Browse"));

    {
        Answerer cancel(QStringLiteral("Cancel"));
        browse->click();
        QCOMPARE(cancel.asked, 1);
    }
    // After Cancel the field, its tooltip and the setting must all be as they were before the
    // browse.
    QCOMPARE(field->text(), QString());
    QCOMPARE(field->toolTip(), QString());
    QCOMPARE(setting->get(), QVariant(QString()));

    {
        Answerer apply(QStringLiteral("Apply"));
        browse->click();
        QCOMPARE(apply.asked, 1);
    }
    QCOMPARE(setting->get(), QVariant(QStringLiteral("/chosen/one")));
    QCOMPARE(field->toolTip(), QStringLiteral("/chosen/one"));

    // Clearing is a new path too.
    {
        Answerer cancel(QStringLiteral("Cancel"));
        // Emptying the field goes through the same question as browsing, so Cancel has to bring
        // the old path back.
        field->clearPressed();
        QCOMPARE(cancel.asked, 1);
    }
    QCOMPARE(field->text(), QStringLiteral("/chosen/one"));
    QCOMPARE(field->toolTip(), QStringLiteral("/chosen/one"));
    {
        Answerer apply(QStringLiteral("Apply"));
        field->clearPressed();
        QCOMPARE(apply.asked, 1);
    }
    QCOMPARE(setting->get(), QVariant(QString()));
}

void TestCustomizeSettings::emptyBrowseChangesNothing()
{
    auto setting = declare("Folder", QStringLiteral("/kept"), {});
    CustomizeSettings page;
    int asked = 0;
    // Returning an empty path is how the callback says that nothing was chosen. It answers "wrong"
    // unless it was handed the current path, so a wrong argument makes the checks below fail.
    LineEdit* field = page.addFileBrowser(setting.get(), [&asked](const QString& current) {
        ++asked;
        return current == QStringLiteral("/kept") ? QString() : QStringLiteral("wrong");
    });
    page.findChild<IconButton*>(QStringLiteral("browse"))->click();
    QCOMPARE(asked, 1);
    QCOMPARE(field->text(), QStringLiteral("/kept"));
    QCOMPARE(setting->get(), QVariant(QStringLiteral("/kept")));
}

void TestCustomizeSettings::ctrlDoubleClickRestoresWithoutAsking()
{
    auto setting = declare("Folder", QStringLiteral("/default"), {});
    // Moved away from the default first, or there would be nothing to see when it is restored.
    setting->set(QStringLiteral("/changed"));
    QWidget window;
    auto* page = new CustomizeSettings(&window);
    CustomizeSettings::SettingsOptions options;
    options.confirmationText = text("Takes effect after a restart.");
    LineEdit* field = page->addFileBrowser(setting.get(), {}, options);
    SettingLabel* label = page->labelFor(QStringLiteral("Folder"));

    // If a question did come up, this would count it and cancel it, where the test would otherwise
    // hang.
    Answerer watch(QStringLiteral("Cancel"));
    // Without Ctrl nothing is restored.
    QTest::mouseDClick(label, Qt::LeftButton);
    QCOMPARE(setting->get(), QVariant(QStringLiteral("/changed")));
    QTest::mouseDClick(label, Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(setting->get(), QVariant(QStringLiteral("/default")));
    QCOMPARE(field->text(), QStringLiteral("/default"));
    // The row has a confirmation text, yet restoring the default goes ahead without the question
    // that browsing and clearing ask.
    QCOMPARE(watch.asked, 0);

    // An unbound row has nothing to restore.
    CheckBox* unbound = page->addCheckBox(text("Unbound"), TrString(), true);
    unbound->setChecked(false);
    QTest::mouseDClick(page->labelFor(QStringLiteral("Unbound")), Qt::LeftButton, Qt::ControlModifier);
    // A restored row would be ticked again, since its default is true.
    QVERIFY(!unbound->isChecked());
}

void TestCustomizeSettings::lineEditKeepsItsCursor()
{
    auto setting = declare("Name", QString(), {});
    QSignalSpy changes(setting.get(), &Setting::changed);
    CustomizeSettings page;
    LineEdit* edit = page.addLineEdit(setting.get());
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, QStringLiteral("x"));
    QCOMPARE(setting->get(), QVariant(QStringLiteral("xab")));
    // Writing the text back into the field with setText would put the cursor at the end, at 3. It
    // stays at 1, right after the typed "x".
    QCOMPARE(edit->cursorPosition(), 1);
    // One change per typed letter: "a", "b" and "x". Moving the cursor with Home changes nothing.
    QCOMPARE(changes.count(), 3);

    // A change that comes from outside does replace the text of the field.
    setting->set(QStringLiteral("other"));
    QCOMPARE(edit->text(), QStringLiteral("other"));
}

void TestCustomizeSettings::rowWithoutLabelIsNeverHidden()
{
    auto setting = declare("Unlabelled", true, {}, false);
    auto labelled = declare("Labelled", true, {});
    CustomizeSettings page;
    CheckBox* box = page.addCheckBox(setting.get());
    CheckBox* other = page.addCheckBox(labelled.get());
    // filter reports that nothing matched, although the unlabelled row stays in view: that row has
    // no text to search, so it does not count as a match.
    QVERIFY(!page.filter(QStringLiteral("zzz"), {}));
    QVERIFY(!box->parentWidget()->isHidden());
    QVERIFY(other->parentWidget()->isHidden());
    // No empty label is created for such a row.
    QVERIFY(!box->parentWidget()->findChild<SettingLabel*>());
}

// Supplies main with a QApplication. The .moc include has to follow because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestCustomizeSettings)
#include "tst_customizesettings.moc"
