#pragma once

#include "app/commands/itembasecommand.h"
#include "app/scene/bigrational.h"
#include "app/scene/graphicsitem.h"

class GraphicsScene;

// Moves items under a new parent (a group, or the top level when null) and
// spaces their order values evenly between two bounds. Groups the move
// leaves empty leave the scene with it; while the command is done it owns
// them.
class OrderChangeCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    // items in the sibling order they are to have; begin below end.
    OrderChangeCommand(GraphicsScene* scene, QList<GraphicsItem*> items, GraphicsItem* parent,
                       const BigRational& begin, const BigRational& end);
    ~OrderChangeCommand() override;

    void execute() override;
    void undo() override;
    bool hasChanged() const override;

    // Read by the store after each execute and undo, by name.
    Q_INVOKABLE QList<GraphicsItem*> getDeletedGroups() const;

protected:
    // Groups the move empties; they leave the scene with it.
    QList<GraphicsItem*> deletedGroups;

private:
    void moveItem(GraphicsItem* item, const BigRational& value, GraphicsItem* parent);
    void refitGroups();

    GraphicsScene* scene;
    GraphicsItem* newParent;
    QList<GraphicsItem*> deletedGroupParents;
    QList<GraphicsItem*> oldParents;
    QList<BigRational> oldOrderValues;
    QList<BigRational> newOrderValues;
    BigRational begin;
    BigRational end;
    bool valuesComputed = false;
};
