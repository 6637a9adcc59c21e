#pragma once

#include "app/commands/itembasecommand.h"

#include <QTransform>

class GraphicsScene;

// Takes items out of the scene, undoably; a group whose children are all
// deleted goes with them. While the delete is done the command owns its
// items.
class DeleteCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    DeleteCommand(GraphicsScene* scene, GraphicsItem* item);
    DeleteCommand(GraphicsScene* scene, QList<GraphicsItem*> items);
    ~DeleteCommand() override;

    void execute() override;
    void undo() override;

private:
    GraphicsScene* scene;
    QList<GraphicsItem*> parents;
    QList<QTransform> worldTransforms;
};
