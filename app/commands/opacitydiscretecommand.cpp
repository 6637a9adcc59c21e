/*
 * Remembers each item's opacity on construction, sets the shared value on execute and restores the
 * old values by index on undo.
 */
#include "app/commands/opacitydiscretecommand.h"

#include "app/scene/graphicsitem.h"

OpacityDiscreteCommand::OpacityDiscreteCommand(QList<GraphicsItem*> items, double opacity)
    : ItemBaseCommand(std::move(items))
    , opacity(opacity)
{
    for (GraphicsItem* item : std::as_const(this->items))
        previousOpacities.append(item->getItemOpacity());
}

void OpacityDiscreteCommand::execute()
{
    for (GraphicsItem* item : std::as_const(items))
        item->setItemOpacity(float(opacity));
    BaseCommand::execute();
}

void OpacityDiscreteCommand::undo()
{
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setItemOpacity(float(previousOpacities.at(i)));
    BaseCommand::undo();
}

// One differing item is enough: old values 1, 1 and 0.5 with a new value of 1 count as a change,
// while an empty list does not.
bool OpacityDiscreteCommand::hasChanged() const
{
    for (double previous : previousOpacities) {
        if (!qFuzzyCompare(previous, opacity))
            return true;
    }
    return false;
}
