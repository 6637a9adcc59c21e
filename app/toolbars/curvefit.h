#pragma once

#include <QPointF>

#include <cstddef>
#include <vector>

// Fits a chain of cubic Bézier segments to a run of pointer samples, so that
// a freehand stroke is stored as a few smooth curves instead of hundreds of
// jittery line pieces.
//
// The fit is the classic least-squares one: samples are parametrised by
// chord length, each segment's handle lengths are solved for with its end
// tangents fixed, a few Newton-Raphson passes move the parameters closer to
// the curve, and a segment that still misses a sample by more than the
// tolerance is split at its worst sample, where both halves share one
// tangent so that the chain stays smooth. Corners are not detected: every
// join is smooth.
namespace CurveFit {

// One point of the chain with its two handles. The segment between knots k
// and k+1 is the cubic (k.point, k.outHandle, (k+1).inHandle, (k+1).point).
// The first knot's incoming and the last knot's outgoing handle equal their
// points.
struct Knot
{
    QPointF inHandle;
    QPointF point;
    QPointF outHandle;
};

// samples holds x, y pairs (count pairs). Consecutive repeats are ignored.
// Every sample lies within tolerance of the fitted chain. Fewer than two
// distinct samples give one knot and no segment; no samples give none.
std::vector<Knot> fitCubicCurve(const double* samples, std::size_t count, double tolerance);
std::vector<Knot> fitCubicCurve(const std::vector<QPointF>& samples, double tolerance);

// The point of the segment from a to b at parameter t in [0, 1].
QPointF segmentPoint(const Knot& a, const Knot& b, double t);

} // namespace CurveFit
