#include "app/scene/indexdepth.h"

#include <QtTest>

namespace {

// count items of side 10 on a grid of pitch 20, in rows of 100.
QList<QRectF> smallGrid(int count)
{
    QList<QRectF> rects;
    for (int i = 0; i < count; ++i)
        rects << QRectF((i % 100) * 20.0, (i / 100) * 20.0, 10, 10);
    return rects;
}

// count rectangles one inside the other, each 10 smaller on every side than
// the one around it: groups nested around one picture.
QList<QRectF> nestedFrames(int count, QRectF* outer)
{
    const double half = 10.0 * count + 32;
    *outer = QRectF(-half, -half, 2 * half, 2 * half);
    QList<QRectF> rects;
    for (int i = 0; i < count; ++i)
        rects << outer->adjusted(10.0 * i, 10.0 * i, -10.0 * i, -10.0 * i);
    return rects;
}

} // namespace

class TestIndexDepth : public QObject
{
    Q_OBJECT

private slots:
    void fitting_data();
    void fitting();
};

void TestIndexDepth::fitting_data()
{
    QTest::addColumn<QList<QRectF>>("rects");
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<int>("depth");

    QTest::newRow("few items") << smallGrid(20) << QRectF(0, 0, 2000, 20) << 5;
    QTest::newRow("unmeasured area") << smallGrid(5000) << QRectF() << 13;
    // About a leaf per item, as Qt would pick for the count.
    QTest::newRow("small items") << smallGrid(5000) << QRectF(0, 0, 2000, 1000) << 13;
    QTest::newRow("small items, rectangle not yet grown") << smallGrid(5000) << QRectF(0, 0, 1, 1) << 13;
    QRectF outer;
    const QList<QRectF> frames = nestedFrames(5000, &outer);
    // Each frame meets a share of all leaves: the index would hold thousands
    // of entries per item at the count's depth.
    QTest::newRow("nested frames") << frames << outer << 5;
}

void TestIndexDepth::fitting()
{
    QFETCH(QList<QRectF>, rects);
    QFETCH(QRectF, area);
    QFETCH(int, depth);
    QCOMPARE(indexdepth::fitting(rects, area), depth);
}

QTEST_GUILESS_MAIN(TestIndexDepth)
#include "tst_indexdepth.moc"
