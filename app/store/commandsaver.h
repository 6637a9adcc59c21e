#pragma once

#include "framework/actions/commandhandler.h"
#include "framework/core/error.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>

class BaseCommand;
class CommandWriter;
class ItemBaseCommand;
class SceneSerializer;
class UnsavedChangesInterface;

// Keeps the scene store in step with the undo stack: every executed, undone
// or redone step is written by the writer of each of its commands, together
// with the saved flag, in one store transaction, so a step reaches the store
// whole or not at all. A failed step is reported and can be written again
// with retry() while the history still stands where that step left it.
// GUI thread only.
class CommandSaver : public QObject
{
    Q_OBJECT

public:
    CommandSaver(CommandHandler& commandHandler, SceneSerializer& serializer, UnsavedChangesInterface& saveState,
                 QObject* parent = nullptr);
    ~CommandSaver() override;

    // Writes the commands of one report of the undo stack.
    void saveCommand(QList<BaseCommand*> commands, CommandHandler::ExecuteType type);
    // Writes the items of an edit still in progress (a note being edited)
    // as they are now, with the saved flag, and asks for the merge into the
    // autosave file at once: the caller writes only after the merge's delay
    // has passed. The undo stack reports the edit only when it ends, and
    // what was typed until then must survive a crash. Whole rows: a new note
    // is in the store only as it was made, before the scene gave it its
    // place, which is written otherwise only when its addition ends. A
    // failure is only logged: the step is written, and its failure
    // reported, when the edit ends.
    bool saveInProgress(ItemBaseCommand* edit);
    // Writes the step whose save failed last again. Refused when the history
    // has moved since, or when the undo stack has deleted any of its
    // commands meanwhile.
    void retry();

    // Whether a failed step is remembered (for the workflow and tests).
    bool hasFailedCommands() const { return !failedCommands.isEmpty(); }

signals:
    void saveFailed(Error error);

private:
    void rememberFailure(const QList<BaseCommand*>& commands, CommandHandler::ExecuteType type, const Error& error);

    CommandHandler& commandHandler;
    SceneSerializer& serializer;
    UnsavedChangesInterface& saveState;
    // The undo stack owns and may delete these; a guarded pointer turns null
    // when it does, so a retry never reaches a deleted command.
    QList<QPointer<BaseCommand>> failedCommands;
    CommandHandler::ExecuteType failedExecuteType = CommandHandler::Execute;
    // Command class name to its writer; filled once by the constructor.
    std::map<QString, std::unique_ptr<CommandWriter>> commandWriters;
};
