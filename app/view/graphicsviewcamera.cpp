// The camera: panning, zooming and fitting, the scene rect and resizing,
// painting, locking the view, and focusing items and stepping through images.

#include "graphicsview.h"
#include "graphicsviewutils.h"

#include "app/commands/depthchangecommand.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/hiddenimages.h"
#include "app/scene/itemlistutils.h"
#include "app/startup/applicationutils.h"
#include "app/view/framepacer.h"
#include "app/view/slideshowcontrols.h"
#include "app/view/viewportbackground.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/colorutils.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"

#include <QGraphicsColorizeEffect>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace graphicsviewutils;

namespace {

// Images painted over one another in a frame before the next one looks for
// hidden images first: below that, the walk costs more than it saves.
constexpr int StackedImagesWorthAWalk = 16;

// Rounding with halves upward, bounded like QGraphicsView's own test of
// whether the scene fits the viewport.
int boundedRound(double value)
{
    return saturateToInt(std::floor(value + 0.5));
}

} // namespace

// ---------------------------------------------------------------- camera

QPoint GraphicsView::panPos() const
{
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    if (!graphicsScene->isCleared())
        return QPoint(h, v);
    const QRectF r = transform().mapRect(sceneRect());
    const QSize m = maximumViewportSize();
    QPoint result(h, v);
    if (boundedRound(r.left()) >= boundedRound(r.left() + r.width() - m.width()))
        result.setX(saturateToInt(std::trunc(h + (r.left() + r.right()) / 2.0 - m.width() / 2.0)));
    if (boundedRound(r.top()) >= boundedRound(r.top() + r.height() - m.height()))
        result.setY(saturateToInt(std::trunc(v + (r.top() + r.bottom()) / 2.0 - m.height() / 2.0)));
    return result;
}

void GraphicsView::setPanPos(QPoint pos)
{
    if (graphicsScene->isCleared())
        return;
    horizontalScrollBar()->setValue(pos.x());
    verticalScrollBar()->setValue(pos.y());
}

QPointF GraphicsView::mapToSceneF(const QPointF& point) const
{
    return transform().inverted().map(point + QPointF(panPos()));
}

QRectF GraphicsView::mapToSceneF(const QRectF& rect) const
{
    return transform().inverted().mapRect(rect.translated(QPointF(panPos())));
}

QPointF GraphicsView::mapFromSceneF(const QPointF& point) const
{
    return transform().map(point) - QPointF(panPos());
}

QRectF GraphicsView::mapFromSceneF(const QRectF& rect) const
{
    return transform().mapRect(rect).translated(-QPointF(panPos()));
}

QRectF GraphicsView::visibleSceneRect() const
{
    return mapToSceneF(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
}

void GraphicsView::setScrollValue(QScrollBar* bar, double value)
{
    bar->setValue(saturateToInt(value));
}

void GraphicsView::moveCameraBy(QPointF delta)
{
    if (graphicsScene->isCleared() || !isFinite(delta))
        return;
    const QPointF total = delta + panRemainder;
    const QPointF step(roundAway(total.x()), roundAway(total.y()));
    setScrollValue(horizontalScrollBar(), double(horizontalScrollBar()->value()) - step.x());
    setScrollValue(verticalScrollBar(), double(verticalScrollBar()->value()) - step.y());
    panRemainder = total - step;
}

double GraphicsView::scrollRangeScaleLimit() const
{
    const QRectF r = graphicsScene->sceneRect();
    const double extent = std::max({std::abs(r.left()), std::abs(r.right()), std::abs(r.top()), std::abs(r.bottom())});
    if (!(extent > 0))
        return std::numeric_limits<double>::infinity();
    // updateSceneRect grows the rectangle by the visible area on every side,
    // which in view pixels is the widget's size whatever the scale.
    const double margin = 2.0 * std::max(width(), height()) + 1024.0;
    return std::max((double(INT_MAX) - margin) / extent, 0.0);
}

void GraphicsView::scale(double sx, double sy)
{
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0)
        return;
    const QTransform t = transform();
    const double currentX = std::hypot(t.m11(), t.m12());
    const double currentY = std::hypot(t.m21(), t.m22());
    if (!(currentX > 0) || !(currentY > 0))
        return;
    double upper = MaximumScale;
    const double rangeLimit = scrollRangeScaleLimit();
    // Only a zoom-in is held back by the scroll range: a view that is
    // already past it (the scene grew) may always zoom out.
    if (sx > 1 || sy > 1)
        upper = std::min(upper, std::max(rangeLimit, std::min(currentX, currentY)));
    const double targetX = std::clamp(currentX * sx, MinimumScale, std::max(upper, MinimumScale));
    const double targetY = std::clamp(currentY * sy, MinimumScale, std::max(upper, MinimumScale));
    const double fx = targetX / currentX;
    const double fy = targetY / currentY;
    if (fx == 1.0 && fy == 1.0)
        return;

    const QTransform scaled = QTransform(t).scale(fx, fy);
    const QPointF before = t.map(zoomAnchor) - QPointF(panPos());
    QGraphicsView::setTransform(scaled);
    scheduleVisibleSceneRectUpdate();
    const QPointF after = scaled.map(zoomAnchor) - QPointF(panPos());
    moveCameraBy(before - after);
}

void GraphicsView::zoom(double x)
{
    if (x == 0 || !std::isfinite(x) || graphicsScene->isCleared())
        return;
    const double factor = x > 0 ? 1.0 + x : 1.0 / (1.0 + std::abs(x));
    scale(factor, factor);
}

void GraphicsView::panUpdate(Action::ContinuousUpdateData data)
{
    // Items must not see the drag: the content only follows the pointer.
    setInteractive(false);
    moveCameraBy(mapFromGlobal(data.currentPos) - mapFromGlobal(data.previousPos));
    setInteractive(true);
}

void GraphicsView::zoomBegin(QPointF globalPos)
{
    const QPointF anchor = mapToSceneF(mapFromGlobal(globalPos));
    if (isFinite(anchor))
        zoomAnchor = anchor;
}

void GraphicsView::zoomUpdate(Action::ContinuousUpdateData data)
{
    if (graphicsScene->isCleared())
        return;
    const double d = (mapFromGlobal(data.currentPos).x() - mapFromGlobal(data.previousPos).x()) / 100.0;
    if (d == 0 || !std::isfinite(d))
        return;
    const double factor = d > 0 ? 1.0 + d : 1.0 / (1.0 + std::abs(d));
    scale(factor, factor);
}

void GraphicsView::setTransform(const QTransform& matrix, bool combine)
{
    const QTransform result = combine ? matrix * transform() : matrix;
    if (!isFinite(result) || !result.isInvertible())
        return;
    QGraphicsView::setTransform(result);
    scheduleVisibleSceneRectUpdate();
}

void GraphicsView::fitInView(const QRectF& rect, Qt::AspectRatioMode mode)
{
    if (!isFinite(rect) || (rect.width() == 0 && rect.height() == 0))
        return;
    const QRectF unit = transform().mapRect(QRectF(0, 0, 1, 1));
    if (unit.width() <= 0 || unit.height() <= 0)
        return;
    scale(1.0 / unit.width(), 1.0 / unit.height());
    const QRect viewRect = viewport()->rect();
    if (viewRect.isEmpty())
        return;
    const QRectF sr = transform().mapRect(rect);
    if (sr.width() <= 0 || sr.height() <= 0)
        return;
    double xr = viewRect.width() / sr.width();
    double yr = viewRect.height() / sr.height();
    if (mode == Qt::KeepAspectRatio)
        xr = yr = std::min(xr, yr);
    else if (mode == Qt::KeepAspectRatioByExpanding)
        xr = yr = std::max(xr, yr);
    scale(xr, yr);
    centerOn(rect.center());
}

void GraphicsView::ensureVisible(const QRectF& rect)
{
    if (!isFinite(rect))
        return;
    const QRectF visible = visibleSceneRect();
    if (visible.contains(rect) || rect.contains(visible))
        return;
    const QRectF vr = transform().mapRect(rect);
    const int w = viewport()->width();
    const int hgt = viewport()->height();
    QScrollBar* hbar = horizontalScrollBar();
    QScrollBar* vbar = verticalScrollBar();
    const int h = hbar->value();
    if (h >= boundedRound(roundAway(vr.left())) || rect.width() > visible.width())
        setScrollValue(hbar, std::trunc(vr.left() - 0.5));
    else if (double(h) + w <= roundAway(vr.left() + vr.width()))
        setScrollValue(hbar, std::trunc(vr.left() + vr.width() - w + 0.5));
    const int v = vbar->value();
    if (v >= boundedRound(roundAway(vr.top())) || rect.height() > visible.height())
        setScrollValue(vbar, std::trunc(vr.top() - 0.5));
    else if (double(v) + hgt <= roundAway(vr.top() + vr.height()))
        setScrollValue(vbar, std::trunc(vr.top() + vr.height() - hgt + 0.5));
}

void GraphicsView::resetCamera()
{
    if (!navigatingState->compare(true))
        return;
    QGraphicsView::setTransform(QTransform());
    scheduleVisibleSceneRectUpdate();
    if (graphicsScene->isCleared())
        return;
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setValue(int(qint64(bar->minimum()) + (qint64(bar->maximum()) - qint64(bar->minimum())) / 2));
}

void GraphicsView::resetCameraZoom()
{
    if (!navigatingState->compare(true))
        return;
    const double s = transform().m11();
    if (s == 0)
        return;
    scale(1.0 / s, 1.0 / s);
}

void GraphicsView::scheduleVisibleSceneRectUpdate()
{
    if (emittingVisibleRect)
        return;
    emittingVisibleRect = true;
    emit visibleSceneRectChangedInstant();
    if (!visibleRectUpdateQueued) {
        visibleRectUpdateQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                visibleRectUpdateQueued = false;
                emit visibleSceneRectChanged();
            },
            Qt::QueuedConnection);
    }
    emittingVisibleRect = false;
}

void GraphicsView::handleVisibleSceneRectChanged()
{
    if (slideshowControls && visibleSceneRect() != slideshowSceneRect)
        slideshowControls->pause();
    resizeAnchor = getResizeAnchor();
}

void GraphicsView::updateSceneRect()
{
    if (graphicsScene->isCleared()) {
        recenterAfterClear = true;
        setSceneRect(QRectF());
    } else {
        QRectF r = graphicsScene->sceneRect();
        const QSizeF s = mapToSceneF(QRectF(0, 0, width(), height())).size();
        r.adjust(-s.width(), -s.height(), s.width(), s.height());
        if (isFinite(r))
            setSceneRect(r);
    }
    if (recenterAfterClear && !graphicsScene->isCleared()) {
        recenterAfterClear = false;
        moveCameraBy(QPointF(width() * 0.5, height() * 0.5));
    }
}

QRect GraphicsView::sceneContentViewRect() const
{
    return transform().mapRect(graphicsScene->sceneRect()).translated(-QPointF(panPos())).toRect();
}

GraphicsView::ResizeAnchor GraphicsView::getResizeAnchor() const
{
    ResizeAnchor anchor;
    anchor.viewportOrigin = viewport()->mapToGlobal(QPoint(0, 0));
    const QScrollBar* h = horizontalScrollBar();
    const QScrollBar* v = verticalScrollBar();
    const QPoint pan = panPos();
    anchor.scrollOffset = QPoint(saturateToInt(double(pan.x()) - h->minimum()), saturateToInt(double(pan.y()) - v->minimum()));
    anchor.scrollRange = QPoint(saturateToInt(double(h->maximum()) - h->minimum()),
                                saturateToInt(double(v->maximum()) - v->minimum()));
    const QRect content = sceneContentViewRect().adjusted(10, 10, -10, -10);
    anchor.sceneVisible = QRect(0, 0, viewport()->width(), viewport()->height()).intersects(content);
    return anchor;
}

void GraphicsView::updateResizeState()
{
    resizeAnchor = getResizeAnchor();
}

void GraphicsView::resizeEvent(QResizeEvent* event)
{
    scheduleVisibleSceneRectUpdate();
    if (!graphicsScene->isEmpty() && adjustViewOnResize) {
        if (scaleOnResize) {
            const bool recorded = preResizeSceneRect.width() > 0 && preResizeSceneRect.height() > 0;
            QRectF target = preResizeSceneRect;
            if (!recorded) {
                const QSize size = viewport()->size() + event->oldSize() - event->size();
                target = mapToSceneF(QRectF(QPointF(0, 0), QSizeF(size)));
            }
            const QRectF visible = visibleSceneRect();
            const bool wider = visible.width() / std::max(visible.height(), 1e-300)
                               > target.width() / std::max(target.height(), 1e-300);
            fitInView(target, recorded || wider ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        } else {
            const ResizeAnchor a = getResizeAnchor();
            const ResizeAnchor& o = resizeAnchor;
            const double dx = (double(o.scrollRange.x()) - a.scrollRange.x())
                              - (double(o.scrollOffset.x()) - a.scrollOffset.x())
                              + (double(o.viewportOrigin.x()) - a.viewportOrigin.x());
            const double dy = (double(o.scrollRange.y()) - a.scrollRange.y())
                              - (double(o.scrollOffset.y()) - a.scrollOffset.y())
                              + (double(o.viewportOrigin.y()) - a.viewportOrigin.y());
            bool move = true;
            if (o.sceneVisible) {
                const QRect moved = sceneContentViewRect()
                                        .translated(saturateToInt(dx), saturateToInt(dy))
                                        .adjusted(10, 10, -10, -10);
                move = QRect(0, 0, viewport()->width(), viewport()->height()).intersects(moved);
            }
            if (move)
                moveCameraBy(QPointF(dx, dy));
        }
    }
    resizeAnchor = getResizeAnchor();
}

void GraphicsView::paintEvent(QPaintEvent* event)
{
    // Only images that painted, asked for a level or entered since the last
    // cull can hold more than their smallest level: the rest were released
    // then, and a walk over every item would cost each frame as much as the
    // scene is large.
    QList<QPointer<GraphicsImageItem>> images;
    if (cullOnNextPaint) {
        images = graphicsScene->takeImagesInUse();
        for (const QPointer<GraphicsImageItem>& image : std::as_const(images)) {
            if (image)
                image->setRendered(false);
        }
    }
    // A pile of images (a load places them at one point until it packs
    // them) is mostly hidden under its top: those hidden whole are found in
    // one walk and skip their paint. Only worth the walk when the last frame
    // painted many images over one another.
    QList<GraphicsImageItem*> hidden;
    if (stackedImagesLastFrame >= StackedImagesWorthAWalk) {
        const QRectF exposed = mapToScene(event->region().boundingRect()).boundingRect();
        hidden = imagesHiddenIn(graphicsScene, exposed, viewportTransform());
        for (GraphicsImageItem* image : std::as_const(hidden))
            image->setHiddenInFrame(true);
    }
    graphicsScene->takeStackedImages();
    QGraphicsView::paintEvent(event);
    for (GraphicsImageItem* image : std::as_const(hidden))
        image->setHiddenInFrame(false);
    // A frame that repaints a small part tells little of the pile: the count
    // of a larger frame lasts a few frames.
    stackedImagesLastFrame = std::max(graphicsScene->takeStackedImages(), stackedImagesLastFrame / 2);
    for (const QPointer<GraphicsImageItem>& image : std::as_const(images)) {
        if (image && image->scene() == graphicsScene && !image->wasRendered())
            image->releaseResources();
    }
    cullOnNextPaint = false;
    // A palette changed without telling the viewport is caught up with by
    // the next frame.
    updateViewportBackground();
}

void GraphicsView::paceFrames(bool paced)
{
    framePacer->setActive(paced);
}

bool GraphicsView::framesPaced() const
{
    return framePacer->isActive();
}

void GraphicsView::updateViewportBackground()
{
    QWidget* port = viewport();
    const bool take = viewportbackground::canTakeOver(port)
                      && (viewportBackgroundTaken || !port->testAttribute(Qt::WA_OpaquePaintEvent));
    if (take == viewportBackgroundTaken)
        return;
    viewportBackgroundTaken = take;
    port->setAttribute(Qt::WA_OpaquePaintEvent, take);
}

bool GraphicsView::canvasCovers(const QRectF& rect) const
{
    // The scene fills its rectangle (and a margin) with the canvas colour;
    // a brush of the view's own would be painted in its place.
    if (backgroundBrush().style() != Qt::NoBrush || graphicsScene->isCleared())
        return false;
    const QColor canvas = graphicsScene->getCanvasColor();
    return canvas.isValid() && canvas.alpha() == 255 && graphicsScene->sceneRect().contains(rect);
}

void GraphicsView::drawBackground(QPainter* painter, const QRectF& rect)
{
    if (!viewportBackgroundTaken || !viewport()->testAttribute(Qt::WA_OpaquePaintEvent)) {
        QGraphicsView::drawBackground(painter, rect);
        return;
    }
    const bool covered = canvasCovers(rect);
    if (!covered)
        viewportbackground::paint(painter, viewport());
    // Covered, every exposed pixel lies wholly inside the canvas fill, and
    // antialiasing would change none of them; it would only send the fill
    // through the rasterizer span by span instead of filling it in one go.
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    if (covered)
        painter->setRenderHint(QPainter::Antialiasing, false);
    QGraphicsView::drawBackground(painter, rect);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
    // The scene may fit its rectangle to its items while it paints: what
    // it no longer covers gets the viewport's background, under the canvas
    // as always.
    if (covered && !canvasCovers(rect)) {
        viewportbackground::paint(painter, viewport());
        QGraphicsView::drawBackground(painter, rect);
    }
}

void GraphicsView::toggleGrayscale()
{
    if (graphicsEffect()) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsColorizeEffect(this);
    effect->setColor(QColor(0, 0, 0));
    setGraphicsEffect(effect);
}

void GraphicsView::lock(bool locked)
{
    canvasLockedState->setState(locked);
    graphicsScene->setRenderSelection(!locked);
    if (locked) {
        if (editingDrawingState->compare(true))
            toggleDraw(nullptr);
        endEditing();
    }
    updateSelectionToolbar();
    updateWidgets(false, nullptr);
    resetInputState();
    update();
    viewport()->update();
}

bool GraphicsView::isLocked() const
{
    return canvasLockedState->compare(true);
}

void GraphicsView::setNavigationEnabled(bool enabled)
{
    navigatingState->setState(enabled);
}

void GraphicsView::setSvgCursor(const QString& path, const QTransform& transform, QPoint hotspot)
{
    if (path.isEmpty()) {
        if (viewport()->testAttribute(Qt::WA_SetCursor))
            viewport()->unsetCursor();
        return;
    }
    viewport()->setCursor(QCursor(renderCursor(this, path, transform), hotspot.x(), hotspot.y()));
}

// ---------------------------------------------------------------- focus

void GraphicsView::resetFocusState()
{
    savedCamera = CameraState();
    focusedCamera = CameraState();
    lastFocusRect = QRectF();
    focusToggleArmed = false;
    canvasFocused = false;
    lastFocusedIds.clear();
    slideshowIds.clear();
    slideshowCurrentId = GraphicsItem::InvalidId;
    slideshowStartCamera = CameraState();
}

GraphicsView::CameraState GraphicsView::currentCamera() const
{
    return CameraState{transform(), panPos(), true};
}

bool GraphicsView::focusRect(const QRectF& rect, bool toggle)
{
    const CameraState current = currentCamera();
    const bool fromCanvas = canvasFocused;
    canvasFocused = false;
    bool back = false;
    if (!focusedCamera.valid || current != focusedCamera) {
        // The camera moved since the last focus (or nothing was focused
        // yet): a later toggle returns here.
        savedCamera = current;
    } else {
        back = rect == lastFocusRect || (toggle && focusToggleArmed);
        // The whole canvas is a view of its own, as a pan is: focusing
        // something from it returns to it.
        if (!back && fromCanvas)
            savedCamera = current;
    }
    if (!back) {
        lastFocusRect = rect;
        focusToggleArmed = true;
        fitInView(rect, Qt::KeepAspectRatio);
        focusedCamera = currentCamera();
        return true;
    }
    focusToggleArmed = false;
    if (focusRestoreAllowed && savedCamera.valid) {
        restoreCamera(savedCamera);
        savedCamera = CameraState();
    }
    return false;
}

void GraphicsView::restoreCamera(const CameraState& camera)
{
    QGraphicsView::setTransform(camera.transform);
    scheduleVisibleSceneRectUpdate();
    if (!graphicsScene->isCleared()) {
        // The scroll range follows the restored zoom first, so that the old
        // pan position is not clamped to the range of the other zoom.
        updateSceneRect();
        setPanPos(camera.pan);
    }
}

void GraphicsView::focusItems(const QList<GraphicsItem*>& items, bool toggle)
{
    OV_ASSERT(!items.isEmpty(), "Empty list of items passed to focusItems.");
    if (items.isEmpty())
        return;
    const QList<qint64> ids = graphicsItemsToId(items);
    if (focusRect(graphicsItemsBounds(items), toggle)) {
        lastFocusedIds = ids;
        slideshowCurrentId = ids.first();
    }
}

void GraphicsView::revealItems(const QList<GraphicsItem*>& items)
{
    if (items.isEmpty())
        return;
    const QRectF bounds = graphicsItemsBounds(items);
    const QRectF visible = visibleSceneRect();
    if (!isFinite(bounds) || visible.contains(bounds))
        return;
    if (bounds.width() <= visible.width() && bounds.height() <= visible.height())
        ensureVisible(bounds);
    else
        focusItems(items, false);
}

void GraphicsView::focusSelection()
{
    QList<GraphicsItem*> items = graphicsScene->selectedItemsOrAll();
    const QList<GraphicsItem*> last = graphicsScene->itemsFromIds(lastFocusedIds);
    // A locked canvas hides the selection: Space keeps toggling what was
    // focused last.
    if (!lastFocusedIds.isEmpty() && isLocked())
        items = last;
    if (items.isEmpty())
        return;
    focusItems(items, items == last);
}

void GraphicsView::focusCanvas()
{
    if (graphicsScene->isEmpty())
        return;
    // The rectangle follows the last command only when it is next painted.
    graphicsScene->updateSceneRect();
    canvasFocused = focusRect(graphicsScene->sceneRect(), false);
}

void GraphicsView::focusNextImage()
{
    if (slideshowControls && slideshowControls->isEnabled())
        slideshowControls->next();
    else
        stepImageFocus(Next);
}

void GraphicsView::focusPreviousImage()
{
    if (slideshowControls && slideshowControls->isEnabled())
        slideshowControls->prev();
    else
        stepImageFocus(Previous);
}

void GraphicsView::stepImageFocus(ImageFocusStepDirection direction)
{
    QList<qint64> ids = slideshowIds;
    if (ids.isEmpty()) {
        // Every image of the scene in hierarchy order, those inside groups
        // included; groups, notes and drawings are passed over.
        QList<GraphicsItem*> all = graphicsScene->items();
        graphicsItemsSortByOrder(all, Qt::AscendingOrder);
        for (GraphicsItem* item : std::as_const(all)) {
            if (dynamic_cast<GraphicsImageItem*>(item))
                ids.append(item->getId());
        }
    }
    if (ids.isEmpty())
        return;
    const qint64 current = slideshowCurrentId;
    const qsizetype index = ids.indexOf(current);
    qint64 target = ids.first();
    if (ids.size() == 1)
        target = ids.first();
    else if (direction == Next)
        target = index < 0 || current == ids.last() ? ids.first() : ids.at(index + 1);
    else
        target = index < 0 || current == ids.first() ? ids.last() : ids.at(index - 1);
    slideshowCurrentId = target;
    focusImageById(target);
    slideshowSceneRect = visibleSceneRect();
}

void GraphicsView::focusImageById(qint64 id)
{
    GraphicsItem* item = graphicsScene->getById(id);
    if (!item)
        return;
    if (!isLocked() && activateSelectedImages && !item->getLocked()) {
        const QList<GraphicsItem*> over = graphicsScene->items(item->worldBoundingRect());
        if (over.size() > 1 && over.first() != item) {
            commandHandler.execute(commandHandler.create<DepthChangeCommand>(
                graphicsScene, QList<GraphicsItem*>{item}, DepthChangeCommand::BringToFront));
        }
    }
    const QList<qint64> previous = lastFocusedIds;
    const bool moved = !focusedCamera.valid || currentCamera() != focusedCamera;
    // An image that is already shown stays shown: stepping onto it again
    // (the only image, say) must not toggle back to the view before.
    if (moved || graphicsItemsBounds({item}) != lastFocusRect)
        focusItems({item}, false);
    if (!moved) {
        // Within a run of steps Space compares with what was focused
        // before the steps, and so returns to the view before them.
        lastFocusedIds = previous;
    } else if (!graphicsScene->selectedItems().isEmpty()) {
        lastFocusedIds = graphicsItemsToId(graphicsScene->selectedItems());
    }
    if (slideshowControls) {
        slideshowControls->reset();
        slideshowControls->setProgress(int(slideshowIds.indexOf(id)), int(slideshowIds.size()));
    }
}

void GraphicsView::focusImageByIndex(int index)
{
    if (index < 0)
        return;
    if (index >= slideshowIds.size())
        stepImageFocus(Next);
    else
        focusImageById(slideshowIds.at(index));
}

bool GraphicsView::focusOrEditItem(GraphicsItem* item)
{
    if (!item || editingDrawingState->compare(true))
        return true;
    // A locked canvas edits nothing: every item is only focused.
    if (!isLocked()) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item); image && !image->hasImage()) {
            emit focusedMissingImage(image);
            return true;
        }
        if (auto* note = qobject_cast<GraphicsTextItem*>(item)) {
            // The edited note selects a word itself.
            if (note == editingTextItem())
                return false;
            setEditingText(note);
            return true;
        }
        if (qobject_cast<GraphicsDrawItem*>(item)) {
            // After the double click has run its course; the drawing may be
            // gone by then.
            const qint64 id = item->getId();
            QMetaObject::invokeMethod(
                this,
                [this, id] {
                    if (auto* drawing = qobject_cast<GraphicsDrawItem*>(graphicsScene->getById(id)))
                        toggleDraw(drawing);
                },
                Qt::QueuedConnection);
            return true;
        }
    }
    if (doubleClickImageFocus->get<bool>() && navigatingState->compare(true))
        focusItems({item}, lastFocusedIds == QList<qint64>{item->getId()});
    return true;
}
