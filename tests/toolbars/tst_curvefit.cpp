/*
 * Runs the curve fit over sample runs of different shapes and measures the result geometrically,
 * without comparing it with stored knots. The knots are flattened into short chords, and each
 * sample's distance to the nearest chord must stay within the tolerance given to the fit. Further
 * checks cover the exact end points, the handles at inner knots and the number of knots on smooth
 * runs. A second test covers runs that have fewer than two distinct samples, or just two.
 */
#include "app/toolbars/curvefit.h"

#include <QtTest>

#include <cmath>
#include <vector>

// The freehand fit: every sample stays within the tolerance of the chain of
// curves, and the chain stays smooth where a segment was split.
class TestCurveFit : public QObject
{
    Q_OBJECT

private slots:
    void fitsWithinTolerance_data();
    void fitsWithinTolerance();
    void degenerateRuns_data();
    void degenerateRuns();
};

// Lets the vector travel through QVariant, which the data columns and QFETCH rely on. The macro
// has to stand outside any namespace and before the first use of the type there.
Q_DECLARE_METATYPE(std::vector<QPointF>)

namespace {

// Handed to the fit and used again as the limit on the measured distance, so the two cannot drift
// apart.
constexpr double Tolerance = 0.7;
// What flattening the curves for the distance check may add.
constexpr double Rounding = 0.01;

// Projects p onto the line through a and b and clamps the foot to the segment. For p (5, 3) and
// the segment from (0, 0) to (3, 0), t is 15 / 9 and is clamped to 1, so the distance is measured
// from (3, 0): about 3.6.
double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    // Two equal points make a segment of no length. Taking t as 0 avoids dividing by zero and
    // gives the distance to a.
    double t = lengthSquared > 0 ? QPointF::dotProduct(p - a, ab) / lengthSquared : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + ab * t);
    return std::hypot(d.x(), d.y());
}

// Each segment flattened finely enough that the chords stray far less than
// Rounding from the curve.
std::vector<std::vector<QPointF>> flatten(const std::vector<CurveFit::Knot>& knots)
{
    // One line for each pair of neighbouring knots, so n knots give n - 1 lines and fewer than two
    // knots give none.
    std::vector<std::vector<QPointF>> segments;
    for (std::size_t k = 1; k < knots.size(); ++k) {
        std::vector<QPointF> line;
        // The loop includes both 0 and 400, so a line has 401 points and reaches from one end of
        // its segment to the other.
        const int steps = 400;
        for (int i = 0; i <= steps; ++i)
            line.push_back(CurveFit::segmentPoint(knots[k - 1], knots[k], double(i) / steps));
        segments.push_back(std::move(line));
    }
    return segments;
}

double distanceToChain(QPointF p, const std::vector<std::vector<QPointF>>& segments)
{
    // Starts at the largest double, so the first box cannot be skipped. With no segments this
    // value is returned and fails the tolerance check.
    double best = std::numeric_limits<double>::max();
    for (const std::vector<QPointF>& line : segments) {
        // Skip segments whose box is clearly out of reach.
        double minX = line[0].x(), maxX = minX, minY = line[0].y(), maxY = minY;
        for (const QPointF& q : line) {
            minX = std::min(minX, q.x());
            maxX = std::max(maxX, q.x());
            minY = std::min(minY, q.y());
            maxY = std::max(maxY, q.y());
        }
        // A point outside the box grown by the best distance so far cannot be nearer to this line
        // than that, so skipping it saves time without changing the result.
        if (p.x() < minX - best || p.x() > maxX + best || p.y() < minY - best || p.y() > maxY + best)
            continue;
        for (std::size_t i = 1; i < line.size(); ++i)
            best = std::min(best, distanceToSegment(p, line[i - 1], line[i]));
    }
    return best;
}

std::vector<QPointF> straight()
{
    std::vector<QPointF> points;
    for (int i = 0; i < 50; ++i)
        points.emplace_back(10 + i * 3.0, 20 + i * 1.5);
    return points;
}

// A half circle of radius 150 from (350, 200) over (200, 50) to (50, 200), in 121 samples.
std::vector<QPointF> arc()
{
    std::vector<QPointF> points;
    for (int i = 0; i <= 120; ++i) {
        const double a = M_PI * i / 120.0;
        points.emplace_back(200 + 150 * std::cos(a), 200 - 150 * std::sin(a));
    }
    return points;
}

// Sharp turns of almost 180 degrees, nothing smooth to hold on to.
std::vector<QPointF> zigzag()
{
    std::vector<QPointF> points;
    for (int tooth = 0; tooth < 8; ++tooth) {
        // Even teeth run from y 0 to 100 and odd ones back. The ten samples of a tooth stop short
        // of its end, because the next tooth starts with that point.
        const QPointF from(tooth * 20.0, tooth % 2 ? 100.0 : 0.0);
        const QPointF to((tooth + 1) * 20.0, tooth % 2 ? 0.0 : 100.0);
        for (int i = 0; i < 10; ++i)
            points.push_back(from + (to - from) * (i / 10.0));
    }
    points.emplace_back(160, 100);
    return points;
}

// Ends where it began.
std::vector<QPointF> loop()
{
    std::vector<QPointF> points;
    for (int i = 0; i <= 90; ++i) {
        const double a = 2 * M_PI * i / 90.0;
        points.emplace_back(50 * std::cos(a) + 10 * std::cos(3 * a), 40 * std::sin(a));
    }
    // The sine of 2 pi is not exactly 0 in floating point. Copying the first point makes the run
    // close exactly.
    points.back() = points.front();
    return points;
}

// About 6.4 turns while the radius grows from 5 to roughly 305. Neighbouring turns lie some 47 px
// apart, far beyond the tolerance, so a sample cannot pass by being near the wrong turn.
std::vector<QPointF> spiral()
{
    std::vector<QPointF> points;
    for (int i = 0; i < 2000; ++i) {
        const double a = i * 0.02;
        const double r = 5 + i * 0.15;
        points.emplace_back(500 + r * std::cos(a), 500 + r * std::sin(a));
    }
    return points;
}

// A hand that stops now and then: runs of equal samples.
std::vector<QPointF> repeated()
{
    std::vector<QPointF> points;
    for (int i = 0; i < 40; ++i) {
        const QPointF p(i * 4.0, 30 * std::sin(i * 0.3));
        points.push_back(p);
        // One sample in five is stored three times: 40 positions give 40 + 8 * 2 = 56 samples. A
        // step of no length has no direction, so the fit has to cope with that.
        if (i % 5 == 0) {
            points.push_back(p);
            points.push_back(p);
        }
    }
    return points;
}

} // namespace

void TestCurveFit::fitsWithinTolerance_data()
{
    QTest::addColumn<std::vector<QPointF>>("samples");
    QTest::newRow("straight run") << straight();
    QTest::newRow("arc") << arc();
    QTest::newRow("zigzag with sharp turns") << zigzag();
    QTest::newRow("closed loop") << loop();
    QTest::newRow("2000-sample spiral") << spiral();
    QTest::newRow("two samples") << std::vector<QPointF>{{3, 4}, {40, -12}};
    QTest::newRow("repeated samples") << repeated();
}

void TestCurveFit::fitsWithinTolerance()
{
    QFETCH(std::vector<QPointF>, samples);
    // This overload reads x and y in turn from one flat array, and its count is the number of
    // points, not of doubles. degenerateRuns() uses the overload that takes the vector.
    std::vector<double> xy;
    for (const QPointF& p : samples) {
        xy.push_back(p.x());
        xy.push_back(p.y());
    }
    const std::vector<CurveFit::Knot> knots = CurveFit::fitCubicCurve(xy.data(), samples.size(), Tolerance);
    QVERIFY(knots.size() >= 2);
    QCOMPARE(knots.front().point, samples.front());
    QCOMPARE(knots.back().point, samples.back());
    // No segment comes before the first knot or after the last, so their outer handles rest on the
    // knots themselves.
    QCOMPARE(knots.front().inHandle, knots.front().point);
    QCOMPARE(knots.back().outHandle, knots.back().point);

    const std::vector<std::vector<QPointF>> segments = flatten(knots);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double distance = distanceToChain(samples[i], segments);
        // The message is built when a sample fails, not for all the thousands that pass. The limit
        // is 0.7 + 0.01 px.
        if (distance > Tolerance + Rounding)
            QFAIL(qPrintable(QStringLiteral("sample %1 is %2 px off").arg(i).arg(distance)));
    }

    // At every split both handles lie on one line through the knot, on
    // opposite sides: the tangent goes on unbroken.
    for (std::size_t k = 1; k + 1 < knots.size(); ++k) {
        // Both vectors point along the direction of travel, into the knot and out of it. For an
        // unbroken tangent they are parallel with a positive dot product.
        const QPointF in = knots[k].point - knots[k].inHandle;
        const QPointF out = knots[k].outHandle - knots[k].point;
        const double inLength = std::hypot(in.x(), in.y());
        const double outLength = std::hypot(out.x(), out.y());
        // Checked before the next line, which divides by both lengths.
        QVERIFY2(inLength > 0 && outLength > 0, "a handle of zero length leaves the tangent undefined");
        // The cross product over the two lengths is the sine of the bend, so the limit does not
        // depend on how long the handles are.
        const double cross = (in.x() * out.y() - in.y() * out.x()) / (inLength * outLength);
        QVERIFY2(std::abs(cross) < 1e-9, qPrintable(QStringLiteral("knot %1 bends by %2").arg(k).arg(cross)));
        QVERIFY(QPointF::dotProduct(in, out) > 0);
    }

    // The few-parameter promise: far fewer knots than samples where the run
    // is smooth.
    if (samples.size() > 100 && QTest::currentDataTag() != QLatin1String("zigzag with sharp turns"))
        QVERIFY2(knots.size() < samples.size() / 4, qPrintable(QString::number(knots.size())));
}

// Repeats count as one sample: three times (5, 6) has to give a single knot, and two points with
// their repeats give two.
void TestCurveFit::degenerateRuns_data()
{
    QTest::addColumn<std::vector<QPointF>>("samples");
    QTest::addColumn<int>("knotCount");
    QTest::newRow("none") << std::vector<QPointF>{} << 0;
    QTest::newRow("one") << std::vector<QPointF>{{5, 6}} << 1;
    QTest::newRow("one repeated") << std::vector<QPointF>{{5, 6}, {5, 6}, {5, 6}} << 1;
    QTest::newRow("two distinct among repeats") << std::vector<QPointF>{{5, 6}, {5, 6}, {9, 6}, {9, 6}} << 2;
}

void TestCurveFit::degenerateRuns()
{
    QFETCH(std::vector<QPointF>, samples);
    QFETCH(int, knotCount);
    const std::vector<CurveFit::Knot> knots = CurveFit::fitCubicCurve(samples, Tolerance);
    QCOMPARE(int(knots.size()), knotCount);
    if (knotCount == 1) {
        // A lone knot has no neighbour to aim at, so both handles lie on its point.
        QCOMPARE(knots[0].point, samples[0]);
        QCOMPARE(knots[0].inHandle, samples[0]);
        QCOMPARE(knots[0].outHandle, samples[0]);
    }
    if (knotCount == 2) {
        // A straight segment: its handles lie on the line between its ends.
        QCOMPARE(knots[1].point, samples.back());
        // Both points, (5, 6) and (9, 6), have y 6, so a handle off that height would bend the
        // segment.
        QCOMPARE(knots[0].outHandle.y(), 6.0);
        QCOMPARE(knots[1].inHandle.y(), 6.0);
    }
}

// Points and plain numbers need no window system, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestCurveFit)
#include "tst_curvefit.moc"
