#pragma once

#include "app/scene/graphicsitem.h"

#include <QColor>
#include <QRectF>

// A group on the canvas: its children are other scene items, painted over a
// rounded background. Its bounds follow the children only on request
// (updateBounds), so edits refit groups explicitly.
class GraphicsGroupItem : public GraphicsItem
{
    Q_OBJECT

public:
    // Whether a click on a child picks the child (Open) or the group.
    enum class LockMode
    {
        Open = 0,
        Closed = 1,
    };
    Q_ENUM(LockMode)

    GraphicsGroupItem();

    QString getItemTypeName() const override;
    QString getDisplayName() const override;
    QString getIconPath() const override;
    TransformNegationMode childTransformNegationMode() const override;

    QColor getBackgroundColor() const { return backgroundColor; }
    void setBackgroundColor(QColor color);
    bool isDropTarget() const { return dropTarget; }
    void setDropTarget(bool value);
    LockMode getLockMode() const { return lockMode; }
    void setLockMode(LockMode mode) { lockMode = mode; }

    QRectF boundingRect() const override { return bounds; }
    // The counted children's bounds in the group's coordinates.
    QRectF groupableChildrenBoundingRect() const;
    // Fits the bounds around the counted children with a margin of 10.
    void updateBounds();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    static constexpr double Margin = 10.0;

    QRectF fittedBounds() const;

    QRectF bounds = QRectF(0, 0, 0, 0);
    QColor backgroundColor;
    bool dropTarget = false;
    LockMode lockMode = LockMode::Closed;
};
