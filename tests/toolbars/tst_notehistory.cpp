/*
 * Drives a note through the toolbar's actions, the colour selector's signals and the gizmo resize
 * calls, then checks both the note and its undo history. Each test builds its own
 * NoteEditingFixture and reads its starting step count from it, so the checks are on the
 * difference an edit makes and not on an absolute number. Undo and Redo go through the same
 * actions as the edits, which also tests that a step holds the state on both sides of the change.
 * The last test sets up a separate note from stored settings and expects it to begin with no
 * history.
 */
#include "testutil_noteediting.h"

#include "app/toolbars/colorselectorcommandmanager.h"
#include "app/toolbars/noteundoitems.h"
#include "framework/core/setting.h"

// A note's own history while it is edited: colour previews and commits, the
// automatic size, gizmo resizes, and how new notes start.
class TestNoteHistory : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test takes the rows for a test from the slot with the same name plus "_data", so the two
    // names have to be changed together.
    void previewsAndCommitAreOneStep_data();
    void previewsAndCommitAreOneStep();
    void commitWithoutPreviewChangesNothing();
    void backgroundCommitIsOneStep();
    void textEditEndsThePreview();
    void autoSizeOffAndOn();
    void unchangedGizmoResizeIsAStep();
    void sizeItemRestoresSizeAndTransform();
    void newNotesStartFromTheLastUsedValues_data();
    void newNotesStartFromTheLastUsedValues();
};

namespace {

// Found by type among the toolbar's children. The result is null if there is none, and the callers
// use it unchecked.
ColorSelectorCommandManager* manager(NoteEditingFixture& f)
{
    return f.toolbar->findChild<ColorSelectorCommandManager*>();
}

// The colour dialog reporting live changes and then its commit, as it does
// while the user drags in it.
void chooseColor(NoteEditingFixture& f, const char* action, const QList<QColor>& previews, const QColor& committed)
{
    // The signals are emitted with nothing but a colour, so the action has to come first to settle
    // which colour of the note they change.
    f.action(QString::fromLatin1(action))->trigger();
    for (const QColor& color : previews)
        emit manager(f)->colorUpdated(color);
    // Nothing here closes the selector; the tests do that themselves with closeSelector() after
    // their checks.
    emit manager(f)->colorCommitted(committed);
}

// An unset brush would read as black, so the property is tested first. An invalid colour then
// means "none set" and stays distinct from real black.
QColor foreground(const QTextCharFormat& format)
{
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor();
}

// Same rule as foreground(): invalid when the format has no highlight of its own.
QColor highlight(const QTextCharFormat& format)
{
    return format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color() : QColor();
}

} // namespace

void TestNoteHistory::previewsAndCommitAreOneStep_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("text");
    QTest::newRow("text colour") << "Change Text Foreground Color" << true;
    QTest::newRow("highlight") << "Change Text Highlight Color" << false;
}

void TestNoteHistory::previewsAndCommitAreOneStep()
{
    QFETCH(QString, action);
    QFETCH(bool, text);
    // The span sets both colours, so each row has a valid colour to return to, whichever of the
    // two it changes.
    NoteEditingFixture f(QStringLiteral("<span style=\"color:#0000ff; background-color:#ffff00\">hello</span> world"));
    auto colorOf = [text](const QTextCharFormat& format) { return text ? foreground(format) : highlight(format); };
    const QColor before = colorOf(f.formatAt(1));
    QVERIFY(before.isValid());
    f.select(0, 5);
    const int steps = f.undoSteps();

    // Five previews and a commit make six colour changes that must end as one step. The committed
    // colour is not among the previews, so a result left over from the last preview would fail.
    chooseColor(f, action.toLatin1().constData(),
                {Qt::red, Qt::green, Qt::cyan, Qt::magenta, Qt::darkRed}, Qt::darkGreen);
    QCOMPARE(colorOf(f.formatAt(1)), QColor(Qt::darkGreen));
    QCOMPARE(f.undoSteps(), steps + 1);
    // The count of pending preview steps has to be back at zero, or a later commit would still
    // treat this finished change as a preview.
    QCOMPARE(f.toolbar->getPreviewUndoSteps(), 0);

    // A single Undo must reach the colour from before the first preview, for example blue for the
    // text row, and not dark red, the last preview.
    f.action(QStringLiteral("Undo"))->trigger();
    QCOMPARE(colorOf(f.formatAt(1)), before);
    f.action(QStringLiteral("Redo"))->trigger();
    QCOMPARE(colorOf(f.formatAt(1)), QColor(Qt::darkGreen));
    manager(f)->closeSelector();
}

void TestNoteHistory::commitWithoutPreviewChangesNothing()
{
    NoteEditingFixture f;
    f.select(0, 5);
    const QString html = f.note->document()->toHtml();
    const int steps = f.undoSteps();
    // The empty list means no colorUpdated comes before the commit. The red must then show up
    // neither in the HTML nor as a step.
    chooseColor(f, "Change Text Foreground Color", {}, Qt::red);
    QCOMPARE(f.undoSteps(), steps);
    QCOMPARE(f.note->document()->toHtml(), html);
    manager(f)->closeSelector();
}

void TestNoteHistory::backgroundCommitIsOneStep()
{
    NoteEditingFixture f;
    f.note->setBackgroundColor(Qt::yellow);
    // The toolbar reads the note's colours as the cursor moves.
    f.select(1, 1);
    // Counted after the yellow is set and the cursor moved, so that neither can be mistaken for
    // the commit's step.
    const int steps = f.undoSteps();

    // Previews of the background change the note only, not its history.
    f.action(QStringLiteral("Change Text Background Color"))->trigger();
    emit manager(f)->colorUpdated(Qt::red);
    QCOMPARE(f.note->getBackgroundColor(), QColor(Qt::red));
    QCOMPARE(f.undoSteps(), steps);
    // The last preview already shows the committed blue. The commit still owes a step, because the
    // change is measured from yellow and not from the preview.
    emit manager(f)->colorUpdated(Qt::blue);
    emit manager(f)->colorCommitted(Qt::blue);
    QCOMPARE(f.note->getBackgroundColor(), QColor(Qt::blue));
    QCOMPARE(f.undoSteps(), steps + 1);

    // Back to yellow, not to the red of the first preview: the step has to hold the colour from
    // before previewing began.
    f.action(QStringLiteral("Undo"))->trigger();
    QCOMPARE(f.note->getBackgroundColor(), QColor(Qt::yellow));
    f.action(QStringLiteral("Redo"))->trigger();
    QCOMPARE(f.note->getBackgroundColor(), QColor(Qt::blue));
    manager(f)->closeSelector();
}

void TestNoteHistory::textEditEndsThePreview()
{
    // Typing while a preview is pending makes the preview's steps ordinary
    // history: a later commit must not take the typing back with them.
    NoteEditingFixture f;
    f.select(0, 5);
    f.action(QStringLiteral("Change Text Foreground Color"))->trigger();
    emit manager(f)->colorUpdated(Qt::red);
    // Unlike the background, a text colour preview does enter the document's history, here as one
    // pending step.
    QCOMPARE(f.toolbar->getPreviewUndoSteps(), 1);
    // textCursor() returns a copy, so moving it to the end and inserting leaves the note's own
    // selection on "hello".
    QTextCursor cursor = f.note->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("!"));
    QCOMPARE(f.toolbar->getPreviewUndoSteps(), 0);
    // If the count were still 1 here, taking back one step would remove the "!" and leave "hello
    // world".
    emit manager(f)->colorCommitted(Qt::red);
    QCOMPARE(f.note->plainText(), QStringLiteral("hello world!"));
    manager(f)->closeSelector();
}

void TestNoteHistory::autoSizeOffAndOn()
{
    NoteEditingFixture f;
    Action* autoSize = f.action(QStringLiteral("Toggle Note Auto Size"));
    QVERIFY(f.note->autoSize());
    QVERIFY(autoSize->isChecked());
    const QTransform transform = f.note->transform();
    // Read while the size is still automatic; switching that off must freeze the note at just this
    // size.
    const QSizeF textSize = f.note->minSize();
    const int steps = f.undoSteps();

    autoSize->trigger();
    QVERIFY(!f.note->autoSize());
    QCOMPARE(f.note->getFixedSize(), textSize);
    QCOMPARE(f.undoSteps(), steps + 1);
    QVERIFY(!autoSize->isChecked());

    f.action(QStringLiteral("Undo"))->trigger();
    QVERIFY(f.note->autoSize());
    QCOMPARE(f.note->transform(), transform);
    QVERIFY(autoSize->isChecked());
    f.action(QStringLiteral("Redo"))->trigger();
    QCOMPARE(f.note->getFixedSize(), textSize);
    QVERIFY(!autoSize->isChecked());

    autoSize->trigger();
    QVERIFY(f.note->autoSize());
    // A fixed size of (-1, -1) stands for automatic sizing.
    QCOMPARE(f.note->getFixedSize(), QSizeF(-1, -1));
    // Undo and Redo only moved along the history, so the two toggles account for the two steps.
    QCOMPARE(f.undoSteps(), steps + 2);
    f.action(QStringLiteral("Undo"))->trigger();
    QCOMPARE(f.note->getFixedSize(), textSize);
}

void TestNoteHistory::unchangedGizmoResizeIsAStep()
{
    NoteEditingFixture f;
    const int steps = f.undoSteps();
    // Nothing changes between the two calls, yet the pair still records a step.
    f.toolbar->beginNoteResize();
    f.toolbar->endNoteResize();
    QCOMPARE(f.undoSteps(), steps + 1);
    // Without a note there is nothing to record.
    f.view->stopEditingText();
    // No check follows; the calls only have to return normally when no note is being edited.
    f.toolbar->beginNoteResize();
    f.toolbar->endNoteResize();
}

void TestNoteHistory::sizeItemRestoresSizeAndTransform()
{
    NoteEditingFixture f;
    const QTransform before = f.note->transform();
    // The start has to be marked before the size and transform change, since Undo returns to the
    // state at this point.
    f.toolbar->beginNoteResize();
    f.note->setFixedSize(QSizeF(300, 120));
    // Multiplying on the right applies the shift after the note's own transform, so it moves by 40
    // and 10 in the parent's coordinates.
    f.note->setTransform(before * QTransform::fromTranslate(40, 10));
    const QTransform after = f.note->transform();
    f.toolbar->endNoteResize();

    f.action(QStringLiteral("Undo"))->trigger();
    // The note started with automatic size, so Undo has to bring back that mode and not merely the
    // old dimensions.
    QVERIFY(f.note->autoSize());
    QCOMPARE(f.note->transform(), before);
    f.action(QStringLiteral("Redo"))->trigger();
    QCOMPARE(f.note->getFixedSize(), QSizeF(300, 120));
    QCOMPARE(f.note->transform(), after);
}

void TestNoteHistory::newNotesStartFromTheLastUsedValues_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("family");
    QTest::newRow("defaults only") << int(NoteEditingToolbar::DefaultsOnly) << "DejaVu Serif";
    QTest::newRow("last used") << int(NoteEditingToolbar::WithLastUsedStyle) << "DejaVu Serif";
    // An empty stored family must leave the font unset instead of applying an empty name.
    QTest::newRow("last used without a family") << int(NoteEditingToolbar::WithLastUsedStyle) << "";
}

void TestNoteHistory::newNotesStartFromTheLastUsedValues()
{
    QFETCH(int, option);
    QFETCH(QString, family);
    NoteEditingFixture f;
    f.view->stopEditingText();
    f.setting(QStringLiteral("Note"), QStringLiteral("LastStyle"))->set(1);
    f.setting(QStringLiteral("Note"), QStringLiteral("LastFontFamily"))->set(family);
    // Eight digits are read as alpha, red, green, blue: #ffff0000 is opaque red and #ff00ff00
    // opaque green, which the checks below compare with Qt::red and Qt::green.
    f.setting(QStringLiteral("Note"), QStringLiteral("LastTextColor"))->set(QStringLiteral("#ffff0000"));
    f.setting(QStringLiteral("Note"), QStringLiteral("LastBackgroundColor"))->set(QStringLiteral("#ff00ff00"));

    // What the application's style sheet gives the toolbar.
    f.toolbar->setProperty("defaultTextStyle", QStringLiteral("a { color: #123456; }"));
    GraphicsTextItem note;
    f.toolbar->initNote(&note, NoteEditingToolbar::NoteInitOption(option));
    QVERIFY(note.isInitialized());
    // Setting up the note must not be undoable, or the user's first Undo could strip its initial
    // style.
    QCOMPARE(note.document()->availableUndoSteps(), 0);
    QCOMPARE(note.document()->availableRedoSteps(), 0);
    QVERIFY(note.document()->defaultStyleSheet().contains(QLatin1String("#123456")));
    const QTextCharFormat typed = note.getCurrentTextFormat();
    // All the stored values were set above, so this branch shows that they are ignored, not that
    // they were missing.
    if (option == NoteEditingToolbar::DefaultsOnly) {
        QCOMPARE(note.getNoteStyle(), GraphicsTextItem::Comfortable);
        QVERIFY(!note.getBackgroundColor().isValid());
        QVERIFY(!typed.hasProperty(QTextFormat::ForegroundBrush));
        QVERIFY(!typed.hasProperty(QTextFormat::FontFamilies));
        return;
    }
    // The stored style 1 comes back as Compact.
    QCOMPARE(note.getNoteStyle(), GraphicsTextItem::Compact);
    QCOMPARE(note.getBackgroundColor(), QColor(Qt::green));
    QCOMPARE(foreground(typed), QColor(Qt::red));
    if (family.isEmpty())
        QVERIFY(!typed.hasProperty(QTextFormat::FontFamilies));
    else
        QCOMPARE(typed.fontFamilies().toStringList().value(0), family);
}

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestNoteHistory)
#include "tst_notehistory.moc"
