/*
 * Exercises a toolbar that serves several notes at once, driving it through canvas selection,
 * actions and the signals its controls send. A test builds a ViewFixture, fills it through
 * addNotes and usually hands the notes to the toolbar with select, then triggers an action or
 * emits a signal of a combo box or the colour manager. Results are read back as note HTML or
 * character formats, and as the group count of f.commands. Many tests record the HTML and the
 * count before the change, so that both the new step and a complete undo can be compared with
 * them.
 */
#include "tests/view/testutil_viewinput.h"

#include "app/scene/graphicstextitem.h"
#include "app/startup/applicationutils.h"
#include "app/toolbars/colorselectorcommandmanager.h"
#include "app/toolbars/multinotetoolbar.h"
#include "framework/customize/colorselector.h"
#include "framework/widgets/combobox.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

// The toolbar over selected notes: what its controls show, and that each of
// its changes reaches every held note as one undo step.
class TestMultiNoteToolbar : public QObject
{
    Q_OBJECT

private slots:
    void boldShownFromLastNoteAndClearedOnAll();
    // Qt Test calls the function with the _data suffix first and then runs the test of the same
    // name once per row, so the two names have to change together.
    void representativeFormat_data();
    void representativeFormat();
    void colorDragIsOneStep();
    void backgroundUndoIsPerNote();
    void newSelectionWhileTheDialogIsOpen();
    void unchangedNotesLeaveNoStep_data();
    void unchangedNotesLeaveNoStep();
    void fontSizeFromTheBox_data();
    void fontSizeFromTheBox();
    void compactLeavesNoteHistoriesAlone();
    void selectingNotesWritesLastUsedSettings();
    void deletedNotesLeaveInOrder();
};

namespace {

using viewtest::addNote;

// Searches the fixture's widget tree on each call instead of keeping a pointer. The result is null
// if the container has no such child.
MultiNoteToolbar* toolbar(ViewFixture& f)
{
    return f.container.findChild<MultiNoteToolbar*>();
}

// Looks the action up by name among those whose parent is this toolbar. The tests use the result
// without a check, so a name given here must match the registered one exactly.
Action* action(ViewFixture& f, const char* name)
{
    const QList<QAction*> list = f.actions->getActionsForParent(QString::fromLatin1(name), toolbar(f));
    return list.isEmpty() ? nullptr : qobject_cast<Action*>(list.first());
}

// Notes are numbered from 1 and placed 250 units apart, so three of them start at x = 0, 250 and
// 500. The returned order is the order of the given texts, which the tests rely on when they index
// into the list.
QList<GraphicsTextItem*> addNotes(ViewFixture& f, const QStringList& htmls)
{
    QList<GraphicsTextItem*> notes;
    for (const QString& html : htmls) {
        GraphicsTextItem* note = addNote(f, notes.size() + 1, QString(), QPointF(250 * notes.size(), 0));
        note->setHtml(html);
        // In the form the note keeps (explicit sizes), which undo brings back.
        note->setHtml(note->text());
        // The setup must not count as a change: compactLeavesNoteHistoriesAlone expects each
        // document to have no undo steps.
        note->clearUndo();
        notes.append(note);
    }
    return notes;
}

// Selects the notes through the canvas, which shows the toolbar for them.
void select(ViewFixture& f, const QList<GraphicsTextItem*>& notes)
{
    // Dropping the old selection first leaves just the given notes held. They are then selected in
    // list order, so the last one in the list is the one the controls describe.
    f.scene->clearSelection();
    for (GraphicsTextItem* note : notes)
        note->setSelected(true);
    // Runs work queued by the selection change, so that callers can read the toolbar straight
    // after this returns.
    QCoreApplication::processEvents();
}

// Every character that is not white space passes the check.
bool allText(GraphicsTextItem* note, const std::function<bool(const QTextCharFormat&)>& check)
{
    // A fragment is a run of characters that share one format, so one check covers the whole run.
    // Runs of white space are passed over, and a note without visible text passes, since nothing
    // fails the check.
    for (QTextBlock block = note->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().text().trimmed().isEmpty() && !check(it.fragment().charFormat()))
                return false;
        }
    }
    return true;
}

// Medium does not count as bold, while anything heavier does, including DemiBold.
bool isBold(const QTextCharFormat& format)
{
    return format.fontWeight() > QFont::Medium;
}

// A snapshot in list order. Comparing two of them shows at once whether an undo restored every one
// of the given notes.
QStringList htmlOf(const QList<GraphicsTextItem*>& notes)
{
    QStringList list;
    for (GraphicsTextItem* note : notes)
        list.append(note->text());
    return list;
}

} // namespace

// A mixed selection: two plain notes and a last one that starts bold. The button follows the last,
// and a single trigger has to bring all three to the same state.
void TestMultiNoteToolbar::boldShownFromLastNoteAndClearedOnAll()
{
    ViewFixture f;
    const QList<GraphicsTextItem*> notes = addNotes(f, {QStringLiteral("<p>plain one</p>"),
                                                        QStringLiteral("<p>plain two</p>"),
                                                        QStringLiteral("<p><b>bold</b> start</p>")});
    select(f, notes);
    QVERIFY(toolbar(f)->isVisible());
    QCOMPARE(toolbar(f)->getNotes().size(), 3);
    // The last held note decides what the controls show.
    QCOMPARE(toolbar(f)->getNotes().last(), notes.last());
    Action* bold = action(f, "Multi Toggle Bold Text");
    QVERIFY(bold->isChecked());

    // Make the first two bold as well, then take bold off all three at once.
    const QStringList before = htmlOf(notes);
    const int steps = f.commands.groupCount();
    // Triggering a checkable action flips its mark before the signal goes out. The button was
    // checked, so this asks for bold to be taken off, although two of the notes are plain already.
    bold->trigger();
    QCOMPARE(f.commands.groupCount(), steps + 1);
    for (GraphicsTextItem* note : notes)
        QVERIFY(allText(note, [](const QTextCharFormat& format) { return !isBold(format); }));
    // The refresh after the command reads the notes again.
    QVERIFY(!bold->isChecked());

    // One undo has to restore all three texts, and the button must follow the last note back to
    // bold.
    f.commands.undo();
    QCOMPARE(htmlOf(notes), before);
    QVERIFY(bold->isChecked());
}

void TestMultiNoteToolbar::representativeFormat_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("size");

    // The box shows points while the text holds pixels, at 0.75 points to a pixel: 32 pixels are
    // shown as 24, and 16 pixels as 12.
    const QString big = QStringLiteral("<b style=\"font-size:32px\">Title</b> rest");
    QTest::newRow("first character") << QStringLiteral("<p>%1</p>").arg(big) << true << "24";
    QTest::newRow("empty lines first") << QStringLiteral("<p></p><p></p><p>%1</p>").arg(big) << true << "24";
    QTest::newRow("leading spaces") << QStringLiteral("<p style=\"white-space:pre\">   %1</p>").arg(big) << true
                                    << "24";
    QTest::newRow("tab and no-break space")
        << QStringLiteral("<p style=\"white-space:pre\">\t&nbsp; %1</p>").arg(big) << true << "24";
    // The first visible character lies in the plain 16 pixel line, so the bold 32 pixel title
    // below it has no influence.
    QTest::newRow("later lines do not count")
        << QStringLiteral("<p style=\"font-size:16px\">plain</p><p>%1</p>").arg(big) << false << "12";
    // With no visible character to go by, the controls must still show a value, here the 16 pixels
    // of the spaces as 12.
    QTest::newRow("only white space") << QStringLiteral("<p style=\"white-space:pre;font-size:16px\">   </p>")
                                      << false << "12";
}

// A single note is held, so the result depends just on which of its characters the toolbar picks
// to represent it.
void TestMultiNoteToolbar::representativeFormat()
{
    QFETCH(QString, html);
    QFETCH(bool, bold);
    QFETCH(QString, size);

    ViewFixture f;
    select(f, addNotes(f, {html}));
    QCOMPARE(action(f, "Multi Toggle Bold Text")->isChecked(), bold);
    QCOMPARE(toolbar(f)->getFontSizeComboBox()->currentText(), size);
}

// Plays a drag in the colour dialog. Each colorUpdated changes the notes live without touching the
// history, and colorCommitted then records the whole drag as one step.
void TestMultiNoteToolbar::colorDragIsOneStep()
{
    ViewFixture f;
    QStringList htmls;
    for (int i = 0; i < 5; ++i)
        htmls.append(QStringLiteral("<p>note %1</p>").arg(i));
    const QList<GraphicsTextItem*> notes = addNotes(f, htmls);
    select(f, notes);
    const QStringList before = htmlOf(notes);
    const int steps = f.commands.groupCount();
    ColorSelectorCommandManager* manager = toolbar(f)->getColorSelectorManager();

    // The trigger tells the toolbar which kind of colour the manager's signals are about. Without
    // it the updates below would have no defined target.
    action(f, "Multi Change Text Foreground Color")->trigger();
    QCOMPARE(toolbar(f)->getCurrentColorType(), NoteToolbar::TextColor);
    const QList<QColor> drag = {Qt::red, Qt::green, Qt::blue, Qt::yellow, QColor(10, 20, 30)};
    for (const QColor& color : drag) {
        emit manager->colorUpdated(color);
        for (GraphicsTextItem* note : notes) {
            QVERIFY(allText(note, [&](const QTextCharFormat& format) { return format.foreground().color() == color; }));
            // A cached image would show the colour from before.
            QVERIFY(!note->isCacheEnabled());
        }
    }
    QCOMPARE(f.commands.groupCount(), steps);

    // The committed colour equals the last live one, so the notes look the same; what changes is
    // the history, and caching is on again.
    emit manager->colorCommitted(drag.last());
    QCOMPARE(f.commands.groupCount(), steps + 1);
    for (GraphicsTextItem* note : notes)
        QVERIFY(note->isCacheEnabled());
    // The setting keeps alpha as well: QColor(10, 20, 30) is stored as #ff0a141e.
    QCOMPARE(f.setting(QStringLiteral("Note"), QStringLiteral("LastTextColor"))->get().toString(),
             drag.last().name(QColor::HexArgb));

    // Undo must lead back to the state before the first live colour, not to yellow, the one shown
    // just before the last.
    f.commands.undo();
    QCOMPARE(htmlOf(notes), before);
    f.commands.redo();
    for (GraphicsTextItem* note : notes)
        QVERIFY(allText(note, [&](const QTextCharFormat& format) { return format.foreground().color() == drag.last(); }));
}

void TestMultiNoteToolbar::backgroundUndoIsPerNote()
{
    ViewFixture f;
    const QList<GraphicsTextItem*> notes = addNotes(f, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The middle colour is invalid and stands for a note without a background, so undo has to
    // bring back the absence of a colour too.
    const QList<QColor> own = {QColor(Qt::red), QColor(), QColor(Qt::blue)};
    for (int i = 0; i < notes.size(); ++i)
        notes.at(i)->setBackgroundColor(own.at(i));
    select(f, notes);
    ColorSelectorCommandManager* manager = toolbar(f)->getColorSelectorManager();

    action(f, "Multi Change Text Background Color")->trigger();
    emit manager->colorUpdated(QColor(Qt::yellow));
    // A second live colour checks that the values for undo are those from before the drag. Had
    // they been read again here, undo would give yellow.
    emit manager->colorUpdated(QColor(Qt::green));
    emit manager->colorCommitted(QColor(Qt::green));
    for (GraphicsTextItem* note : notes)
        QCOMPARE(note->getBackgroundColor(), QColor(Qt::green));
    QCOMPARE(f.setting(QStringLiteral("Note"), QStringLiteral("LastBackgroundColor"))->get().toString(),
             QColor(Qt::green).name(QColor::HexArgb));

    f.commands.undo();
    for (int i = 0; i < notes.size(); ++i)
        QCOMPARE(notes.at(i)->getBackgroundColor(), own.at(i));
    f.commands.redo();
    for (GraphicsTextItem* note : notes)
        QCOMPARE(note->getBackgroundColor(), QColor(Qt::green));
}

// Follows one open dialog across a change of selection. The pending colour has to be recorded for
// the old notes before the new ones take over, and closing the dialog has to record what is
// pending then.
void TestMultiNoteToolbar::newSelectionWhileTheDialogIsOpen()
{
    ViewFixture f;
    const QList<GraphicsTextItem*> notes = addNotes(f, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    const QList<GraphicsTextItem*> first = notes.mid(0, 2);
    const QList<GraphicsTextItem*> second = {notes.at(2)};
    const QStringList before = htmlOf(notes);
    const int steps = f.commands.groupCount();
    ColorSelectorCommandManager* manager = toolbar(f)->getColorSelectorManager();
    auto coloured = [](GraphicsTextItem* note, QColor color) {
        return allText(note, [&](const QTextCharFormat& format) { return format.foreground().color() == color; });
    };

    select(f, first);
    action(f, "Multi Change Text Foreground Color")->trigger();
    QVERIFY(manager->isVisible());
    // Sets the colour on the selector itself instead of emitting the manager's signals, so the
    // manager has a pending choice of its own. No commit is sent by the test.
    manager->getSelector()->setColor(QColor(Qt::red));
    QVERIFY(coloured(first.first(), Qt::red) && coloured(first.last(), Qt::red));

    // The red stays with the notes it was chosen for, as a step of its own;
    // the dialog stays open for the new notes.
    select(f, second);
    QCOMPARE(toolbar(f)->getNotes(), second);
    QVERIFY(manager->isVisible());
    QCOMPARE(f.commands.groupCount(), steps + 1);
    QVERIFY(!coloured(second.first(), Qt::red));

    manager->getSelector()->setColor(QColor(Qt::green));
    QVERIFY(coloured(second.first(), Qt::green));
    QVERIFY(coloured(first.first(), Qt::red));
    // Deselecting hides the toolbar, which closes the dialog: the green is a
    // second step.
    f.scene->clearSelection();
    QCoreApplication::processEvents();
    QVERIFY(!toolbar(f)->isVisible());
    QVERIFY(!manager->isVisible());
    QCOMPARE(f.commands.groupCount(), steps + 2);
    QVERIFY(second.first()->isCacheEnabled());

    // The steps come off in reverse: the green of the third note first, with the first two still
    // red, then the red.
    f.commands.undo();
    QCOMPARE(htmlOf(second), before.mid(2));
    QVERIFY(coloured(first.first(), Qt::red));
    f.commands.undo();
    QCOMPARE(htmlOf(notes), before);
}

void TestMultiNoteToolbar::unchangedNotesLeaveNoStep_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("bold on bold text") << "bold";
    QTest::newRow("the style the notes have") << "style";
    QTest::newRow("a live colour taken back") << "colour";
}

// Each row asks for a state the notes already have, or return to, and expects both the history and
// the HTML to stay as they were.
void TestMultiNoteToolbar::unchangedNotesLeaveNoStep()
{
    QFETCH(QString, change);

    ViewFixture f;
    const QList<GraphicsTextItem*> notes = addNotes(f, {QStringLiteral("<b>one</b>"), QStringLiteral("<b>two</b>")});
    select(f, notes);
    const QStringList before = htmlOf(notes);
    const int steps = f.commands.groupCount();

    if (change == QLatin1String("bold")) {
        Action* bold = action(f, "Multi Toggle Bold Text");
        // The trigger flips the mark, so it is cleared first. The action then arrives as bold
        // switched on, for notes that are bold throughout.
        bold->setChecked(false);
        bold->trigger();
    } else if (change == QLatin1String("style")) {
        emit toolbar(f)->getNoteStyleComboBox()->activated(GraphicsTextItem::Comfortable);
    } else {
        ColorSelectorCommandManager* manager = toolbar(f)->getColorSelectorManager();
        action(f, "Multi Change Text Background Color")->trigger();
        emit manager->colorUpdated(QColor(Qt::red));
        // The invalid colour takes the red away again. The notes began without a background, so at
        // the commit there is no difference left to record.
        emit manager->colorUpdated(QColor());
        emit manager->colorCommitted(QColor());
    }
    QCOMPARE(f.commands.groupCount(), steps);
    QCOMPARE(htmlOf(notes), before);
}

// Zero in the pixels column means that the text is refused and nothing may change.
void TestMultiNoteToolbar::fontSizeFromTheBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixels");

    QTest::newRow("a size") << "24" << pointSizeToPixelSize(24);
    // The fraction is cut off, not rounded: 18.7 gives the pixels of 18, not of 19.
    QTest::newRow("a fraction counts whole") << "18.7" << pointSizeToPixelSize(18);
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("letters") << "abc" << 0;
}

void TestMultiNoteToolbar::fontSizeFromTheBox()
{
    QFETCH(QString, text);
    QFETCH(int, pixels);

    ViewFixture f;
    const QList<GraphicsTextItem*> notes = addNotes(f, {QStringLiteral("one"), QStringLiteral("two")});
    select(f, notes);
    const QStringList before = htmlOf(notes);
    const int steps = f.commands.groupCount();

    // Sends the signal of a chosen entry directly, so any text can be tried, whether or not the
    // box lists it.
    emit toolbar(f)->getFontSizeComboBox()->textActivated(text);
    if (pixels == 0) {
        QCOMPARE(f.commands.groupCount(), steps);
        QCOMPARE(htmlOf(notes), before);
        return;
    }
    QCOMPARE(f.commands.groupCount(), steps + 1);
    for (GraphicsTextItem* note : notes)
        QVERIFY(allText(note, [&](const QTextCharFormat& format) { return format.font().pixelSize() == pixels; }));
}

// The style also changes the document's margin. That change must live in the shared command
// history alone, so each document keeps zero undo steps both after the change and after its undo.
void TestMultiNoteToolbar::compactLeavesNoteHistoriesAlone()
{
    ViewFixture f;
    const QList<GraphicsTextItem*> notes = addNotes(f, {QStringLiteral("one"), QStringLiteral("two")});
    select(f, notes);
    const int steps = f.commands.groupCount();

    emit toolbar(f)->getNoteStyleComboBox()->activated(GraphicsTextItem::Compact);
    QCOMPARE(f.commands.groupCount(), steps + 1);
    for (GraphicsTextItem* note : notes) {
        QCOMPARE(note->getNoteStyle(), GraphicsTextItem::Compact);
        QCOMPARE(note->document()->documentMargin(), GraphicsTextItem::marginForStyle(GraphicsTextItem::Compact));
        QCOMPARE(note->document()->availableUndoSteps(), 0);
    }
    QCOMPARE(f.setting(QStringLiteral("Note"), QStringLiteral("LastStyle"))->get().toInt(), 1);

    f.commands.undo();
    for (GraphicsTextItem* note : notes) {
        QCOMPARE(note->getNoteStyle(), GraphicsTextItem::Comfortable);
        QCOMPARE(note->document()->availableUndoSteps(), 0);
    }
    QCOMPARE(toolbar(f)->getNoteStyleComboBox()->currentIndex(), 0);
}

void TestMultiNoteToolbar::selectingNotesWritesLastUsedSettings()
{
    ViewFixture f;
    // Monospace is often an alias. Asking QFontInfo for the family it resolves to gives a name
    // that can be compared with the one stored later.
    const QString family = QFontInfo(QFont(QStringLiteral("Monospace"))).family();
    const QList<GraphicsTextItem*> notes = addNotes(
        f, {QStringLiteral("<p style=\"color:#ff0000\">first</p>"),
            QStringLiteral("<p><span style=\"font-family:'%1'; color:#0000ff\">last</span></p>").arg(family)});
    notes.last()->setBackgroundColor(QColor(Qt::yellow));
    notes.last()->setNoteStyle(GraphicsTextItem::Compact, false);
    auto setting = [&f](const char* name) {
        return f.setting(QStringLiteral("Note"), QString::fromLatin1(name))->get();
    };

    select(f, notes);
    QCOMPARE(setting("LastFontFamily").toString(), family);
    QCOMPARE(setting("LastStyle").toInt(), 1);
    QCOMPARE(setting("LastTextColor").toString(), QColor(Qt::blue).name(QColor::HexArgb));
    QCOMPARE(setting("LastBackgroundColor").toString(), QColor(Qt::yellow).name(QColor::HexArgb));
    // The text colour comes first and the background third. The one between is invalid, as the
    // last note has no such colour.
    QCOMPARE(toolbar(f)->getCommittedColors(), (QList<QColor>{Qt::blue, QColor(), Qt::yellow}));

    // The first note alone: its own values, and no colour for the note.
    select(f, {notes.first()});
    QCOMPARE(setting("LastTextColor").toString(), QColor(Qt::red).name(QColor::HexArgb));
    QCOMPARE(setting("LastBackgroundColor").toString(), QString());
    QCOMPARE(setting("LastStyle").toInt(), 0);
}

// Calls show on the toolbar directly, without a selection, and then deletes held notes. The
// toolbar must drop them by itself and keep the order of the rest.
void TestMultiNoteToolbar::deletedNotesLeaveInOrder()
{
    ViewFixture f;
    const QList<GraphicsTextItem*> notes =
        addNotes(f, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                     QStringLiteral("e")});
    toolbar(f)->show(notes);
    QCOMPARE(toolbar(f)->getNotes(), notes);

    // Deleted while held, before any refresh: the first, one between and the
    // last, which the controls were showing.
    delete notes.at(0);
    delete notes.at(2);
    delete notes.at(4);
    // From here on the list still has entries for the deleted notes, so just indices 1 and 3 may
    // be used.
    const QList<GraphicsTextItem*> left{notes.at(1), notes.at(3)};
    QCOMPARE(toolbar(f)->getNotes(), left);

    // The rest are still served, as one step.
    const int steps = f.commands.groupCount();
    // The last note left is plain, so the button is unchecked and the trigger turns bold on for
    // both.
    action(f, "Multi Toggle Bold Text")->trigger();
    QCOMPARE(f.commands.groupCount(), steps + 1);
    for (GraphicsTextItem* note : left)
        QVERIFY(allText(note, isBold));

    // Shown again for others, the deleted ones are not missed.
    toolbar(f)->show({notes.at(3)});
    QCOMPARE(toolbar(f)->getNotes(), QList<GraphicsTextItem*>{notes.at(3)});
}

// Supplies main with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMultiNoteToolbar)
#include "tst_multinotetoolbar.moc"
