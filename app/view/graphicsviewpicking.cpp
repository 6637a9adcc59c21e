// Picking: the colour under the pointer (on the canvas or anywhere on the
// screen) and an image's pixel coordinates under a dragged band.

#include "graphicsview.h"

#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/toolbars/colorpickerdialog.h"
#include "app/toolbars/coordinatepickerdialog.h"
#include "framework/core/colorpicking.h"

#include <QCursor>
#include <QRubberBand>

#include <algorithm>
#include <cmath>

namespace {

const QString colorPickCursor = QStringLiteral(":/ov/cursors/color_pick.svg");
const QString coordinatePickCursor = QStringLiteral(":/cursors/coordinate_pick.svg");

QPoint roundAway(QPointF point)
{
    const auto round = [](double v) { return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); };
    return QPoint(round(point.x()), round(point.y()));
}

} // namespace

QColor GraphicsView::snapshotColorAt(const QImage& snapshot, const QSize& viewSize, const QPointF& viewPoint)
{
    if (snapshot.isNull() || viewSize.isEmpty())
        return QColor();
    // The snapshot is in device pixels; a point on the view's last column
    // or row must not round past its edge.
    const double sx = double(snapshot.width()) / viewSize.width();
    const double sy = double(snapshot.height()) / viewSize.height();
    const int x = std::clamp(int(std::floor(viewPoint.x() * sx + 0.5)), 0, snapshot.width() - 1);
    const int y = std::clamp(int(std::floor(viewPoint.y() * sy + 0.5)), 0, snapshot.height() - 1);
    return QColor(snapshot.pixel(x, y));
}

ColorPickerDialog* GraphicsView::colorPickerDialog()
{
    // A window of its own: when it is made changes nothing of what is seen.
    if (!colorPicker)
        colorPicker = new ColorPickerDialog(overlayParent);
    return colorPicker;
}

CoordinatePickerDialog* GraphicsView::coordinatePickerDialog()
{
    if (!coordinatePicker) {
        coordinatePicker = new CoordinatePickerDialog(overlayParent);
        connect(coordinatePicker, &CoordinatePickerDialog::hidden, coordBand, &QWidget::hide);
    }
    return coordinatePicker;
}

void GraphicsView::colorPickBegin(QPointF pos)
{
    pickerWindowSize = colorPickerDialog()->size();
    // The colour picked on the canvas is the images' own, not their blend
    // with the canvas behind a lowered opacity.
    graphicsScene->setAllowTransparency(false);
    colorPickSnapshot = grab().toImage();
    graphicsScene->setAllowTransparency(true);
    colorPickUpdate({pos, pos, pos});
    colorPickerDialog()->setKeptOpen(true);
    colorPickerDialog()->show();
    setSvgCursor(colorPickCursor, QTransform(), QPoint(4, 27));
}

void GraphicsView::colorPickUpdate(Action::ContinuousUpdateData data)
{
    colorPickerDialog()->move(QCursor::pos());
    colorPickerDialog()->resize(pickerWindowSize);

    const QPointF viewPoint = globalToView(data.currentPos);
    QColor color;
    if (rect().contains(roundAway(viewPoint))) {
        color = snapshotColorAt(colorPickSnapshot, size(), viewPoint);
    } else {
        color = ColorPicking::colorAt(ColorPicking::pointerPosition(data.currentPos), this);
        // Over no screen, or where the screen cannot be read, the window
        // keeps what it shows.
        if (!color.isValid())
            return;
    }
    colorPickerDialog()->setColor(color);
}

void GraphicsView::colorPickEnd()
{
    colorPickerDialog()->setKeptOpen(false);
    colorPickerDialog()->selectColor();
    colorPickerDialog()->activateWindow();
    setSvgCursor(QString(), QTransform(), QPoint());
}

void GraphicsView::coordinatePickBegin(QPointF pos)
{
    pickedImageId = GraphicsItem::InvalidId;
    coordBandRect.setTopLeft(globalToScene(pos));
    coordinatePickUpdate({pos, pos, pos});
    coordinatePickerDialog()->setKeptOpen(true);
    coordinatePickerDialog()->show();
    setSvgCursor(coordinatePickCursor, QTransform(), QPoint(16, 16));
}

void GraphicsView::coordinatePickUpdate(Action::ContinuousUpdateData data)
{
    const QPointF scenePoint = globalToScene(data.currentPos);
    coordBandRect.setSize(QSizeF(scenePoint.x() - coordBandRect.left(), scenePoint.y() - coordBandRect.top()));

    // The window never covers the band it reports on.
    QRect avoid;
    if (coordBand->isVisible()) {
        const QRect band = coordBand->frameGeometry();
        avoid = QRect(mapToGlobal(band.topLeft()), mapToGlobal(band.bottomRight()));
    }
    coordinatePickerDialog()->setAvoidRect(avoid);
    coordinatePickerDialog()->move(QCursor::pos());

    // Once the pointer was over an image, empty canvas keeps reporting that
    // image until another one is reached.
    GraphicsItem* target = getPickableItemAt(roundAway(globalToView(data.currentPos)), nullptr);
    if (pickedImageId != GraphicsItem::InvalidId && !qobject_cast<GraphicsImageItem*>(target))
        target = graphicsScene->getById(pickedImageId);
    pickedImageId = qobject_cast<GraphicsImageItem*>(target) ? target->getId() : GraphicsItem::InvalidId;

    coordinatePickerDialog()->setCoordinate(target, globalToScene(data.beginPos), coordBandRect);
    updateRubberBand(coordBand, coordBandRect, true);
}

void GraphicsView::coordinatePickEnd()
{
    coordinatePickerDialog()->setKeptOpen(false);
    coordinatePickerDialog()->activateWindow();
    setSvgCursor(QString(), QTransform(), QPoint());
}

void GraphicsView::onUnpickableItemClicked(QObject* context, std::function<void(GraphicsItem*)> callback)
{
    connect(this, &GraphicsView::unpickableItemClicked, context, std::move(callback));
}
