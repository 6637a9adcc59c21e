/*
 * A scene item that holds freehand strokes, paints them, finds the one under a pointer and reads
 * and writes them as stream records. Finished strokes sit in a list with a parallel list of their
 * bounding boxes, while the stroke being drawn is kept apart until endStroke() appends it.
 * Painting and hit tests use the boxes to skip strokes before doing the costly curve work. Records
 * come in two forms, and readCheckedStrokes() walks all of them on a copy of the bytes before it
 * decodes the first one.
 */
#include "app/scene/graphicsdrawitem.h"

#include "framework/core/numberchecks.h"
#include "framework/core/streamutils.h"
#include "framework/core/vector2d.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtGui/private/qbezier_p.h>

#include <algorithm>
#include <cmath>

namespace {

// Old records have no version and begin with the colour's model byte, whose valid values lie far
// below 100. The first byte is therefore enough to tell the two forms apart.
constexpr qint8 StrokeRecordVersion = 100;
// A stroke record of the old form at its smallest: colour (spec and five
// 16-bit values), width, an empty path's count and the point.
constexpr qint64 ColorBytes = 11;
// 11 + 8 + 4 + 16 = 39 bytes. Counts are multiplied by this to turn down lists that the remaining
// data could not hold.
constexpr qint64 MinStrokeBytes = ColorBytes + 8 + 4 + 16;

// The tip of an arrow stroke and its two wing points. A path too short to
// hold a cubic segment gives three zero points; a direction taken from a
// segment of no length leaves the wings on the tip.
struct ArrowLines
{
    QPointF tip, left, right;
};

// Takes the direction of the curve about `length` before its end, not at the very end, where a
// small hook would turn the whole arrowhead. The last four elements are the final cubic with its
// start point.
ArrowLines getArrowLines(const QPainterPath& path, double length)
{
    ArrowLines lines;
    const int n = path.elementCount();
    if (n < 4)
        return lines;
    const auto point = [&path](int i) { return QPointF(path.elementAt(i)); };
    QPointF p0 = point(n - 4), p1 = point(n - 3), p2 = point(n - 2), p3 = point(n - 1);
    const double last = QBezier::fromPoints(p0, p1, p2, p3).length(0.1);
    double t = 0;
    double segmentLength = last;
    // The last segment is shorter than the distance wanted, so the rest is measured back along the
    // one before. With length 10, a last segment of 4 and a previous one of 12, t is 1 - 6/12 =
    // 0.5.
    if (length > last && n >= 7) {
        p0 = point(n - 7);
        p1 = point(n - 6);
        p2 = point(n - 5);
        p3 = point(n - 4);
        segmentLength = QBezier::fromPoints(p0, p1, p2, p3).length(0.1);
        t = segmentLength > 0 ? 1.0 - (length - last) / segmentLength : 1.0;
    } else {
        // With length 4 on a segment of 20, t is 0.8. Treating t as proportional to length is an
        // approximation on a curve.
        t = last > 0 ? 1.0 - length / last : 1.0;
    }
    lines.tip = point(n - 1);
    lines.left = lines.right = lines.tip;
    // Written as a negation so that a NaN length also leaves the wings on the tip.
    if (!(segmentLength > 0) || !std::isfinite(t))
        return lines;
    const double u = 1.0 - t;
    // The derivative of the cubic at t, which points along the stroke.
    Vector2D direction = 3.0
                         * (u * u * (Vector2D(p1) - Vector2D(p0)) + 2.0 * t * u * (Vector2D(p2) - Vector2D(p1))
                            + t * t * (Vector2D(p3) - Vector2D(p2)));
    direction.normalize();
    // Wings are 2.5 times the given length: callers pass the stroke width, so a width of 4 gives
    // wings of 10.
    const Vector2D wing = 2.5 * length * direction;
    lines.left = Vector2D(lines.tip) + wing.rotate(2.4);
    lines.right = Vector2D(lines.tip) + wing.rotate(-2.4);
    return lines;
}

// Whether the segment a-b comes within r of c. Squared distances are compared, which avoids a
// square root.
bool circleLineIntersect(QPointF a, QPointF b, QPointF c, double r)
{
    // A segment of no length would divide by zero below, so it is treated as a point.
    if (a == b)
        return Vector2D(a - c).lengthSquared() <= r * r;
    const Vector2D ab = Vector2D(b - a);
    double t = Vector2D(c - a).dot(ab) / ab.lengthSquared();
    // Clamping keeps the nearest point on the segment. For a = (0,0), b = (10,0), c = (12,1), t is
    // 1.2 and becomes 1, so the distance is measured from b: 5 squared, a hit for r = 3.
    t = std::clamp(t, 0.0, 1.0);
    const Vector2D closest = Vector2D(a) + t * ab;
    return (closest - Vector2D(c)).lengthSquared() <= r * r;
}

double realCubeRoot(double v)
{
    // std::pow gives NaN for a negative base with a fractional exponent, so the sign is taken out
    // first.
    return v < 0 ? -std::pow(-v, 1.0 / 3.0) : std::pow(v, 1.0 / 3.0);
}

// Puts the cubic into the line's equation Ax + By + C = 0, solves the resulting polynomial for t,
// and accepts a root only if it lies on both the curve (t in 0..1) and the segment (s in 0..1).
// For the line (0,0)-(10,0) and a straight cubic from (5,-5) to (5,5) the roots are about 1.37,
// -0.37 and 0.5; only 0.5 is on the curve, and it gives the point (5,0) with s = 0.5.
bool bezierSegmentIntersectsLine(QPointF l0, QPointF l1, QPointF p0, QPointF p1, QPointF p2, QPointF p3)
{
    if (l0 == l1)
        return false;
    const double A = l1.y() - l0.y();
    const double B = l0.x() - l1.x();
    const double C = l0.x() * (l0.y() - l1.y()) + l0.y() * (l1.x() - l0.x());
    const QPointF c3 = -p0 + 3 * p1 - 3 * p2 + p3;
    const QPointF c2 = 3 * p0 - 6 * p1 + 3 * p2;
    const QPointF c1 = -3 * p0 + 3 * p1;
    const QPointF c0 = p0;
    const double a3 = A * c3.x() + B * c3.y();
    const double a2 = A * c2.x() + B * c2.y();
    const double a1 = A * c1.x() + B * c1.y();
    const double a0 = A * c0.x() + B * c0.y() + C;

    double roots[3];
    int rootCount = 0;
    // The cubic formula divides by a3, so lower degrees are solved on their own.
    if (a3 == 0) {
        if (a2 == 0) {
            if (a1 != 0)
                roots[rootCount++] = -a0 / a1;
        } else {
            const double delta = a1 * a1 - 4 * a2 * a0;
            if (delta >= 0) {
                roots[rootCount++] = (-a1 + std::sqrt(delta)) / (2 * a2);
                roots[rootCount++] = (-a1 - std::sqrt(delta)) / (2 * a2);
            }
        }
    } else {
        const double b = a2 / a3, c = a1 / a3, d = a0 / a3;
        const double Q = (3 * c - b * b) / 9;
        const double R = (9 * b * c - 27 * d - 2 * b * b * b) / 54;
        const double D = Q * Q * Q + R * R;
        // Cardano's method: a discriminant of zero or more means one real root, plus a repeated
        // one when S equals T.
        if (D >= 0) {
            const double S = realCubeRoot(R + std::sqrt(D));
            const double T = realCubeRoot(R - std::sqrt(D));
            roots[rootCount++] = -b / 3 + S + T;
            if (std::sqrt(3.0) * (S - T) / 2 == 0)
                roots[rootCount++] = -b / 3 - (S + T) / 2;
        } else {
            // Here D is negative, so Q is negative as well and the argument of acos lies strictly
            // between -1 and 1. All three roots are real.
            const double theta = std::acos(R / std::sqrt(-Q * Q * Q));
            for (int k = 0; k < 3; ++k)
                roots[rootCount++] = 2 * std::sqrt(-Q) * std::cos((theta + k * 2 * M_PI) / 3) - b / 3;
        }
    }

    for (int i = 0; i < rootCount; ++i) {
        const double t = roots[i];
        // The negated test also drops a NaN root.
        if (!(t >= 0 && t <= 1))
            continue;
        const double x = ((c3.x() * t + c2.x()) * t + c1.x()) * t + c0.x();
        const double y = ((c3.y() * t + c2.y()) * t + c1.y()) * t + c0.y();
        // A vertical segment has no extent in x, so its position is measured in y.
        const double s = l1.x() != l0.x() ? (x - l0.x()) / (l1.x() - l0.x()) : (y - l0.y()) / (l1.y() - l0.y());
        if (s >= 0 && s <= 1)
            return true;
    }
    return false;
}

// The pointer segment a-b, widened by r, against a path of moves and cubic
// segments: lengthened by r at both ends, crossed by a bar of 2r at b, and
// the path's points counted as discs of radius r.
bool lineIntersectsSpline(QPointF a, QPointF b, const QPainterPath& path, double r)
{
    // A click has a equal to b and no direction, so an arbitrary one is used. With r = 5 at the
    // origin the test becomes a cross from (0,-5) to (0,5) and from (5,0) to (-5,0).
    Vector2D d = a == b ? Vector2D(0, 1) : Vector2D(b - a);
    d.normalize();
    const Vector2D n(-d.y, d.x);
    const QPointF mainStart = Vector2D(a) - r * d, mainEnd = Vector2D(b) + r * d;
    const QPointF crossStart = Vector2D(b) - r * n, crossEnd = Vector2D(b) + r * n;

    QPointF last(0, 0);
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isMoveTo()) {
            if (circleLineIntersect(a, b, element, r))
                return true;
            last = element;
        } else if (element.isCurveTo() && i + 2 < count) {
            const QPointF c1 = element, c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            if (bezierSegmentIntersectsLine(mainStart, mainEnd, last, c1, c2, end)
                || bezierSegmentIntersectsLine(crossStart, crossEnd, last, c1, c2, end))
                return true;
            last = end;
            i += 2;
        } else if (element.isLineTo()) {
            // Not made by the toolbar; a line is the cubic with its control
            // points on it.
            const QPointF end = element;
            if (bezierSegmentIntersectsLine(mainStart, mainEnd, last, last, end, end)
                || bezierSegmentIntersectsLine(crossStart, crossEnd, last, last, end, end))
                return true;
            last = end;
        }
    }
    // The discs at the moves were tested in the loop; this one covers the end of the path. An
    // empty path would be tested at the origin, so callers handle that case before calling.
    return circleLineIntersect(a, b, last, r);
}

// False for a stream that has already failed or has no device, so one call covers every condition
// for reading on.
bool bytesLeft(QDataStream& stream, qint64 count)
{
    return stream.status() == QDataStream::Ok && stream.device() && stream.device()->bytesAvailable() >= count;
}

// One stroke record, checked and consumed.
bool strokeFits(QDataStream& stream)
{
    if (!bytesLeft(stream, 1))
        return false;
    qint8 version = 0;
    stream >> version;
    const bool current = version >= StrokeRecordVersion;
    // The colour's model, the byte after the version or in its place: one
    // that Qt does not know is undefined behaviour wherever it is used.
    qint8 spec = version;
    // The model byte is only peeked at here, since the skip below counts it as part of the colour.
    if (current && (!bytesLeft(stream, 1) || stream.device()->peek(reinterpret_cast<char*>(&spec), 1) != 1))
        return false;
    if (spec < QColor::Invalid || spec > QColor::ExtendedRgb)
        return false;
    // In the old form the byte was the colour's first.
    const qint64 colorRest = current ? ColorBytes : ColorBytes - 1;
    // The extra 8 bytes are the width, which is read right after the skip.
    if (!bytesLeft(stream, colorRest + 8) || stream.skipRawData(int(colorRest)) != colorRest)
        return false;
    // A NaN or infinite width or point would reach the pen and the painter.
    double width = 0;
    stream >> width;
    // The negated comparison rejects NaN along with negative widths. The path check has to leave
    // the stream just behind the path, because the point is read next.
    if (!(width >= 0) || !isSoundCoordinate(width) || !painterPathFits(stream))
        return false;
    // The point takes 16 bytes, and current records add 4 for the style.
    const qint64 tail = 16 + (current ? 4 : 0);
    if (!bytesLeft(stream, tail))
        return false;
    QPointF point;
    stream >> point;
    const qint64 rest = tail - 16;
    return isSoundPoint(point) && stream.skipRawData(int(rest)) == rest;
}

} // namespace

bool GraphicsDrawItem::Stroke::operator==(const Stroke& other) const
{
    return color == other.color && width == other.width && path == other.path && point == other.point
           && started == other.started && style == other.style;
}

GraphicsDrawItem::GraphicsDrawItem()
    : GraphicsItem(QPointF(0, 0))
{
    // Without this flag Qt passes the whole bounding rectangle as exposedRect, and paint() could
    // not skip strokes outside the area being redrawn.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
    // Presses pass through to what lies beneath; the canvas picks drawings
    // by their strokes.
    setAcceptedMouseButtons(Qt::NoButton);
}

QString GraphicsDrawItem::getItemTypeName() const
{
    return QCoreApplication::translate("GraphicsDrawItem", "Drawing");
}

QString GraphicsDrawItem::getDisplayName() const
{
    if (!getName().isEmpty())
        return getName();
    return QCoreApplication::translate("Draw", "Drawing");
}

QString GraphicsDrawItem::getIconPath() const
{
    return QStringLiteral(":/icons/edit.svg");
}

GraphicsItem::InteractFlags GraphicsDrawItem::interactFlags() const
{
    // A lock takes effect only while the drawing is not selected; a selected one can still be
    // picked.
    if (!isSelected() && lockingItem())
        return InteractFlags();
    return Pickable | Selectable;
}

GraphicsItem::TransformNegationMode GraphicsDrawItem::parentTransformNegationMode() const
{
    return FollowParent;
}

void GraphicsDrawItem::setBoundingRect(const QRectF& rect)
{
    // Has to come before the bounds change, so that the scene can drop the item from its old place
    // in the index.
    prepareGeometryChange();
    bounds = rect;
}

// Replaces the finished strokes only; a stroke still being drawn is kept.
void GraphicsDrawItem::setStrokes(const QList<Stroke>& newStrokes)
{
    strokes = newStrokes;
    updateBounds();
    update();
}

void GraphicsDrawItem::endStroke()
{
    strokes.append(currentStroke);
    // The box must be taken before the path and the started flag are reset, or it would be empty.
    // Colour, width and style stay for the next stroke, and the item's own bounds are not
    // recomputed here.
    strokeRects.append(strokeBounds(currentStroke));
    currentStroke.path = QPainterPath();
    currentStroke.started = false;
}

void GraphicsDrawItem::eraseStroke(int index)
{
    // The index must be valid, and later strokes move down by one. updateBounds() then brings the
    // boxes back in line.
    strokes.removeAt(index);
    updateBounds();
    update();
}

QRectF GraphicsDrawItem::strokeBounds(const Stroke& stroke)
{
    if (!stroke.started)
        return QRectF(0, 0, 0, 0);
    // A stroke without a path is a dot. At (10,10) with width 4 the box runs from (6,6) to
    // (15,15), which covers the disc drawn from 8 to 12.
    QRectF rect = stroke.path.isEmpty() ? QRectF(stroke.point, QSizeF(1, 1)) : stroke.path.boundingRect();
    rect.adjust(-stroke.width, -stroke.width, stroke.width, stroke.width);
    // For styles other than Arrow the extra rectangle is null, and uniting with it changes
    // nothing.
    return rect | strokeStyleExtraBounds(stroke);
}

QRectF GraphicsDrawItem::strokeStyleExtraBounds(const Stroke& stroke)
{
    if (stroke.style != Arrow || stroke.path.isEmpty())
        return QRectF();
    const ArrowLines lines = getArrowLines(stroke.path, stroke.width);
    // The wing points can lie in any order, so the rectangle may have a negative size until it is
    // normalised.
    QRectF rect = QRectF(lines.left, lines.right).normalized();
    rect.adjust(-stroke.width, -stroke.width, stroke.width, stroke.width);
    return rect;
}

void GraphicsDrawItem::updateBounds()
{
    prepareGeometryChange();
    // strokeRects must match strokes index for index, since hit tests look up both with the same
    // number.
    strokeRects.clear();
    strokeRects.reserve(strokes.size());
    for (const Stroke& stroke : std::as_const(strokes))
        strokeRects.append(strokeBounds(stroke));
    // With no strokes the last bounds are kept, including any given to setBoundingRect().
    if (strokes.isEmpty())
        return;
    QRectF rect;
    for (const QRectF& strokeRect : std::as_const(strokeRects))
        rect |= strokeRect;
    bounds = rect;
}

bool GraphicsDrawItem::hitTest(const QPointF& point) const
{
    // A selected drawing uses the general test of the base class; otherwise only the strokes
    // themselves count.
    if (isSelected())
        return GraphicsItem::hitTest(point);
    for (qsizetype i = 0; i < strokes.size(); ++i) {
        const Stroke& stroke = strokes.at(i);
        const double r = stroke.width / 2;
        if (stroke.path.isEmpty()) {
            // The same point is passed as both ends, which turns the segment test into a click
            // test. The box check comes first because it is much cheaper.
            if (Vector2D(point - stroke.point).lengthSquared() <= r * r)
                return true;
        } else if (strokeRects.at(i).contains(point) && lineIntersectsSpline(point, point, stroke.path, r)) {
            return true;
        }
    }
    return false;
}

// Returns the lowest index whose stroke the segment touches, or -1. Paths pass two cheap box tests
// before the curves are solved.
int GraphicsDrawItem::strokeIntersectingLine(QPointF a, QPointF b) const
{
    for (int i = 0; i < strokes.size(); ++i) {
        const Stroke& stroke = strokes.at(i);
        const double r = stroke.width / 2;
        if (stroke.path.isEmpty()) {
            if (circleLineIntersect(a, b, stroke.point, r))
                return i;
            continue;
        }
        const QRectF& rect = strokeRects.at(i);
        const double left = rect.left(), right = rect.right(), top = rect.top(), bottom = rect.bottom();
        // Both ends beyond the same side means that the segment cannot reach the box.
        if ((a.x() < left && b.x() < left) || (a.y() < top && b.y() < top) || (a.x() > right && b.x() > right)
            || (a.y() > bottom && b.y() > bottom))
            continue;
        // A vertical segment gets a slope of 0 as well; the x test in the last branch below
        // catches it.
        const double m = b.x() != a.x() ? (b.y() - a.y()) / (b.x() - a.x()) : 0.0;
        const auto between = [](double low, double v, double high) { return low < v && v < high; };
        // Checks where the line meets the left and right edges. For a box of 0..10 both ways and a
        // segment from (-5,0) to (5,10), the line is at y = 5 on the left edge, so it crosses.
        bool crosses = between(top, a.y() + m * (left - a.x()), bottom)
                       || between(top, a.y() + m * (right - a.x()), bottom);
        if (!crosses) {
            if (m != 0)
                crosses = between(left, a.x() + (top - a.y()) / m, right)
                          || between(left, a.x() + (bottom - a.y()) / m, right);
            else
                crosses = between(left, a.x(), right);
        }
        if (crosses && lineIntersectsSpline(a, b, stroke.path, r))
            return i;
    }
    return -1;
}

void GraphicsDrawItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    Q_UNUSED(widget);
    painter->save();
    QRectF area = bounds;
    if (option) {
        // The margin of one unit keeps antialiased edges from being cut at the border of the
        // redrawn area.
        area = option->exposedRect.adjusted(-1, -1, 1, 1);
        painter->setClipRect(area, Qt::IntersectClip);
    }
    for (const Stroke& stroke : std::as_const(strokes))
        paintStroke(painter, stroke, area);
    // The stroke in progress comes last and so lies on top. When none has started its box is empty
    // and paintStroke() returns at once.
    paintStroke(painter, currentStroke, area);
    painter->restore();
}

void GraphicsDrawItem::paintStroke(QPainter* painter, const Stroke& stroke, const QRectF& area) const
{
    // The boxes are computed afresh here, as the stroke in progress has no entry in strokeRects.
    if (!strokeBounds(stroke).intersects(area))
        return;
    if (stroke.path.isEmpty()) {
        if (!stroke.started)
            return;
        painter->setPen(Qt::NoPen);
        painter->setBrush(stroke.color);
        painter->drawEllipse(stroke.point, stroke.width / 2, stroke.width / 2);
        return;
    }
    QPen pen(stroke.color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Dash lengths are in pen widths: a width of 4 gives dashes of 12 and gaps of 8, before the
    // round caps. Styles other than Dotted and Arrow are drawn as a plain line.
    if (stroke.style == Dotted)
        pen.setDashPattern({3, 2});
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    if (stroke.style == Arrow) {
        const ArrowLines lines = getArrowLines(stroke.path, stroke.width);
        // The copy ends at the tip, so the first wing continues from there; the second needs a
        // move back. Drawing all in one path keeps a translucent colour even where the parts meet.
        QPainterPath arrow = stroke.path;
        arrow.lineTo(lines.left);
        arrow.moveTo(lines.tip);
        arrow.lineTo(lines.right);
        painter->drawPath(arrow);
    } else {
        painter->drawPath(stroke.path);
    }
}

// Walks a whole list, count included, and consumes it, so it suits a stream that is not needed for
// the actual read.
bool GraphicsDrawItem::strokeListFits(QDataStream& stream)
{
    if (!bytesLeft(stream, 4))
        return false;
    quint32 count = 0;
    stream >> count;
    // A count of 1000 needs at least 39000 bytes, so an absurd count fails before the loop begins.
    if (!bytesLeft(stream, qint64(count) * MinStrokeBytes))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        if (!strokeFits(stream))
            return false;
    }
    return stream.status() == QDataStream::Ok;
}

bool GraphicsDrawItem::readCheckedStrokes(QDataStream& stream, qint64 count, QList<Stroke>& out)
{
    out.clear();
    QIODevice* device = stream.device();
    if (count < 0 || !device || !bytesLeft(stream, count * MinStrokeBytes))
        return false;
    // Every record is checked on a copy of the bytes before any is read.
    {
        // Peeking leaves the device where it is, so a rejected list has consumed nothing.
        const QByteArray ahead = device->peek(device->bytesAvailable());
        QDataStream probe(ahead);
        // The probe has to decode the bytes just as the real stream does, so it takes over all
        // three settings.
        probe.setVersion(stream.version());
        probe.setByteOrder(stream.byteOrder());
        probe.setFloatingPointPrecision(stream.floatingPointPrecision());
        for (qint64 i = 0; i < count; ++i) {
            if (!strokeFits(probe))
                return false;
        }
    }
    QList<Stroke> strokes;
    strokes.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        Stroke stroke;
        stream >> stroke;
        if (stream.status() != QDataStream::Ok)
            return false;
        strokes.append(stroke);
    }
    // Assigned only after the last record was read; on failure the output stays empty.
    out = strokes;
    return true;
}

QDataStream& operator<<(QDataStream& stream, const GraphicsDrawItem::Stroke& stroke)
{
    // Always writes the current form. The started flag is not stored, because a stored stroke has
    // started by definition.
    stream << StrokeRecordVersion << stroke.color << stroke.width << stroke.path << stroke.point
           << qint32(stroke.style);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, GraphicsDrawItem::Stroke& stroke)
{
    qint8 version = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok)
        return stream;
    if (version < StrokeRecordVersion) {
        // An old record: the byte was the colour's spec.
        QIODevice* device = stream.device();
        // The byte belongs to the colour, so the stream steps back to read it again. A device that
        // cannot seek makes the record unreadable. Old records have no style, so the stroke keeps
        // the one it came with.
        if (!device || !device->seek(device->pos() - 1)) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return stream;
        }
        stream >> stroke.color >> stroke.width >> stroke.path >> stroke.point;
    } else {
        qint32 style = 0;
        stream >> stroke.color >> stroke.width >> stroke.path >> stroke.point >> style;
        stroke.style = style;
    }
    // Without this strokeBounds() would give an empty box and the stroke would not be painted.
    stroke.started = true;
    return stream;
}

void registerDrawItemMetaTypes()
{
    // Registered under these exact names, so that a lookup by name finds them; this must run
    // before the first such lookup.
    qRegisterMetaType<GraphicsDrawItem::Stroke>("GraphicsDrawItem::Stroke");
    qRegisterMetaType<QList<GraphicsDrawItem::Stroke>>("QList<GraphicsDrawItem::Stroke>");
}
