#pragma once

#include <QObject>
#include <QUuid>

// The base of every undoable edit. A command is created unexecuted, handed to
// CommandHandler::execute (which takes ownership), and from then on alternates
// between done (execute) and undone (undo) as the user walks the history.
// Commands have no separate redo: redoing runs execute again.
class BaseCommand : public QObject
{
    Q_OBJECT

public:
    BaseCommand();
    ~BaseCommand() override;

    // Overrides keep `done` in step, either by calling the base operation or
    // by setting the flag themselves.
    virtual void execute();
    virtual void undo();
    virtual bool isDone() const;
    virtual bool isUndone() const;
    // False when the first execution changed nothing; the handler then
    // discards the command instead of adding an empty undo step.
    virtual bool hasChanged() const;

    // Names the history position reached by executing this command.
    QUuid getUuid() const { return uuid; }

signals:
    // A short text for the user while the command runs; the handler relays it.
    void commandMessage(const QString& message);

protected:
    bool done = false;
    QUuid uuid;
};
