// The rectangle packer: placing, reporting how a too-small bin must grow,
// cutting and merging free space.

#include "app/commands/guillotinebinpack.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <limits>

using rbp::GuillotineBinPack;
using rbp::InsertStatus;

// Tests the rectangle packer with small cases worked out by hand and by running it beside a simple
// reference. PairwisePacker scans its whole free list for each placement and merges by trying
// every pair; both packers get the same random requests and must agree on the result and on the
// free list, in order, after each step. The comparisons are exact, without tolerance. A last test
// limits the number of merge tests, so that the speed is checked as well as the results.
Q_DECLARE_METATYPE(rbp::InsertStatus)

namespace {

// Lives in the unnamed namespace, not in rbp, so templates from other headers do not find it by
// argument lookup. The tests therefore use it inside QVERIFY and not through QCOMPARE.
bool operator==(const rbp::Rect& a, const rbp::Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool sameRects(const QList<rbp::Rect>& a, const QList<rbp::Rect>& b)
{
    // The lambda makes the comparison visible to std::equal. Given both ends, std::equal also
    // returns false for lists of different length.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const rbp::Rect& x, const rbp::Rect& y) { return x == y; });
}

// Fixes the merge flag and the heuristics for the small tests. The rectangle and the overflow are
// copied out only if the caller passes a place for them.
InsertStatus insert(GuillotineBinPack& packer, double w, double h, rbp::Rect* rect = nullptr, double* overflow = nullptr)
{
    const rbp::InsertResult result =
        packer.Insert(w, h, true, GuillotineBinPack::BestShortSideFit, GuillotineBinPack::SplitForSmallerArea);
    if (rect)
        *rect = result.rect;
    if (overflow)
        *overflow = result.overflow;
    return result.status;
}

// The packer as it was first written: every placement scans the free list,
// and merging compares every pair of free rectangles in list order. The
// packer must give exactly its results, only faster.
struct PairwisePacker
{
    // The order is part of the result: the first of equal scores wins, and merging walks the list
    // from the front.
    QList<rbp::Rect> free;

    explicit PairwisePacker(double width, double height) { free.append(rbp::Rect{0, 0, width, height}); }

    rbp::InsertResult insert(double width, double height, bool merge, GuillotineBinPack::FreeRectChoiceHeuristic choice,
                             GuillotineBinPack::GuillotineSplitHeuristic split)
    {
        int index = 0;
        // A request that does not fit returns before the free list is touched, so a failed insert
        // changes nothing.
        const rbp::InsertResult result = findIn(width, height, choice, &index);
        if (result.status != InsertStatus::Placed)
            return result;
        // The cut is the packer's own, made on an empty packer so that it
        // only yields the leftovers.
        GuillotineBinPack scratch;
        scratch.SplitFreeRectByHeuristic(free.at(index), result.rect, split);
        // Appending first keeps index valid, since the new pieces go behind it. The used rectangle
        // is removed afterwards.
        free.append(scratch.GetFreeRectangles());
        free.removeAt(index);
        if (merge)
            mergeAllPairs();
        return result;
    }

    rbp::InsertResult findIn(double width, double height, GuillotineBinPack::FreeRectChoiceHeuristic choice,
                             int* index) const
    {
        rbp::InsertResult result;
        double bestScore = std::numeric_limits<double>::max();
        double dx = bestScore;
        double dy = bestScore;
        for (qsizetype i = 0; i < free.size(); ++i) {
            const rbp::Rect& f = free.at(i);
            // An exact fit ends the search at once, even if an earlier rectangle already had a
            // good score.
            if (f.width == width && f.height == height) {
                result.rect = rbp::Rect{f.x, f.y, width, height};
                *index = int(i);
                break;
            }
            if (width <= f.width && height <= f.height) {
                const double score = GuillotineBinPack::ScoreByHeuristic(width, height, f, choice);
                // Lower scores are better, and the strict comparison leaves a tie with the earlier
                // rectangle.
                if (score < bestScore) {
                    result.rect = rbp::Rect{f.x, f.y, width, height};
                    bestScore = score;
                    *index = int(i);
                }
            } else {
                const double ex = width - f.width;
                const double ey = height - f.height;
                // Only a side that is really too short counts. A request of 120 x 40 against 100 x
                // 50 gives dx 20, while dy keeps its maximum because the height fits.
                if (ex > 0 && ex < dx)
                    dx = ex;
                if (ey > 0 && ey < dy)
                    dy = ey;
            }
        }
        // The height serves as the sign that a place was found, so a request of height 0 is
        // reported as not placed even where it would fit.
        if (result.rect.height != 0) {
            result.status = InsertStatus::Placed;
        } else {
            result.rect = rbp::Rect{};
            // A tie goes to the height. With no free rectangle left both values are still the
            // maximum, which also gives GrowHeight.
            result.status = dy <= dx ? InsertStatus::GrowHeight : InsertStatus::GrowWidth;
        }
        // Set for placed requests too: it then tells by how much the nearest rectangle that was
        // too small fell short, or the maximum if there was none.
        result.overflow = std::min(dx, dy);
        return result;
    }

    void mergeAllPairs()
    {
        // A merged rectangle stays at i and goes on growing against the later ones, but is not
        // tried again on those already passed. The outcome thus depends on the list order.
        for (qsizetype i = 0; i < free.size(); ++i) {
            for (qsizetype j = i + 1; j < free.size(); ++j) {
                rbp::Rect& a = free[i];
                const rbp::Rect& b = free.at(j);
                bool merged = false;
                if (a.width == b.width && a.x == b.x) {
                    // For a at y 5 and b at y 0, both 10 wide and 5 high, 5 == 0 + 5 holds, and a
                    // becomes y 0 with height 10.
                    if (a.y == b.y + b.height) {
                        a.y -= b.height;
                        a.height += b.height;
                        merged = true;
                    } else if (a.y + a.height == b.y) {
                        a.height += b.height;
                        merged = true;
                    }
                } else if (a.height == b.height && a.y == b.y) {
                    if (a.x == b.x + b.width) {
                        a.x -= b.width;
                        a.width += b.width;
                        merged = true;
                    } else if (a.x + a.width == b.x) {
                        a.width += b.width;
                        merged = true;
                    }
                }
                if (merged) {
                    free.removeAt(j);
                    // Removal moves the next rectangle into position j, and stepping back keeps
                    // the loop from skipping it.
                    --j;
                }
            }
        }
    }
};

// Request sizes: any size, a few sizes that tile (many shared edges), or
// one size for all.
enum class Sizes { Any, Tiling, Equal };

QSizeF requestSize(QRandomGenerator& random, Sizes sizes)
{
    switch (sizes) {
    case Sizes::Any:
        // Widths run from 1 to 300.5 and heights from 1 to 300. Halves are exact in binary, so
        // sums of edges can still be compared with ==.
        return QSizeF(1 + random.bounded(300) + (random.bounded(2) ? 0.5 : 0.0), 1 + random.bounded(300));
    case Sizes::Tiling:
        // Only 10, 20, 30 and 40 occur, so edges often line up and many merges happen.
        return QSizeF(10 * (1 + random.bounded(4)), 10 * (1 + random.bounded(4)));
    case Sizes::Equal:
        break;
    }
    return QSizeF(25, 25);
}

} // namespace

// Lets a test table hold Sizes. The macro has to stand at global scope, after the enum is defined.
Q_DECLARE_METATYPE(Sizes)

class TestGuillotineBinPack : public QObject
{
    Q_OBJECT

private slots:
    void exactFitFillsTheBin();
    void tooLargeReportsHowToGrow_data();
    void tooLargeReportsHowToGrow();
    void splitForSmallerArea();
    void mergeJoinsWholeEdgesOnly();
    void zeroHeightIsNeverPlaced();
    void occupancy();
    void listInsertPlacesWhatFits();
    void mergeMatchesThePairwisePass_data();
    void mergeMatchesThePairwisePass();
    void mergeTestsOnlyNeighbours();
};

void TestGuillotineBinPack::exactFitFillsTheBin()
{
    GuillotineBinPack packer(10, 10);
    rbp::Rect rect;
    QCOMPARE(insert(packer, 10, 10, &rect), InsertStatus::Placed);
    QVERIFY(rect == (rbp::Rect{0, 0, 10, 10}));
    QVERIFY(packer.GetFreeRectangles().isEmpty());
    double overflow = 0;
    // A full bin has no free rectangle to measure against, so the overflow stays at the maximum
    // and the tie names the height.
    QCOMPARE(insert(packer, 1, 1, &rect, &overflow), InsertStatus::GrowHeight);
    QCOMPARE(overflow, std::numeric_limits<double>::max());
    QVERIFY(rect == (rbp::Rect{0, 0, 0, 0}));
    // Only the first request is listed as used; the refused one left no trace.
    QCOMPARE(packer.GetUsedRectangles().size(), 1);

    // Init starts over on the same packer.
    packer.Init(20, 5);
    QCOMPARE(packer.GetUsedRectangles().size(), 0);
    QCOMPARE(packer.GetFreeRectangles().size(), 1);
    QVERIFY(packer.GetFreeRectangles().first() == (rbp::Rect{0, 0, 20, 5}));
}

void TestGuillotineBinPack::tooLargeReportsHowToGrow_data()
{
    QTest::addColumn<QSizeF>("request");
    QTest::addColumn<InsertStatus>("status");
    QTest::addColumn<double>("overflow");

    QTest::newRow("too wide") << QSizeF(120, 40) << InsertStatus::GrowWidth << 20.0;
    QTest::newRow("too tall") << QSizeF(80, 70) << InsertStatus::GrowHeight << 20.0;
    QTest::newRow("both by the same: height") << QSizeF(120, 70) << InsertStatus::GrowHeight << 20.0;
    // The smaller shortfall is reported, 5 in width against 40 in height, although the bin is too
    // low as well.
    QTest::newRow("wider by less than taller") << QSizeF(105, 90) << InsertStatus::GrowWidth << 5.0;
}

void TestGuillotineBinPack::tooLargeReportsHowToGrow()
{
    QFETCH(QSizeF, request);
    QFETCH(InsertStatus, status);
    QFETCH(double, overflow);

    GuillotineBinPack packer(100, 50);
    double reported = 0;
    QCOMPARE(insert(packer, request.width(), request.height(), nullptr, &reported), status);
    QCOMPARE(reported, overflow);
    // Nothing changed.
    QCOMPARE(packer.GetFreeRectangles().size(), 1);
    QVERIFY(packer.GetUsedRectangles().isEmpty());
}

void TestGuillotineBinPack::splitForSmallerArea()
{
    // 70 x 20 = 1400 is not below 30 x 30 = 900: the cut is vertical.
    GuillotineBinPack packer(100, 50);
    QCOMPARE(insert(packer, 30, 20), InsertStatus::Placed);
    const QList<rbp::Rect>& free = packer.GetFreeRectangles();
    QCOMPARE(free.size(), 2);
    // The piece below comes first and is only as wide as the request. The piece to the right takes
    // the full height of 50; a horizontal cut would have given it 20 and the lower piece the full
    // width of 100.
    QVERIFY(free.at(0) == (rbp::Rect{0, 20, 30, 30}));
    QVERIFY(free.at(1) == (rbp::Rect{30, 0, 70, 50}));
}

void TestGuillotineBinPack::mergeJoinsWholeEdgesOnly()
{
    // Free space: the lower half of the bin, then the upper half, then a
    // rectangle touching the lower half only at a corner.
    GuillotineBinPack packer(10, 10);
    // Merging is switched off, so the pieces stay separate until MergeFreeList() is called below.
    QCOMPARE(packer.Insert(10, 5, false, GuillotineBinPack::BestAreaFit, GuillotineBinPack::SplitByShorterLeftover)
                 .status,
             InsertStatus::Placed);
    // Cutting an invented rectangle is a way to add a chosen free one: taking the upper 5 of -5..5
    // leaves 0..5. The count of 3 below shows that leftovers without width are not added.
    packer.SplitFreeRectAlongAxis(rbp::Rect{0, -5, 10, 10}, rbp::Rect{0, -5, 10, 5}, true);
    packer.SplitFreeRectAlongAxis(rbp::Rect{10, 5, 5, 10}, rbp::Rect{10, 5, 5, 5}, true);
    QCOMPARE(packer.GetFreeRectangles().size(), 3);
    QVERIFY(packer.GetFreeRectangles().at(0) == (rbp::Rect{0, 5, 10, 5}));
    QVERIFY(packer.GetFreeRectangles().at(1) == (rbp::Rect{0, 0, 10, 5}));

    packer.MergeFreeList();
    const QList<rbp::Rect>& free = packer.GetFreeRectangles();
    QCOMPARE(free.size(), 2);
    // The merged rectangle keeps the place of the first one in the list.
    QVERIFY(free.at(0) == (rbp::Rect{0, 0, 10, 10}));
    // It touches the merged square only at (10, 10) and has another width and height, so it must
    // stay separate.
    QVERIFY(free.at(1) == (rbp::Rect{10, 10, 5, 5}));
}

void TestGuillotineBinPack::zeroHeightIsNeverPlaced()
{
    GuillotineBinPack packer(10, 10);
    // The free space is large enough for 5 x 0, so the refusal comes from the height alone.
    QVERIFY(insert(packer, 5, 0) != InsertStatus::Placed);
    QVERIFY(packer.GetUsedRectangles().isEmpty());
}

void TestGuillotineBinPack::occupancy()
{
    GuillotineBinPack packer(10, 10);
    QCOMPARE(insert(packer, 5, 10), InsertStatus::Placed);
    QCOMPARE(packer.Occupancy(), 0.5);
}

void TestGuillotineBinPack::listInsertPlacesWhatFits()
{
    GuillotineBinPack packer(10, 10);
    QList<rbp::RectSize> requests{{4, 4}, {10, 6}, {20, 1}};
    packer.Insert(requests, true, GuillotineBinPack::BestAreaFit, GuillotineBinPack::SplitByShorterLeftover);
    // The list is the caller's own: placed requests are taken out of it, and what remains did not
    // fit. Here 20 x 1 is wider than the bin.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().width, 20.0);
    QCOMPARE(packer.GetUsedRectangles().size(), 2);
}

void TestGuillotineBinPack::mergeMatchesThePairwisePass_data()
{
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<bool>("merge");

    QTest::newRow("any size") << Sizes::Any << true;
    QTest::newRow("tiling sizes") << Sizes::Tiling << true;
    QTest::newRow("one size") << Sizes::Equal << true;
    // Without merging after each placement, free space piles up unmerged
    // until an explicit merge.
    QTest::newRow("tiling, merged now and then") << Sizes::Tiling << false;
}

void TestGuillotineBinPack::mergeMatchesThePairwisePass()
{
    QFETCH(Sizes, sizes);
    QFETCH(bool, merge);

    // Every heuristic pair, several bins each: the placements, the reports
    // and the free list, in order, after every step.
    for (int choice = 0; choice < 6; ++choice) {
        // The counters are cast to the two heuristic enums, so both loops count on the values 0 to
        // 5.
        for (int split = 0; split < 6; ++split) {
            // Each pair of heuristics has its own fixed seed, from 1 to 36, so a failure can be
            // repeated.
            QRandomGenerator random(quint32(choice * 6 + split + 1));
            for (int bin = 0; bin < 3; ++bin) {
                // Bins measure 300 to 1199 a side, so 150 requests can fill the smaller ones and
                // refusals are compared too.
                const double width = 300 + random.bounded(900);
                const double height = 300 + random.bounded(900);
                GuillotineBinPack packer(width, height);
                PairwisePacker reference(width, height);
                const auto rectChoice = GuillotineBinPack::FreeRectChoiceHeuristic(choice);
                const auto splitMethod = GuillotineBinPack::GuillotineSplitHeuristic(split);
                for (int step = 0; step < 150; ++step) {
                    const QSizeF size = requestSize(random, sizes);
                    const rbp::InsertResult got =
                        packer.Insert(size.width(), size.height(), merge, rectChoice, splitMethod);
                    const rbp::InsertResult expected =
                        reference.insert(size.width(), size.height(), merge, rectChoice, splitMethod);
                    // Without merging on insert, both lists are merged after steps 9, 19 and so
                    // on, once many loose pieces have gathered.
                    if (!merge && step % 10 == 9) {
                        packer.MergeFreeList();
                        reference.mergeAllPairs();
                    }
                    const QByteArray where = QByteArray("heuristics ") + QByteArray::number(choice) + "/"
                                             + QByteArray::number(split) + ", bin " + QByteArray::number(bin)
                                             + ", step " + QByteArray::number(step);
                    QVERIFY2(got.status == expected.status && got.rect == expected.rect
                                 && got.overflow == expected.overflow,
                             where.constData());
                    // The order is compared as well. A swapped pair would look harmless now but
                    // could send a later tie to another rectangle.
                    QVERIFY2(sameRects(packer.GetFreeRectangles(), reference.free), where.constData());
                }
            }
        }
    }
}

void TestGuillotineBinPack::mergeTestsOnlyNeighbours()
{
    // Packing thousands of items must not compare every pair of free
    // rectangles after every placement: that made the work grow with the
    // cube of the item count. The neighbours of the changed rectangles are
    // a handful per placement.
    constexpr int Count = 3000;
    QRandomGenerator random(7);
    // The requests average far less than the 48000 units of area that 144 million allow for each
    // of 3000 items, so all of them can be placed.
    GuillotineBinPack packer(12000, 12000);
    int placed = 0;
    for (int i = 0; i < Count; ++i) {
        const QSizeF size = requestSize(random, i % 2 ? Sizes::Any : Sizes::Tiling);
        if (packer.Insert(size.width(), size.height(), true, GuillotineBinPack::BestShortSideFit,
                          GuillotineBinPack::SplitForSmallerArea)
                .status
            == InsertStatus::Placed)
            ++placed;
    }
    QCOMPARE(placed, Count);
    // Makes the limit below meaningful: one pass over all pairs of 1000 rectangles alone would
    // need 499500 tests.
    QVERIFY(packer.GetFreeRectangles().size() > 1000);
    // Allows 60000 tests in total, 20 per placement on average, counted over the whole run.
    QVERIFY2(packer.MergeTests() < 20 * Count, QByteArray::number(packer.MergeTests()).constData());
}

QTEST_MAIN(TestGuillotineBinPack)
#include "tst_guillotinebinpack.moc"
