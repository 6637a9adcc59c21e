#pragma once

#include "framework/frames/toolwindow.h"

#include <QPointF>
#include <QRectF>

class GraphicsItem;
class QLabel;

// The floating window that shows image pixel coordinates while the user
// measures on the canvas. For now it shows the measured size only; the
// image's pixel grid comes with coordinate picking.
class CoordinatePickerDialog : public ToolWindow
{
    Q_OBJECT

public:
    explicit CoordinatePickerDialog(QWidget* parent);

    // rect is the measured scene rectangle; it is adjusted in place so that
    // it never has a zero side.
    void setCoordinate(const GraphicsItem* item, const QPointF& scenePos, QRectF& rect);
    QString text() const;

signals:
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* label = nullptr;
};
