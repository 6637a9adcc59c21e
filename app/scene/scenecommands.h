#pragma once

#include <QList>

class BaseCommand;
class BigRational;
class GraphicsItem;
class GraphicsScene;

// The undoable edits that the scene and its grouping helpers start. They are
// commands like every other edit and live with them; the scene is handed
// this when it is made and never sees the command classes. Each call
// constructs an unexecuted command, owned by the caller until it is executed.
class SceneCommands
{
public:
    virtual ~SceneCommands() = default;

    // Adds the items to the scene.
    virtual BaseCommand* createAddCommand(GraphicsScene* scene, const QList<GraphicsItem*>& items) = 0;
    // Moves the items, in the order they are to have, under parent between
    // the order values begin and end.
    virtual BaseCommand* createOrderChangeCommand(GraphicsScene* scene, const QList<GraphicsItem*>& items,
                                                  GraphicsItem* parent, const BigRational& begin,
                                                  const BigRational& end) = 0;
    // The groups that an executed order change left empty and deleted.
    virtual QList<GraphicsItem*> deletedGroups(const BaseCommand* orderChange) const = 0;
};
