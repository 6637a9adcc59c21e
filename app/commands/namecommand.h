#pragma once

#include "app/commands/itembasecommand.h"

#include <QString>

// Renames an item. The name is kept simplified (one line, single blanks), so
// a rename to the same words leaves no step.
class NameCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    NameCommand(GraphicsItem* item, QString name);

    void execute() override;
    void undo() override;
    bool hasChanged() const override;

private:
    QString previousName;
    QString newName;
};
