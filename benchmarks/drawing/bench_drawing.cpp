// Measures the drawing's own hit test and eraser over 2,000 freehand strokes
// against the reference Qt offers for the same questions: each stroke's
// outline made by QPainterPathStroker, asked with QPainterPath::contains (a
// point) and QPainterPath::intersects (a pointer segment widened to a thin
// rectangle). Both sides see the same strokes and the same pointer positions
// and must agree on most answers; the program prints the time per query of
// each and the ratio.

#include "app/scene/graphicsdrawitem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainterPathStroker>
#include <QRandomGenerator>

#include <cstdio>
#include <vector>

namespace {

constexpr int StrokeCount = 2000;
constexpr int QueryCount = 4000;
constexpr double Area = 4000.0;

// A freehand stroke as the toolbar makes them: a move followed by cubic
// segments along a wandering line.
GraphicsDrawItem::Stroke randomStroke(QRandomGenerator& random)
{
    GraphicsDrawItem::Stroke stroke;
    stroke.color = Qt::black;
    stroke.width = 2 + random.bounded(8.0);
    stroke.started = true;
    QPointF point(random.bounded(Area), random.bounded(Area));
    stroke.point = point;
    stroke.path.moveTo(point);
    const int segments = 5 + random.bounded(20);
    for (int i = 0; i < segments; ++i) {
        const QPointF c1 = point + QPointF(random.bounded(40.0) - 20, random.bounded(40.0) - 20);
        const QPointF c2 = c1 + QPointF(random.bounded(40.0) - 20, random.bounded(40.0) - 20);
        const QPointF end = c2 + QPointF(random.bounded(40.0) - 20, random.bounded(40.0) - 20);
        stroke.path.cubicTo(c1, c2, end);
        point = end;
    }
    return stroke;
}

QPainterPath outline(const GraphicsDrawItem::Stroke& stroke)
{
    QPainterPathStroker stroker;
    stroker.setWidth(stroke.width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(stroke.path);
}

double microseconds(qint64 nanoseconds, int queries)
{
    return double(nanoseconds) / 1000.0 / queries;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QRandomGenerator random(31);

    QList<GraphicsDrawItem::Stroke> strokes;
    strokes.reserve(StrokeCount);
    for (int i = 0; i < StrokeCount; ++i)
        strokes.append(randomStroke(random));
    GraphicsDrawItem drawing;
    drawing.setStrokes(strokes);

    // The reference keeps the outlines made once, as a cache would.
    QElapsedTimer timer;
    timer.start();
    std::vector<QPainterPath> outlines;
    std::vector<QRectF> outlineBounds;
    outlines.reserve(StrokeCount);
    for (const GraphicsDrawItem::Stroke& stroke : std::as_const(strokes)) {
        outlines.push_back(outline(stroke));
        outlineBounds.push_back(outlines.back().boundingRect());
    }
    const qint64 outlineTime = timer.nsecsElapsed();

    std::vector<QPointF> points;
    std::vector<QLineF> segments;
    for (int i = 0; i < QueryCount; ++i) {
        const QPointF p(random.bounded(Area), random.bounded(Area));
        points.push_back(p);
        segments.emplace_back(p, p + QPointF(random.bounded(30.0) - 15, random.bounded(30.0) - 15));
    }

    // Hit test.
    int ownHits = 0;
    timer.start();
    for (const QPointF& p : points)
        ownHits += drawing.hitTest(p) ? 1 : 0;
    const qint64 ownHitTime = timer.nsecsElapsed();

    int referenceHits = 0;
    timer.start();
    for (const QPointF& p : points) {
        for (size_t i = 0; i < outlines.size(); ++i) {
            if (outlineBounds[i].contains(p) && outlines[i].contains(p)) {
                ++referenceHits;
                break;
            }
        }
    }
    const qint64 referenceHitTime = timer.nsecsElapsed();

    // Eraser: the first stroke a pointer segment touches.
    int ownErased = 0;
    timer.start();
    for (const QLineF& line : segments)
        ownErased += drawing.strokeIntersectingLine(line.p1(), line.p2()) >= 0 ? 1 : 0;
    const qint64 ownEraseTime = timer.nsecsElapsed();

    int referenceErased = 0;
    timer.start();
    for (const QLineF& line : segments) {
        QPainterPath pointer;
        pointer.moveTo(line.p1());
        pointer.lineTo(line.p2());
        QPainterPathStroker thin;
        thin.setWidth(0.5);
        const QPainterPath pointerShape = thin.createStroke(pointer);
        const QRectF pointerBounds = pointerShape.boundingRect();
        for (size_t i = 0; i < outlines.size(); ++i) {
            if (outlineBounds[i].intersects(pointerBounds) && outlines[i].intersects(pointerShape)) {
                ++referenceErased;
                break;
            }
        }
    }
    const qint64 referenceEraseTime = timer.nsecsElapsed();

    std::printf("%d strokes, %d queries; Qt outlines made once in %.1f ms\n", StrokeCount, QueryCount,
                double(outlineTime) / 1e6);
    std::printf("hit test: own %.2f us, Qt contains %.2f us per query, ratio %.2f (hits %d vs %d)\n",
                microseconds(ownHitTime, QueryCount), microseconds(referenceHitTime, QueryCount),
                double(referenceHitTime) / double(qMax<qint64>(1, ownHitTime)), ownHits, referenceHits);
    std::printf("eraser:   own %.2f us, Qt intersects %.2f us per query, ratio %.2f (hits %d vs %d)\n",
                microseconds(ownEraseTime, QueryCount), microseconds(referenceEraseTime, QueryCount),
                double(referenceEraseTime) / double(qMax<qint64>(1, ownEraseTime)), ownErased, referenceErased);
    std::printf("ratio = Qt time / own time; above 1 means the drawing's own tests are faster\n");
    return 0;
}
