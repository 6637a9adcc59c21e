/*
 * Gives the groups one lock mode and keeps their earlier modes, index for index, for undo and for
 * hasChanged.
 */
#include "app/commands/grouplockmodecommand.h"

#include "app/commands/itemcommandutils.h"

GroupLockModeCommand::GroupLockModeCommand(QList<GraphicsGroupItem*> groups, GraphicsGroupItem::LockMode mode)
    : ItemBaseCommand(asGraphicsItems(groups))
    , groups(std::move(groups))
    , lockMode(mode)
{
    // this->groups is needed: the parameter of the same name has been moved from by now. The base
    // class got its list before that, as bases are initialised first.
    for (GraphicsGroupItem* group : std::as_const(this->groups))
        previousModes.append(group->getLockMode());
}

void GroupLockModeCommand::execute()
{
    for (GraphicsGroupItem* group : std::as_const(groups))
        group->setLockMode(lockMode);
    BaseCommand::execute();
}

void GroupLockModeCommand::undo()
{
    for (qsizetype i = 0; i < groups.size(); ++i)
        groups.at(i)->setLockMode(previousModes.value(i, GraphicsGroupItem::LockMode::Open));
    BaseCommand::undo();
}

bool GroupLockModeCommand::hasChanged() const
{
    for (GraphicsGroupItem::LockMode mode : previousModes) {
        if (mode != lockMode)
            return true;
    }
    return false;
}
