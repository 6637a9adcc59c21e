/*
 * Exercises the commands that change item properties: locks, render flags, names, comments,
 * opacity, colours, strokes, text and crops. Qt Test builds a fresh scene and command handler for
 * each test function; the function adds items with known values and passes commands to the
 * handler. Commands driven by a drag or an edit are created first, then the change happens, then
 * finalize and execute follow, so that the command knows the state it started from. The tests then
 * compare item values after execute, undo and redo. The handler's group count shows whether a step
 * was recorded, and it must not grow when a command turns out to change nothing.
 */
#include "app/commands/commentcommand.h"
#include "app/commands/cropcommand.h"
#include "app/commands/croppancommand.h"
#include "app/commands/drawcommand.h"
#include "app/commands/filtercommand.h"
#include "app/commands/groupcolorcommand.h"
#include "app/commands/grouplockmodecommand.h"
#include "app/commands/lockcommand.h"
#include "app/commands/namecommand.h"
#include "app/commands/opacitycommand.h"
#include "app/commands/opacitydiscretecommand.h"
#include "app/commands/resetcropcommand.h"
#include "app/commands/textchangecommand.h"
#include "app/commands/textpropertychangecommand.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "testutil_commands.h"
#include "tests/scene/testutil_imagecaches.h"

#include <QtTest>

namespace {

// An image item of 100 x 100 around its origin, cropped to all of it.
GraphicsImageItem* croppableImage(QPointF centre)
{
    // The image's own coordinates run from (0, 0) at its corner, so the translation by (-50, -50)
    // puts that corner on the corner of the bounds. Bounds and transform have to agree like this
    // for the crop tests to calculate with round numbers.
    auto* image = new GraphicsImageItem(QStringLiteral("image"), centre);
    QPainterPath whole;
    whole.addRect(QRectF(-50, -50, 100, 100));
    image->setImageBounds(whole);
    image->setImageTransform(QTransform::fromTranslate(-50, -50));
    return image;
}

} // namespace

class TestPropertyCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before, and cleanup after, each test function and each row of a
    // data-driven one, so no undo history or item reaches the next case.
    void init();
    void cleanup();

    void lock_data();
    void lock();
    void filterKeepsOtherFlags_data();
    void filterKeepsOtherFlags();
    void nameIsSimplified();
    void commentAlwaysAStep();
    void opacityDrag();
    void opacityDragWithoutMotion();
    void opacityDiscrete();
    void groupColorShortPreviousList();
    void groupLockMode();
    void drawRecordsOnFirstExecute();
    void textPropertyCommands();
    void textChangeKeepsTopLeftAndUndoes();
    void textChangeWithoutChange();
    void cropToRectangle();
    void cropMissingTheImage();
    void cropPanMovesOnlyTheImage();
    void cropPanStaysWithinTheImage_data();
    void cropPanStaysWithinTheImage();
    void resetCropWithoutCrop();

private:
    // Owned by this class from init to cleanup. The references returned by handler() and scene()
    // are valid only in between.
    SceneFixture* fixture = nullptr;
    CommandHandler& handler() { return fixture->handler; }
    GraphicsScene& scene() { return *fixture->scene; }
};

void TestPropertyCommands::init()
{
    fixture = new SceneFixture();
}

void TestPropertyCommands::cleanup()
{
    delete fixture;
}

// A mixed selection is locked as a whole. Only when every item is locked already does the command
// unlock, so true and false give true, while true and true give false.
void TestPropertyCommands::lock_data()
{
    QTest::addColumn<bool>("firstLocked");
    QTest::addColumn<bool>("secondLocked");
    QTest::addColumn<bool>("after");
    QTest::newRow("one locked") << true << false << true;
    QTest::newRow("none locked") << false << false << true;
    QTest::newRow("both locked") << true << true << false;
}

void TestPropertyCommands::lock()
{
    QFETCH(bool, firstLocked);
    QFETCH(bool, secondLocked);
    QFETCH(bool, after);
    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    a->setLocked(firstLocked);
    b->setLocked(secondLocked);
    scene().addItem(a, false);
    scene().addItem(b, false);
    handler().execute(handler().create<LockCommand>(QList<GraphicsItem*>{a, b}));
    QCOMPARE(a->getLocked(), after);
    QCOMPARE(b->getLocked(), after);
    handler().undo();
    // Undo gives each item its own former state instead of inverting the common one. In the mixed
    // row a goes back to locked and b to unlocked, although both were locked by the same step.
    QCOMPARE(a->getLocked(), firstLocked);
    QCOMPARE(b->getLocked(), secondLocked);
    handler().redo();
    QCOMPARE(a->getLocked(), after);
}

// The flag follows the same rule as the lock: it is switched on unless every image has it. In the
// first row only one image is grey, so both become grey; in the second both are, so both lose it.
void TestPropertyCommands::filterKeepsOtherFlags_data()
{
    QTest::addColumn<int>("firstFlags");
    QTest::addColumn<int>("secondFlags");
    QTest::addColumn<bool>("greyAfter");
    QTest::newRow("one grey") << int(GraphicsImageItem::Grayscale) << int(GraphicsImageItem::Bilinear) << true;
    QTest::newRow("both grey") << int(GraphicsImageItem::Grayscale)
                               << int(GraphicsImageItem::Grayscale | GraphicsImageItem::Bilinear) << false;
}

void TestPropertyCommands::filterKeepsOtherFlags()
{
    QFETCH(int, firstFlags);
    QFETCH(int, secondFlags);
    QFETCH(bool, greyAfter);
    auto* a = new GraphicsImageItem();
    auto* b = new GraphicsImageItem();
    a->setId(1);
    b->setId(2);
    a->setRenderFlags(GraphicsImageItem::RenderFlags(firstFlags));
    b->setRenderFlags(GraphicsImageItem::RenderFlags(secondFlags));
    scene().addItem(a, false);
    scene().addItem(b, false);
    handler().execute(handler().create<FilterCommand>(QList<GraphicsImageItem*>{a, b}, GraphicsImageItem::Grayscale));
    QCOMPARE(a->getRenderFlags().testFlag(GraphicsImageItem::Grayscale), greyAfter);
    QCOMPARE(b->getRenderFlags().testFlag(GraphicsImageItem::Grayscale), greyAfter);
    // Only the Grayscale bit may change. In the first row a must stay without Bilinear and b must
    // keep it, which would fail if one image's flags were copied to the other.
    QCOMPARE(a->getRenderFlags().testFlag(GraphicsImageItem::Bilinear), bool(firstFlags & GraphicsImageItem::Bilinear));
    QCOMPARE(b->getRenderFlags().testFlag(GraphicsImageItem::Bilinear), bool(secondFlags & GraphicsImageItem::Bilinear));
    handler().undo();
    // Comparing the whole flag value after undo also catches a bit that was lost or added by the
    // way.
    QCOMPARE(int(a->getRenderFlags().toInt()), firstFlags);
    QCOMPARE(int(b->getRenderFlags().toInt()), secondFlags);
}

void TestPropertyCommands::nameIsSimplified()
{
    auto* item = new TestItem(1);
    scene().addItem(item, false);
    // Blanks at both ends go and the inner run shrinks to one, so the stored name is "two words".
    handler().execute(handler().create<NameCommand>(item, QStringLiteral("  two   words ")));
    QCOMPARE(item->getName(), QStringLiteral("two words"));
    QCOMPARE(handler().groupCount(), 1);
    // The comparison with the current name happens after simplifying: "two words " becomes the
    // name the item already has, and the count stays at 1.
    handler().execute(handler().create<NameCommand>(item, QStringLiteral("two words ")));
    QCOMPARE(handler().groupCount(), 1);
    // A single undo reaches the empty starting name, because the second command left nothing in
    // between.
    handler().undo();
    QCOMPARE(item->getName(), QString());
}

// Unlike a name, a comment makes a step even when its text equals the current one, so the first
// command already brings the count to 1.
void TestPropertyCommands::commentAlwaysAStep()
{
    auto* item = new TestItem(1);
    item->setComment(QStringLiteral("<b>same</b>"));
    scene().addItem(item, false);
    handler().execute(handler().create<CommentCommand>(item, QStringLiteral("<b>same</b>")));
    QCOMPARE(handler().groupCount(), 1);
    handler().execute(handler().create<CommentCommand>(item, QStringLiteral("new")));
    QCOMPARE(item->getComment(), QStringLiteral("new"));
    // Takes back only the latest step, so the text before "new" returns and not an empty comment.
    handler().undo();
    QCOMPARE(item->getComment(), QStringLiteral("<b>same</b>"));
}

void TestPropertyCommands::opacityDrag()
{
    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    a->setItemOpacity(0.3f);
    b->setItemOpacity(0.8f);
    scene().addItem(a, false);
    scene().addItem(b, false);
    auto* command = handler().create<OpacityCommand>(QList<GraphicsItem*>{a, b}, QPointF(10, 10));
    QVERIFY(command->needsScreenSpaceUpdate());
    // Moving 100 to the right adds 0.5 and the 30 downwards count for nothing. Item a goes from
    // 0.3 to 0.8, while b would reach 1.3 and is held at 1.
    command->update(QPointF(110, 40));
    QCOMPARE(a->getItemOpacity(), 0.8f);
    QCOMPARE(b->getItemOpacity(), 1.0f);
    // Each update changes the opacity reached so far, by the distance from the previous pointer
    // position. Going back 100 takes a to 0.3 again, but b to 1.0 - 0.5 = 0.5 and not to its
    // initial 0.8, since the part above 1 was not remembered.
    command->update(QPointF(10, 40));
    QVERIFY(qAbs(a->getItemOpacity() - 0.3f) < 1e-6f);
    QVERIFY(qAbs(b->getItemOpacity() - 0.5f) < 1e-6f);
    // The drag has to be closed before the handler gets the command. The updates have already
    // changed the items, and the whole drag becomes one step.
    command->finalize();
    handler().execute(command);
    QCOMPARE(handler().groupCount(), 1);
    handler().undo();
    // Undo relies on the opacities from before the drag; reversing the movements could not bring b
    // back to 0.8 after it was held at 1.
    QCOMPARE(a->getItemOpacity(), 0.3f);
    QCOMPARE(b->getItemOpacity(), 0.8f);
    handler().redo();
    QVERIFY(qAbs(b->getItemOpacity() - 0.5f) < 1e-6f);
}

void TestPropertyCommands::opacityDragWithoutMotion()
{
    auto* a = new TestItem(1);
    scene().addItem(a, false);
    auto* command = handler().create<OpacityCommand>(QList<GraphicsItem*>{a}, QPointF(10, 10));
    // The pointer travels 190 down and nothing sideways. Only the horizontal distance sets the
    // opacity, so the item is unchanged at the end and no step is recorded.
    command->update(QPointF(10, 200));
    command->finalize();
    handler().execute(command);
    QCOMPARE(handler().groupCount(), 0);
}

void TestPropertyCommands::opacityDiscrete()
{
    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    a->setItemOpacity(0.5f);
    b->setItemOpacity(0.5f);
    scene().addItem(a, false);
    scene().addItem(b, false);
    // Both items have 0.5 already, so this leaves no step. The next command, with 0.25, does.
    handler().execute(handler().create<OpacityDiscreteCommand>(QList<GraphicsItem*>{a, b}, 0.5));
    QCOMPARE(handler().groupCount(), 0);
    handler().execute(handler().create<OpacityDiscreteCommand>(QList<GraphicsItem*>{a, b}, 0.25));
    // The second item is checked to show that the command reaches past the first entry of its
    // list.
    QCOMPARE(b->getItemOpacity(), 0.25f);
    handler().undo();
    QCOMPARE(b->getItemOpacity(), 0.5f);
}

void TestPropertyCommands::groupColorShortPreviousList()
{
    auto* first = new GraphicsGroupItem();
    auto* second = new GraphicsGroupItem();
    first->setId(1);
    second->setId(2);
    scene().addItem(first, false);
    scene().addItem(second, false);
    // Both groups already show the new colour before the command runs. The step is recorded
    // nevertheless, because the change is judged by the list of previous colours and not by what
    // the groups show now.
    first->setBackgroundColor(Qt::blue);
    second->setBackgroundColor(Qt::blue);
    handler().execute(handler().create<GroupColorCommand>(QList<GraphicsGroupItem*>{first, second},
                                                          QList<QColor>{Qt::green}, QColor(Qt::blue)));
    QCOMPARE(handler().groupCount(), 1);
    handler().undo();
    // The colours for undo come from the list passed in: the first group turns green although it
    // was blue when the command ran. The list has no entry for the second group, which gets an
    // invalid colour, meaning none.
    QCOMPARE(first->getBackgroundColor(), QColor(Qt::green));
    QVERIFY(!second->getBackgroundColor().isValid());
    // Nothing to change: no step.
    handler().execute(handler().create<GroupColorCommand>(QList<GraphicsGroupItem*>{first}, QList<QColor>{},
                                                          QColor(Qt::blue)));
    // The undo above brought the cursor to 0, and a newly recorded step would move it on.
    QCOMPARE(handler().cursorIndex(), 0);
}

void TestPropertyCommands::groupLockMode()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    scene().addItem(group, false);
    // A new group starts out Closed, so setting Closed again changes nothing and leaves no step.
    handler().execute(handler().create<GroupLockModeCommand>(QList<GraphicsGroupItem*>{group},
                                                             GraphicsGroupItem::LockMode::Closed));
    QCOMPARE(handler().groupCount(), 0);
    handler().execute(handler().create<GroupLockModeCommand>(QList<GraphicsGroupItem*>{group},
                                                             GraphicsGroupItem::LockMode::Open));
    QCOMPARE(group->getLockMode(), GraphicsGroupItem::LockMode::Open);
    handler().undo();
    QCOMPARE(group->getLockMode(), GraphicsGroupItem::LockMode::Closed);
}

void TestPropertyCommands::drawRecordsOnFirstExecute()
{
    auto* drawing = new GraphicsDrawItem();
    drawing->setId(1);
    scene().addItem(drawing, false);
    // Created while the drawing is still empty. The stroke is then added straight to the item, so
    // the first execute must take note of it instead of adding it again; a second copy would make
    // the size below 2.
    auto* command = handler().create<DrawCommand>(drawing);
    // A reference into the item: the assignments below fill its unfinished stroke, and endStroke
    // moves that stroke into the list read by getStrokes.
    GraphicsDrawItem::Stroke& stroke = drawing->getCurrentStroke();
    stroke.started = true;
    stroke.point = QPointF(5, 5);
    drawing->endStroke();
    handler().execute(command);
    QCOMPARE(drawing->getStrokes().size(), 1);
    handler().undo();
    QVERIFY(drawing->isEmpty());
    handler().redo();
    QCOMPARE(drawing->getStrokes().size(), 1);
    QCOMPARE(drawing->getStrokes().first().point, QPointF(5, 5));
}

void TestPropertyCommands::textPropertyCommands()
{
    QList<GraphicsTextItem*> notes;
    for (int i = 0; i < 3; ++i) {
        auto* note = new GraphicsTextItem();
        note->setId(i + 1);
        note->init();
        note->setPlainText(QStringLiteral("note %1").arg(i));
        scene().addItem(note, false);
        notes.append(note);
    }
    const QString before = notes.at(1)->plainText();
    // The command is created before the notes turn bold, so that it can hold their old HTML.
    // Created after the loop, it would find no difference.
    auto* html = handler().create<TextHtmlChangeCommand>(notes);
    for (GraphicsTextItem* note : notes)
        note->editAllText([note] { note->setSelectedTextBold(true); });
    handler().execute(html);
    // Three notes changed, yet they form one step, so a single undo restores them together.
    QCOMPARE(handler().groupCount(), 1);
    // Qt's HTML export writes bold text as a numeric font weight, which makes the format visible
    // in the string.
    QVERIFY(notes.at(1)->text().contains(QStringLiteral("font-weight:700")));
    handler().undo();
    QCOMPARE(notes.at(1)->plainText(), before);
    QVERIFY(!notes.at(1)->text().contains(QStringLiteral("font-weight:700")));
    handler().redo();
    QVERIFY(notes.at(1)->text().contains(QStringLiteral("font-weight:700")));

    // A background colour every note already has leaves no step.
    for (GraphicsTextItem* note : notes)
        note->setBackgroundColor(Qt::yellow);
    // Created after the notes were coloured, so its state at the start and at execute are the
    // same.
    auto* colour = handler().create<TextBackgroundColorChangeCommand>(notes);
    handler().execute(colour);
    QCOMPARE(handler().groupCount(), 1);

    auto* style = handler().create<TextStyleChangeCommand>(notes);
    // One changed note out of three is enough for the whole command to count as a step.
    notes.first()->setNoteStyle(GraphicsTextItem::Compact, false);
    handler().execute(style);
    QCOMPARE(handler().groupCount(), 2);
    handler().undo();
    QCOMPARE(notes.first()->getNoteStyle(), GraphicsTextItem::Comfortable);
}

void TestPropertyCommands::textChangeKeepsTopLeftAndUndoes()
{
    auto* note = new GraphicsTextItem(QPointF(100, 100));
    note->setId(1);
    note->init();
    note->setPlainText(QStringLiteral("a"));
    scene().addItem(note, false);
    // Longer text enlarges the bounding rectangle. The corner is noted in scene coordinates
    // because the item's own coordinates may change as it grows.
    const QPointF topLeft = note->mapToScene(note->boundingRect().topLeft());
    const QTransform world = note->worldTransform();

    auto* command = handler().create<TextChangeCommand>(note);
    // The command stays open over several changes, here new text and a new colour, until finalize
    // ends it.
    QVERIFY(!command->autoFinish());
    note->setPlainText(QStringLiteral("a much longer line of text\nand a second one"));
    QVERIFY(closeTo(note->mapToScene(note->boundingRect().topLeft()), topLeft));
    // The colour belongs to the same edit as the text, so the one undo below has to restore both.
    note->setBackgroundColor(Qt::red);
    command->finalize();
    handler().execute(command);
    QCOMPARE(handler().groupCount(), 1);

    handler().undo();
    QCOMPARE(note->plainText(), QStringLiteral("a"));
    // The note had no colour of its own at first, and undo must return to an invalid colour
    // instead of some default.
    QVERIFY(!note->getBackgroundColor().isValid());
    QVERIFY(fuzzyEqual(note->worldTransform(), world));
    handler().redo();
    QCOMPARE(note->getBackgroundColor(), QColor(Qt::red));
    // Redo has to bring back the position along with the text, or the corner would shift when the
    // longer text returns.
    QVERIFY(closeTo(note->mapToScene(note->boundingRect().topLeft()), topLeft));
}

void TestPropertyCommands::textChangeWithoutChange()
{
    auto* note = new GraphicsTextItem();
    note->setId(1);
    note->init();
    note->setPlainText(QStringLiteral("same"));
    scene().addItem(note, false);
    auto* command = handler().create<TextChangeCommand>(note);
    // textCursor returns a copy, so the moved cursor has to be set on the note again. Moving it
    // leaves the text as it was, which must not count as an edit.
    QTextCursor cursor = note->textCursor();
    cursor.movePosition(QTextCursor::End);
    note->setTextCursor(cursor);
    command->finalize();
    handler().execute(command);
    QCOMPARE(handler().groupCount(), 0);
}

void TestPropertyCommands::cropToRectangle()
{
    GraphicsImageItem* image = croppableImage(QPointF(0, 0));
    image->setId(1);
    scene().addItem(image, false);
    const QPointF imageCorner = image->mapToScene(image->getImageTransform().map(QPointF(0, 0)));

    auto* command = handler().create<CropCommand>(QList<GraphicsItem*>{image}, QPointF(-20, -20));
    // The drag spans (-20, -20) to (30, 10), a rectangle of 50 x 30 with its centre at (5, -5).
    // The centre becomes the item's position, and the bounds become (-25, -15, 50, 30) around it.
    command->update(QPointF(30, 10));
    command->finalize();
    handler().execute(command);
    QCOMPARE(handler().groupCount(), 1);
    // Re-centred on the origin; the item moved so that the crop stays where
    // it was dragged and the image did not move.
    QCOMPARE(image->getImageBounds().boundingRect(), QRectF(-25, -15, 50, 30));
    QVERIFY(closeTo(image->worldPos(), QPointF(5, -5)));
    // The item moved by (5, -5), so the image transform must shift by (-5, 5) to keep the image's
    // corner at (-50, -50) in the scene.
    QVERIFY(closeTo(image->mapToScene(image->getImageTransform().map(QPointF(0, 0))), imageCorner));

    handler().undo();
    QCOMPARE(image->getImageBounds().boundingRect(), QRectF(-50, -50, 100, 100));
    QVERIFY(closeTo(image->worldPos(), QPointF(0, 0)));
}

void TestPropertyCommands::cropMissingTheImage()
{
    GraphicsImageItem* image = croppableImage(QPointF(0, 0));
    image->setId(1);
    scene().addItem(image, false);
    auto* command = handler().create<CropCommand>(QList<GraphicsItem*>{image}, QPointF(200, 200));
    // The dragged rectangle starts at 200 and the image ends at 50, so they have nothing in
    // common. The crop is dropped instead of leaving an empty item.
    command->update(QPointF(300, 300));
    command->finalize();
    handler().execute(command);
    QCOMPARE(handler().groupCount(), 0);
    QCOMPARE(image->getImageBounds().boundingRect(), QRectF(-50, -50, 100, 100));
}

void TestPropertyCommands::cropPanMovesOnlyTheImage()
{
    GraphicsImageItem* image = croppableImage(QPointF(0, 0));
    image->setId(1);
    scene().addItem(image, false);
    const QTransform world = image->worldTransform();
    TestItem other(9);
    // The command keeps only the image of the two items. The other one lives on this function's
    // stack and is gone before the handler is, so the command must not hold on to it.
    auto* command = handler().create<CropPanCommand>(QList<GraphicsItem*>{image, &other}, QPointF(0, 0));
    QCOMPARE(command->getItems().size(), 1);
    command->update(QPointF(10, 5));
    command->finalize();
    handler().execute(command);
    // Panning by (10, 5) turns the offset (-50, -50) into (-40, -45). The crop and the item itself
    // stay where they were.
    QCOMPARE(image->getImageTransform(), QTransform::fromTranslate(-40, -45));
    QCOMPARE(image->getImageBounds().boundingRect(), QRectF(-50, -50, 100, 100));
    QVERIFY(fuzzyEqual(image->worldTransform(), world));
    handler().undo();
    QCOMPARE(image->getImageTransform(), QTransform::fromTranslate(-50, -50));
}

void TestPropertyCommands::cropPanStaysWithinTheImage_data()
{
    QTest::addColumn<QTransform>("imageTransform");
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<QPointF>("shift");

    // The 100 x 100 image around the origin, cropped to the 40 x 40 square in
    // its middle: 30 to spare on every side.
    const QTransform upright = QTransform::fromTranslate(-50, -50);
    // QTransform applies the left factor first. Mirroring maps x from 0..100 to 0..-100, and
    // adding 50 brings it back to the range from 50 to -50, so the image covers the same square as
    // the upright one.
    const QTransform flipped = QTransform::fromScale(-1, 1) * QTransform::fromTranslate(50, -50);
    // The quarter turn maps (x, y) to (-y, x), so the image lies left of the origin until the
    // translation by (50, -50) centres it.
    const QTransform quarter = QTransform().rotate(90) * QTransform::fromTranslate(50, -50);
    QTest::newRow("inside") << upright << QPointF(10, 5) << QPointF(10, 5);
    QTest::newRow("past the left edge") << upright << QPointF(100, 0) << QPointF(30, 0);
    QTest::newRow("past two edges") << upright << QPointF(-100, -100) << QPointF(-30, -30);
    // Each direction is limited on its own: 100 sideways stops at 30, while the 7 downwards fits
    // and is kept.
    QTest::newRow("flipped, past an edge") << flipped << QPointF(100, 7) << QPointF(30, 7);
    QTest::newRow("quarter turn, past an edge") << quarter << QPointF(0, 100) << QPointF(0, 30);
}

// Panning under a crop (V-drag) stops where the crop meets the image's edge;
// further, the crop would show an empty strip.
void TestPropertyCommands::cropPanStaysWithinTheImage()
{
    QFETCH(QTransform, imageTransform);
    QFETCH(QPointF, pan);
    QFETCH(QPointF, shift);
    ImageCachesFixture caches;
    auto* image = new GraphicsImageItem(QStringLiteral("image"));
    // This test needs an image with real pixels, because the limit depends on the image's size as
    // well as on the crop.
    image->setImage(caches.cachePng(QSize(100, 100), Qt::red));
    QCOMPARE(image->getImageSize(), QSize(100, 100));
    QPainterPath crop;
    crop.addRect(QRectF(-20, -20, 40, 40));
    image->setImageBounds(crop);
    image->setImageTransform(imageTransform);
    image->setId(1);
    scene().addItem(image, false);

    auto* command = handler().create<CropPanCommand>(QList<GraphicsItem*>{image}, QPointF(0, 0));
    // In two halves: the second half starts where the first one stopped.
    command->update(pan / 2);
    // Pointer positions count from the start of the drag, so this is the full pan and not a second
    // half added on top. With 100, the first update at 50 is already held at 30, and this one must
    // not go beyond.
    command->update(pan);
    command->finalize();
    handler().execute(command);
    // The shift is multiplied on the right and so follows the item's axes, even where the image is
    // mirrored or turned.
    const QTransform expected = imageTransform * QTransform::fromTranslate(shift.x(), shift.y());
    QVERIFY2(fuzzyEqual(image->getImageTransform(), expected),
             qPrintable(QStringLiteral("%1 %2").arg(image->getImageTransform().dx()).arg(image->getImageTransform().dy())));
    QCOMPARE(image->getImageBounds().boundingRect(), QRectF(-20, -20, 40, 40));
    // Scene deleted before the caches the image holds a handle of.
    handler().clear();
    // The caches are local and end with this function, before cleanup deletes the scene. The image
    // therefore has to leave the scene and be deleted here, after the handler has dropped the
    // commands that refer to it.
    scene().removeItem(image);
    delete image;
}

void TestPropertyCommands::resetCropWithoutCrop()
{
    GraphicsImageItem* image = croppableImage(QPointF(0, 0));
    image->setId(1);
    scene().addItem(image, false);
    // The crop already covers the whole image, so there is nothing to reset and no step is
    // recorded.
    handler().execute(handler().create<ResetCropCommand>(QList<GraphicsItem*>{image}));
    QCOMPARE(handler().groupCount(), 0);
}

QTEST_MAIN(TestPropertyCommands)
#include "tst_propertycommands.moc"
