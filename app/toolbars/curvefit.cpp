#include "curvefit.h"

#include <algorithm>
#include <cmath>

namespace CurveFit {

namespace {

// Newton-Raphson passes tried before a segment is split. Past a few passes
// the parameters hardly move and splitting is cheaper.
constexpr int MaxReparametrisations = 4;
// A segment whose error is within this multiple of the tolerance is worth
// re-parametrising; a worse one is split at once.
constexpr double ReparametriseFactor = 4.0;

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

QPointF normalised(QPointF v)
{
    const double len = length(v);
    return len > 0 ? v / len : QPointF();
}

struct Bezier
{
    QPointF p[4];

    QPointF at(double t) const
    {
        const double s = 1.0 - t;
        return p[0] * (s * s * s) + p[1] * (3 * s * s * t) + p[2] * (3 * s * t * t) + p[3] * (t * t * t);
    }
    QPointF firstDerivative(double t) const
    {
        const double s = 1.0 - t;
        return (p[1] - p[0]) * (3 * s * s) + (p[2] - p[1]) * (6 * s * t) + (p[3] - p[2]) * (3 * t * t);
    }
    QPointF secondDerivative(double t) const
    {
        const double s = 1.0 - t;
        return (p[2] - p[1] * 2 + p[0]) * (6 * s) + (p[3] - p[2] * 2 + p[1]) * (6 * t);
    }
};

class Fitter
{
public:
    Fitter(const std::vector<QPointF>& points, double tolerance)
        : points(points)
        , toleranceSquared(tolerance * tolerance)
    {
        parameters.resize(points.size());
        scratch.resize(points.size());
    }

    void fit(std::vector<Knot>& knots)
    {
        const std::size_t last = points.size() - 1;
        knots.push_back({points[0], points[0], points[0]});
        const QPointF startTangent = normalised(points[1] - points[0]);
        const QPointF endTangent = normalised(points[last - 1] - points[last]);
        fitRange(0, last, startTangent, endTangent, knots);
        knots.back().outHandle = knots.back().point;
    }

private:
    // Appends the segments for points[first..last]; knots.back() is the knot
    // at points[first] and gets its outgoing handle here.
    void fitRange(std::size_t first, std::size_t last, QPointF startTangent, QPointF endTangent,
                  std::vector<Knot>& knots)
    {
        const QPointF a = points[first];
        const QPointF b = points[last];
        if (last - first == 1) {
            const double third = length(b - a) / 3.0;
            appendSegment({a, a + startTangent * third, b + endTangent * third, b}, knots);
            return;
        }

        chordLengthParameters(first, last);
        Bezier curve = solve(first, last, startTangent, endTangent);
        std::size_t split = 0;
        double error = maxError(first, last, curve, split);
        if (error <= toleranceSquared) {
            appendSegment(curve, knots);
            return;
        }
        if (error <= toleranceSquared * ReparametriseFactor * ReparametriseFactor) {
            for (int i = 0; i < MaxReparametrisations; ++i) {
                reparametrise(first, last, curve);
                curve = solve(first, last, startTangent, endTangent);
                error = maxError(first, last, curve, split);
                if (error <= toleranceSquared) {
                    appendSegment(curve, knots);
                    return;
                }
            }
        }

        // Both halves share the tangent at the split sample, so the chain
        // stays smooth there.
        QPointF centre = normalised(points[split - 1] - points[split + 1]);
        if (centre.isNull()) {
            // The neighbours coincide (the run turns back on itself): any
            // direction across the turn serves.
            const QPointF d = normalised(points[split] - points[split - 1]);
            centre = QPointF(-d.y(), d.x());
        }
        fitRange(first, split, startTangent, centre, knots);
        fitRange(split, last, -centre, endTangent, knots);
    }

    void appendSegment(const Bezier& curve, std::vector<Knot>& knots) const
    {
        knots.back().outHandle = curve.p[1];
        knots.push_back({curve.p[2], curve.p[3], curve.p[3]});
    }

    void chordLengthParameters(std::size_t first, std::size_t last)
    {
        parameters[first] = 0;
        for (std::size_t i = first + 1; i <= last; ++i)
            parameters[i] = parameters[i - 1] + length(points[i] - points[i - 1]);
        const double total = parameters[last];
        for (std::size_t i = first + 1; i <= last; ++i)
            parameters[i] = total > 0 ? parameters[i] / total : double(i - first) / double(last - first);
    }

    // Least-squares handle lengths along the fixed end tangents.
    Bezier solve(std::size_t first, std::size_t last, QPointF startTangent, QPointF endTangent) const
    {
        const QPointF a = points[first];
        const QPointF b = points[last];
        double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
        for (std::size_t i = first; i <= last; ++i) {
            const double t = parameters[i];
            const double s = 1.0 - t;
            const double b0 = s * s * s;
            const double b1 = 3 * s * s * t;
            const double b2 = 3 * s * t * t;
            const double b3 = t * t * t;
            const QPointF v1 = startTangent * b1;
            const QPointF v2 = endTangent * b2;
            c00 += dot(v1, v1);
            c01 += dot(v1, v2);
            c11 += dot(v2, v2);
            const QPointF rest = points[i] - (a * (b0 + b1) + b * (b2 + b3));
            x0 += dot(v1, rest);
            x1 += dot(v2, rest);
        }
        const double det = c00 * c11 - c01 * c01;
        double alphaA = 0, alphaB = 0;
        if (std::abs(det) > 1e-12) {
            alphaA = (x0 * c11 - x1 * c01) / det;
            alphaB = (c00 * x1 - c01 * x0) / det;
        }
        const double chord = length(b - a);
        const double epsilon = 1e-6 * chord;
        // A handle pointing backwards would put a cusp or loop into the
        // segment and break the shared tangent at the ends; the even-thirds
        // guess is safe, and splitting mends what it misses.
        if (!(alphaA > epsilon) || !(alphaB > epsilon) || !std::isfinite(alphaA) || !std::isfinite(alphaB))
            alphaA = alphaB = chord / 3.0;
        return Bezier{{a, a + startTangent * alphaA, b + endTangent * alphaB, b}};
    }

    // Largest squared distance from a sample to the curve point at its
    // parameter (never less than its distance to the curve), and the sample
    // where it occurs, strictly inside the range.
    double maxError(std::size_t first, std::size_t last, const Bezier& curve, std::size_t& split) const
    {
        double worst = -1;
        split = (first + last) / 2;
        for (std::size_t i = first + 1; i < last; ++i) {
            const QPointF d = curve.at(parameters[i]) - points[i];
            const double e = dot(d, d);
            if (e > worst) {
                worst = e;
                split = i;
            }
        }
        return std::max(0.0, worst);
    }

    void reparametrise(std::size_t first, std::size_t last, const Bezier& curve)
    {
        for (std::size_t i = first + 1; i < last; ++i) {
            const double t = parameters[i];
            const QPointF d = curve.at(t) - points[i];
            const QPointF d1 = curve.firstDerivative(t);
            const QPointF d2 = curve.secondDerivative(t);
            const double numerator = dot(d, d1);
            const double denominator = dot(d1, d1) + dot(d, d2);
            double next = t;
            if (std::abs(denominator) > 1e-12)
                next = t - numerator / denominator;
            scratch[i] = std::clamp(std::isfinite(next) ? next : t, 0.0, 1.0);
        }
        std::copy(scratch.begin() + first + 1, scratch.begin() + last, parameters.begin() + first + 1);
    }

    const std::vector<QPointF>& points;
    const double toleranceSquared;
    std::vector<double> parameters;
    std::vector<double> scratch;
};

// Drops samples equal to the one before; a run that stands still adds
// nothing to the shape and would give zero-length tangents.
std::vector<QPointF> distinctRun(const double* samples, std::size_t count)
{
    std::vector<QPointF> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const QPointF p(samples[2 * i], samples[2 * i + 1]);
        if (points.empty() || points.back() != p)
            points.push_back(p);
    }
    return points;
}

std::vector<Knot> fitDistinct(const std::vector<QPointF>& points, double tolerance)
{
    std::vector<Knot> knots;
    if (points.empty())
        return knots;
    if (points.size() == 1) {
        knots.push_back({points[0], points[0], points[0]});
        return knots;
    }
    Fitter(points, std::max(tolerance, 0.0)).fit(knots);
    return knots;
}

} // namespace

std::vector<Knot> fitCubicCurve(const double* samples, std::size_t count, double tolerance)
{
    return fitDistinct(distinctRun(samples, count), tolerance);
}

std::vector<Knot> fitCubicCurve(const std::vector<QPointF>& samples, double tolerance)
{
    std::vector<QPointF> points;
    points.reserve(samples.size());
    for (const QPointF& p : samples) {
        if (points.empty() || points.back() != p)
            points.push_back(p);
    }
    return fitDistinct(points, tolerance);
}

QPointF segmentPoint(const Knot& a, const Knot& b, double t)
{
    return Bezier{{a.point, a.outHandle, b.inHandle, b.point}}.at(t);
}

} // namespace CurveFit
