#pragma once

#include <QObject>
#include <QRect>

// What the window offers the overlays: the free area for panels and one slot
// per bottom bar, in the coordinates of the overlays' parent.
class OverlayLayoutProvider : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QRect availableOverlayRect() const = 0;
    virtual QRect availableBottomBarRect(int index) const = 0;

signals:
    void availableRectChanged();
};
