#pragma once

#include "app/scene/scenecommands.h"

class CommandHandler;

// Makes the scene's own edits from the command classes, through the undo
// stack's handler so that their messages are relayed like any command's.
class SceneCommandFactory : public SceneCommands
{
public:
    explicit SceneCommandFactory(CommandHandler& handler);

    BaseCommand* createAddCommand(GraphicsScene* scene, const QList<GraphicsItem*>& items) override;
    BaseCommand* createOrderChangeCommand(GraphicsScene* scene, const QList<GraphicsItem*>& items,
                                          GraphicsItem* parent, const BigRational& begin,
                                          const BigRational& end) override;
    QList<GraphicsItem*> deletedGroups(const BaseCommand* orderChange) const override;

private:
    CommandHandler& handler;
};
