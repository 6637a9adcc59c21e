#include "testutil_viewinput.h"

#include "app/commands/gizmocropcommand.h"
#include "app/commands/textchangecommand.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "app/store/commandsaver.h"
#include "app/store/unsavedchangesinterface.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/htmlnesting.h"
#include "tests/scene/testutil_imagecaches.h"
#include "tests/scene/testutil_notehtml.h"

#include <QClipboard>
#include <QMimeData>
#include <QtTest>

// The view's three editing modes: a note's text, one image's crop and
// drawing; how each starts and ends and what it leaves in the history.
class TestViewEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void newNoteLeftEmptyLeavesNothing();
    void newNoteWithTextIsOneStep();
    void typedListShortcut();
    void newNoteUnderSelectedImage();
    void newNoteWhenTheStoreFails();
    void emptiedNoteIsDeletedInOneStep();
    void secondNoteCommitsTheFirst();
    void newNoteWhileANewNoteIsEdited();
    void typingIsWrittenOncePerPause();
    void changedFollowsTheNotesHistory();
    void noteShownInPartIsNotEdited();
    void noteTypedPastWhatANoteShows();
    void viewFollowsTheCaret();
    void pasteTooLongForANote_data();
    void pasteTooLongForANote();
    void cropCommittedOrReverted_data();
    void cropCommittedOrReverted();
    void noteEditingEndsCropAndDrawing();
    void sceneClearWhileEditing_data();
    void sceneClearWhileEditing();
    void imageDeletedAfterItsCropEnded();
    void stopDrawingOutsideDrawingMode();
};

namespace {

std::unique_ptr<ImageCachesFixture> caches;

GraphicsImageItem* addImage(ViewFixture& f, qint64 id, QPointF pos)
{
    return viewtest::addImage(*caches, f, id, pos);
}

using viewtest::addNote;

// A store that takes every write of an edit in progress and counts them.
class WriteCountingStore : public MemorySceneSerializer
{
public:
    Result<EmptyResultType> transaction() override { return Result<EmptyResultType>(); }
    Result<EmptyResultType> commit() override { return Result<EmptyResultType>(); }
    Result<EmptyResultType> markSaved(bool) override { return Result<EmptyResultType>(); }
    Result<EmptyResultType> updateItem(GraphicsItem* item) override
    {
        ++updates;
        if (auto* note = qobject_cast<GraphicsTextItem*>(item))
            written = note->plainText();
        return Result<EmptyResultType>();
    }
    void flushSoon() override { ++flushes; }

    int updates = 0;
    int flushes = 0;
    QString written;
};

class NeverSaved : public UnsavedChangesInterface
{
public:
    bool hasUnsavedChanges() const override { return true; }
};

// A check list of one unticked task before more text than a note shows.
QString checklistBeforeLongText()
{
    return QStringLiteral("<ul><li class=\"unchecked\">task</li></ul>")
           + repeated(QStringLiteral("<p>more words</p>"), int(MaxHtmlLength / 16));
}

GraphicsTextItem* addHtmlNote(ViewFixture& f, qint64 id, const QString& html)
{
    auto* note = new GraphicsTextItem(QPointF(0, 0));
    note->setId(id);
    note->setHtml(html);
    note->init();
    f.scene->addItem(note, false);
    return note;
}

} // namespace

void TestViewEditing::initTestCase()
{
    caches = std::make_unique<ImageCachesFixture>();
}

void TestViewEditing::cleanupTestCase()
{
    caches.reset();
}

void TestViewEditing::newNoteLeftEmptyLeavesNothing()
{
    ViewFixture f;
    f.view->addNote(true);
    GraphicsTextItem* note = f.view->editingTextItem();
    QVERIFY(note);
    QCOMPARE(f.scene->items().size(), 1);
    QVERIFY(f.state(QStringLiteral("Editing Text"))->compare(true));
    f.view->stopEditingText();
    QVERIFY(!f.view->editingTextItem());
    QVERIFY(f.scene->items().isEmpty());
    QVERIFY(!f.commands.canUndo());
    QCOMPARE(f.commands.groupingDepth(), 0);
    QVERIFY(f.state(QStringLiteral("Editing Text"))->compare(false));
}

void TestViewEditing::newNoteWithTextIsOneStep()
{
    ViewFixture f;
    f.view->addNote(true);
    GraphicsTextItem* note = f.view->editingTextItem();
    QVERIFY(note);
    // The note stands at the view's centre, upright and unscaled.
    QVERIFY(f.view->visibleSceneRect().contains(note->worldPos()));
    QTextCursor cursor = note->textCursor();
    cursor.insertText(QStringLiteral("hello"));
    f.view->stopEditingText();
    QCOMPARE(f.scene->items().size(), 1);
    QCOMPARE(f.commands.groupCount(), 1);
    QCOMPARE(f.commands.groupingDepth(), 0);
    f.commands.undo();
    QVERIFY(f.scene->items().isEmpty());
    f.commands.redo();
    QCOMPARE(f.scene->items().size(), 1);
    auto* back = qobject_cast<GraphicsTextItem*>(f.scene->items().first());
    QVERIFY(back->plainText().contains(QStringLiteral("hello")));
}

void TestViewEditing::typedListShortcut()
{
    // Typed through the view, as the keyboard delivers it: "*" and Space
    // make a list, whatever else Space is bound to on the canvas.
    ViewFixture f;
    f.container.activateWindow();
    f.view->addNote(true);
    GraphicsTextItem* note = f.view->editingTextItem();
    QVERIFY(note);
    QTest::keyClicks(f.view->viewport(), QStringLiteral("*"));
    QTest::keyClick(f.view->viewport(), Qt::Key_Space);
    QTest::keyClicks(f.view->viewport(), QStringLiteral("item"));
    QCOMPARE(note->getCurrentListStyle(), GraphicsTextItem::BulletedList);
    QCOMPARE(note->plainText(), QStringLiteral("item"));
    f.view->stopEditingText();
}

void TestViewEditing::newNoteUnderSelectedImage()
{
    ViewFixture f;
    GraphicsImageItem* image = addImage(f, 1, QPointF(0, 0));
    image->setSelected(true);
    f.view->addNote(true);
    GraphicsTextItem* note = f.view->editingTextItem();
    QVERIFY(note);
    QCOMPARE(note->parentItem(), image);
    f.view->stopEditingText();
}

void TestViewEditing::newNoteWhenTheStoreFails()
{
    ViewFixture f;
    f.store.storeItemFails = true;
    f.view->addNote(true);
    QVERIFY(!f.view->editingTextItem());
    QVERIFY(f.scene->items().isEmpty());
    QCOMPARE(f.commands.groupingDepth(), 0);
}

void TestViewEditing::emptiedNoteIsDeletedInOneStep()
{
    ViewFixture f;
    auto* note = new GraphicsTextItem(QPointF(0, 0));
    note->setId(1);
    note->init();
    note->setPlainText(QStringLiteral("text"));
    auto* child = new TestItem(2);
    child->setParentItem(note);
    f.scene->addItem(note, false);
    f.view->setEditingText(note);
    QCOMPARE(f.view->editingTextItem(), note);
    note->setPlainText(QString());
    f.view->stopEditingText();
    QVERIFY(!f.scene->getById(1));
    QVERIFY(f.scene->getById(2));
    QCOMPARE(f.scene->getById(2)->parentItem(), nullptr);
    QCOMPARE(f.commands.groupCount(), 1);
    f.commands.undo();
    auto* back = qobject_cast<GraphicsTextItem*>(f.scene->getById(1));
    QVERIFY(back);
    QCOMPARE(back->plainText(), QStringLiteral("text"));
    QCOMPARE(f.scene->getById(2)->parentItem(), back);
}

void TestViewEditing::secondNoteCommitsTheFirst()
{
    ViewFixture f;
    GraphicsTextItem* first = addNote(f, 1, QStringLiteral("one"));
    GraphicsTextItem* second = addNote(f, 2, QStringLiteral("two"));
    f.view->setEditingText(first);
    first->setPlainText(QStringLiteral("one more"));
    f.view->setEditingText(second);
    QCOMPARE(f.view->editingTextItem(), second);
    QCOMPARE(f.commands.groupCount(), 1);
    QVERIFY(!first->isEditing());
    QVERIFY(second->isEditing());
    f.view->stopEditingText();
    QCOMPARE(f.commands.groupCount(), 1);
}

// Ctrl+N while a new note is still being edited: the first note ends as its
// own step and the second gets one of its own, and no step stays open (an
// open one would keep both from the store and the history for good).
void TestViewEditing::newNoteWhileANewNoteIsEdited()
{
    ViewFixture f;
    f.view->addNote(true);
    GraphicsTextItem* first = f.view->editingTextItem();
    QVERIFY(first);
    first->textCursor().insertText(QStringLiteral("one"));
    f.view->addNote(true);
    GraphicsTextItem* second = f.view->editingTextItem();
    QVERIFY(second && second != first);
    second->textCursor().insertText(QStringLiteral("two"));
    f.view->stopEditingText();
    QCOMPARE(f.commands.groupingDepth(), 0);
    QCOMPARE(f.commands.groupCount(), 2);
    QCOMPARE(f.scene->items().size(), 2);
    f.commands.undo();
    QVERIFY(first->scene() && !second->scene());
}

// What is typed into a note being edited reaches the store once typing has
// paused, not once per key: each write makes the whole note's HTML.
void TestViewEditing::typingIsWrittenOncePerPause()
{
    ViewFixture f;
    f.container.activateWindow();
    WriteCountingStore writes;
    NeverSaved unsaved;
    CommandSaver saver(f.commands, writes, unsaved);
    connect(f.view, &GraphicsView::editInProgressDue, &saver, &CommandSaver::saveInProgress);
    f.view->addNote(true);
    GraphicsTextItem* note = f.view->editingTextItem();
    QVERIFY(note);

    // Ten keys, the event loop running between them as between a hand's.
    const QString typed = QStringLiteral("abcdefghij");
    for (const QChar key : typed) {
        QTest::keyClick(f.view->viewport(), key.toLatin1());
        QCoreApplication::processEvents();
    }
    QCOMPARE(note->plainText(), typed);
    QVERIFY2(writes.updates <= 1, qPrintable(QStringLiteral("%1 writes").arg(writes.updates)));
    // Once typing paused, one write of all of it, merged at once.
    QTRY_COMPARE_WITH_TIMEOUT(writes.updates, 1, 20000);
    QCOMPARE(writes.written, typed);
    QCOMPARE(writes.flushes, 1);
    QCOMPARE(f.view->editingTextItem(), note);
    f.view->stopEditingText();
}

// "Changed" comes from the note's own history: typing makes the edit a
// change, undoing back to where editing began makes it none, with nothing
// written meanwhile.
void TestViewEditing::changedFollowsTheNotesHistory()
{
    ViewFixture f;
    GraphicsTextItem* note = addNote(f, 1, QStringLiteral("first"));
    f.view->setEditingText(note);
    QSignalSpy changed(f.view, &GraphicsView::editInProgressChanged);
    QSignalSpy due(f.view, &GraphicsView::editInProgressDue);
    QTextCursor cursor = note->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("x"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(1).toBool(), true);
    cursor.insertText(QStringLiteral("y"));
    QCOMPARE(changed.count(), 1);
    note->document()->undo();
    QCOMPARE(note->plainText(), QStringLiteral("first"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(1).toBool(), false);
    QCOMPARE(due.count(), 0);
    f.view->stopEditingText();
    QCOMPARE(changed.last().at(0).value<ItemBaseCommand*>(), nullptr);
    QCOMPARE(f.commands.groupCount(), 0);
}

// A note that shows only part of its text is not edited: editing it, or
// formatting it whole, would keep only what it shows. The window says so.
void TestViewEditing::noteShownInPartIsNotEdited()
{
    ViewFixture f;
    const QString html = checklistBeforeLongText();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cut to its first")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is too long to be shown whole")));
    GraphicsTextItem* note = addHtmlNote(f, 1, html);
    QVERIFY(note->isShownInPart());
    QSignalSpy toasts(f.toasts.get(), &ToastHandler::errorQueued);

    f.view->setEditingText(note);
    QVERIFY(!f.view->editingTextItem());
    QVERIFY(!note->isEditing());
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts.first().first().value<Error>(), GraphicsTextItem::shownInPartError());

    QVERIFY(!note->editAllText([note] { note->setSelectedTextBold(true); }));
    QCOMPARE(note->text(), html);
    QCOMPARE(f.commands.groupCount(), 0);
}

// Typing may make a note longer than a note shows: it keeps all of it, and
// the window says at the end of editing what that means for the next open.
void TestViewEditing::noteTypedPastWhatANoteShows()
{
    ViewFixture f;
    GraphicsTextItem* note = addNote(f, 1, QStringLiteral("short"));
    f.view->setEditingText(note);
    QSignalSpy toasts(f.toasts.get(), &ToastHandler::errorQueued);
    note->textCursor().insertText(QString(int(MaxHtmlLength), QLatin1Char('x')));
    f.view->stopEditingText();
    QCOMPARE(f.commands.groupCount(), 1);
    QVERIFY(note->text().size() > MaxHtmlLength);
    QVERIFY(!note->isShownInPart());
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts.first().first().value<Error>(), GraphicsTextItem::grownPastShownError());
}

// A note begun near the view's right edge grows to the right as it is
// typed; the view follows its caret, as a text field does, instead of
// letting the text run off the window.
void TestViewEditing::viewFollowsTheCaret()
{
    ViewFixture f;
    f.container.activateWindow();
    const QRectF visible = f.view->visibleSceneRect();
    GraphicsTextItem* note =
        addNote(f, 1, QStringLiteral("a"), QPointF(visible.right() - 40, visible.center().y()));
    f.view->setEditingText(note);
    QVERIFY(f.view->editingTextItem() == note);
    QTextCursor end = note->textCursor();
    end.movePosition(QTextCursor::End);
    note->setTextCursor(end);
    QTest::keyClicks(f.view->viewport(), QString(60, QLatin1Char('m')));
    QVERIFY(note->plainText().size() > 60);
    QVERIFY(note->sceneBoundingRect().right() > visible.right() + 200);
    const auto caretShown = [&] {
        return f.view->visibleSceneRect().contains(note->mapRectToScene(note->caretRect()));
    };
    QTRY_VERIFY(caretShown());
    // Moved back to the start of the line, the caret is followed there too.
    end.movePosition(QTextCursor::Start);
    note->setTextCursor(end);
    QTRY_VERIFY(caretShown());
    f.view->stopEditingText();
}

void TestViewEditing::pasteTooLongForANote_data()
{
    QTest::addColumn<bool>("html");
    QTest::addColumn<bool>("withoutFormatting");
    QTest::newRow("HTML") << true << false;
    QTest::newRow("plain text") << false << false;
    QTest::newRow("without formatting") << true << true;
}

// A paste that a note could show only in part is not pasted at all: the
// note stays as it was, and the window says why.
void TestViewEditing::pasteTooLongForANote()
{
    QFETCH(bool, html);
    QFETCH(bool, withoutFormatting);
    ViewFixture f;
    GraphicsTextItem* note = addNote(f, 1, QStringLiteral("kept"));
    f.view->setEditingText(note);
    QTextCursor end = note->textCursor();
    end.movePosition(QTextCursor::End);
    note->setTextCursor(end);
    QSignalSpy toasts(f.toasts.get(), &ToastHandler::errorQueued);
    const QString words = repeated(QStringLiteral("more words "), int(MaxHtmlLength / 10));
    auto* data = new QMimeData();
    data->setText(words);
    if (html) {
        data->setHtml(QStringLiteral("<p>") + words + QStringLiteral("</p>"));
        if (!withoutFormatting)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cut to its first")));
    }
    QGuiApplication::clipboard()->setMimeData(data);
    if (withoutFormatting)
        note->pasteWithoutFormatting();
    else
        note->paste();
    QCOMPARE(note->plainText(), QStringLiteral("kept"));
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts.first().first().value<Error>(), GraphicsTextItem::pasteTooLongError());

    // A paste within the bounds goes in.
    QGuiApplication::clipboard()->setText(QStringLiteral(" and more"));
    note->paste();
    QCOMPARE(note->plainText(), QStringLiteral("kept and more"));
    f.view->stopEditingText();
}

void TestViewEditing::cropCommittedOrReverted_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("Return keeps") << true;
    QTest::newRow("Escape reverts") << false;
}

void TestViewEditing::cropCommittedOrReverted()
{
    QFETCH(bool, commit);
    ViewFixture f;
    GraphicsImageItem* image = addImage(f, 1, QPointF(0, 0));
    image->setSelected(true);
    f.view->toggleCrop();
    QCOMPARE(f.view->editingCropItem(), image);
    QVERIFY(image->getCropping());
    QVERIFY(f.state(QStringLiteral("Editing Cropping"))->compare(true));
    auto* command = dynamic_cast<GizmoCropCommand*>(f.view->getCurrentTransformCommand());
    QVERIFY(command);
    // Drag the right edge in by 30.
    command->setGizmoState(TransformCommand::RightEdge, QPointF(-50, 0), QPointF(50, 0));
    command->update(QPointF(20, 0));
    QCOMPARE(image->getImageBounds().boundingRect().width(), 70.0);

    f.view->setEditingCrop(nullptr, commit);
    QVERIFY(!image->getCropping());
    QVERIFY(f.state(QStringLiteral("Editing Cropping"))->compare(false));
    QCOMPARE(image->getImageBounds().boundingRect().width(), commit ? 70.0 : 100.0);
    QCOMPARE(f.commands.groupCount(), commit ? 1 : 0);
    if (commit) {
        f.commands.undo();
        QCOMPARE(image->getImageBounds().boundingRect().width(), 100.0);
    }
}

void TestViewEditing::noteEditingEndsCropAndDrawing()
{
    ViewFixture f;
    GraphicsImageItem* image = addImage(f, 1, QPointF(300, 0));
    GraphicsTextItem* note = addNote(f, 2, QStringLiteral("note"));
    f.view->setEditingCrop(image, true);
    f.view->toggleDraw(nullptr);
    QVERIFY(f.view->drawState()->compare(true));
    f.view->setEditingText(note);
    QVERIFY(!f.view->editingCropItem());
    QVERIFY(!image->getCropping());
    QVERIFY(f.view->drawState()->compare(false));
    QCOMPARE(f.view->editingTextItem(), note);
    f.view->stopEditingText();
}

void TestViewEditing::sceneClearWhileEditing_data()
{
    QTest::addColumn<bool>("note");
    QTest::addColumn<bool>("newNote");
    QTest::newRow("existing note") << true << false;
    QTest::newRow("new note") << true << true;
    QTest::newRow("crop") << false << false;
}

void TestViewEditing::sceneClearWhileEditing()
{
    QFETCH(bool, note);
    QFETCH(bool, newNote);
    ViewFixture f;
    if (note && newNote) {
        f.view->addNote(true);
    } else if (note) {
        f.view->setEditingText(addNote(f, 1, QStringLiteral("note")));
    } else {
        f.view->setEditingCrop(addImage(f, 1, QPointF(0, 0)), true);
    }
    QVERIFY(f.view->getCurrentTransformCommand());
    f.scene->clear();
    QVERIFY(!f.view->getCurrentTransformCommand());
    QVERIFY(!f.view->editingTextItem());
    QVERIFY(!f.view->editingCropItem());
    QVERIFY(f.state(QStringLiteral("Editing Text"))->compare(false));
    QVERIFY(f.state(QStringLiteral("Editing Cropping"))->compare(false));
    QCOMPARE(f.commands.groupingDepth(), 0);
    // The view goes on working.
    f.view->addNote(true);
    QVERIFY(f.view->editingTextItem());
    f.view->stopEditingText();
}

void TestViewEditing::imageDeletedAfterItsCropEnded()
{
    ViewFixture f;
    GraphicsImageItem* first = addImage(f, 1, QPointF(0, 0));
    GraphicsImageItem* second = addImage(f, 2, QPointF(300, 0));
    f.view->setEditingCrop(first, true);
    f.view->setEditingCrop(second, true);
    QCOMPARE(f.view->editingCropItem(), second);
    delete first;
    QCOMPARE(f.view->editingCropItem(), second);
    QVERIFY(second->getCropping());
    QVERIFY(f.state(QStringLiteral("Editing Cropping"))->compare(true));
    f.view->stopGizmoCrop(true);
}

void TestViewEditing::stopDrawingOutsideDrawingMode()
{
    ViewFixture f;
    f.view->stopDrawing();
    QVERIFY(f.view->drawState()->compare(false));
    f.view->toggleDraw(nullptr);
    QVERIFY(f.view->drawState()->compare(true));
    f.view->stopDrawing();
    QVERIFY(f.view->drawState()->compare(false));
}

QTEST_MAIN(TestViewEditing)
#include "tst_viewediting.moc"
