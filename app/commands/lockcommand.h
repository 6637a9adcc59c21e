#pragma once

#include "app/commands/itembasecommand.h"

#include <QList>

// Locks the items, or unlocks them when all are locked already. The
// direction is decided once, so a redo repeats it.
class LockCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    explicit LockCommand(QList<GraphicsItem*> items);

    void execute() override;
    void undo() override;

private:
    QList<bool> previousLocked;
    bool allLocked = true;
};
