#pragma once

#include "app/scene/graphicsitem.h"

#include <QPainter>
#include <QRectF>

// A plain scene item of a given rectangle, standing in for images and notes.
// With countsInBounds false it behaves like a drawing: never in group bounds.
class TestItem : public GraphicsItem
{
public:
    explicit TestItem(qint64 id = InvalidId, QRectF rect = QRectF(0, 0, 100, 100), bool countsInBounds = true)
        : rect(rect)
        , countsInBounds(countsInBounds)
    {
        setId(id);
    }

    QRectF boundingRect() const override { return rect; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    InteractFlags interactFlags() const override
    {
        if (!countsInBounds)
            return Pickable | Selectable;
        return GraphicsItem::interactFlags();
    }

    QRectF rect;
    bool countsInBounds;
};

// Two transforms equal up to rounding.
inline bool fuzzyEqual(const QTransform& a, const QTransform& b)
{
    auto close = [](double x, double y) { return qAbs(x - y) <= 1e-9 * qMax(1.0, qMax(qAbs(x), qAbs(y))); };
    return close(a.m11(), b.m11()) && close(a.m12(), b.m12()) && close(a.m21(), b.m21()) && close(a.m22(), b.m22())
           && close(a.dx(), b.dx()) && close(a.dy(), b.dy()) && close(a.m13(), b.m13()) && close(a.m23(), b.m23())
           && close(a.m33(), b.m33());
}
