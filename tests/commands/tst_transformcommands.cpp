// Moving, rotating, scaling, flipping, normalising and resetting items as
// undoable steps: the transforms they leave, the children they keep in place,
// the snapping, and the steps they refuse to take.

#include "testutil_commands.h"

#include "app/commands/aligncommand.h"
#include "app/commands/flipcommand.h"
#include "app/commands/movecommand.h"
#include "app/commands/normalizescalecommand.h"
#include "app/commands/resettransformcommand.h"
#include "app/commands/rotatecommand.h"
#include "app/commands/scalecommand.h"
#include "app/scene/grouputils.h"
#include "tests/view/testutil_view.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

namespace {

// A transform command with a chosen child policy, for the policies whose
// commands live elsewhere.
class PolicyCommand : public TransformCommand
{
public:
    // The start position is left at the origin because the test drives this command with whole
    // transforms and not with pointer positions.
    PolicyCommand(QList<GraphicsItem*> items, int policy)
        : TransformCommand(std::move(items), QPointF())
        , policy(policy)
    {
    }
    // With 0 the children follow their parent, with 1 each child keeps its place in the scene, and
    // with 2 children that are not listed follow. With 3 images keep their place while drawings
    // follow, except in a group, whose children follow as well.
    int negateParentTransformChanges() const override { return policy; }

    int policy;
};

QTransform rotated(double degrees)
{
    return QTransform().rotate(degrees);
}

} // namespace

// Each test builds its own fixture as a local variable. Commands that live on the stack are
// declared after it and so are destroyed before the scene and items they refer to.
class TestTransformCommands : public QObject
{
    Q_OBJECT

private slots:
    void moveUndoRedoRestoresExactTransforms();
    void childrenUnderEachPolicy_data();
    void childrenUnderEachPolicy();
    void sizeLimitMessagesOncePerItemPerStep();
    void axisSnapKeepsTheFirstAxis();
    void neighbourSnapDistanceFollowsTheZoom_data();
    void neighbourSnapDistanceFollowsTheZoom();
    void neighbourSnapIgnoresWhatMoves_data();
    void neighbourSnapIgnoresWhatMoves();
    void snappedRotation_data();
    void snappedRotation();
    void mirroredItemFollowsThePointer();
    void scaleAboutOriginStopsPastIt();
    void flipSwapsItemsSideBySide();
    void interactiveFlipPicksOneDirection_data();
    void interactiveFlipPicksOneDirection();
    void normalize_data();
    void normalize();
    void normalizeReferenceIsTheOutermostItem();
    void rotationResetDoesNotJump();
    void resetKeepsTheOrigin();
    void unchangedCommandsLeaveNoStep();
    void classNamesForTheStore();

    // What no command may produce: a singular or non-finite transform.
    void badDeltasAreIgnored_data();
    void badDeltasAreIgnored();
    void scaleWithoutWidthChangesNothing();
    void rotationWithPointerOnPivotChangesNothing();
    void normalizeLeavesItemsWithoutMeasure();
};

void TestTransformCommands::moveUndoRedoRestoresExactTransforms()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 50), QPointF(10, 20));
    // QTransform's chained calls act on points in reverse: scale first, then rotate, then
    // translate. The item therefore stays centred on (10, 20), and the uneven matrix entries would
    // reveal rounding errors in undo.
    a->setTransform(QTransform().translate(10, 20).rotate(33).scale(1.7, 1.7));
    CentredItem* b = f.add(2, QSizeF(40, 40), QPointF(-300, 7));
    const QTransform startA = a->worldTransform();
    const QTransform startB = b->worldTransform();

    auto* move = f.handler.create<MoveCommand>(nullptr, f.scene.get(), QList<GraphicsItem*>{a, b}, QPointF(5, 5));
    // The last argument is where the pointer was pressed. Updates take pointer positions, not
    // distances, so (105.5, 80.25) means a move by (100.5, 75.25) and the stop at (30, -10) leaves
    // no trace.
    move->update(QPointF(30, -10));
    move->update(QPointF(105.5, 80.25));
    f.run(move);
    QCOMPARE(f.handler.groupCount(), 1);
    // Multiplying on the right moves the item along the scene's axes, after its own rotation and
    // scale. On the left, the shift would be turned by 33 degrees and enlarged.
    QVERIFY(fuzzyEqual(a->worldTransform(), startA * QTransform::fromTranslate(100.5, 75.25)));
    QVERIFY(fuzzyEqual(b->worldTransform(), startB * QTransform::fromTranslate(100.5, 75.25)));
    const QTransform endA = a->worldTransform();
    const QTransform endB = b->worldTransform();

    // QCOMPARE on a QTransform uses ==, without a tolerance. Undo and redo must therefore put back
    // stored transforms; applying inverses could drift a little further in each round.
    for (int round = 0; round < 2; ++round) {
        f.handler.undo();
        QCOMPARE(a->worldTransform(), startA);
        QCOMPARE(b->worldTransform(), startB);
        f.handler.redo();
        QCOMPARE(a->worldTransform(), endA);
        QCOMPARE(b->worldTransform(), endB);
    }
}

void TestTransformCommands::childrenUnderEachPolicy_data()
{
    // The number is what negateParentTransformChanges returns. A child counts as kept when its
    // scene transform survives the change of its parent; otherwise its transform relative to the
    // parent must survive.
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("parentIsGroup");
    QTest::addColumn<bool>("imageKept");
    QTest::addColumn<bool>("drawingKept");

    QTest::newRow("move: children follow") << 0 << false << false << false;
    QTest::newRow("crop: every child kept") << 1 << false << true << true;
    QTest::newRow("align: unlisted children follow") << 2 << false << false << false;
    QTest::newRow("others: image kept, drawing follows") << 3 << false << true << false;
    // The same policy as in the row above, but with a group as parent, where the image follows
    // too.
    QTest::newRow("others: a group's children follow") << 3 << true << false << false;
}

void TestTransformCommands::childrenUnderEachPolicy()
{
    QFETCH(int, policy);
    QFETCH(bool, parentIsGroup);
    QFETCH(bool, imageKept);
    QFETCH(bool, drawingKept);

    SceneFixture f;
    GraphicsItem* parent = nullptr;
    if (parentIsGroup) {
        parent = new GraphicsGroupItem();
        parent->setId(1);
        parent->setTransform(QTransform::fromTranslate(50, 50));
        f.scene->addItem(parent, false);
    } else {
        parent = f.add(1, QSizeF(200, 100), QPointF(50, 50));
    }
    CentredItem* image = f.add(2, QSizeF(40, 40), QPointF(60, 10), parent);
    // With a rotation and a scale of its own, the image stays in place only if the parent's change
    // is fully cancelled; correcting just its position would not do.
    image->setTransform(QTransform().translate(60, 10).rotate(10).scale(0.3, 0.3));
    auto* drawing = new DrawingItem(3);
    drawing->setParentItem(parent);
    drawing->setPos(QPointF(-20, 20));
    // A group stands fitted around its children.
    QSet<GraphicsItem*> fitted;
    updateParentGroups({parent}, fitted);

    // Read after the group was fitted, so that the comparisons after undo refer to the settled
    // state.
    const QTransform parentStart = parent->worldTransform();
    const QTransform imageLocal = image->transform();
    const QTransform imageWorld = image->worldTransform();
    const QTransform drawingLocal = drawing->transform();
    const QTransform drawingWorld = drawing->worldTransform();

    auto* command = f.handler.create<PolicyCommand>(QList<GraphicsItem*>{parent}, policy);
    command->update(QTransform().rotate(90).scale(2, 2));
    QVERIFY(!fuzzyEqual(parent->worldTransform(), parentStart));
    // The parent turns and doubles in size, so a child cannot keep both of its transforms. Kept
    // children are compared by their scene transform, the others by the one relative to their
    // parent.
    QVERIFY(fuzzyEqual(imageKept ? image->worldTransform() : image->transform(), imageKept ? imageWorld : imageLocal));
    QVERIFY(fuzzyEqual(drawingKept ? drawing->worldTransform() : drawing->transform(),
                       drawingKept ? drawingWorld : drawingLocal));
    f.run(command);

    f.handler.undo();
    QVERIFY(fuzzyEqual(parent->worldTransform(), parentStart));
    QVERIFY(fuzzyEqual(image->worldTransform(), imageWorld));
    QVERIFY(fuzzyEqual(drawing->worldTransform(), drawingWorld));
    // The strict comparison needs the stored relative transform to be put back; one calculated
    // from the parent's inverse would be right only up to rounding.
    if (imageKept && !parentIsGroup)
        QCOMPARE(image->transform(), imageLocal); // exactly, not up to rounding
    // A group's children are reported as refitted, not as kept.
    if (!parentIsGroup)
        QCOMPARE(command->getIndirectlyChangedItems().contains(image), imageKept);

    f.handler.redo();
    // Redo has to treat the children as the update did, not just restore the parent.
    QVERIFY(fuzzyEqual(imageKept ? image->worldTransform() : image->transform(), imageKept ? imageWorld : imageLocal));
}

void TestTransformCommands::sizeLimitMessagesOncePerItemPerStep()
{
    SceneFixture f;
    QList<GraphicsItem*> items;
    for (int i = 0; i < 3; ++i)
        items.append(f.add(i + 1, QSizeF(10, 10), QPointF(i * 20, 0)));
    // Records each emission of the signal as one entry, so its size counts messages since the
    // start of the test.
    QSignalSpy messages(&f.handler, &CommandHandler::commandMessage);

    auto* scale = f.handler.create<ScaleCommand>(items, QPointF());
    // All three items would reach 1e7 and are held at 2147483, with one message each. The update
    // is repeated on purpose below: each further one past the limit adds three more.
    scale->update(1e7);
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Reached maximum size, please scale down your images."));
    QCOMPARE(xScale(items.at(0)->worldTransform()), 2147483.0);
    scale->update(2.0);
    QCOMPARE(messages.size(), 6);
    // The excess is made up first: half of 2e7 is still past the limit.
    scale->update(0.5);
    QCOMPARE(messages.size(), 9);
    QCOMPARE(xScale(items.at(0)->worldTransform()), 2147483.0);
    // The factors are multiplied up even while the items are held: 1e7 times 2, 0.5 and 0.05 gives
    // 5e5. That is below the limit, so the items shrink and no message comes.
    scale->update(0.05);
    QCOMPARE(messages.size(), 9);
    QVERIFY(qFuzzyCompare(xScale(items.at(0)->worldTransform()), 5e5));

    // This and the next line lead from 5e5 to 5 and on to 5e-5, both within the limits.
    scale->update(1e-5);
    scale->update(1e-5);
    QCOMPARE(messages.size(), 9);
    // 5e-5 times 0.01 is 5e-7, below the smallest scale, so the items are held again and three
    // messages bring the count to 12.
    scale->update(0.01);
    QCOMPARE(messages.size(), 12);
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Reached minimum size, please scale up your images."));
    // The limit is a float. Widened to double it differs from 1e-6 by more than QCOMPARE
    // tolerates, hence the f.
    QCOMPARE(xScale(items.at(0)->worldTransform()), double(1e-6f));
    f.run(scale);
}

void TestTransformCommands::axisSnapKeepsTheFirstAxis()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(50, 50));

    // Mostly vertical from the base: the move goes straight down.
    MoveCommand vertical(nullptr, f.scene.get(), {a}, QPointF(50, 50), MoveCommand::AxisSnap);
    // The pointer is 5 to the right and 20 down from the base, so the sideways part is dropped and
    // the item goes to (50, 70).
    vertical.update(QPointF(55, 70));
    QCOMPARE(a->worldPos(), QPointF(50, 70));
    // The command never went through the handler, so it is undone by hand. Otherwise the next one
    // would start at (50, 70) instead of (50, 50).
    vertical.undo();

    // Once more than 10 units off the base sideways, it stays horizontal.
    MoveCommand horizontal(nullptr, f.scene.get(), {a}, QPointF(50, 50), MoveCommand::AxisSnap);
    horizontal.update(QPointF(80, 52));
    QCOMPARE(a->worldPos(), QPointF(80, 50));
    // Measured from the base this is 35 sideways and 70 down. The larger part is now vertical, but
    // the axis chosen first holds and y stays at 50.
    horizontal.update(QPointF(85, 120));
    QCOMPARE(a->worldPos(), QPointF(85, 50));

    // Switching modes re-bases the lock where the pointer is.
    horizontal.setSnapMode(MoveCommand::NoSnap);
    horizontal.update(QPointF(90, 60));
    // Without snapping the whole way from the base counts again: (40, 10) from (50, 50) gives (90,
    // 60), including the vertical part that was held back before.
    QCOMPARE(a->worldPos(), QPointF(90, 60));
}

void TestTransformCommands::neighbourSnapDistanceFollowsTheZoom_data()
{
    QTest::addColumn<double>("gap");
    QTest::addColumn<double>("expectedLeft");

    // At zoom 2 the snapping distance is 15 scene units; the selection snaps
    // one padding (10) left of the neighbour's left edge at 300.
    QTest::newRow("14 units snaps") << 14.0 << 190.0;
    // 20 is more than the 15 units, so the item stays where the pointer put it: 300 - 20 - 10 -
    // 100 = 170. In the row above it starts at 176 and is pulled 14 further, to 190.
    QTest::newRow("20 units does not") << 20.0 << 170.0;
}

void TestTransformCommands::neighbourSnapDistanceFollowsTheZoom()
{
    QFETCH(double, gap);
    QFETCH(double, expectedLeft);

    ViewFixture v;
    v.view->setAlignmentPadding(10);
    // The zoom has to be set before the move, because the snapping distance in scene units depends
    // on it: the larger the zoom, the shorter the distance.
    v.view->setTransform(QTransform::fromScale(2, 2), false);
    auto* moving = new CentredItem(1, QSizeF(100, 100), QPointF(50, 50));
    auto* neighbour = new CentredItem(2, QSizeF(100, 100), QPointF(350, 50));
    v.scene->addItem(moving, false);
    v.scene->addItem(neighbour, false);

    // Moves without neighbour snapping are created with nullptr for the view in these tests. Here
    // the view has to be passed, since it holds the padding and the zoom.
    MoveCommand move(v.view, v.scene, {moving}, QPointF(50, 50), MoveCommand::NeighbourSnap);
    // The padded selection's right edge ends gap units before the neighbour.
    const double freeLeft = 300 - gap - 10 - 100;
    // The item's left edge starts at 0 and the pointer at 50, so adding freeLeft to the pointer's
    // x puts the edge exactly there before any snapping.
    move.update(QPointF(50 + freeLeft, 50));
    QCOMPARE(moving->worldBoundingRect().left(), expectedLeft);
    // The tops of both items lie at 0 from the start, so the vertical position must not change.
    QCOMPARE(moving->worldBoundingRect().top(), 0.0);
}

void TestTransformCommands::neighbourSnapIgnoresWhatMoves_data()
{
    QTest::addColumn<bool>("childListed");

    QTest::newRow("the group alone") << false;
    QTest::newRow("the group and its child") << true;
}

void TestTransformCommands::neighbourSnapIgnoresWhatMoves()
{
    QFETCH(bool, childListed);

    // A group around one item and nothing else on the canvas: the edges of
    // both lie within the snapping distance of the moving selection's, and
    // snapping to either would hold the selection where it is.
    ViewFixture v;
    v.view->setAlignmentPadding(10);
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    v.scene->addItem(group, false);
    auto* child = new CentredItem(2, QSizeF(100, 100), QPointF(50, 50));
    child->setParentItem(group);
    QSet<GraphicsItem*> fitted;
    updateParentGroups({group}, fitted);
    // Taken after the fitting, because the group has its final extent around the child only then.
    const QRectF groupStart = group->worldBoundingRect();
    const QRectF childStart = child->worldBoundingRect();

    QList<GraphicsItem*> moving{group};
    // With the child in the list as well, it is reached both as a moved item and through its
    // group. It must still move by (7, 3) once and not by (14, 6).
    if (childListed)
        moving << child;
    MoveCommand move(v.view, v.scene, moving, QPointF(0, 0), MoveCommand::NeighbourSnap);
    move.update(QPointF(7, 3));
    QCOMPARE(group->worldBoundingRect(), groupStart.translated(7, 3));
    QCOMPARE(child->worldBoundingRect(), childStart.translated(7, 3));
}

// Rotation snaps to the nearest multiple of 45 degrees. 22.5 lies exactly between 0 and 45 and
// goes up, and -100 is 10 away from -90 but 35 away from -135.
void TestTransformCommands::snappedRotation_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("expected");

    QTest::newRow("10 to 0") << 10.0 << 0.0;
    QTest::newRow("25 to 45") << 25.0 << 45.0;
    QTest::newRow("22.5 to 45") << 22.5 << 45.0;
    QTest::newRow("-100 to -90") << -100.0 << -90.0;
}

void TestTransformCommands::snappedRotation()
{
    QFETCH(double, start);
    QFETCH(double, expected);

    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 60), QPointF(200, 100));
    a->setTransform(QTransform().translate(200, 100).rotate(start));

    // The pointer stays in its start direction; only the snapping turns.
    const QPointF pointer(260, 40);
    auto* rotate = f.handler.create<RotateCommand>(QList<GraphicsItem*>{a}, pointer);
    rotate->setSnapping(true);
    rotate->update(pointer);
    QVERIFY2(qAbs(angleOf(a->worldTransform()) - expected) < 1e-9, qPrintable(QString::number(angleOf(a->worldTransform()))));
    QVERIFY(closeTo(a->worldPos(), QPointF(200, 100)));

    // Without snapping the item follows the pointer around its centre.
    rotate->setSnapping(false);
    // Turns the pointer a quarter around the item's centre: the offset (60, -60) becomes (60, 60),
    // which is the point (260, 160).
    rotate->update(QPointF(200, 100) + QTransform().rotate(90).map(pointer - QPointF(200, 100)));
    // The angle counts from the original start and not from the snapped one: an item at 10 that
    // had snapped to 0 now stands at 100, not at 90. The second form allows for an angle given one
    // full turn lower.
    QVERIFY(qAbs(angleOf(a->worldTransform()) - (start + 90)) < 1e-9
            || qAbs(angleOf(a->worldTransform()) - (start + 90 - 360)) < 1e-9);
    f.run(rotate);
    f.handler.undo();
    QVERIFY(qAbs(angleOf(a->worldTransform()) - start) < 1e-9);
}

void TestTransformCommands::mirroredItemFollowsThePointer()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 60), QPointF(0, 0));
    a->setTransform(QTransform::fromScale(-1, 1));
    // The pointer starts straight above the centre, since y grows downwards. In a mirrored item a
    // rotation applied in its own coordinates would run the other way and leave its up direction
    // at (-1, 0).
    RotateCommand rotate({a}, QPointF(0, -100));
    rotate.update(QPointF(100, 0)); // a quarter turn clockwise on screen
    // The item's up direction points where the pointer went.
    const QPointF up = a->worldTransform().map(QPointF(0, -1)) - a->worldTransform().map(QPointF(0, 0));
    QVERIFY(closeTo(up, QPointF(1, 0)));
}

void TestTransformCommands::scaleAboutOriginStopsPastIt()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(60, 60));
    // The gizmo holds the top-left corner and drags the bottom-right one.
    auto* scale = f.handler.create<ScaleCommand>(QList<GraphicsItem*>{a}, QPointF(110, 110), QPointF(10, 10),
                                                 QPointF(100, 100));
    // The pointer is 50 away from the origin in both directions, half of the size, so the item
    // shrinks to 50 x 50 with its top-left corner in place.
    scale->update(QPointF(60, 60));
    QCOMPARE(a->worldBoundingRect(), QRectF(10, 10, 50, 50));
    // This would mean a factor of -0.3, which would turn the item over. The update is ignored and
    // the last size stays.
    scale->update(QPointF(-20, -20)); // past the origin
    QCOMPARE(a->worldBoundingRect(), QRectF(10, 10, 50, 50));
    scale->update(QPointF(110, 110));
    QCOMPARE(a->worldBoundingRect(), QRectF(10, 10, 100, 100));
    // The distances are 200 and 150, giving the factors 2 and 1.5. Their mean of 1.75 is used for
    // both sides, so the proportions are kept.
    scale->update(QPointF(210, 160));
    QCOMPARE(a->worldBoundingRect(), QRectF(10, 10, 175, 175));

    // The plain drag rule: dx widens the bounds by 2 dx about their centre.
    ScaleCommand plain({a}, QPointF(0, 0));
    // The bounds are 175 wide with their centre at 97.5. Moving 25 to the right adds 50, so they
    // become 225 wide and start at 97.5 - 112.5 = -15; the 300 downwards have no effect.
    plain.update(QPointF(25, 300));
    QCOMPARE(a->worldBoundingRect(), QRectF(-15, -15, 225, 225));
}

void TestTransformCommands::flipSwapsItemsSideBySide()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(0, 0));
    CentredItem* b = f.add(2, QSizeF(100, 100), QPointF(200, 0));
    auto* child = f.add(3, QSizeF(10, 10), QPointF(30, 0), a);
    auto* drawing = new DrawingItem(4);
    drawing->setParentItem(a);
    drawing->setPos(QPointF(-30, 0));
    const QTransform childWorld = child->worldTransform();

    f.run(f.handler.create<FlipCommand>(QList<GraphicsItem*>{a, b}, FlipCommand::Horizontal));
    // The flip mirrors about the centre of the common bounds. They reach from -50 to 250, so x
    // becomes 200 - x: a moves to 200 and b to 0.
    QCOMPARE(a->worldTransform(), QTransform(-1, 0, 0, 1, 200, 0));
    QCOMPARE(b->worldTransform(), QTransform(-1, 0, 0, 1, 0, 0));
    QVERIFY(fuzzyEqual(child->worldTransform(), childWorld));
    // The drawing goes with its parent, from -30 to 230, whereas the image child above kept its
    // place in the scene.
    QCOMPARE(drawing->worldPos(), QPointF(230, 0));

    f.handler.undo();
    QCOMPARE(a->worldTransform(), QTransform::fromTranslate(0, 0));
    QCOMPARE(b->worldTransform(), QTransform::fromTranslate(200, 0));
    QCOMPARE(drawing->worldPos(), QPointF(-30, 0));

    f.run(f.handler.create<FlipCommand>(QList<GraphicsItem*>{a}, FlipCommand::Vertical));
    // Alone, the item is mirrored about its own centre, which lies at y = 0, so its position does
    // not change.
    QCOMPARE(a->worldTransform(), QTransform(1, 0, 0, -1, 0, 0));
}

void TestTransformCommands::interactiveFlipPicksOneDirection_data()
{
    QTest::addColumn<QPointF>("drag");
    QTest::addColumn<QTransform>("expected");

    const QTransform horizontal(-1, 0, 0, 1, 0, 0);
    const QTransform vertical(1, 0, 0, -1, 0, 0);
    QTest::newRow("8 right, 12 down: vertical") << QPointF(8, 12) << vertical;
    // With both distances far enough, the vertical direction is chosen. A drag of 10 is not enough
    // in either direction, as the last row shows, while 12 is.
    QTest::newRow("12 right, 12 down: vertical") << QPointF(12, 12) << vertical;
    QTest::newRow("12 right, 3 down: horizontal") << QPointF(12, 3) << horizontal;
    QTest::newRow("10 left, 10 up: none") << QPointF(-10, -10) << QTransform();
}

void TestTransformCommands::interactiveFlipPicksOneDirection()
{
    QFETCH(QPointF, drag);
    QFETCH(QTransform, expected);

    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(0, 0));
    FlipCommand flip({a}, QPointF(500, 500));
    QVERIFY(flip.needsScreenSpaceUpdate());
    flip.update(QPointF(500, 500) + drag);
    // The drag happens near (500, 500), but the mirror line runs through the item's centre. That
    // is why the expected transforms have no translation.
    QCOMPARE(a->worldTransform(), expected);
    // A flip flips once per action; before it has, a later drag still can.
    flip.update(QPointF(500, 500) + QPointF(0, 40));
    QCOMPARE(a->worldTransform(), expected.isIdentity() ? QTransform(1, 0, 0, -1, 0, 0) : expected);
}

void TestTransformCommands::normalize_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("source");
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<QList<double>>("scales");
    QTest::addColumn<QList<QSizeF>>("expected");

    // The larger sides are 300 and 400, and their average is 350. The first item grows by 350 /
    // 300 to about 116.7 x 350, the second shrinks by 350 / 400 to 350 x 175.
    QTest::newRow("same size, average: the larger side")
        << int(NormalizeScale::SameSize) << int(NormalizeScale::Average)
        << QList<QSizeF>{{100, 300}, {400, 200}} << QList<double>{1, 1}
        << QList<QSizeF>{{350.0 / 3, 350}, {350, 175}};
    // The scales 1 and 3 average to 2, and each item gets that scale: 10 x 10 becomes 20 x 20, and
    // 300 x 50 becomes 600 x 100.
    QTest::newRow("same scale, average: pixel sizes do not matter")
        << int(NormalizeScale::SameScale) << int(NormalizeScale::Average) << QList<QSizeF>{{10, 10}, {300, 50}}
        << QList<double>{1, 3} << QList<QSizeF>{{20, 20}, {600, 100}};
    // The first item sets the target height of 50, so it stays as it is and the second one halves
    // from 100 x 100 to 50 x 50.
    QTest::newRow("same height, first") << int(NormalizeScale::SameHeight) << int(NormalizeScale::First)
                                        << QList<QSizeF>{{100, 50}, {100, 100}} << QList<double>{1, 1}
                                        << QList<QSizeF>{{100, 50}, {50, 50}};
}

void TestTransformCommands::normalize()
{
    // The enum values travel through the table as int and are cast back when the command is
    // created, so the enums need no registration with Qt's type system.
    QFETCH(int, rule);
    QFETCH(int, source);
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(QList<double>, scales);
    QFETCH(QList<QSizeF>, expected);

    SceneFixture f;
    QList<GraphicsItem*> items;
    QList<QPointF> centres;
    for (int i = 0; i < sizes.size(); ++i) {
        CentredItem* item = f.add(i + 1, sizes.at(i), QPointF(i * 1000, 100));
        item->setTransform(QTransform().translate(i * 1000, 100).scale(scales.at(i), scales.at(i)));
        items.append(item);
        centres.append(item->worldPos());
    }
    f.run(f.handler.create<NormalizeScaleCommand>(items, NormalizeScale::ResizeRule(rule),
                                                  NormalizeScale::SizeSource(source)));
    QCOMPARE(f.handler.groupCount(), 1);
    for (int i = 0; i < items.size(); ++i) {
        const QRectF r = items.at(i)->worldBoundingRect();
        QVERIFY2(qFuzzyCompare(r.width(), expected.at(i).width()) && qFuzzyCompare(r.height(), expected.at(i).height()),
                 qPrintable(QStringLiteral("%1: %2 x %3").arg(i).arg(r.width()).arg(r.height())));
        // Each item scales about its own centre.
        QCOMPARE(items.at(i)->worldPos(), centres.at(i));
    }
}

void TestTransformCommands::normalizeReferenceIsTheOutermostItem()
{
    SceneFixture f;
    CentredItem* parent = f.add(1, QSizeF(200, 100), QPointF(0, 0));
    CentredItem* child = f.add(2, QSizeF(50, 50), QPointF(0, 0), parent);
    CentredItem* other = f.add(3, QSizeF(100, 100), QPointF(500, 0));
    // The child goes with its parent, so the parent is the first item.
    f.run(f.handler.create<NormalizeScaleCommand>(QList<GraphicsItem*>{child, parent, other}, NormalizeScale::SameWidth,
                                                  NormalizeScale::First));
    // The child is listed first and is 50 wide. Had it been the reference, both widths would be
    // 50; instead the parent keeps its 200 and the other item doubles.
    QCOMPARE(parent->worldBoundingRect().width(), 200.0);
    QCOMPARE(other->worldBoundingRect().width(), 200.0);
}

void TestTransformCommands::rotationResetDoesNotJump()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 60), QPointF(0, 0));
    CentredItem* b = f.add(2, QSizeF(100, 60), QPointF(300, 0));
    RotateCommand rotate({a, b}, QPointF(150, -100));
    // At first each item turns about its own centre, so the positions stay at 0 and 300 while both
    // angles go to 90.
    rotate.setGroupTransform(false);
    rotate.update(QPointF(250, 0));
    const QTransform turned = a->worldTransform();
    QVERIFY(qAbs(angleOf(turned) - 90) < 1e-9);
    // Re-based where the pointer is: the items stay until it moves on.
    rotate.setGroupTransform(true);
    // The rotation done so far becomes the new start, and the pointer's direction is measured from
    // here. Without this the next update could apply the first quarter turn again, now about the
    // common centre.
    rotate.resetCurrentTransform(QPointF(250, 0));
    rotate.update(QPointF(250, 0));
    QVERIFY(fuzzyEqual(a->worldTransform(), turned));
    rotate.update(QPointF(150, 100));
    // 180 and -180 describe the same turn, and rounding decides which of them comes out.
    QVERIFY(qAbs(angleOf(a->worldTransform()) - 180) < 1e-9 || qAbs(angleOf(a->worldTransform()) + 180) < 1e-9);
    // A quarter turn of the pair about the centre of their bounds.
    QVERIFY(closeTo(a->worldPos(), QPointF(150, -150)));
    QVERIFY(closeTo(b->worldPos(), QPointF(150, 150)));
}

void TestTransformCommands::resetKeepsTheOrigin()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 60), QPointF());
    a->setTransform(QTransform().translate(120, -40).rotate(30).scale(-2, 2));
    CentredItem* b = f.add(2, QSizeF(100, 60), QPointF());
    // A shear is neither a rotation nor a scale, so it shows that the reset drops everything
    // except the translation.
    b->setTransform(QTransform().translate(-5, 5).shear(0.5, 0));
    const QTransform startA = a->worldTransform();

    f.run(f.handler.create<ResetTransformCommand>(QList<GraphicsItem*>{a, b}));
    // Rotation, mirroring and scale are gone, but the item's origin is still at (120, -40).
    QCOMPARE(a->worldTransform(), QTransform::fromTranslate(120, -40));
    QCOMPARE(b->worldTransform(), QTransform::fromTranslate(-5, 5));
    f.handler.undo();
    QCOMPARE(a->worldTransform(), startA);
}

void TestTransformCommands::unchangedCommandsLeaveNoStep()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(0, 0));
    CentredItem* b = f.add(2, QSizeF(100, 100), QPointF(300, 0));

    // A click without a drag.
    auto* move = f.handler.create<MoveCommand>(nullptr, f.scene.get(), QList<GraphicsItem*>{a}, QPointF(3, 3));
    move->update(QPointF(3, 3));
    f.run(move);
    // Items already of one size, and already unrotated at scale 1.
    f.run(f.handler.create<NormalizeScaleCommand>(QList<GraphicsItem*>{a, b}, NormalizeScale::SameWidth,
                                                  NormalizeScale::Average));
    // Both items carry nothing but a translation, which is what a reset would leave anyway.
    f.run(f.handler.create<ResetTransformCommand>(QList<GraphicsItem*>{a, b}));
    // A flip that never picked a direction.
    auto* flip = f.handler.create<FlipCommand>(QList<GraphicsItem*>{a, b}, QPointF(0, 0));
    // 5 in each direction is too short to choose a direction, so the items never change.
    flip->update(QPointF(5, 5));
    f.run(flip);
    // None of the commands above may count: an empty step would make the user press undo without
    // seeing any effect.
    QCOMPARE(f.handler.groupCount(), 0);
}

void TestTransformCommands::classNamesForTheStore()
{
    // The store picks its writer by class name: the transform family shares
    // one, the arrangement has its own.
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(10, 10), QPointF());
    const QList<GraphicsItem*> items{a};
    // These commands are owned by the array and never reach the handler. It is declared after the
    // fixture, so they are gone before the scene is.
    const std::unique_ptr<TransformCommand> commands[] = {
        std::make_unique<MoveCommand>(nullptr, f.scene.get(), items, QPointF()),
        std::make_unique<RotateCommand>(items, QPointF()),
        std::make_unique<ScaleCommand>(items, QPointF()),
        std::make_unique<FlipCommand>(items, QPointF()),
        std::make_unique<NormalizeScaleCommand>(items, NormalizeScale::SameSize, NormalizeScale::Average),
        std::make_unique<ResetTransformCommand>(items),
    };
    // In Qt a subclass without its own Q_OBJECT reports the name of its nearest ancestor that has
    // one. Adding the macro to one of these commands would change its name and with it the writer
    // that is picked.
    for (const auto& command : commands)
        QCOMPARE(command->metaObject()->className(), "TransformCommand");
    AlignCommand align(items, AlignCommand::ItemAlign::Stack, 0, 1.0f, Qt::AscendingOrder);
    QCOMPARE(align.metaObject()->className(), "AlignCommand");
    // Children that are not in the list of aligned items follow their parent.
    QCOMPARE(align.negateParentTransformChanges(), 2);
}

void TestTransformCommands::badDeltasAreIgnored_data()
{
    QTest::addColumn<double>("factor");
    // A mirror is a fine delta, only not a fine pinch.
    QTest::addColumn<bool>("badDelta");

    QTest::newRow("0") << 0.0 << true;
    // As a pinch, -1 is refused like the others. As a transform, scaling x by -1 is a mirror that
    // can be inverted, so the second part of the test leaves this row out.
    QTest::newRow("-1") << -1.0 << false;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << true;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << true;
    // Qt would invert the frame to the identity.
    QTest::newRow("1e-13") << 1e-13 << true;
}

void TestTransformCommands::badDeltasAreIgnored()
{
    QFETCH(double, factor);
    QFETCH(bool, badDelta);

    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(20, 30));
    const QTransform start = a->worldTransform();

    auto* scale = f.handler.create<ScaleCommand>(QList<GraphicsItem*>{a}, QPointF());
    scale->update(factor);
    // Compared exactly: a refused factor must leave the transform untouched, not just close to
    // where it was.
    QCOMPARE(a->worldTransform(), start);
    if (badDelta) {
        // The same factor on one axis only, given as a transform. It takes the other update
        // overload, which has to refuse it as well.
        scale->update(QTransform::fromScale(factor, 1));
        QCOMPARE(a->worldTransform(), start);
    }
    // The frame survived: a later good step still scales about the centre.
    scale->update(2.0);
    // 100 x 100 about (20, 30) doubles to 200 x 200 starting at (-80, -70). A refused factor that
    // had been multiplied in, such as 0 or NaN, would spoil this result.
    QCOMPARE(a->worldBoundingRect(), QRectF(-80, -70, 200, 200));
    f.run(scale);
    QCOMPARE(f.handler.groupCount(), 1);
}

void TestTransformCommands::scaleWithoutWidthChangesNothing()
{
    SceneFixture f;
    CentredItem* line = f.add(1, QSizeF(0, 100), QPointF(20, 30));
    const QTransform start = line->worldTransform();
    auto* scale = f.handler.create<ScaleCommand>(QList<GraphicsItem*>{line}, QPointF(0, 0));
    // A drag by 15 would widen the bounds by 30, but the factor for that is relative to the
    // present width. With a width of 0 there is no such factor, so nothing changes and no step is
    // left.
    scale->update(QPointF(15, 0));
    QCOMPARE(line->worldTransform(), start);
    f.run(scale);
    QCOMPARE(f.handler.groupCount(), 0);
}

void TestTransformCommands::rotationWithPointerOnPivotChangesNothing()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 60), QPointF(50, 50));
    a->setTransform(QTransform().translate(50, 50).rotate(20));
    const QTransform start = a->worldTransform();
    auto* rotate = f.handler.create<RotateCommand>(QList<GraphicsItem*>{a}, QPointF(50, 0));
    // The pointer is exactly on the item's centre, so there is no direction from which an angle
    // could be taken.
    rotate->update(QPointF(50, 50));
    QCOMPARE(a->worldTransform(), start);
    // Snapping must not act either: the item stands at 20 degrees and would otherwise jump to 0,
    // although the pointer gives no direction.
    rotate->setSnapping(true);
    rotate->update(QPointF(50, 50));
    QCOMPARE(a->worldTransform(), start);
    f.run(rotate);
    QCOMPARE(f.handler.groupCount(), 0);
}

void TestTransformCommands::normalizeLeavesItemsWithoutMeasure()
{
    SceneFixture f;
    // An item without width cannot be scaled to any target, as no factor turns 0 into something
    // else.
    CentredItem* empty = f.add(1, QSizeF(0, 0), QPointF(500, 500));
    CentredItem* a = f.add(2, QSizeF(100, 100), QPointF(0, 0));
    CentredItem* b = f.add(3, QSizeF(300, 300), QPointF(1000, 0));

    // The average counts the empty item; the empty item itself stays put
    // instead of jumping to the scene origin.
    f.run(f.handler.create<NormalizeScaleCommand>(QList<GraphicsItem*>{empty, a, b}, NormalizeScale::SameWidth,
                                                  NormalizeScale::Average));
    // It keeps its position as well as its scale, even though its width took part in the average.
    QCOMPARE(empty->worldTransform(), QTransform::fromTranslate(500, 500));
    // The average is (0 + 100 + 300) / 3, about 133.3. Leaving out the empty item would give 200.
    QVERIFY(qFuzzyCompare(a->worldBoundingRect().width(), 400.0 / 3));
    QVERIFY(qFuzzyCompare(b->worldBoundingRect().width(), 400.0 / 3));
    QCOMPARE(f.handler.groupCount(), 1);

    // A target of 0 would shrink everything to the size floor: nothing moves.
    const QTransform aBefore = a->worldTransform();
    f.run(f.handler.create<NormalizeScaleCommand>(QList<GraphicsItem*>{empty, a, b}, NormalizeScale::SameWidth,
                                                  NormalizeScale::First));
    QCOMPARE(a->worldTransform(), aBefore);
    // Still only the step from the average. The empty item comes first here and makes the target
    // 0, so the second command changes nothing.
    QCOMPARE(f.handler.groupCount(), 1);
}

QTEST_MAIN(TestTransformCommands)
#include "tst_transformcommands.moc"
