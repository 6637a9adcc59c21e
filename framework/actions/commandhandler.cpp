#include "framework/actions/commandhandler.h"

#include "framework/core/ovassert.h"

#include <algorithm>

namespace {

// Deletes commands newest first: a later command may refer to what an earlier
// one created, so it must go before the earlier one frees that.
void deleteNewestFirst(std::vector<std::unique_ptr<BaseCommand>>& commands)
{
    while (!commands.empty()) {
        std::unique_ptr<BaseCommand> last = std::move(commands.back());
        commands.pop_back();
        last.reset();
    }
}

void registerMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<CommandHandler::ExecuteType>("CommandHandler::ExecuteType");
        qRegisterMetaType<BaseCommand*>("BaseCommand*");
        qRegisterMetaType<QList<BaseCommand*>>("QList<BaseCommand*>");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

CommandHandler::CommandGroup::CommandGroup(std::vector<std::unique_ptr<BaseCommand>> commands)
    : m_commands(std::move(commands))
{
}

CommandHandler::CommandGroup& CommandHandler::CommandGroup::operator=(CommandGroup&& other)
{
    if (this != &other) {
        deleteCommands();
        m_commands = std::move(other.m_commands);
    }
    return *this;
}

CommandHandler::CommandGroup::~CommandGroup()
{
    deleteCommands();
}

QList<BaseCommand*> CommandHandler::CommandGroup::commandList() const
{
    QList<BaseCommand*> list;
    list.reserve(qsizetype(m_commands.size()));
    for (const auto& command : m_commands)
        list.append(command.get());
    return list;
}

void CommandHandler::CommandGroup::deleteCommands()
{
    deleteNewestFirst(m_commands);
}

CommandHandler::CommandHandler(QObject* parent)
    : QObject(parent)
    , historyId(QUuid::createUuid())
{
    registerMetaTypes();
}

CommandHandler::~CommandHandler()
{
    deleteNewestFirst(pending);
    while (!groups.empty()) {
        CommandGroup last = std::move(groups.back());
        groups.pop_back();
    }
}

void CommandHandler::connectCommand(BaseCommand* command)
{
    connect(command, &BaseCommand::commandMessage, this,
            [this](const QString& message) { emit commandMessage(message); });
}

void CommandHandler::execute(BaseCommand* command)
{
    execute(std::vector<BaseCommand*>{command});
}

void CommandHandler::execute(std::vector<BaseCommand*> commands)
{
    openStep();
    for (BaseCommand* raw : commands) {
        if (!raw)
            continue;
        std::unique_ptr<BaseCommand> command(raw);
        command->execute();
        if (command->hasChanged())
            pending.push_back(std::move(command));
        // An unchanged command is deleted here: it would make an empty step.
    }
    closeStep();
}

void CommandHandler::beginGroup()
{
    openStep();
}

void CommandHandler::endGroup()
{
    // An unmatched close would leave the depth negative, and no later step
    // would ever be committed.
    OV_ASSERT(grouping > 0, "endGroup without a matching beginGroup is ignored!");
    if (grouping <= 0)
        return;
    closeStep();
}

void CommandHandler::openStep()
{
    // Announced before the depth rises, so that a listener executing commands
    // of its own here completes a separate step ahead of this one.
    if (grouping == 0)
        emit aboutToExecuteCommands();
    ++grouping;
}

void CommandHandler::closeStep()
{
    --grouping;
    if (grouping == 0)
        commit();
}

void CommandHandler::commit()
{
    if (pending.empty())
        return;

    const int count = int(groups.size());
    if (cursor < count)
        purgeHistory(cursor, count);

    groups.emplace_back(std::move(pending));
    pending.clear();
    cursor = int(groups.size());

    const int overflow = int(groups.size()) - m_numOfRedos;
    if (overflow > 0)
        purgeHistory(0, overflow);

    emit commandsExecuted(groups.back().commandList(), Execute);
    emit changed();
}

void CommandHandler::undo()
{
    OV_ASSERT(grouping == 0, "Undoing during grouped execution is not allowed!");
    emit aboutToUndoOrRedo(Undo);
    emit aboutToExecuteCommands();
    if (cursor <= 0)
        return;

    --cursor;
    // A copy of the pointers: the history must not be referenced while the
    // commands run.
    QList<BaseCommand*> undone = groups[std::size_t(cursor)].commandList();
    std::reverse(undone.begin(), undone.end());
    for (BaseCommand* command : undone)
        command->undo();
    emit commandsExecuted(undone, Undo);
    emit changed();
}

void CommandHandler::redo()
{
    OV_ASSERT(grouping == 0, "Redoing during grouped execution is not allowed!");
    emit aboutToUndoOrRedo(Redo);
    emit aboutToExecuteCommands();
    if (cursor >= int(groups.size()))
        return;

    const QList<BaseCommand*> redone = groups[std::size_t(cursor)].commandList();
    for (BaseCommand* command : redone)
        command->execute();
    ++cursor;
    emit commandsExecuted(redone, Redo);
    emit changed();
}

bool CommandHandler::canUndo() const
{
    return cursor > 0;
}

bool CommandHandler::canRedo() const
{
    return cursor < int(groups.size());
}

void CommandHandler::clear()
{
    purgeHistory(0, int(groups.size()));
    emit changed();
}

void CommandHandler::purgeHistory(int first, int last)
{
    const int count = int(groups.size());
    first = std::clamp(first, 0, count);
    last = std::clamp(last, first, count);

    if (cursor >= first && cursor <= last)
        cursor = first;
    else if (cursor > last)
        cursor -= last - first;
    if (first == 0)
        historyId = QUuid::createUuid();

    // Take the groups out before deleting them, so that command destructors
    // never see a history that still lists them.
    std::vector<CommandGroup> removed;
    removed.reserve(std::size_t(last - first));
    for (int i = first; i < last; ++i)
        removed.push_back(std::move(groups[std::size_t(i)]));
    groups.erase(groups.begin() + first, groups.begin() + last);
    while (!removed.empty()) {
        CommandGroup group = std::move(removed.back());
        removed.pop_back();
    }
}

QUuid CommandHandler::cursorId() const
{
    if (cursor <= 0)
        return historyId;
    return groups[std::size_t(cursor - 1)].commands().back()->getUuid();
}

void CommandHandler::setNumOfRedos(int limit)
{
    OV_ASSERT(limit >= 1, "The undo history must keep at least one step.");
    // A limit of 0 would delete a step while commandsExecuted reports it.
    m_numOfRedos = std::max(limit, 1);

    const int count = int(groups.size());
    const int overflow = count - m_numOfRedos;
    if (overflow > 0) {
        if (cursor >= overflow) {
            purgeHistory(0, overflow);
        } else {
            // The cursor stood among the deleted groups: the kept ones are all
            // undone and were built on states that can no longer be reached,
            // so redoing them would act on items that are gone. Drop them too.
            purgeHistory(0, count);
        }
    }
    emit changed();
}

int CommandHandler::numOfRedos() const
{
    return m_numOfRedos;
}
