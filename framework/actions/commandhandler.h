#pragma once

#include "framework/actions/basecommand.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <memory>
#include <utility>
#include <vector>

// The undo stack. Every edit runs through execute(); the handler keeps the
// executed commands as a history of steps, undoes and redoes whole steps and
// bounds the history. All signals are emitted synchronously on the GUI thread,
// so listeners (the store's command saver, toolbars) run inside execute,
// endGroup, undo and redo.
class CommandHandler : public QObject
{
    Q_OBJECT

public:
    enum ExecuteType
    {
        Execute = 0,
        Undo = 1,
        Redo = 2,
    };
    Q_ENUM(ExecuteType)

    // One undo step: its commands in execution order, owned. Deleting a group
    // deletes its commands, the last one first.
    class CommandGroup
    {
    public:
        CommandGroup() = default;
        explicit CommandGroup(std::vector<std::unique_ptr<BaseCommand>> commands);
        CommandGroup(CommandGroup&&) = default;
        CommandGroup& operator=(CommandGroup&& other);
        CommandGroup(const CommandGroup&) = delete;
        CommandGroup& operator=(const CommandGroup&) = delete;
        ~CommandGroup();

        const std::vector<std::unique_ptr<BaseCommand>>& commands() const { return m_commands; }
        bool isEmpty() const { return m_commands.empty(); }
        QList<BaseCommand*> commandList() const;

    private:
        void deleteCommands();

        std::vector<std::unique_ptr<BaseCommand>> m_commands;
    };

    explicit CommandHandler(QObject* parent = nullptr);
    ~CommandHandler() override;

    // Constructs a command unexecuted, with its messages relayed through this
    // handler. The caller owns it until it passes it to execute().
    template <typename T, typename... Args>
    T* create(Args&&... args)
    {
        T* command = new T(std::forward<Args>(args)...);
        connectCommand(command);
        return command;
    }

    // Runs the command(s); they form a step of their own or join the open one.
    // The handler takes ownership.
    void execute(BaseCommand* command);
    void execute(std::vector<BaseCommand*> commands);

    // Bracket several executions into one undo step; calls nest and only the
    // outermost pair forms the step.
    void beginGroup();
    void endGroup();

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;

    void clear();
    // Deletes the groups at positions [first, last) and repairs the cursor.
    // Emits nothing.
    void purgeHistory(int first, int last);

    // The identity of the current history position: equal ids mean the same
    // scene state (used to tell whether there are unsaved changes).
    QUuid cursorId() const;

    void setNumOfRedos(int limit);
    int numOfRedos() const;

    // Introspection for listeners and tests.
    int groupCount() const { return int(groups.size()); }
    int cursorIndex() const { return cursor; }
    int groupingDepth() const { return grouping; }
    const CommandGroup& groupAt(int index) const { return groups.at(std::size_t(index)); }

signals:
    void changed();
    void aboutToExecuteCommands();
    // Announced before an undo or a redo runs, so that an edit still in
    // progress can be settled as a step of its own first and the undo takes
    // back that edit instead of pulling items from under it.
    void aboutToUndoOrRedo(CommandHandler::ExecuteType type);
    void commandsExecuted(QList<BaseCommand*> commands, CommandHandler::ExecuteType type);
    void commandMessage(const QString& message);

private:
    void connectCommand(BaseCommand* command);
    void openStep();
    void closeStep();
    void commit();

    std::vector<CommandGroup> groups;
    int cursor = 0;
    int m_numOfRedos = 200;
    QUuid historyId;
    std::vector<std::unique_ptr<BaseCommand>> pending;
    int grouping = 0;
};
