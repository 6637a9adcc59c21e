// The rectangle packer: placing, reporting how a too-small bin must grow,
// cutting and merging free space.

#include "app/commands/guillotinebinpack.h"

#include <QtTest>

#include <limits>

using rbp::GuillotineBinPack;
using rbp::InsertStatus;

Q_DECLARE_METATYPE(rbp::InsertStatus)

namespace {

bool operator==(const rbp::Rect& a, const rbp::Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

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

} // namespace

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
};

void TestGuillotineBinPack::exactFitFillsTheBin()
{
    GuillotineBinPack packer(10, 10);
    rbp::Rect rect;
    QCOMPARE(insert(packer, 10, 10, &rect), InsertStatus::Placed);
    QVERIFY(rect == (rbp::Rect{0, 0, 10, 10}));
    QVERIFY(packer.GetFreeRectangles().isEmpty());
    double overflow = 0;
    QCOMPARE(insert(packer, 1, 1, &rect, &overflow), InsertStatus::GrowHeight);
    QCOMPARE(overflow, std::numeric_limits<double>::max());
    QVERIFY(rect == (rbp::Rect{0, 0, 0, 0}));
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
    QVERIFY(free.at(0) == (rbp::Rect{0, 20, 30, 30}));
    QVERIFY(free.at(1) == (rbp::Rect{30, 0, 70, 50}));
}

void TestGuillotineBinPack::mergeJoinsWholeEdgesOnly()
{
    // Free space: the lower half of the bin, then the upper half, then a
    // rectangle touching the lower half only at a corner.
    GuillotineBinPack packer(10, 10);
    QCOMPARE(packer.Insert(10, 5, false, GuillotineBinPack::BestAreaFit, GuillotineBinPack::SplitByShorterLeftover)
                 .status,
             InsertStatus::Placed);
    packer.SplitFreeRectAlongAxis(rbp::Rect{0, -5, 10, 10}, rbp::Rect{0, -5, 10, 5}, true);
    packer.SplitFreeRectAlongAxis(rbp::Rect{10, 5, 5, 10}, rbp::Rect{10, 5, 5, 5}, true);
    QCOMPARE(packer.GetFreeRectangles().size(), 3);
    QVERIFY(packer.GetFreeRectangles().at(0) == (rbp::Rect{0, 5, 10, 5}));
    QVERIFY(packer.GetFreeRectangles().at(1) == (rbp::Rect{0, 0, 10, 5}));

    packer.MergeFreeList();
    const QList<rbp::Rect>& free = packer.GetFreeRectangles();
    QCOMPARE(free.size(), 2);
    QVERIFY(free.at(0) == (rbp::Rect{0, 0, 10, 10}));
    QVERIFY(free.at(1) == (rbp::Rect{10, 10, 5, 5}));
}

void TestGuillotineBinPack::zeroHeightIsNeverPlaced()
{
    GuillotineBinPack packer(10, 10);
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
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().width, 20.0);
    QCOMPARE(packer.GetUsedRectangles().size(), 2);
}

QTEST_MAIN(TestGuillotineBinPack)
#include "tst_guillotinebinpack.moc"
