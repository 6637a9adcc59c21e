#pragma once

#include "app/commands/itembasecommand.h"

class GraphicsScene;
class QGraphicsItem;

// Brings items to the front (raising their groups among their siblings too)
// or sends them to the back, by new z-values. The changed items are settled
// by the first execute; later runs switch between the recorded values.
class DepthChangeCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    enum ChangeType
    {
        BringToFront = 0,
        SendToBack = 1,
    };
    Q_ENUM(ChangeType)

    DepthChangeCommand(GraphicsScene* scene, QList<GraphicsItem*> items, ChangeType type);

    void execute() override;
    void undo() override;
    bool hasChanged() const override;

private:
    // Every item of the scene, back-most first, as it is painted.
    QList<QGraphicsItem*> stacking() const;
    void bringToFront(const QList<GraphicsItem*>& requested);
    void sendToBack(const QList<GraphicsItem*>& requested);

    QList<GraphicsItem*> requestedItems;
    GraphicsScene* scene;
    QList<double> oldZValues;
    QList<double> newZValues;
    bool applied = false;
    ChangeType changeType;
};
