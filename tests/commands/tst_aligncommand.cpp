// Aligning, distributing, stacking, sorting into rows and packing items.

#include "testutil_commands.h"

#include "app/commands/aligncommand.h"
#include "app/commands/clearplacement.h"

#include <QtTest>

#include <cmath>
#include <limits>

using ItemAlign = AlignCommand::ItemAlign;

// Checks where AlignCommand puts items and how far clearPlacementOffset() shifts a block, by exact
// coordinates. The arrangement tests each build their own SceneFixture, place items by centre and
// size so that their edges can be worked out by hand, run the command through finalize() and the
// undo stack, and read world positions back. The slots ending in _data fill tables, and Qt Test
// then calls the slot of the same name once per row. No state is shared between the slots, so one
// can run alone or in another order.
class TestAlignCommand : public QObject
{
    Q_OBJECT

private slots:
    void alignLeftPushesOverlappingItems();
    void alignLeftPutsSeparateItemsOnTheEdge();
    void alignRightWithoutSpacing();
    void distributeOnThePitchOfTheWidest();
    void stackOnTheCentre();
    void sortByNameIgnoresCase();
    void sortRowsEndAtTheRowLimit();
    void packStartsAtTheBoundsCorner();
    void packWithoutAspectRatio_data();
    void packWithoutAspectRatio();
    void arrangementThatMovesNothingLeavesNoStep();
    void undoRestoresAndRedoDoesNotArrangeAgain();
    void clearPlacement_data();
    void clearPlacement();
    void packedItemsMoveOffTheOthers();
};

void TestAlignCommand::alignLeftPushesOverlappingItems()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(60, 50));   // 10..110 x 0..100
    CentredItem* b = f.add(2, QSizeF(100, 100), QPointF(100, 100)); // 50..150 x 50..150
    // The list names b first, yet a keeps its place: the left edges, 10 and 50, decide who is
    // pushed, not the order of the list.
    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{b, a}, ItemAlign::Left, 5, 1.0f, Qt::AscendingOrder));
    QCOMPARE(a->worldBoundingRect().left(), 10.0);
    // Pushed right of a with a gap of spacing + 1.
    QCOMPARE(b->worldBoundingRect().left(), 116.0);
    // Aligning to the left moves items along x only, even where they have to make room for each
    // other.
    QCOMPARE(b->worldPos().y(), 100.0);
}

void TestAlignCommand::alignLeftPutsSeparateItemsOnTheEdge()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(60, 50));
    CentredItem* b = f.add(2, QSizeF(100, 100), QPointF(100, 200));
    // Equal left edges put the smaller id first.
    CentredItem* c = f.add(3, QSizeF(100, 100), QPointF(60, 400));
    // The rows span 0..100, 150..250 and 350..450. No two overlap, even with the spacing of 5
    // added, so nobody is pushed and all three share the left edge 10.
    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{c, b, a}, ItemAlign::Left, 5, 1.0f,
                                         Qt::AscendingOrder));
    QCOMPARE(a->worldBoundingRect().left(), 10.0);
    QCOMPARE(b->worldBoundingRect().left(), 10.0);
    QCOMPARE(c->worldBoundingRect().left(), 10.0);
}

void TestAlignCommand::alignRightWithoutSpacing()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(300, 50)); // right edge 350
    CentredItem* b = f.add(2, QSizeF(50, 50), QPointF(100, 75));   // overlaps a's rows
    CentredItem* c = f.add(3, QSizeF(50, 50), QPointF(100, 500));  // does not
    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{a, b, c}, ItemAlign::Right, 0, 1.0f,
                                         Qt::AscendingOrder));
    QCOMPARE(a->worldBoundingRect().right(), 350.0);
    // Mirrors the push of a left alignment: a begins at 250, and with spacing 0 the gap is still
    // 1, so b ends at 249.
    QCOMPARE(b->worldBoundingRect().right(), 249.0);
    QCOMPARE(c->worldBoundingRect().right(), 350.0);
}

void TestAlignCommand::distributeOnThePitchOfTheWidest()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(10, 10), QPointF(5, 0));
    CentredItem* b = f.add(2, QSizeF(30, 40), QPointF(200, 100));
    CentredItem* c = f.add(3, QSizeF(20, 20), QPointF(90, 50));
    // The pitch is the largest width plus the spacing, 30 + 0, and it separates centres, not
    // edges. From a's centre at 5 this gives 5, 35 and 65.
    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{b, c, a}, ItemAlign::DistributeHorizontal, 0, 1.0f,
                                         Qt::AscendingOrder));
    // In left-edge order a, c, b, 30 apart, the first on the bounds' edge,
    // all on the centre line of the widest.
    QCOMPARE(a->worldPos(), QPointF(5, 100));
    // c was listed between the others but starts at 80, left of b at 185, so it takes the second
    // place.
    QCOMPARE(c->worldPos(), QPointF(35, 100));
    QCOMPARE(b->worldPos(), QPointF(65, 100));
}

void TestAlignCommand::stackOnTheCentre()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(50, 50));
    CentredItem* b = f.add(2, QSizeF(20, 20), QPointF(290, 390));
    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{a, b}, ItemAlign::Stack, 5, 1.0f,
                                         Qt::AscendingOrder));
    // The target is the centre of the common bounds, not the mean of the centres: 0..300 by 0..400
    // gives (150, 200), while the two centres average to (170, 220).
    QCOMPARE(a->worldPos(), QPointF(150, 200));
    QCOMPARE(b->worldPos(), QPointF(150, 200));
}

void TestAlignCommand::sortByNameIgnoresCase()
{
    SceneFixture f;
    auto* first = new CentredItem(1, QSizeF(100, 100), QPointF(500, 50));
    first->setName(QStringLiteral("b"));
    auto* second = new CentredItem(2, QSizeF(100, 100), QPointF(50, 50));
    second->setName(QStringLiteral("A"));
    // Has no name set, only a source, and is still expected to sort as C, after b. With case
    // respected, C would come before b.
    auto* unnamed = new CentredItem(3, QSizeF(100, 100), QPointF(250, 50), QStringLiteral("/pictures/C.png"));
    for (GraphicsItem* item : {static_cast<GraphicsItem*>(first), static_cast<GraphicsItem*>(second),
                               static_cast<GraphicsItem*>(unnamed)})
        f.scene->addItem(item, false);

    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{first, second, unnamed}, ItemAlign::SortName, 10,
                                         1.0f, Qt::AscendingOrder));
    // Bounds start at (0, 0); rows end once they reach 300 / sqrt(3) wide.
    QCOMPARE(second->worldPos(), QPointF(50, 50));
    // The first row holds 100 after one item, below the limit of about 173, so a second item joins
    // at 110 and has its centre at 160. The row is then 210 wide, and the third item starts a new
    // one at y 110.
    QCOMPARE(first->worldPos(), QPointF(160, 50));
    QCOMPARE(unnamed->worldPos(), QPointF(50, 160));

    // Puts the items back first, so that the descending run starts from the same layout and bounds
    // as the ascending one.
    f.handler.undo();
    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{first, second, unnamed}, ItemAlign::SortName, 10,
                                         1.0f, Qt::DescendingOrder));
    QCOMPARE(unnamed->worldPos(), QPointF(50, 50));
    QCOMPARE(first->worldPos(), QPointF(160, 50));
    QCOMPARE(second->worldPos(), QPointF(50, 160));
}

void TestAlignCommand::sortRowsEndAtTheRowLimit()
{
    SceneFixture f;
    QList<GraphicsItem*> items;
    // Total width 400, largest height 100: rows end at 200.
    for (int i = 0; i < 4; ++i)
        items.append(f.add(i + 1, QSizeF(100, i == 2 ? 100 : 40), QPointF(50 + i * 300, 50)));
    // SortAddition gives the items in the order of their ids here. The limit is 400 / sqrt(4) =
    // 200, which two items of 100 reach exactly, so a row also ends when it just meets the limit.
    f.run(f.handler.create<AlignCommand>(items, ItemAlign::SortAddition, 0, 1.0f, Qt::AscendingOrder));
    const QPointF topLeft(0, 0);
    QCOMPARE(items.at(0)->worldBoundingRect().topLeft(), topLeft);
    QCOMPARE(items.at(1)->worldBoundingRect().topLeft(), topLeft + QPointF(100, 0));
    // The second row starts at 100, the largest height of all the items, although the first row
    // holds only items 40 high.
    QCOMPARE(items.at(2)->worldBoundingRect().topLeft(), topLeft + QPointF(0, 100));
    QCOMPARE(items.at(3)->worldBoundingRect().topLeft(), topLeft + QPointF(100, 100));
}

void TestAlignCommand::packStartsAtTheBoundsCorner()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(60, 30));
    CentredItem* b = f.add(2, QSizeF(100, 100), QPointF(500, 400));
    // Area 2 x 100 x 100 x 1.05 at ratio 2: one attempt puts them side by side.
    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{b, a}, ItemAlign::Optimal, 0, 2.0f,
                                         Qt::AscendingOrder));
    // The common bounds of the unarranged items start at (10, -20), and the packed block starts
    // there too. Of two equal sizes, a gets the corner although b is listed first.
    QCOMPARE(a->worldBoundingRect().topLeft(), QPointF(10, -20));
    QCOMPARE(b->worldBoundingRect().topLeft(), QPointF(110, -20));
}

void TestAlignCommand::packWithoutAspectRatio_data()
{
    QTest::addColumn<float>("ratio");

    // These are the ratios a division of width by height gives for an empty view. None of them can
    // shape a bin, and each must lead to the same square packing.
    QTest::newRow("0 / 0") << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("1 / 0") << std::numeric_limits<float>::infinity();
    QTest::newRow("0") << 0.0f;
}

void TestAlignCommand::packWithoutAspectRatio()
{
    QFETCH(float, ratio);

    SceneFixture f;
    QList<GraphicsItem*> items;
    // The centres step by (500, 70), so the common bounds start at (-50, -50), half an item before
    // the first centre.
    for (int i = 0; i < 4; ++i)
        items.append(f.add(i + 1, QSizeF(100, 100), QPointF(i * 500, i * 70)));
    f.run(f.handler.create<AlignCommand>(items, ItemAlign::Optimal, 0, ratio, Qt::AscendingOrder));
    // Packed as a square: two by two, no overlaps, starting at the corner.
    QRectF united;
    for (GraphicsItem* item : items) {
        const QRectF r = item->worldBoundingRect();
        // Comparisons with NaN are false, so the overlap check below could pass on positions that
        // are not numbers. This has to be ruled out first.
        QVERIFY(std::isfinite(r.x()) && std::isfinite(r.y()));
        // Items that share an edge count as apart, since the intersection is then not valid. In a
        // tight packing neighbours do touch.
        for (GraphicsItem* other : items)
            QVERIFY(other == item || !r.intersected(other->worldBoundingRect()).isValid());
        united |= r;
    }
    // Four items of 100 by 100 without overlap fill a 200 by 200 square completely, so the bounds
    // alone prove the two by two layout.
    QCOMPARE(united, QRectF(-50, -50, 200, 200));
}

void TestAlignCommand::arrangementThatMovesNothingLeavesNoStep()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(50, 50));
    CentredItem* b = f.add(2, QSizeF(100, 100), QPointF(50, 300));
    // Both left edges are already at 0 and the rows lie 150 apart, so the alignment finds nothing
    // to change.
    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{a, b}, ItemAlign::Left, 10, 1.0f, Qt::AscendingOrder));
    // An empty list must be accepted as well, and must not leave an empty step on the undo stack.
    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{}, ItemAlign::Optimal, 10, 1.0f, Qt::AscendingOrder));
    QCOMPARE(f.handler.groupCount(), 0);
}

void TestAlignCommand::undoRestoresAndRedoDoesNotArrangeAgain()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(100, 100), QPointF(50, 50));
    CentredItem* b = f.add(2, QSizeF(20, 20), QPointF(290, 390));
    auto* child = f.add(3, QSizeF(10, 10), QPointF(20, 0), a);
    const QTransform childLocal = child->transform();
    f.run(f.handler.create<AlignCommand>(QList<GraphicsItem*>{a, b}, ItemAlign::Stack, 0, 1.0f,
                                         Qt::AscendingOrder));
    // An unlisted child travels with its parent.
    QCOMPARE(child->transform(), childLocal);
    // The parent's new centre (150, 200) plus the child's unchanged local offset (20, 0).
    QCOMPARE(child->worldPos(), QPointF(170, 200));
    f.handler.undo();
    QCOMPARE(a->worldPos(), QPointF(50, 50));
    QCOMPARE(b->worldPos(), QPointF(290, 390));
    // Moving a by hand does not change what the redo restores.
    a->setPos(QPointF(-1000, 0));
    // The redo has to use the stored result. Arranging again from a's position at x -1000 would
    // stack the items round another centre.
    f.handler.redo();
    QCOMPARE(a->worldPos(), QPointF(150, 200));
}

void TestAlignCommand::clearPlacement_data()
{
    QTest::addColumn<QRectF>("block");
    QTest::addColumn<QList<QRectF>>("occupied");
    QTest::addColumn<double>("spacing");
    // Where the block goes, or, where several places are as near, how far.
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<double>("distance");

    const QRectF block(0, 0, 10, 10);
    using L = QList<QRectF>;
    QTest::newRow("covers nothing: stays") << block << L{{20, 0, 10, 10}} << 0.0 << QPointF() << 0.0;
    QTest::newRow("nothing else on the canvas") << block << L{} << 10.0 << QPointF() << 0.0;
    QTest::newRow("touching is not covering") << block << L{{10, 0, 10, 10}} << 0.0 << QPointF() << 0.0;
    // With the spacing the item takes up 7..27, so the block's right edge has to go from 10 back
    // to 7.
    QTest::newRow("within the spacing: moves")
        << block << L{{12, 0, 10, 10}} << 5.0 << QPointF(-3, 0) << 3.0;
    QTest::newRow("over an item: to its nearest edge")
        << block << L{{2, -50, 100, 100}} << 0.0 << QPointF(-8, 0) << 8.0;
    // The spacing widens the item to -3..107, and the right edge goes from 10 to -3.
    QTest::newRow("over an item: the spacing kept")
        << block << L{{2, -50, 100, 100}} << 5.0 << QPointF(-13, 0) << 13.0;
    // The gap runs from 7 to 20 and is 13 wide, enough for the block of 10. Moving 7 right beats
    // the 15 needed to the left, up or down.
    QTest::newRow("into the gap between two items")
        << block << L{{-5, -5, 12, 20}, {20, -5, 100, 20}} << 0.0 << QPointF(7, 0) << 7.0;
    // Only 5 is left between 7 and 12. Left, up and down are all 15 away, and the row expects the
    // move down.
    QTest::newRow("gap too narrow: round the other side")
        << block << L{{-5, -5, 12, 20}, {12, -5, 100, 20}} << 0.0 << QPointF(0, 15) << 15.0;
    L board;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            board << QRectF(column * 100, row * 100, 100, 100);
    }
    // From the middle of a 300 wide board each side is 160 away. The NaN offset tells the test to
    // check the distance alone.
    QTest::newRow("amid a packed board: beside it")
        << QRectF(140, 140, 20, 20) << board << 0.0 << QPointF(qQNaN(), qQNaN()) << 160.0;
    QTest::newRow("empty rectangles are nothing") << block << L{{5, 5, 0, 0}, QRectF()} << 0.0 << QPointF() << 0.0;
}

void TestAlignCommand::clearPlacement()
{
    QFETCH(QRectF, block);
    QFETCH(QList<QRectF>, occupied);
    QFETCH(double, spacing);
    QFETCH(QPointF, offset);
    QFETCH(double, distance);

    const QPointF found = clearPlacementOffset(block, occupied, spacing);
    // NaN never equals itself, so it can serve as a marker here but could not be compared as an
    // expected offset.
    if (!qIsNaN(offset.x()))
        QCOMPARE(found, offset);
    QCOMPARE(std::hypot(found.x(), found.y()), distance);
    const QRectF placed = block.translated(found);
    for (const QRectF& rect : std::as_const(occupied)) {
        if (rect.isEmpty())
            continue;
        // The spacing is checked by growing the occupied rectangle on each side, so the block may
        // touch the grown edge but not cross it.
        const QRectF kept = rect.adjusted(-spacing, -spacing, spacing, spacing);
        QVERIFY2(!kept.intersects(placed) || kept.intersected(placed).isEmpty(), qPrintable(QStringLiteral("covers %1,%2").arg(rect.x()).arg(rect.y())));
    }
}

// New items are packed as always, then moved together off what was there;
// one undo puts them back.
void TestAlignCommand::packedItemsMoveOffTheOthers()
{
    SceneFixture f;
    CentredItem* board = f.add(1, QSizeF(100, 100), QPointF(50, 50)); // 0..100
    CentredItem* a = f.add(2, QSizeF(20, 20), QPointF(60, 50));
    CentredItem* b = f.add(3, QSizeF(20, 20), QPointF(60, 50));
    auto* command = f.handler.create<AlignCommand>(QList<GraphicsItem*>{a, b}, ItemAlign::Optimal, 10, 1.0f,
                                                   Qt::AscendingOrder);
    // Has to be given before run(), which finalizes and executes the command at once.
    command->keepClearOf({board->worldBoundingRect()});
    f.run(command);
    const QRectF packed = a->worldBoundingRect().united(b->worldBoundingRect());
    // Being clear on one side is enough. The limits are the board's edges, 0 and 100, moved
    // outwards by the spacing of 10.
    QVERIFY2(packed.left() >= 110 || packed.right() <= -10 || packed.top() >= 110 || packed.bottom() <= -10,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(packed.x()).arg(packed.y()).arg(packed.width()).arg(packed.height())));
    // Both items started on the same spot, so this shows that they were packed apart and not just
    // shifted together.
    QVERIFY(!a->worldBoundingRect().intersects(b->worldBoundingRect()));
    QCOMPARE(board->worldPos(), QPointF(50, 50));
    f.handler.undo();
    QCOMPARE(a->worldPos(), QPointF(60, 50));
    QCOMPARE(b->worldPos(), QPointF(60, 50));
}

// Supplies main(). The moc output is included after it because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_MAIN(TestAlignCommand)
#include "tst_aligncommand.moc"
