/*
 * Places, paints and hit-tests the frame and handles around a rectangle that is mapped into the
 * scene. setBounds() stores the rectangle and its transform, sizes the widget around it and
 * records where the rectangle's origin falls inside the widget. drawingTransform() builds on that
 * offset, and both paintEvent() and update(QPointF) use it, so what is drawn and what is hit share
 * one mapping. The hit-test stores its result in currentState, and the const update() later
 * refreshes that result's positions from the present bounds. Sizes come from settings in view
 * pixels and are divided by the current scale wherever bounds units are needed.
 */
#include "app/view/transformgizmo.h"

#include "app/startup/applicationutils.h"
#include "app/view/graphicsview.h"
#include "app/view/viewsettings.h"
#include "framework/core/setting.h"
#include "framework/core/transformutils.h"
#include "framework/core/vector2d.h"
#include "framework/widgets/widgetfader.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace {

// Faded out when the program goes inactive or the pointer leaves the
// window, faded in again on input.
constexpr WidgetFader::FadeOptions inactiveFadeOptions =
    WidgetFader::FadeOptions(WidgetFader::Input | WidgetFader::ApplicationInactive | WidgetFader::WindowLeave);

// The negated test makes a NaN width or height count as empty, which width <= 0 would not.
bool isEmptyBounds(const QRectF& rect)
{
    return !(rect.width() > 0 && rect.height() > 0);
}

double distance(QPointF a, QPointF b)
{
    return Vector2D(a - b).length();
}
} // namespace

SimpleFaderDelegate::SimpleFaderDelegate(QWidget* widget)
    : WidgetFaderDelegate(widget)
    , widget(widget)
{
}

void SimpleFaderDelegate::setOpacity(double opacity)
{
    if (opacity == m_opacity && !std::isnan(opacity))
        return;
    m_opacity = opacity;
    widget->update();
}

// Corners combine two edge flags: 9 is Top and Left, 3 Top and Right, 6 Right and Bottom, 12
// Bottom and Left. The order must match rectToControlPointPolygon(), since the hit-test uses one
// index for both.
const QList<TransformGizmo::Handle> TransformGizmo::orderedHandles = {
    Handle(9), Top, Handle(3), Right, Handle(6), Bottom, Handle(12), Left,
};

// The polygon of a rectangle has five points, the last repeating the first, so four are read and
// the modulo closes the ring. A 10 by 4 rectangle at the origin under the identity gives (0,0),
// (5,0), (10,0), (10,2), (10,4), (5,4), (0,4), (0,2).
QPolygonF TransformGizmo::rectToControlPointPolygon(const QTransform& transform, const QRectF& rect)
{
    const QPolygonF corners = transform.map(QPolygonF(rect));
    QPolygonF points;
    for (int i = 0; i < 4; ++i) {
        const QPointF a = corners.at(i);
        const QPointF b = corners.at((i + 1) % 4);
        points << a << (a + b) / 2;
    }
    return points;
}

TransformGizmo::TransformGizmo(GraphicsView* view)
    : QWidget(view)
    , view(view)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);

    delegate = new SimpleFaderDelegate(this);
    m_fader = new WidgetFader(this, delegate);
    m_fader->setDuration(200);
    m_fader->setEnabled(false);

    auto repaint = [this] { settingChanged(); };
    displayMode = ViewSettings::transformGizmoDisplayMode().createAndConnect(repaint, this);
    handleSize = ViewSettings::transformGizmoHandleSize().createAndConnect(repaint, this);
    fadeWhenInactive = ViewSettings::transformGizmoFadeWhenInactive().createAndConnect(
        [this](const QVariant&, const QVariant& value) {
            m_fader->setFadeOptions(value.toBool() ? inactiveFadeOptions : WidgetFader::FadeOptions());
        },
        this, {}, Setting::NotifyIfDefault);
    rotationMode = ViewSettings::transformGizmoRotationMode().createAndConnect(repaint, this);
    lollipopHandleSize = ViewSettings::transformGizmoLollipopHandleSize().createAndConnect(repaint, this);
    lollipopLength = ViewSettings::transformGizmoLollipopLength().createAndConnect(repaint, this);

    // Hidden explicitly, so that showing the view does not show it: only
    // bounds do.
    m_fader->setEnabled(false);
    QWidget::hide();
}

TransformGizmo::~TransformGizmo()
{
    // Released in the reverse of their creation order, while the widget and fader their callbacks
    // use still exist.
    lollipopLength.reset();
    lollipopHandleSize.reset();
    rotationMode.reset();
    fadeWhenInactive.reset();
    handleSize.reset();
    displayMode.reset();
}

void TransformGizmo::settingChanged()
{
    // Qualified because a plain update() would pick the hit-test overload of this class and
    // repaint nothing.
    QWidget::update();
    emit settingsUpdated();
}

// QWidget::show() is not virtual, so the fader is switched on only when the call is made through
// this class.
void TransformGizmo::show()
{
    m_fader->stop();
    m_fader->setEnabled(true);
    QWidget::show();
}

void TransformGizmo::hide()
{
    // Hidden explicitly, so that showing the view does not show it: only
    // bounds do.
    m_fader->setEnabled(false);
    QWidget::hide();
}

// The parts are bits: mode 0 gives 1 | 2 = 3, and an unknown mode gives 0, for which paintEvent()
// draws nothing either.
int TransformGizmo::components() const
{
    switch (displayMode->get<int>()) {
    case 0:
        return 3;
    case 1:
        return 1;
    case 2:
        return 2;
    default:
        return 0;
    }
}

void TransformGizmo::setBounds(const QRectF& rect, const QTransform& transform)
{
    bounds = rect;
    boundsTransform = transform;
    if (isEmptyBounds(rect)) {
        hide();
        return;
    }
    if (!isVisible())
        show();

    // Room for the rotation zones, which reach two handle sizes past the corners, and for the
    // lollipop on whichever side rotation puts it. A handle size of 10 and a length of 40 give 60
    // pixels on each side.
    const double m = 2 * handleSize->get<int>() + lollipopLength->get<int>();
    const QRectF r = view->mapFromSceneF(transform.mapRect(rect));
    const QRectF g = r.adjusted(-m, -m, m, m);
    // Measured from the unrounded corner, so it keeps its fraction while the widget itself sits on
    // whole pixels.
    drawingOffset = view->mapFromSceneF(transform.map(QPointF(0, 0))) - g.topLeft();

    // Half of the rounding of the position goes into the size, so that the
    // far edges shake less while the selection moves by fractions.
    const int left = qRound(g.x());
    const int top = qRound(g.y());
    // With g.x() 10.4 and a width of 100.4, left is 10 and the width becomes qRound(100.6) = 101
    // instead of 100.
    const int width = qRound(g.width() + (g.x() - left) / 2);
    const int height = qRound(g.height() + (g.y() - top) / 2);
    setGeometry(left, top, width, height);
    QWidget::update();
}

void TransformGizmo::setBoundsTransform(const QTransform& transform)
{
    setBounds(bounds, transform);
}

// The view's transform is read afresh on each call, but the offset dates from the last
// setBounds(). After the view zooms, setBounds() has to run again for the two to agree.
QTransform TransformGizmo::drawingTransform() const
{
    return rotationAndScale(boundsTransform * view->transform())
           * QTransform::fromTranslate(drawingOffset.x(), drawingOffset.y());
}

// Tries the control points first, then the edges, then the lollipop; a later stage runs only if
// the earlier ones found no handle. Empty bounds reset the current state to no handle.
TransformGizmo::GizmoState TransformGizmo::update(QPointF viewPoint)
{
    GizmoState state;
    if (isEmptyBounds(bounds)) {
        currentState = state;
        return state;
    }
    const QPointF p = viewPoint - QPointF(pos());
    const double h = handleSize->get<int>();
    const QTransform d = drawingTransform();
    // Length of the bounds' unit x vector in pixels, which is the scale used to turn pixel sizes
    // into bounds units.
    const double s = Vector2D(d.m11(), d.m12()).length();
    const int mode = rotationMode->get<int>();
    const bool scaling = enabledHandles.testFlag(ScaleHandles);
    const bool rotating = enabledHandles.testFlag(RotationHandles);

    // Distances are measured on the points in widget pixels, while the state reports the scene
    // points of the same index.
    const QPolygonF local = rectToControlPointPolygon(d, bounds);
    const QPolygonF scene = rectToControlPointPolygon(boundsTransform, bounds);

    // Inside the cross a press near a corner scales or does nothing; only
    // the quarter discs outside the corners rotate.
    const double a = 2 * h / s;
    // The two rectangles overlap in the middle. Winding fill keeps that part inside; the default
    // odd-even rule could turn it into a hole.
    QPainterPath cross;
    cross.setFillRule(Qt::WindingFill);
    cross.addPolygon(d.map(QPolygonF(bounds.adjusted(-a, 0, a, 0))));
    cross.addPolygon(d.map(QPolygonF(bounds.adjusted(0, -a, 0, a))));

    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < 8; ++i) {
        const double dist = distance(local.at(i), p);
        if (!(dist < 2 * h && dist < best))
            continue;
        // The positions are recorded for a nearest point within two handle sizes even if neither
        // branch below sets a handle, so callers must look at handles to know whether anything was
        // hit.
        state.handlePos = scene.at(i);
        state.oppositePos = scene.at((i + 4) % 8);
        best = dist;
        // With a handle size of 10, a point scales within 5 pixels, and a corner rotates out to 20
        // pixels where the cross does not cover it. Edge midpoints have odd indices and never
        // rotate.
        if (scaling && dist < h / 2) {
            state.handles = orderedHandles.at(i);
            state.rotate = false;
        } else if (rotating && i % 2 == 0 && mode == 0 && !cross.contains(p)) {
            state.handles = orderedHandles.at(i);
            state.rotate = true;
        }
    }

    // A press along an edge acts as its midpoint handle. Corner i and corner i + 2 bound the edge
    // whose handle is i + 1: for i = 6 the line runs from point 6 to point 0, the handle is 7,
    // Left, and the opposite point is (6 + 5) % 8 = 3.
    if (scaling && !state.handles) {
        best = std::numeric_limits<double>::max();
        for (int i = 0; i < 8; i += 2) {
            const double e = pointToLineDistance(p, local.at(i), local.at((i + 2) % 8));
            if (e < h / 2 && e < best) {
                state.handles = orderedHandles.at(i + 1);
                state.handlePos = scene.at(i + 1);
                state.oppositePos = scene.at((i + 5) % 8);
                best = e;
            }
        }
    }

    // The knob hangs a fixed number of pixels below the bottom edge at x = 0 of the bounds' own
    // coordinates, not at the edge's middle. With scaling off, best still holds the distance to a
    // nearby control point, and the knob has to be closer than that.
    if (rotating && !state.handles && mode == 1) {
        const QPointF tip = d.map(QPointF(0, bounds.bottom() + lollipopLength->get<int>() / s));
        const double dist = distance(tip, p);
        if (dist < 2 * lollipopHandleSize->get<int>() && dist < best) {
            state.handles = LollipopHandle;
            state.rotate = true;
        }
    }

    currentState = state;
    return state;
}

// Keeps the handle that was hit and recomputes its positions, so they follow bounds changed since
// the hit-test. The lollipop and an empty state are not in orderedHandles and come back as stored.
TransformGizmo::GizmoState TransformGizmo::update() const
{
    GizmoState state = currentState;
    if (isEmptyBounds(bounds))
        return state;
    const int i = int(orderedHandles.indexOf(Handle(int(state.handles))));
    if (i < 0)
        return state;
    const QPolygonF scene = rectToControlPointPolygon(boundsTransform, bounds);
    state.handlePos = scene.at(i);
    state.oppositePos = scene.at((i + 4) % 8);
    return state;
}

// Works in bounds units, because the painter's transform scales the result. Edge midpoints, at odd
// indices, get three quarters of the size; the lollipop passes index 8 and so counts as a corner.
QPainterPath TransformGizmo::handleShapePath(QPointF q, double r, int index) const
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const bool edge = index % 2 == 1;
    switch (handleShape) {
    case Circle: {
        const double radius = edge ? 0.75 * r : r;
        path.addEllipse(q, radius, radius);
        break;
    }
    case Square: {
        const double half = edge ? 0.75 * r : r;
        path.addRect(QRectF(q.x() - half, q.y() - half, 2 * half, 2 * half));
        break;
    }
    case CropCorner: {
        // Brackets whose arms point inwards, following the signs of the
        // point's coordinates about the bounds' own origin.
        const double l = std::max(std::min({bounds.width() / 5, bounds.height() / 5, 8 * r}), 2 * r);
        // Top and bottom midpoints get a horizontal bar alone. The arm length l is capped by a
        // fifth of either side and by 8 * r, but is at least 2 * r: bounds of 100 by 50 with r = 1
        // give min(20, 10, 8) = 8.
        if (index == 1 || index == 5) {
            path.addRect(QRectF(q.x() - l / 2, q.y() - r / 2, l, r));
        } else {
            // The upright stops where the crossbar starts. With r = 1, l = 8 and a corner at y =
            // 25 it spans 18 to 24.5, and the crossbar 24.5 to 25.5.
            if (q.y() > 0)
                path.addRect(QRectF(q.x() - r / 2, q.y() - l + r, r, l - 1.5 * r));
            else if (q.y() < 0)
                path.addRect(QRectF(q.x() - r / 2, q.y() + r / 2, r, l - 1.5 * r));
            if (index == 3 || index == 7) {
                path.addRect(QRectF(q.x() - r / 2, q.y() - l / 2, r, l));
                // Leaves the switch, so the left and right midpoints get no horizontal arm.
                break;
            }
        }
        if (q.x() > 0)
            path.addRect(QRectF(q.x() - l + r, q.y() - r / 2, l - r / 2, r));
        else if (q.x() < 0)
            path.addRect(QRectF(q.x() - r / 2, q.y() - r / 2, l - r / 2, r));
        break;
    }
    }
    return path;
}

void TransformGizmo::paintEvent(QPaintEvent* event)
{
    if (isEmptyBounds(bounds))
        return;
    const int mode = displayMode->get<int>();
    if (mode != 0 && mode != 1 && mode != 2)
        return;

    const QTransform d = drawingTransform();
    const double s = Vector2D(d.m11(), d.m12()).length();
    // A collapsed or non-finite transform would make k below infinite or NaN.
    if (!(s > 0) || !std::isfinite(s))
        return;
    // Turns pixels into bounds units: at a scale of 2, a handle of size 10 gets r = 5 * 0.5 = 2.5
    // units, again 5 pixels on screen.
    const double k = 1 / s;
    const int h = handleSize->get<int>();
    const bool lollipop = rotationMode->get<int>() == 1;
    const bool scaling = enabledHandles.testFlag(ScaleHandles);
    const bool rotating = enabledHandles.testFlag(RotationHandles);
    const double x = bounds.x(), y = bounds.y(), w = bounds.width(), hh = bounds.height();
    const double bottom = y + hh;
    const QPointF tip(0, bottom + lollipopLength->get<int>() * k);

    QPainter painter(this);
    painter.setOpacity(delegate->opacity());
    painter.setClipRect(event->rect());
    painter.setTransform(d);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const QColor color = view->getItemSelectionColor();
    QPen pen(color);
    // A cosmetic pen ignores the painter's transform, so the line width stays the same at every
    // zoom.
    pen.setCosmetic(true);
    pen.setWidthF(2 * devicePixelRatioF());
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    if (mode == 0 || mode == 1) {
        painter.drawRect(bounds);
        if (rotating && lollipop)
            painter.drawLine(QPointF(0, bottom), tip);
    }
    if (mode == 0 || mode == 2) {
        // Same order as orderedHandles, but unmapped, because the painter already carries the
        // transform.
        QList<QPointF> points = {QPointF(x, y),          QPointF(x + w / 2, y),  QPointF(x + w, y),
                                 QPointF(x + w, y + hh / 2), QPointF(x + w, y + hh), QPointF(x + w / 2, y + hh),
                                 QPointF(x, y + hh),     QPointF(x, y + hh / 2)};
        const double r = (h / 2) * k;
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < points.size(); ++i) {
            // Edge midpoints serve scaling alone; corners are drawn whatever handle types are
            // enabled.
            if (i % 2 == 1 && !scaling)
                continue;
            painter.fillPath(handleShapePath(points.at(i), r, i), color);
        }
        if (rotating) {
            if (lollipop) {
                points.append(tip);
                painter.fillPath(handleShapePath(tip, (lollipopHandleSize->get<int>() / 2) * k, 8), color);
            }
            // The rotation zones are painted almost transparent, so that
            // the window counts them as its own where that decides who gets
            // the pointer.
            const double a = 2 * h * k;
            QPainterPath zones;
            zones.addRect(bounds.adjusted(-a, -a, a, a));
            QPainterPath cross;
            cross.setFillRule(Qt::WindingFill);
            cross.addRect(bounds.adjusted(-a, 0, a, 0));
            cross.addRect(bounds.adjusted(0, -a, 0, a));
            // Removing the cross from the enlarged rectangle leaves four squares outside the
            // corners, which cut the corner discs below to quarters like those the hit-test
            // accepts.
            painter.setClipPath(zones.subtracted(cross));
            for (int i = 0; i < points.size(); i += 2) {
                QPainterPath disc;
                disc.addEllipse(points.at(i), a, a);
                painter.fillPath(disc, QColor(0, 0, 0, 1));
            }
        }
    }
}
