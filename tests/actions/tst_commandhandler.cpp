/*
 * Drives a CommandHandler through execution, undo, redo, grouping, trimming and destruction, and
 * checks its history, cursor and signals along the way. The commands are fakes that append to one
 * journal owned by the test object, so comparing a list proves the order of events across
 * commands. Signal spies count announcements and keep the emitted arguments, while failed asserts
 * reach a file-level list through a callback installed for the duration of a test. Every test
 * builds its own handler; the journal and the assert list are shared, and are emptied before each
 * test and data row.
 */
#include "framework/actions/basecommand.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/ovassert.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

namespace {

// File-level because the callback is a free function with no test object to write to.
QStringList g_asserts;

void recordAssert(const QString& text)
{
    g_asserts.append(text);
}

// A command that writes what happens to it into a shared journal, so that the
// order of execute, undo and deletion can be checked across commands.
class JournalCommand : public BaseCommand
{
    Q_OBJECT

public:
    JournalCommand(QString name, QStringList* journal, bool changes = true)
        : m_name(std::move(name))
        , m_journal(journal)
        , m_changes(changes)
    {
    }
    // Deletion is logged too, so the journal must outlive the command. The tests keep it in the
    // test object, while their handlers are locals that go first.
    ~JournalCommand() override { m_journal->append(m_name + ".delete"); }

    void execute() override
    {
        BaseCommand::execute();
        m_journal->append(m_name + ".execute");
    }
    void undo() override
    {
        BaseCommand::undo();
        m_journal->append(m_name + ".undo");
    }
    // Fixed at construction, whatever execute does. False makes the handler delete the command
    // instead of keeping it in a step.
    bool hasChanged() const override { return m_changes; }

    QString name() const { return m_name; }
    void say(const QString& text) { emit commandMessage(text); }

private:
    QString m_name;
    QStringList* m_journal;
    bool m_changes;
};

// Casts without checking, so the list may only hold JournalCommand objects that are still alive.
// Lists taken from a signal spy are bare pointers and have to be read before the handler deletes
// those commands.
QStringList names(const QList<BaseCommand*>& commands)
{
    QStringList result;
    for (BaseCommand* command : commands)
        result.append(static_cast<JournalCommand*>(command)->name());
    return result;
}

QStringList groupNames(const CommandHandler& handler, int index)
{
    return names(handler.groupAt(index).commandList());
}

} // namespace

class TestCommandHandler : public QObject
{
    Q_OBJECT

private:
    QStringList journal;

    // The result has no owner until it is passed to execute. From then on the handler deletes it:
    // at once if it changed nothing, otherwise when its step is dropped or the handler dies.
    JournalCommand* make(const QString& name, bool changes = true)
    {
        return new JournalCommand(name, &journal, changes);
    }

    // Commits `steps` single-command steps named s0, s1, ...
    void executeSteps(CommandHandler& handler, int steps, const QString& prefix = "s")
    {
        for (int i = 0; i < steps; ++i)
            handler.execute(make(prefix + QString::number(i)));
    }

private slots:
    // Qt Test calls this before each test function and each data row. Clearing here is needed
    // because a handler dies at the end of its test, and its commands still write delete entries
    // then.
    void init()
    {
        journal.clear();
        g_asserts.clear();
        ovassertCallback = &recordAssert;
    }

    void cleanup() { ovassertCallback = nullptr; }

    void executeUndoRedoRunInOrder()
    {
        CommandHandler handler(nullptr);
        QSignalSpy executed(&handler, &CommandHandler::commandsExecuted);
        QSignalSpy changed(&handler, &CommandHandler::changed);
        QSignalSpy about(&handler, &CommandHandler::aboutToExecuteCommands);

        // The history must already show the new state when listeners hear of it.
        QList<bool> canUndoSeen;
        // Asks the handler during the signal itself; a check after execute has returned could not
        // tell whether the cursor moved before or after the emission.
        connect(&handler, &CommandHandler::commandsExecuted, this,
                [&] { canUndoSeen.append(handler.canUndo()); });

        // One call with three commands makes one step, so the single undo below takes all three
        // back.
        handler.execute({make("A"), make("B"), make("C")});
        QCOMPARE(journal, (QStringList{"A.execute", "B.execute", "C.execute"}));
        QCOMPARE(handler.groupCount(), 1);
        QCOMPARE(about.count(), 1);
        QCOMPARE(executed.count(), 1);
        QCOMPARE(names(executed[0][0].value<QList<BaseCommand*>>()), (QStringList{"A", "B", "C"}));
        QCOMPARE(executed[0][1].value<CommandHandler::ExecuteType>(), CommandHandler::Execute);
        QVERIFY(handler.groupAt(0).commands().front()->isDone());

        journal.clear();
        handler.undo();
        QCOMPARE(journal, (QStringList{"C.undo", "B.undo", "A.undo"}));
        QCOMPARE(names(executed[1][0].value<QList<BaseCommand*>>()), (QStringList{"C", "B", "A"}));
        QCOMPARE(executed[1][1].value<CommandHandler::ExecuteType>(), CommandHandler::Undo);
        QVERIFY(handler.groupAt(0).commands().front()->isUndone());
        QVERIFY(!handler.canUndo());
        QVERIFY(handler.canRedo());

        journal.clear();
        handler.redo();
        QCOMPARE(journal, (QStringList{"A.execute", "B.execute", "C.execute"}));
        QCOMPARE(names(executed[2][0].value<QList<BaseCommand*>>()), (QStringList{"A", "B", "C"}));
        QCOMPARE(executed[2][1].value<CommandHandler::ExecuteType>(), CommandHandler::Redo);
        QVERIFY(handler.canUndo());
        QVERIFY(!handler.canRedo());

        // Undo and redo are announced just like execute, which gives three of each signal.
        QCOMPARE(about.count(), 3);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(canUndoSeen, (QList<bool>{true, false, true}));
    }

    void unchangedCommandsAreDeleted_data()
    {
        QTest::addColumn<QList<bool>>("changes");
        QTest::addColumn<QStringList>("kept");

        QTest::newRow("none changed") << QList<bool>{false, false} << QStringList{};
        QTest::newRow("middle unchanged") << QList<bool>{true, false, true} << QStringList{"c0", "c2"};
    }

    void unchangedCommandsAreDeleted()
    {
        QFETCH(QList<bool>, changes);
        QFETCH(QStringList, kept);

        CommandHandler handler(nullptr);
        // If no command survives, no step is added, so the position must keep the id it has now.
        const QUuid before = handler.cursorId();
        QSignalSpy executed(&handler, &CommandHandler::commandsExecuted);
        QSignalSpy changed(&handler, &CommandHandler::changed);
        QSignalSpy about(&handler, &CommandHandler::aboutToExecuteCommands);

        std::vector<BaseCommand*> commands;
        for (int i = 0; i < changes.size(); ++i)
            commands.push_back(make("c" + QString::number(i), changes[i]));
        handler.execute(commands);

        // The announcement goes out even in the row where no command is kept and neither
        // commandsExecuted nor changed follows.
        QCOMPARE(about.count(), 1);
        // The handler is still alive here, so a delete entry means that execute itself dropped the
        // command, not the handler's destructor.
        for (int i = 0; i < changes.size(); ++i) {
            const QString name = "c" + QString::number(i);
            QCOMPARE(journal.contains(name + ".delete"), !changes[i]);
        }
        if (kept.isEmpty()) {
            QCOMPARE(handler.groupCount(), 0);
            QCOMPARE(executed.count(), 0);
            QCOMPARE(changed.count(), 0);
            QCOMPARE(handler.cursorId(), before);
        } else {
            QCOMPARE(handler.groupCount(), 1);
            QCOMPARE(groupNames(handler, 0), kept);
            QCOMPARE(executed.count(), 1);
            QCOMPARE(names(executed[0][0].value<QList<BaseCommand*>>()), kept);
            QCOMPARE(changed.count(), 1);
        }
    }

    void nestedGroupsFormOneStep()
    {
        CommandHandler handler(nullptr);
        QSignalSpy executed(&handler, &CommandHandler::commandsExecuted);
        QSignalSpy changed(&handler, &CommandHandler::changed);
        QSignalSpy about(&handler, &CommandHandler::aboutToExecuteCommands);

        handler.beginGroup();
        handler.beginGroup();
        handler.execute(make("A"));
        handler.execute(make("B"));
        handler.endGroup();
        // Only the endGroup that brings the depth back to 0 commits; the inner one just takes it
        // from 2 to 1.
        QCOMPARE(executed.count(), 0);
        handler.endGroup();

        QCOMPARE(about.count(), 1);
        QCOMPARE(handler.groupCount(), 1);
        QCOMPARE(groupNames(handler, 0), (QStringList{"A", "B"}));
        QCOMPARE(executed.count(), 1);
        QCOMPARE(executed[0][1].value<CommandHandler::ExecuteType>(), CommandHandler::Execute);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(handler.groupingDepth(), 0);
    }

    void listenerStepAheadOfAnnouncedStep()
    {
        // A listener that commits its own pending edit on the announcement gets
        // a complete step of its own before the announced one.
        CommandHandler handler(nullptr);
        bool inserted = false;
        connect(&handler, &CommandHandler::aboutToExecuteCommands, this, [&] {
            if (!inserted) {
                // Set before the nested execute, so that an announcement of the inner step finds
                // the flag up and does not insert another one.
                inserted = true;
                handler.execute(make("listener"));
            }
        });
        handler.execute(make("main"));
        QCOMPARE(handler.groupCount(), 2);
        QCOMPARE(groupNames(handler, 0), QStringList{"listener"});
        QCOMPARE(groupNames(handler, 1), QStringList{"main"});
    }

    void unmatchedEndGroupIsIgnored()
    {
        CommandHandler handler(nullptr);
        QSignalSpy executed(&handler, &CommandHandler::commandsExecuted);

        // An ignored message is also an expected one: the test fails if no matching line is
        // logged. The logged line starts with the function name, which the text given to the
        // callback lacks.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^endGroup: Assert \\(grouping > 0\\)"));
        handler.endGroup();
        QCOMPARE(g_asserts.size(), 1);
        QVERIFY(g_asserts[0].startsWith("Assert (grouping > 0): "));
        QCOMPARE(handler.groupingDepth(), 0);

        // Later steps still commit.
        handler.execute(make("A"));
        QCOMPARE(executed.count(), 1);
        QCOMPARE(handler.groupCount(), 1);
    }

    void undoRedoWhileGroupedAssertsAndProceeds()
    {
        CommandHandler handler(nullptr);
        executeSteps(handler, 2);

        handler.beginGroup();
        handler.execute(make("P"));
        // The plain string form must match the whole line exactly, including the quotes around the
        // message that the callback text does not have.
        QTest::ignoreMessage(QtCriticalMsg,
                             "undo: Assert (grouping == 0): \"Undoing during grouped execution is not allowed!\"");
        // P is still pending and not part of the history, so the undo goes to s1 and moves the
        // cursor from 2 to 1.
        handler.undo();
        QCOMPARE(g_asserts,
                 QStringList{"Assert (grouping == 0): Undoing during grouped execution is not allowed!"});
        QVERIFY(journal.contains("s1.undo"));

        // The open step's commit cuts off the group undone meanwhile.
        handler.endGroup();
        QCOMPARE(handler.groupCount(), 2);
        QCOMPARE(groupNames(handler, 1), QStringList{"P"});
        QVERIFY(journal.contains("s1.delete"));

        // P is now the newest step and nothing is left to redo. The assert is raised all the same,
        // and endGroup only closes an empty group.
        handler.beginGroup();
        QTest::ignoreMessage(QtCriticalMsg,
                             "redo: Assert (grouping == 0): \"Redoing during grouped execution is not allowed!\"");
        handler.redo();
        QCOMPARE(g_asserts.size(), 2);
        handler.endGroup();
    }

    void undoRedoWithNothingToDo()
    {
        CommandHandler handler(nullptr);
        QSignalSpy executed(&handler, &CommandHandler::commandsExecuted);
        QSignalSpy changed(&handler, &CommandHandler::changed);
        QSignalSpy about(&handler, &CommandHandler::aboutToExecuteCommands);

        handler.undo();
        handler.redo();
        // Both calls are announced although there is no step to move over, so a listener cannot
        // take an announcement as proof that a change follows.
        QCOMPARE(about.count(), 2);
        QCOMPARE(executed.count(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void newStepCutsOffRedoableSteps()
    {
        CommandHandler handler(nullptr);
        executeSteps(handler, 3);
        handler.undo();
        handler.undo();
        journal.clear();

        // The cursor is at 1 with s1 and s2 ahead of it. The new command is executed first, and
        // only then are those two deleted.
        handler.execute(make("new"));
        QCOMPARE(handler.groupCount(), 2);
        QCOMPARE(groupNames(handler, 0), QStringList{"s0"});
        QCOMPARE(groupNames(handler, 1), QStringList{"new"});
        QVERIFY(!handler.canRedo());
        // Cut-off steps go newest first.
        QCOMPARE(journal, (QStringList{"new.execute", "s2.delete", "s1.delete"}));
    }

    void cursorIdFollowsHistoryPosition()
    {
        CommandHandler handler(nullptr);
        const QUuid start = handler.cursorId();
        executeSteps(handler, 2);
        const QUuid afterTwo = handler.cursorId();
        QVERIFY(afterTwo != start);

        handler.undo();
        // Each position has its own id, here for none, one and two steps done. Redo has to bring
        // back the id seen before, so that equal ids mean the same state.
        const QUuid afterOne = handler.cursorId();
        QVERIFY(afterOne != afterTwo && afterOne != start);
        handler.redo();
        QCOMPARE(handler.cursorId(), afterTwo);

        handler.undo();
        handler.undo();
        QCOMPARE(handler.cursorId(), start);

        // A new step from the very start renews the identity of the start, so
        // undoing it does not pretend to be back at the old state.
        handler.execute(make("other"));
        handler.undo();
        QVERIFY(handler.cursorId() != start);
    }

    void historyLimitDropsOldestSteps()
    {
        CommandHandler handler(nullptr);
        QCOMPARE(handler.numOfRedos(), 200);
        const QUuid start = handler.cursorId();
        executeSteps(handler, 200);
        QCOMPARE(handler.groupCount(), 200);

        // Step 201 exceeds the limit, so s0 is deleted and s1 becomes the oldest step.
        handler.execute(make("last"));
        QCOMPARE(handler.groupCount(), 200);
        QCOMPARE(groupNames(handler, 0), QStringList{"s1"});
        QVERIFY(journal.contains("s0.delete"));
        QVERIFY(!handler.canRedo());

        // All 200 kept steps are undone, but the effect of s0 can no longer be taken back. The
        // position reached is therefore not the original start and must not carry its id.
        for (int i = 0; i < 200; ++i)
            handler.undo();
        QVERIFY(!handler.canUndo());
        QVERIFY(handler.cursorId() != start);
    }

    // Eight steps are made in each row, so the cursor begins at 8 - undos, and a limit of 5
    // deletes the three oldest. With 2 undos the cursor goes from 6 to 3, with 5 undos from 3 to
    // 0. With 6 undos it stands at 2, among the deleted steps, and the whole history is dropped.
    void setNumOfRedosTrims_data()
    {
        QTest::addColumn<int>("undos");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("renewsStart");

        QTest::newRow("cursor at end") << 0 << 5 << 5 << 5 << true;
        QTest::newRow("cursor in kept groups") << 2 << 5 << 5 << 3 << true;
        QTest::newRow("cursor right after deleted") << 5 << 5 << 5 << 0 << true;
        // The kept groups would be redoable past steps that no longer exist.
        QTest::newRow("cursor among deleted") << 6 << 5 << 0 << 0 << true;
        QTest::newRow("limit not below count") << 0 << 8 << 8 << 8 << false;
        QTest::newRow("larger limit") << 0 << 50 << 8 << 8 << false;
    }

    void setNumOfRedosTrims()
    {
        QFETCH(int, undos);
        QFETCH(int, limit);
        QFETCH(int, groups);
        QFETCH(int, cursor);
        QFETCH(bool, renewsStart);

        CommandHandler handler(nullptr);
        executeSteps(handler, 8);
        for (int i = 0; i < undos; ++i)
            handler.undo();
        while (handler.canUndo()) // remember the start id without losing the steps
            handler.undo();
        // The start id can only be read at the start. The redos that follow put the cursor where
        // the row wants it, for instance at 2 for 6 undos.
        const QUuid start = handler.cursorId();
        for (int i = 0; i < 8 - undos; ++i)
            handler.redo();

        QSignalSpy changed(&handler, &CommandHandler::changed);
        QSignalSpy executed(&handler, &CommandHandler::commandsExecuted);
        handler.setNumOfRedos(limit);
        QCOMPARE(handler.numOfRedos(), limit);
        // Sent exactly once, also in the rows where the new limit removes nothing.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(executed.count(), 0);
        QCOMPARE(handler.groupCount(), groups);
        QCOMPARE(handler.cursorIndex(), cursor);
        if (groups > 0)
            QCOMPARE(groupNames(handler, groups - 1), QStringList{"s7"});

        // Going back to the earliest reachable position shows whether its id was renewed, which
        // must happen exactly when steps were deleted.
        while (handler.canUndo())
            handler.undo();
        QCOMPARE(handler.cursorId() != start, renewsStart);
    }

    void limitBelowOneIsRaisedToOne()
    {
        CommandHandler handler(nullptr);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Assert \\(limit >= 1\\)"));
        handler.setNumOfRedos(0);
        QCOMPARE(handler.numOfRedos(), 1);

        QSignalSpy executed(&handler, &CommandHandler::commandsExecuted);
        // With a limit of 1, the step just committed must itself survive the trimming, since its
        // command is read through the spied pointer below.
        handler.execute(make("A"));
        QCOMPARE(handler.groupCount(), 1);
        QCOMPARE(names(executed[0][0].value<QList<BaseCommand*>>()), QStringList{"A"});
    }

    void clearKeepsOpenStep()
    {
        CommandHandler handler(nullptr);
        executeSteps(handler, 2);
        const QUuid before = handler.cursorId();
        handler.beginGroup();
        handler.execute(make("P"));

        // Created after the step was opened, so the announcement of that step does not enter the
        // counts.
        QSignalSpy changed(&handler, &CommandHandler::changed);
        QSignalSpy about(&handler, &CommandHandler::aboutToExecuteCommands);
        handler.clear();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(about.count(), 0);
        QCOMPARE(handler.groupCount(), 0);
        QVERIFY(handler.cursorId() != before);
        // P belongs to the open group and not to the history, so clear leaves it alive for
        // endGroup to commit as the first step.
        QVERIFY(!journal.contains("P.delete"));

        handler.endGroup();
        QCOMPARE(handler.groupCount(), 1);
        QCOMPARE(groupNames(handler, 0), QStringList{"P"});
    }

    // The range is half open: 2 to 4 removes s2 and s3. A cursor before it stays, one inside falls
    // back to 2, and one at or after its end moves down by the two removed steps, so 5 becomes 3.
    void purgeHistoryRepairsCursor_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("expected");

        QTest::newRow("before range") << 1 << 2 << 4 << 1;
        QTest::newRow("inside range") << 3 << 2 << 4 << 2;
        QTest::newRow("at range end") << 4 << 2 << 4 << 2;
        QTest::newRow("after range") << 5 << 2 << 4 << 3;
    }

    void purgeHistoryRepairsCursor()
    {
        QFETCH(int, cursor);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, expected);

        CommandHandler handler(nullptr);
        executeSteps(handler, 6);
        while (handler.cursorIndex() > cursor)
            handler.undo();
        QSignalSpy changed(&handler, &CommandHandler::changed);
        handler.purgeHistory(first, last);
        // Unlike clear and setNumOfRedos, purging emits no changed signal, so listeners do not
        // learn of it this way.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(handler.groupCount(), 6 - (last - first));
        QCOMPARE(handler.cursorIndex(), expected);
        QCOMPARE(groupNames(handler, first), QStringList{"s" + QString::number(last)});
    }

    void createdCommandsRelayMessages()
    {
        CommandHandler handler(nullptr);
        QSignalSpy messages(&handler, &CommandHandler::commandMessage);
        // The handler relays messages of a command from its creation on, without waiting for it to
        // be executed.
        JournalCommand* command = handler.create<JournalCommand>(QString("A"), &journal);
        QVERIFY(command->isUndone());
        QVERIFY(journal.isEmpty()); // created, not executed
        command->say("Reached minimum size, please scale up your images.");
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages[0][0].toString(), QString("Reached minimum size, please scale up your images."));
        // Puts the command into the history, so that the handler deletes it at the end of the
        // test.
        handler.execute(command);
    }

    void destructionDeletesNewestFirst()
    {
        {
            CommandHandler handler(nullptr);
            handler.execute({make("A"), make("B")});
            handler.execute(make("C"));
            handler.beginGroup();
            handler.execute({make("P"), make("Q")});
            // Leaves only what the handler's destructor writes. The exact comparison below also
            // shows that nothing is undone on destruction.
            journal.clear();
        }
        QCOMPARE(journal, (QStringList{"Q.delete", "P.delete", "C.delete", "B.delete", "A.delete"}));
    }

    void executeTypeTravelsThroughQueuedConnections()
    {
        CommandHandler handler(nullptr);
        QSignalSpy spy(&handler, &CommandHandler::commandsExecuted);
        QList<CommandHandler::ExecuteType> types;
        // A queued call stores copies of its arguments in an event, which works only for types the
        // meta-object system knows. Nothing reaches the list until the event loop runs.
        connect(&handler, &CommandHandler::commandsExecuted, this,
                [&](QList<BaseCommand*>, CommandHandler::ExecuteType type) { types.append(type); },
                Qt::QueuedConnection);
        handler.execute(make("A"));
        handler.undo();
        // Runs the event loop until both calls have arrived, in the order they were emitted.
        QTRY_COMPARE(types, (QList<CommandHandler::ExecuteType>{CommandHandler::Execute, CommandHandler::Undo}));
    }
};

// Creates a QCoreApplication, which the queued connection needs to deliver its events.
QTEST_GUILESS_MAIN(TestCommandHandler)
#include "tst_commandhandler.moc"
