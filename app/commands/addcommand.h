#pragma once

#include "app/commands/itembasecommand.h"

#include <QTransform>

class GraphicsScene;

// Puts items into the scene, undoably. While the add is not done (before the
// first execute and after each undo) the command owns its items.
class AddCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    AddCommand(GraphicsScene* scene, GraphicsItem* item);
    AddCommand(GraphicsScene* scene, QList<GraphicsItem*> items);
    ~AddCommand() override;

    void execute() override;
    void undo() override;

private:
    GraphicsScene* scene;
    QList<GraphicsItem*> parents;
    QList<QTransform> worldTransforms;
};
