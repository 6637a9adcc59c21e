#include "testutil_viewinput.h"

#include "app/commands/gizmocropcommand.h"
#include "app/commands/textchangecommand.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "tests/scene/testutil_imagecaches.h"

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
