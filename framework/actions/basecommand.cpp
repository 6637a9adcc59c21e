/*
 * Flips one done flag between execute and undo, the default for subclasses to build on.
 */
#include "framework/actions/basecommand.h"

BaseCommand::BaseCommand()
    : QObject(nullptr)
    , uuid(QUuid::createUuid())
{
}

BaseCommand::~BaseCommand() = default;

void BaseCommand::execute()
{
    done = true;
}

void BaseCommand::undo()
{
    done = false;
}

bool BaseCommand::isDone() const
{
    return done;
}

bool BaseCommand::isUndone() const
{
    return !done;
}

bool BaseCommand::hasChanged() const
{
    // Unless overridden, CommandHandler keeps every executed command as an undo step.
    return true;
}
