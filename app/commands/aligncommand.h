#pragma once

#include "app/commands/transformcommand.h"

// Rearranges items in one step: aligned on an edge, distributed on a regular
// pitch, stacked on one point, laid out in rows by a sort key, or packed
// tightly into a rectangle of a given aspect ratio. It only moves items; the
// arrangement runs in finalize.
class AlignCommand : public TransformCommand
{
    Q_OBJECT

public:
    enum class ItemAlign
    {
        Left = 0,
        Right = 1,
        Top = 2,
        Bottom = 3,
        DistributeVertical = 4,
        DistributeHorizontal = 5,
        Stack = 6,
        SortName = 7,
        SortPath = 8,
        SortOrder = 9,
        SortAddition = 10,
        Optimal = 11,
    };
    Q_ENUM(ItemAlign)

    // spacing in scene units; aspectRatio is width over height of the packed
    // area; order only serves the sorting modes.
    AlignCommand(QList<GraphicsItem*> items, ItemAlign mode, int spacing, float aspectRatio, Qt::SortOrder order);

    void finalize() override;
    int negateParentTransformChanges() const override;

    // The arranged items then move, together, the least that takes them
    // off these rectangles (scene coordinates), the spacing apart.
    void keepClearOf(QList<QRectF> occupied);

    // The coordinate the alignment modes compare.
    double getAlignmentPosition(QRectF rect) const;
    // The item's world bounding rectangle grown by the spacing.
    QRectF getAlignmentBoundingRect(GraphicsItem* item) const;

private:
    void align();
    void distribute();
    void stack();
    void sort();
    void pack();
    void moveClear();

    ItemAlign mode;
    QList<GraphicsItem*> arrangement;
    int spacing;
    float aspectRatio;
    QList<QRectF> occupied;
};
