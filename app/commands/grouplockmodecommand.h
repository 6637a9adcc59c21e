#pragma once

#include "app/commands/itembasecommand.h"
#include "app/scene/graphicsgroupitem.h"

#include <QList>

// Sets whether a click on a group's child picks the child or the group.
class GroupLockModeCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    GroupLockModeCommand(QList<GraphicsGroupItem*> groups, GraphicsGroupItem::LockMode mode);

    void execute() override;
    void undo() override;
    bool hasChanged() const override;

private:
    QList<GraphicsGroupItem*> groups;
    QList<GraphicsGroupItem::LockMode> previousModes;
    GraphicsGroupItem::LockMode lockMode;
};
