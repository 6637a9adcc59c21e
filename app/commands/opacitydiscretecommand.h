/*
 * Pairs one new opacity for all items with a remembered value per item, so undo can bring back
 * differing opacities.
 */
#pragma once

#include "app/commands/itembasecommand.h"

#include <QList>

// Sets one fixed opacity on every item.
class OpacityDiscreteCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    OpacityDiscreteCommand(QList<GraphicsItem*> items, double opacity);

    void execute() override;
    void undo() override;
    bool hasChanged() const override;

private:
    double opacity;
    QList<double> previousOpacities;
};
