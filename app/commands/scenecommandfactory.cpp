/*
 * Builds scene edits through the command handler and returns them as BaseCommand pointers, so a
 * caller needs none of the concrete command classes.
 */
#include "app/commands/scenecommandfactory.h"

#include "app/commands/addcommand.h"
#include "app/commands/orderchangecommand.h"
#include "framework/actions/commandhandler.h"

SceneCommandFactory::SceneCommandFactory(CommandHandler& handler)
    : handler(handler)
{
}

BaseCommand* SceneCommandFactory::createAddCommand(GraphicsScene* scene, const QList<GraphicsItem*>& items)
{
    return handler.create<AddCommand>(scene, items);
}

BaseCommand* SceneCommandFactory::createOrderChangeCommand(GraphicsScene* scene, const QList<GraphicsItem*>& items,
                                                           GraphicsItem* parent, const BigRational& begin,
                                                           const BigRational& end)
{
    return handler.create<OrderChangeCommand>(scene, items, parent, begin, end);
}

QList<GraphicsItem*> SceneCommandFactory::deletedGroups(const BaseCommand* orderChange) const
{
    // The cast gives null for a null pointer or another kind of command, and the result is then an
    // empty list. It relies on the Q_OBJECT macro in OrderChangeCommand.
    const auto* command = qobject_cast<const OrderChangeCommand*>(orderChange);
    return command ? command->getDeletedGroups() : QList<GraphicsItem*>();
}
