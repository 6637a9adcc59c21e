/*
 * Exercises the toolbar that accompanies a single edited note. The fixture brings a note that is
 * being edited; a test sets its cursor or selection with f.select, then asks the shortcut filters
 * directly, sends a key chord or triggers an action by name. It reads the outcome from the note's
 * formats, the checked marks and combo boxes, or the stored settings. Control updates may come
 * later than the change that causes them, so many tests call f.settle or use a waiting QTRY check
 * before they compare.
 */
#include "testutil_noteediting.h"

#include "app/startup/applicationutils.h"
#include "app/toolbars/colorselectorcommandmanager.h"
#include "framework/core/setting.h"

#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QTextBlock>
#include <QTextList>

#include <functional>

using FormatCheck = std::function<bool(const QTextCharFormat&)>;
// Lets the check functions travel through the test table: addColumn and QFETCH need a type known
// to Qt's meta type system.
Q_DECLARE_METATYPE(FormatCheck)

// The toolbar over an edited note: which input reaches the note and which
// the actions, what each chord does, and how the controls follow the text.
class TestNoteEditingToolbar : public QObject
{
    Q_OBJECT

private slots:
    // A function ending in _data fills the table for the test of the same name, which Qt Test then
    // runs once for each row.
    void keysAreDivided_data();
    void keysAreDivided();
    void clicksAreDivided_data();
    void clicksAreDivided();
    void chordsReachTheirActions_data();
    void chordsReachTheirActions();
    void underlineChordWinsOverSettings();
    void colourChordKeepsItsDialogOpen();
    void formattingOnSelectionAndCursor_data();
    void formattingOnSelectionAndCursor();
    void listsToggleOnAndOff_data();
    void listsToggleOnAndOff();
    void alignCenterIsTheWholeCentre();
    void indentAndOutdent();
    void steppingStopsAtBothEnds();
    void longPasteAsksFirst_data();
    void longPasteAsksFirst();
    void noteStyleToggles_data();
    void noteStyleToggles();
    void alignmentMarksFollowTheBlock_data();
    void alignmentMarksFollowTheBlock();
    void listMarksFollowTheBlock();
    void fontControlsFollowTheText();
    void typedSizeIsSortedIn();
    void linkChecksTheButtonButIsNotRemembered();
    void clearedColourIsRememberedAsNone();
    void showingAnotherNoteLeavesTheFirst();
};

namespace {

// Collects the names by group and not from a fixed list, so an action newly added to the group is
// noticed by chordsReachTheirActions.
QStringList noteActionNames(const NoteEditingFixture& f)
{
    QStringList names;
    for (Action* action : f.actions->getActionsByGroup(QStringLiteral("Note")))
        names.append(action->getName());
    return names;
}

} // namespace

// ---------------------------------------------------------------- input division

void TestNoteEditingToolbar::keysAreDivided_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    // Kept as int, like the casts in the rows below, because the type of a value streamed into a
    // row must match the type of its column.
    const int ctrl = Qt::ControlModifier;
    // 0: the actions have it; 1: the note; 2: no decision.
    QTest::newRow("Ctrl+C") << ctrl << int(Qt::Key_C) << 0;
    QTest::newRow("Ctrl+V") << ctrl << int(Qt::Key_V) << 0;
    QTest::newRow("Ctrl+X") << ctrl << int(Qt::Key_X) << 0;
    QTest::newRow("Ctrl+Z") << ctrl << int(Qt::Key_Z) << 0;
    QTest::newRow("Ctrl+Shift+Z") << int(ctrl | Qt::ShiftModifier) << int(Qt::Key_Z) << 0;
    QTest::newRow("Ctrl+A") << ctrl << int(Qt::Key_A) << 0;
    QTest::newRow("Escape") << 0 << int(Qt::Key_Escape) << 0;
    QTest::newRow("letter") << 0 << int(Qt::Key_Q) << 1;
    QTest::newRow("left arrow") << 0 << int(Qt::Key_Left) << 1;
    QTest::newRow("Shift+down arrow") << int(Qt::ShiftModifier) << int(Qt::Key_Down) << 1;
    // The note's own chords are the actions' alone.
    QTest::newRow("Ctrl+B") << ctrl << int(Qt::Key_B) << 0;
    QTest::newRow("Ctrl+T") << ctrl << int(Qt::Key_T) << 0;
    QTest::newRow("Ctrl+Tab") << ctrl << int(Qt::Key_Tab) << 0;
    // Ctrl+G is no chord of the note, so the filter takes no side and leaves the decision to
    // others.
    QTest::newRow("a chord of the canvas") << ctrl << int(Qt::Key_G) << 2;
    // Ctrl+Alt may be AltGr typing, except for the note's own chords.
    QTest::newRow("Ctrl+Alt+Q") << int(ctrl | Qt::AltModifier) << int(Qt::Key_Q) << 1;
    QTest::newRow("Ctrl+Alt+C") << int(ctrl | Qt::AltModifier) << int(Qt::Key_C) << 0;
}

// Asks the filters for their verdict without sending an event, so the division of keys is tested
// apart from what the actions do. The mouse arguments stay empty, as the key filter is the one
// evaluated.
void TestNoteEditingToolbar::keysAreDivided()
{
    QFETCH(int, modifiers);
    QFETCH(int, key);
    QFETCH(int, expected);
    NoteEditingFixture f;
    const auto result = f.actions->evaluateShortcutFilters(f.view->viewport(), ActionHandler::EvaluateKeyFilter,
                                                           Qt::KeyboardModifiers(modifiers), Qt::Key(key), {}, {},
                                                           false);
    QCOMPARE(int(result), expected);
}

// The expected numbers mean the same as for the keys: 1 gives the click to the note and 2 leaves
// it undecided. Of the rows, just a plain left click on an edited note, with no gizmo hovered,
// yields 1.
void TestNoteEditingToolbar::clicksAreDivided_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("gizmoHovered");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<int>("expected");
    QTest::newRow("left on the note") << "note" << int(Qt::LeftButton) << false << true << 1;
    QTest::newRow("left elsewhere") << "canvas" << int(Qt::LeftButton) << false << true << 2;
    QTest::newRow("right on the note") << "note" << int(Qt::RightButton) << false << true << 2;
    // The buttons are compared as a whole set. A left button held together with the right one is
    // not a left click.
    QTest::newRow("left and right on the note") << "note" << int(Qt::LeftButton | Qt::RightButton) << false << true
                                                << 2;
    QTest::newRow("gizmo hovered") << "note" << int(Qt::LeftButton) << true << true << 2;
    QTest::newRow("no note") << "note" << int(Qt::LeftButton) << false << false << 2;
}

void TestNoteEditingToolbar::clicksAreDivided()
{
    QFETCH(QString, where);
    QFETCH(int, buttons);
    QFETCH(bool, gizmoHovered);
    QFETCH(bool, editing);
    QFETCH(int, expected);
    NoteEditingFixture f;
    // The point is either the centre of the note or 100 units to the right of and below its
    // corner, which lies outside its rectangle.
    const QPointF scenePoint = where == QLatin1String("note") ? f.note->sceneBoundingRect().center()
                                                              : f.note->sceneBoundingRect().bottomRight()
                                                                    + QPointF(100, 100);
    const QPointF global = viewtest::global(f, scenePoint);
    // The hover state is set by hand, so the same point on the note can be tested with and without
    // a gizmo under the pointer.
    f.view->gizmoHoverState()->setState(gizmoHovered);
    if (!editing)
        f.view->stopEditingText();
    const auto result = f.actions->evaluateShortcutFilters(f.view->viewport(), ActionHandler::EvaluateMouseFilter,
                                                           Qt::NoModifier, Qt::Key(0), Qt::MouseButtons(buttons),
                                                           global, true);
    QCOMPARE(int(result), expected);
}

// ---------------------------------------------------------------- actions

void TestNoteEditingToolbar::chordsReachTheirActions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    const int alt = Qt::AltModifier;
    // One row for each chord, with the modifiers combined as int. The names double as row names,
    // so they must match the registered action names exactly.
    const QList<std::tuple<const char*, int, Qt::Key>> rows = {
        {"Undo", ctrl, Qt::Key_Z},
        {"Redo", ctrl | shift, Qt::Key_Z},
        {"Copy", ctrl, Qt::Key_C},
        {"Copy formatting", ctrl | alt, Qt::Key_C},
        {"Cut", ctrl, Qt::Key_X},
        {"Paste", ctrl, Qt::Key_V},
        {"Paste without formatting", ctrl | shift, Qt::Key_V},
        {"Paste formatting", ctrl | alt, Qt::Key_V},
        {"Select All", ctrl, Qt::Key_A},
        {"Finish Editing", 0, Qt::Key_Escape},
        {"Change Text Foreground Color", ctrl, Qt::Key_T},
        {"Change Text Highlight Color", ctrl, Qt::Key_H},
        {"Change Text Background Color", ctrl | shift, Qt::Key_T},
        {"Toggle Bold Text", ctrl, Qt::Key_B},
        {"Toggle Italic Text", ctrl, Qt::Key_I},
        {"Toggle Underline Text", ctrl, Qt::Key_U},
        {"Toggle Strikethrough Text", ctrl | alt, Qt::Key_S},
        {"Toggle Text Link", ctrl, Qt::Key_K},
        {"Toggle Bulleted List", ctrl | shift, Qt::Key_B},
        {"Toggle Numbered List", ctrl | shift, Qt::Key_N},
        {"Toggle Check List", ctrl | shift, Qt::Key_C},
        {"Indent Text", ctrl, Qt::Key_Tab},
        {"Unindent Text", ctrl | shift, Qt::Key_Tab},
        {"Align Text Left", ctrl | shift, Qt::Key_L},
        {"Align Text Center", ctrl | shift, Qt::Key_E},
        {"Align Text Justify", ctrl | shift, Qt::Key_J},
        {"Align Text Right", ctrl | shift, Qt::Key_R},
        {"Clear Text Formatting", ctrl, Qt::Key_Backslash},
        {"Increase Font Size", ctrl | shift, Qt::Key_Period},
        {"Decrease Font Size", ctrl | shift, Qt::Key_Comma},
        {"Select Next Font", ctrl | alt, Qt::Key_Period},
        {"Select Previous Font", ctrl | alt, Qt::Key_Comma},
        {"Toggle Note Auto Size", ctrl | shift, Qt::Key_A},
    };
    for (const auto& [name, modifiers, key] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << modifiers << int(key);
}

// Presses one chord and watches every action in the group, which shows both that the right one
// runs once and that no other shares the chord.
void TestNoteEditingToolbar::chordsReachTheirActions()
{
    QFETCH(QString, name);
    QFETCH(int, modifiers);
    QFETCH(int, key);
    NoteEditingFixture f;
    noteediting::activate(f);
    // A selection, so that the link action is available too.
    f.select(0, 5);

    QHash<QString, QSignalSpy*> spies;
    const QStringList names = noteActionNames(f);
    // A guard on the size of the group. The table has 33 rows and Toggle Note Style has none; an
    // action added to the group has to be counted here, and given a row if it has a chord.
    QCOMPARE(names.size(), 34);
    for (const QString& other : names)
        spies.insert(other, new QSignalSpy(f.action(other), &QAction::triggered));
    // The chord goes to the container and not to an action, so it has to pass through the shortcut
    // handling before a spy can see it.
    noteediting::chord(&f.container, Qt::KeyboardModifiers(modifiers), Qt::Key(key));
    // Waits for the signal, so the loop after it does not look at the other spies too early.
    QTRY_COMPARE(spies.value(name)->size(), 1);
    for (const QString& other : names) {
        if (other != name)
            QVERIFY2(spies.value(other)->isEmpty(), qPrintable(other));
    }
    qDeleteAll(spies);
    f.view->stopEditingText();
}

// Two actions claim Ctrl+U. While a note is edited the underline must win, and once editing ends
// the same chord must reach the other one.
void TestNoteEditingToolbar::underlineChordWinsOverSettings()
{
    NoteEditingFixture f;
    // The window frame's settings entry, bound as the frame binds it.
    Action* settings = f.actions->createAction(
        QStringLiteral("Settings"), TrString(QStringLiteral("Action"), QStringLiteral("Settings")), TrString(),
        &f.container, ActionBinding(QKeySequence(Qt::CTRL | Qt::Key_U), ActionBinding::ApplicationShortcut,
                                    ActionBinding::Trigger),
        {}, Action::UserAction | Action::AllowSystemGlobal);
    QSignalSpy settingsSpy(settings, &QAction::triggered);
    noteediting::activate(f);
    f.select(0, 5);
    noteediting::chord(&f.container, Qt::ControlModifier, Qt::Key_U);
    // Checks the text itself: an underlined first character proves that the chord did its work and
    // was not merely kept from the settings.
    QTRY_VERIFY(f.formatAt(0).fontUnderline());
    QVERIFY(settingsSpy.isEmpty());

    // Once editing ends, the chord is the window's again.
    f.view->stopEditingText();
    noteediting::chord(&f.container, Qt::ControlModifier, Qt::Key_U);
    // The spy has counted since before the first chord, so exactly one signal also confirms that
    // the first press did not arrive late.
    QTRY_COMPARE(settingsSpy.size(), 1);
}

void TestNoteEditingToolbar::colourChordKeepsItsDialogOpen()
{
    // Pressed and let go as on a keyboard: neither the press nor the release
    // counts as typing into the note, which would close the dialog.
    NoteEditingFixture f;
    noteediting::activate(f);
    f.select(0, 5);
    auto* manager = f.toolbar->findChild<ColorSelectorCommandManager*>();
    noteediting::chord(&f.container, Qt::ControlModifier, Qt::Key_T);
    QTRY_VERIFY(manager->isVisible());
    // Handles events that are still queued after the chord, such as those of the key release,
    // before the dialog is checked a second time.
    QCoreApplication::processEvents();
    QVERIFY(manager->isVisible());
    // Typing into the note ends the choice.
    QTest::keyClick(f.view->viewport(), Qt::Key_X);
    QTRY_VERIFY(!manager->isVisible());
}

// Pairs each action with a test on the character format. The check must fail for untouched text,
// since the test also uses it to show that neighbouring characters were left alone.
void TestNoteEditingToolbar::formattingOnSelectionAndCursor_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<FormatCheck>("check");
    QTest::newRow("bold") << "Toggle Bold Text"
                          << FormatCheck([](const QTextCharFormat& f) { return f.fontWeight() >= QFont::Bold; });
    QTest::newRow("italic") << "Toggle Italic Text"
                            << FormatCheck([](const QTextCharFormat& f) { return f.fontItalic(); });
    QTest::newRow("underline") << "Toggle Underline Text"
                               << FormatCheck([](const QTextCharFormat& f) { return f.fontUnderline(); });
    QTest::newRow("strikethrough") << "Toggle Strikethrough Text"
                                   << FormatCheck([](const QTextCharFormat& f) { return f.fontStrikeOut(); });
    // A size from the size box, in pixels.
    const FormatCheck sized = [](const QTextCharFormat& f) { return f.hasProperty(QTextFormat::FontPixelSize); };
    QTest::newRow("larger") << "Increase Font Size" << sized;
    QTest::newRow("smaller") << "Decrease Font Size" << sized;
}

// Each action runs twice in one note, first on a selection and then at a bare cursor, where there
// is no text to change and the format has to wait for the next insertion.
void TestNoteEditingToolbar::formattingOnSelectionAndCursor()
{
    QFETCH(QString, name);
    QFETCH(FormatCheck, check);
    NoteEditingFixture f;

    // On a selection: the selected characters and only they.
    f.select(0, 5);
    f.action(name)->trigger();
    QVERIFY(check(f.formatAt(0)));
    QVERIFY(check(f.formatAt(4)));
    QVERIFY(!check(f.formatAt(6)));

    // At a bare cursor: what is typed next.
    f.select(11, 11);
    f.action(name)->trigger();
    // Taken after the trigger, so that the copy carries the format the action has set for new
    // text. A cursor fetched earlier would insert with the old one.
    QTextCursor cursor = f.note->textCursor();
    cursor.insertText(QStringLiteral("x"));
    // The inserted character stands at 11. The one before it, at 10, must keep its format.
    QVERIFY(check(f.formatAt(11)));
    QVERIFY(!check(f.formatAt(10)));
}

void TestNoteEditingToolbar::listsToggleOnAndOff_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("style");
    QTest::newRow("bulleted") << "Toggle Bulleted List" << int(GraphicsTextItem::BulletedList);
    QTest::newRow("numbered") << "Toggle Numbered List" << int(GraphicsTextItem::NumberedList);
    QTest::newRow("check") << "Toggle Check List" << int(GraphicsTextItem::Checklist);
}

// The cursor is placed without a selection, so the list applies to the block it stands in. A
// second trigger of the same action has to remove the list again.
void TestNoteEditingToolbar::listsToggleOnAndOff()
{
    QFETCH(QString, name);
    QFETCH(int, style);
    NoteEditingFixture f;
    Action* action = f.action(name);
    f.select(2, 2);
    action->trigger();
    // The button's mark follows the text with a delay, so it is read after the fixture has
    // settled.
    f.settle();
    QCOMPARE(int(f.note->getCurrentListStyle()), style);
    QVERIFY(action->isChecked());
    action->trigger();
    f.settle();
    QCOMPARE(int(f.note->getCurrentListStyle()), int(GraphicsTextItem::NoList));
    QVERIFY(!action->isChecked());
}

void TestNoteEditingToolbar::alignCenterIsTheWholeCentre()
{
    NoteEditingFixture f;
    f.select(2, 2);
    f.action(QStringLiteral("Align Text Center"))->trigger();
    // 0x84 is Qt::AlignCenter, made of 0x04 for the horizontal and 0x80 for the vertical centre. A
    // plain Qt::AlignHCenter would store 0x04 and fail here.
    QCOMPARE(f.note->getCurrentBlockFormat().intProperty(QTextFormat::BlockAlignment), 0x84);
}

// Goes one level in and one out, then tries one more step out from level 0.
void TestNoteEditingToolbar::indentAndOutdent()
{
    NoteEditingFixture f;
    f.select(2, 2);
    f.action(QStringLiteral("Indent Text"))->trigger();
    QCOMPARE(f.note->getCurrentBlockFormat().indent(), 1);
    f.action(QStringLiteral("Unindent Text"))->trigger();
    QCOMPARE(f.note->getCurrentBlockFormat().indent(), 0);
    // Not below the margin.
    f.action(QStringLiteral("Unindent Text"))->trigger();
    QCOMPARE(f.note->getCurrentBlockFormat().indent(), 0);
}

// Puts the text on the last size and then on the first family, and checks that a step beyond the
// end changes nothing instead of wrapping round to the other end.
void TestNoteEditingToolbar::steppingStopsAtBothEnds()
{
    NoteEditingFixture f;
    ComboBox* sizes = f.sizeBox();
    auto* families = f.toolbar->findChild<FontComboBox*>();
    QVERIFY(sizes && families);
    QVERIFY(families->count() > 0);
    f.select(0, 5);

    // The size box's top size is selected: nothing lies above it.
    QTextCharFormat largest;
    // The box lists points and the format stores pixels, so the last entry is converted before it
    // is applied to the selected text.
    largest.setProperty(QTextFormat::FontPixelSize,
                        pointSizeToPixelSize(sizes->itemText(sizes->count() - 1).toInt()));
    QTextCursor cursor = f.note->textCursor();
    cursor.mergeCharFormat(largest);
    f.settle();
    // Makes sure the box really stands on its last entry. Otherwise the step below would not be
    // testing the end of the list.
    QCOMPARE(sizes->currentIndex(), sizes->count() - 1);
    // The whole HTML is compared, so a change to any part of the formatting would show, not just
    // one to the size.
    const QString atTop = f.note->document()->toHtml();
    f.action(QStringLiteral("Increase Font Size"))->trigger();
    QCOMPARE(f.note->document()->toHtml(), atTop);

    // And the first family has nothing before it.
    QTextCharFormat first;
    first.setFontFamilies(QStringList{families->itemText(0)});
    cursor.mergeCharFormat(first);
    f.settle();
    // A system may substitute another font for the first family. The box then stands elsewhere and
    // a step back would be a legitimate change, so the rest is skipped.
    if (families->currentIndex() != 0)
        QSKIP("The first family resolves to another one on this system");
    const QString atFirst = f.note->document()->toHtml();
    f.action(QStringLiteral("Select Previous Font"))->trigger();
    QCOMPARE(f.note->document()->toHtml(), atFirst);
}

// The rows sit on both sides of the limit: 10000 characters are pasted without a question and
// 10001 bring one up. In the short row the answer is not used, as no question is expected.
void TestNoteEditingToolbar::longPasteAsksFirst_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("pasted");
    const int accept = QDialog::Accepted;
    const int reject = QDialog::Rejected;
    QTest::newRow("short") << "Paste" << 10000 << reject << false << true;
    QTest::newRow("long, refused") << "Paste" << 10001 << reject << true << false;
    QTest::newRow("long, accepted") << "Paste" << 10001 << accept << true << true;
    QTest::newRow("long without formatting, refused") << "Paste without formatting" << 10001 << reject << true
                                                      << false;
}

void TestNoteEditingToolbar::longPasteAsksFirst()
{
    QFETCH(QString, action);
    QFETCH(int, length);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, pasted);
    // The note starts empty, so its final length is exactly what was pasted. The braces matter:
    // with parentheses around QString() the line would declare a function.
    NoteEditingFixture f{QString()};
    QGuiApplication::clipboard()->setText(QString(length, QLatin1Char('x')));
    bool questioned = false;
    // Answers the question the moment it is shown.
    QTimer answerer;
    // The trigger does not return until the question is answered, so the answer has to come from a
    // timer that fires inside the dialog's own event loop.
    answerer.setInterval(10);
    connect(&answerer, &QTimer::timeout, this, [&] {
        // Ticks before the dialog appears find no modal widget and do nothing. The flag records
        // whether a question came at all.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            questioned = true;
            dialog->done(answer);
        }
    });
    answerer.start();
    f.action(action)->trigger();
    answerer.stop();
    QCOMPARE(questioned, asked);
    // A refused paste has to leave the note empty, not cut the text at the limit.
    QCOMPARE(f.note->plainText().size(), pasted ? length : 0);
}

// Style 0 goes to 1, while 1 and the further value 2 both go to 0, so a toggle out of any listed
// style ends in one of the first two.
void TestNoteEditingToolbar::noteStyleToggles_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("comfortable") << 0 << 1;
    QTest::newRow("compact") << 1 << 0;
    QTest::newRow("other") << 2 << 0;
}

void TestNoteEditingToolbar::noteStyleToggles()
{
    QFETCH(int, from);
    QFETCH(int, to);
    NoteEditingFixture f;
    f.note->setNoteStyle(GraphicsTextItem::NoteStyle(from), false);
    // Counted after the starting style is set, so the difference is due to the toggle alone.
    const int steps = f.undoSteps();
    f.action(QStringLiteral("Toggle Note Style"))->trigger();
    QCOMPARE(int(f.note->getNoteStyle()), to);
    // A step of the note's own history.
    QCOMPARE(f.undoSteps(), steps + 1);
}

// ---------------------------------------------------------------- controls follow the text

void TestNoteEditingToolbar::alignmentMarksFollowTheBlock_data()
{
    // The checked column lists the expected buttons as letters in the order L, C, J, R, so right
    // with justify reads JR.
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("checked");
    QTest::newRow("none shows left") << 0 << "L";
    QTest::newRow("left") << int(Qt::AlignLeft) << "L";
    QTest::newRow("centre") << int(Qt::AlignCenter) << "C";
    QTest::newRow("horizontal centre") << int(Qt::AlignHCenter) << "C";
    // The marks are not exclusive: a block whose stored value combines two alignments shows both
    // buttons checked.
    QTest::newRow("right and justify") << int(Qt::AlignRight | Qt::AlignJustify) << "JR";
    QTest::newRow("left and right") << int(Qt::AlignLeft | Qt::AlignRight) << "LR";
}

void TestNoteEditingToolbar::alignmentMarksFollowTheBlock()
{
    QFETCH(int, alignment);
    QFETCH(QString, checked);
    NoteEditingFixture f(QStringLiteral("<p>first</p><p>second</p>"));
    QTextCursor cursor(f.note->document());
    cursor.movePosition(QTextCursor::NextBlock);
    QTextBlockFormat format;
    // Writes the raw property, so that a zero and unusual combinations reach the block just as the
    // row gives them.
    format.setProperty(QTextFormat::BlockAlignment, alignment);
    cursor.setBlockFormat(format);
    // A selection over both blocks shows the block at the cursor.
    f.select(0, f.note->document()->characterCount() - 1);

    QString shown;
    for (const auto& [letter, name] : {std::pair{"L", "Align Text Left"}, {"C", "Align Text Center"},
                                       {"J", "Align Text Justify"}, {"R", "Align Text Right"}}) {
        if (f.action(QString::fromLatin1(name))->isChecked())
            shown += QString::fromLatin1(letter);
    }
    QCOMPARE(shown, checked);
}

// The texts are one, two and three with a paragraph end after each, so positions 1, 5 and 9 fall
// into the first, second and third block in turn.
void TestNoteEditingToolbar::listMarksFollowTheBlock()
{
    NoteEditingFixture f(QStringLiteral("<ul><li>one</li></ul><ol><li>two</li></ol><p>three</p>"));
    Action* bulleted = f.action(QStringLiteral("Toggle Bulleted List"));
    Action* numbered = f.action(QStringLiteral("Toggle Numbered List"));
    Action* check = f.action(QStringLiteral("Toggle Check List"));
    f.select(1, 1);
    QVERIFY(bulleted->isChecked() && !numbered->isChecked() && !check->isChecked());
    f.select(5, 5);
    QVERIFY(!bulleted->isChecked() && numbered->isChecked() && !check->isChecked());
    f.select(9, 9);
    QVERIFY(!bulleted->isChecked() && !numbered->isChecked() && !check->isChecked());
    // Sets the list on the note itself and not through the button, so the marks can change only by
    // following the text.
    f.note->setSelectedList(GraphicsTextItem::Checklist);
    f.settle();
    QVERIFY(!bulleted->isChecked() && !numbered->isChecked() && check->isChecked());
}

// The two words lie on either side of the limit for bold: weight 500 leaves the button unchecked
// and 600 checks it.
void TestNoteEditingToolbar::fontControlsFollowTheText()
{
    NoteEditingFixture f(QStringLiteral("<span style=\"font-weight:500; font-size:13px\">medium</span> "
                                        "<span style=\"font-weight:600\">semibold</span>"));
    ComboBox* sizes = f.sizeBox();
    Action* bold = f.action(QStringLiteral("Toggle Bold Text"));
    f.select(1, 1);
    QVERIFY(!bold->isChecked());
    // 13 pixels are 9.75 points, shown as 10.
    QCOMPARE(sizes->currentText(), QStringLiteral("10"));
    // The first word and the space take up positions 0 to 6, so 9 lies within the semibold word.
    f.select(9, 9);
    QVERIFY(bold->isChecked());
}

// Types a size into the box as a user would. It has to reach the selected text and also find its
// place in the list between 14 and 16.
void TestNoteEditingToolbar::typedSizeIsSortedIn()
{
    NoteEditingFixture f;
    ComboBox* sizes = f.sizeBox();
    QVERIFY(sizes->isEditable());
    f.select(0, 5);
    sizes->lineEdit()->setText(QStringLiteral("15"));
    QTest::keyClick(sizes->lineEdit(), Qt::Key_Return);
    const int at = sizes->findText(QStringLiteral("15"));
    // There must be an entry before the new one, as the next check reads the item at the index
    // below it.
    QVERIFY(at > 0);
    // The sorting may come after the key press, so this waits and searches for the entry anew at
    // each try. The index found above may no longer be right.
    QTRY_COMPARE(sizes->itemText(sizes->findText(QStringLiteral("15")) - 1), QStringLiteral("14"));
    QCOMPARE(sizes->itemText(sizes->findText(QStringLiteral("15")) + 1), QStringLiteral("16"));
    QCOMPARE(sizes->currentText(), QStringLiteral("15"));
    QCOMPARE(f.formatAt(0).intProperty(QTextFormat::FontPixelSize), pointSizeToPixelSize(15));
}

// The note holds green text and a link with a red style. Moving into the link must check the
// button and expose its address, but the remembered text colour has to stay the green of ordinary
// text.
void TestNoteEditingToolbar::linkChecksTheButtonButIsNotRemembered()
{
    NoteEditingFixture f(QStringLiteral("<span style=\"color:#00ff00\">plain</span> "
                                        "<a href=\"https://example.com\" style=\"color:#ff0000\">link</a>"));
    Setting* lastTextColor = f.setting(QStringLiteral("Note"), QStringLiteral("LastTextColor"));
    QVERIFY(lastTextColor);
    Action* link = f.action(QStringLiteral("Toggle Text Link"));
    f.select(2, 2);
    QVERIFY(!link->isChecked());
    QCOMPARE(QColor(lastTextColor->get().toString()), QColor(0, 255, 0));
    // The first word and the space take up positions 0 to 5 and the link text starts at 6, so 8 is
    // in the middle of it.
    f.select(8, 8);
    QVERIFY(link->isChecked());
    QCOMPARE(f.toolbar->getCurrentLinkHref(), QStringLiteral("https://example.com"));
    // Still the green written at position 2: a link's colour would be the wrong start for the next
    // plain text.
    QCOMPARE(QColor(lastTextColor->get().toString()), QColor(0, 255, 0));
}

void TestNoteEditingToolbar::clearedColourIsRememberedAsNone()
{
    NoteEditingFixture f(QStringLiteral("<span style=\"color:#00ff00\">green</span>"));
    Setting* lastTextColor = f.setting(QStringLiteral("Note"), QStringLiteral("LastTextColor"));
    f.select(0, 5);
    // Shows that a colour was remembered to begin with. Without this the empty value expected
    // below could pass without anything being cleared.
    QVERIFY(!lastTextColor->get().toString().isEmpty());
    auto* manager = f.toolbar->findChild<ColorSelectorCommandManager*>();
    f.action(QStringLiteral("Change Text Foreground Color"))->trigger();
    // An invalid colour means no colour. It goes through the same update and commit as a real one.
    emit manager->colorUpdated(QColor());
    emit manager->colorCommitted(QColor());
    QCOMPARE(lastTextColor->get().toString(), QString());
    // The property has to be gone, not set to some default colour, so that the text carries no
    // colour of its own.
    QVERIFY(!f.formatAt(1).hasProperty(QTextFormat::ForegroundBrush));
    manager->closeSelector();
}

// Moves the toolbar from one note to another and checks that it has let go of the first, using the
// auto size mark as the sign of which note it listens to.
void TestNoteEditingToolbar::showingAnotherNoteLeavesTheFirst()
{
    NoteEditingFixture f;
    GraphicsTextItem* second = viewtest::addNote(f, 2, QStringLiteral("second"), QPointF(300, 0));
    Action* autoSize = f.action(QStringLiteral("Toggle Note Auto Size"));
    f.view->setEditingText(second);
    f.settle();
    QCOMPARE(f.toolbar->getNote(), second);
    QVERIFY(autoSize->isChecked());
    // The first note's size no longer reaches the toolbar.
    f.note->setFixedSize(QSizeF(200, 100));
    QVERIFY(autoSize->isChecked());
    second->setFixedSize(QSizeF(200, 100));
    // Read without settling: this mark has to follow the note's size at once. It also shows that
    // the check above passed because of the note, not because size changes are ignored.
    QVERIFY(!autoSize->isChecked());
}

// Supplies main with an application object. The moc include that follows belongs to the class
// above, which is declared in this source file.
QTEST_MAIN(TestNoteEditingToolbar)
#include "tst_noteeditingtoolbar.moc"
