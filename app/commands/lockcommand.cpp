/*
 * Records each item's lock state on construction, gives all items one common state on execute, and
 * restores the recorded states by index on undo.
 */
#include "app/commands/lockcommand.h"

#include "app/scene/graphicsitem.h"

LockCommand::LockCommand(QList<GraphicsItem*> items)
    : ItemBaseCommand(std::move(items))
{
    for (GraphicsItem* item : std::as_const(this->items)) {
        previousLocked.append(item->getLocked());
        // One unlocked item among locked ones turns this false, so execute locks them all.
        allLocked = allLocked && item->getLocked();
    }
}

void LockCommand::execute()
{
    for (GraphicsItem* item : std::as_const(items)) {
        item->setLocked(!allLocked);
        item->update();
    }
    BaseCommand::execute();
}

void LockCommand::undo()
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        items.at(i)->setLocked(previousLocked.at(i));
        items.at(i)->update();
    }
    BaseCommand::undo();
}
