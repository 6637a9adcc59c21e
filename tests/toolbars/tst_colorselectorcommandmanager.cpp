/*
 * Drives a colour selector through its manager and checks which signals and undo steps come out. A
 * colour set in the dialog gives colorUpdated and stays pending; a release, a close or activity on
 * the undo stack turns it into one colorCommitted. Tests that call commitAsCommand turn each
 * commit into a logged command, so the log shows the order in which steps reached the stack. init
 * builds a fresh set of handlers, toolbar, manager and spies for each test, and cleanup takes them
 * down with the spies first.
 */
#include "app/toolbars/colorselectorcommandmanager.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/basecommand.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/customize/colorselector.h"
#include "framework/customize/saturationbrightnesspicker.h"
#include "framework/widgets/iconbutton.h"
#include "tests/view/testutil_view.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A command that writes what happens to it into a shared log.
class LogCommand : public BaseCommand
{
public:
    // Keeps a reference to the caller's list, which therefore has to outlive the command. The
    // fixture's log does, as it is a member of the test object.
    LogCommand(QStringList& log, QString name)
        : log(log)
        , name(std::move(name))
    {
    }
    void execute() override
    {
        // The entry is written before the base class runs, so the log shows the order in which
        // commands were started.
        log.append(QStringLiteral("do ") + name);
        BaseCommand::execute();
    }
    void undo() override
    {
        log.append(QStringLiteral("undo ") + name);
        BaseCommand::undo();
    }

private:
    QStringList& log;
    QString name;
};

// The title tells the manager which choice is open: showing the same one again closes the dialog,
// while a different one ends the first choice and opens anew.
const TrString backgroundTitle(QStringLiteral("Test"), QStringLiteral("Select background color"));
const TrString textTitle(QStringLiteral("Test"), QStringLiteral("Select text color"));

} // namespace

// The bridge between a toolbar and the colour dialog: previews, one commit
// per finished choice, and a pending preview committed before anything else
// reaches the undo stack.
class TestColorSelectorCommandManager : public QObject
{
    Q_OBJECT

    MemorySettingsStore settingsStore;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<ActionHandler> actions;
    std::unique_ptr<CommandHandler> commands;
    std::unique_ptr<QWidget> toolbar;
    // Built on the toolbar and the command handler, so both exist before it. init makes a new one
    // for each test, and no pending colour carries over.
    ColorSelectorCommandManager* manager = nullptr;
    std::unique_ptr<QSignalSpy> updated;
    std::unique_ptr<QSignalSpy> committed;
    std::unique_ptr<QSignalSpy> closed;
    QStringList log;

    // Can be called after closing too: setColorNeverSignals reads the colour of a closed dialog
    // through it.
    ColorSelector* selector() const { return manager->getSelector(); }

    // As a toolbar does: each commit becomes one command.
    void commitAsCommand()
    {
        // Call it once per test, since a second connection would make two commands of each commit.
        // The command's name carries the colour as #rrggbb, so blue is logged as "colour #0000ff".
        connect(manager, &ColorSelectorCommandManager::colorCommitted, this, [this](const QColor& c) {
            commands->execute(commands->create<LogCommand>(log, QStringLiteral("colour ") + c.name()));
        });
    }

    // Leaves the dialog open with one preview sent and nothing committed, the starting point for
    // the tests of pending changes.
    void openWithChange(const QColor& start, const QColor& change)
    {
        manager->setColor(start);
        manager->showSelector(backgroundTitle, toolbar.get());
        selector()->setColor(change);
    }

private slots:
    void init()
    {
        settings = std::make_unique<SettingsHandler>(&settingsStore, QStringLiteral("2.0.3"));
        // The static pointers are set as soon as their objects exist, and cleanup clears them
        // before deleting the objects, so they do not point at freed memory between tests.
        SettingsHandler::instance = settings.get();
        actions = std::make_unique<ActionHandler>(nullptr);
        ActionHandler::instance = actions.get();
        commands = std::make_unique<CommandHandler>();
        toolbar = std::make_unique<QWidget>();
        toolbar->resize(100, 30);
        toolbar->show();
        manager = new ColorSelectorCommandManager(toolbar.get(), *commands);
        updated = std::make_unique<QSignalSpy>(manager, &ColorSelectorCommandManager::colorUpdated);
        committed = std::make_unique<QSignalSpy>(manager, &ColorSelectorCommandManager::colorCommitted);
        closed = std::make_unique<QSignalSpy>(manager, &ColorSelectorCommandManager::selectorClosed);
        // One test object serves all the tests, so entries from the previous one would still be
        // here.
        log.clear();
    }

    void cleanup()
    {
        // Runs against the order of init: the spies go before the manager they watch, and the
        // toolbar goes before the command handler that its manager was given.
        updated.reset();
        committed.reset();
        closed.reset();
        toolbar.reset();
        commands.reset();
        ActionHandler::instance = nullptr;
        actions.reset();
        SettingsHandler::instance = nullptr;
        settings.reset();
    }

    void openAndCloseUnchanged_data()
    {
        // Selects one of three ways to close. The results must be the same for each: no preview,
        // no commit and one selectorClosed.
        QTest::addColumn<int>("how");
        QTest::newRow("closeSelector") << 0;
        QTest::newRow("same button again") << 1;
        QTest::newRow("closed in the dialog") << 2;
    }

    void openAndCloseUnchanged()
    {
        QFETCH(int, how);
        manager->setColor(Qt::red);
        manager->showSelector(backgroundTitle, toolbar.get());
        QVERIFY(manager->isVisible());
        QCOMPARE(selector()->getColor(), QColor(Qt::red));
        if (how == 0)
            manager->closeSelector();
        else if (how == 1)
            manager->showSelector(backgroundTitle, toolbar.get());
        else
            selector()->close();
        QVERIFY(!manager->isVisible());
        QCOMPARE(updated->count(), 0);
        QCOMPARE(committed->count(), 0);
        QCOMPARE(closed->count(), 1);
        // Closed, nothing is left listening to the undo stack.
        commitAsCommand();
        // The commit listener is connected by now, so a late commit set off by this command would
        // show up as an extra "colour" entry in the log.
        commands->execute(commands->create<LogCommand>(log, QStringLiteral("other")));
        QCOMPARE(log, QStringList{QStringLiteral("do other")});
    }

    // Dragging: every change is previewed, the release commits once.
    void changesThenRelease()
    {
        commitAsCommand();
        manager->setColor(Qt::red);
        manager->showSelector(backgroundTitle, toolbar.get());
        // The third colour equals the starting one. Comparing with the start alone would skip it
        // and leave the preview at 20,0,0, hence four updates are expected.
        const QList<QColor> drag = {QColor(10, 0, 0), QColor(20, 0, 0), QColor(Qt::red), QColor(30, 0, 0)};
        for (const QColor& c : drag)
            selector()->setColor(c);
        // Back at the starting colour is still a change once one is pending.
        QCOMPARE(updated->count(), drag.size());
        QCOMPARE(updated->at(2).at(0).value<QColor>(), QColor(Qt::red));
        QCOMPARE(committed->count(), 0);

        // Emitted by hand in place of the mouse release. It has to commit the last previewed
        // colour, 30,0,0, and make a single undo step out of four previews.
        emit selector()->colorCommitted();
        QCOMPARE(committed->count(), 1);
        QCOMPARE(committed->at(0).at(0).value<QColor>(), QColor(30, 0, 0));
        QCOMPARE(commands->groupCount(), 1);
        // A release without a change commits nothing further, nor does
        // closing.
        emit selector()->colorCommitted();
        manager->closeSelector();
        QCOMPARE(committed->count(), 1);
        QCOMPARE(closed->count(), 1);
        QCOMPARE(commands->groupCount(), 1);
    }

    void sameTitleWhileOpenCommitsAndCloses()
    {
        openWithChange(Qt::red, Qt::blue);
        // The second call with the same title acts as a switch: it commits the pending blue,
        // reports the close and hides the dialog.
        manager->showSelector(backgroundTitle, toolbar.get());
        QCOMPARE(committed->count(), 1);
        QCOMPARE(committed->at(0).at(0).value<QColor>(), QColor(Qt::blue));
        QCOMPARE(closed->count(), 1);
        QVERIFY(!manager->isVisible());
    }

    void otherTitleWhileOpenReopens()
    {
        openWithChange(Qt::red, Qt::blue);
        // The toolbar's targets now have another colour.
        manager->setColor(Qt::green);
        // Still the one update from blue, as setColor comes from the toolbar and is not a choice
        // by the user.
        QCOMPARE(updated->count(), 1);
        // Ends the first choice with its commit and its close signal, then opens for the text
        // colour with the green set just before.
        manager->showSelector(textTitle, toolbar.get());
        QCOMPARE(committed->count(), 1);
        QCOMPARE(closed->count(), 1);
        QVERIFY(manager->isVisible());
        QCOMPARE(selector()->getTitle().sourceText(), textTitle.sourceText());
        QCOMPARE(selector()->getColor(), QColor(Qt::green));
        // The new choice is wired as the first was.
        selector()->setColor(Qt::yellow);
        QCOMPARE(updated->count(), 2);
        manager->closeSelector();
        // The second close commits yellow, so the totals are one commit and one close for each of
        // the two choices.
        QCOMPARE(committed->count(), 2);
        QCOMPARE(closed->count(), 2);
    }

    // Whatever reaches the undo stack while a preview is pending finds the
    // colour step before it.
    void undoStackActivityCommitsFirst_data()
    {
        QTest::addColumn<QString>("activity");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("execute") << QStringLiteral("execute")
                                 << QStringList{QStringLiteral("do colour #0000ff"), QStringLiteral("do other")};
        QTest::newRow("group") << QStringLiteral("group")
                               << QStringList{QStringLiteral("do colour #0000ff"), QStringLiteral("do other")};
        // The pending colour becomes a step first and undo then takes back that very step. Without
        // the early commit, undo would find an empty stack here.
        QTest::newRow("undo") << QStringLiteral("undo")
                              << QStringList{QStringLiteral("do colour #0000ff"), QStringLiteral("undo colour #0000ff")};
    }

    void undoStackActivityCommitsFirst()
    {
        QFETCH(QString, activity);
        QFETCH(QStringList, expected);
        commitAsCommand();
        openWithChange(Qt::red, Qt::blue);
        if (activity == QLatin1String("execute")) {
            commands->execute(commands->create<LogCommand>(log, QStringLiteral("other")));
        } else if (activity == QLatin1String("group")) {
            // The colour has to be committed before the group opens. It then forms a step of its
            // own, and two groups are counted below.
            commands->beginGroup();
            commands->execute(commands->create<LogCommand>(log, QStringLiteral("other")));
            commands->endGroup();
        } else {
            commands->undo();
        }
        QCOMPARE(log, expected);
        QCOMPARE(committed->count(), 1);
        // An undone step still counts, so undo leaves 1. The other two activities leave the colour
        // step and the step that followed it.
        QCOMPARE(commands->groupCount(), activity == QLatin1String("undo") ? 1 : 2);
        // Committed once: the dialog stays open with nothing pending.
        QVERIFY(manager->isVisible());
        manager->closeSelector();
        QCOMPARE(committed->count(), 1);
    }

    void setColorNeverSignals()
    {
        manager->setColor(Qt::red);
        manager->showSelector(backgroundTitle, toolbar.get());
        // An open dialog follows the new colour without a signal. Nothing is pending afterwards,
        // so the close below commits nothing.
        manager->setColor(Qt::blue);
        QCOMPARE(selector()->getColor(), QColor(Qt::blue));
        manager->closeSelector();
        QCOMPARE(updated->count(), 0);
        QCOMPARE(committed->count(), 0);
        // Closed, it only changes what the next opening shows.
        manager->setColor(Qt::green);
        // The closed dialog still holds blue. Green is taken over at the next opening.
        QCOMPARE(selector()->getColor(), QColor(Qt::blue));
        manager->showSelector(backgroundTitle, toolbar.get());
        QCOMPARE(selector()->getColor(), QColor(Qt::green));
        QCOMPARE(updated->count(), 0);
    }

    // Clear sets "no colour" and leaves without finishing: no
    // selectorClosed, and nothing further is committed once it is gone.
    void clearCommitsTheInvalidColour()
    {
        commitAsCommand();
        manager->setColor(Qt::red);
        manager->showSelector(backgroundTitle, toolbar.get());
        IconButton* clear = nullptr;
        // The button is found by the end of its icon path, so renaming that icon breaks the search
        // and the check after the loop fails.
        for (IconButton* button : selector()->findChildren<IconButton*>()) {
            if (button->getIconPath().endsWith(QLatin1String("clear_color.svg")))
                clear = button;
        }
        QVERIFY(clear && clear->isVisible());
        clear->click();
        QVERIFY(!manager->isVisible());
        QCOMPARE(updated->count(), 1);
        // "No colour" travels as an invalid QColor, so receivers of both signals have to accept
        // one.
        QVERIFY(!updated->at(0).at(0).value<QColor>().isValid());
        QCOMPARE(committed->count(), 1);
        QVERIFY(!committed->at(0).at(0).value<QColor>().isValid());
        QCOMPARE(closed->count(), 0);
        commands->execute(commands->create<LogCommand>(log, QStringLiteral("other")));
        QCOMPARE(committed->count(), 1);
        // One entry for the cleared colour and one for the other command, so the clear made a
        // single step.
        QCOMPARE(log.size(), 2);
    }

    // A real drag across the square: a preview per move, one commit at the
    // release.
    void dragInTheSquare()
    {
        commitAsCommand();
        manager->setColor(Qt::red);
        manager->showSelector(backgroundTitle, toolbar.get());
        auto* square = selector()->findChild<SaturationBrightnessPicker*>();
        QVERIFY(square);
        // Sends the event straight to the picker, with the position in both local and global
        // coordinates. The buttons argument is what is still held afterwards, which is why the
        // release passes none.
        const auto send = [square](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(pos), square->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(square, &event);
        };
        send(QEvent::MouseButtonPress, QPoint(30, 30), Qt::LeftButton);
        // Moves to x = 40, 60, 80 and 100. The check for at least four updates thus asks for one
        // per move and leaves open whether the press adds its own.
        for (int x = 40; x <= 100; x += 20)
            send(QEvent::MouseMove, QPoint(x, 60), Qt::LeftButton);
        QVERIFY(updated->count() >= 4);
        QCOMPARE(committed->count(), 0);
        // Released where the last move ended, so the committed colour has to equal the last
        // preview.
        send(QEvent::MouseButtonRelease, QPoint(100, 60), Qt::NoButton);
        QCOMPARE(committed->count(), 1);
        QCOMPARE(committed->at(0).at(0).value<QColor>(), updated->last().at(0).value<QColor>());
        QCOMPARE(commands->groupCount(), 1);
        manager->closeSelector();
        QCOMPARE(commands->groupCount(), 1);
    }

    void escapeAndReturnHeldBack_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // The answer expected while the dialog is open; once it is closed, each row expects
        // Continue. Ctrl+Z is let through in both states, so undo stays within reach during a
        // choice.
        QTest::addColumn<int>("whileOpen");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << int(ActionHandler::BlockActions);
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier)
                                      << int(ActionHandler::BlockActions);
        QTest::newRow("other key") << int(Qt::Key_Z) << int(Qt::ControlModifier) << int(ActionHandler::Continue);
    }

    void escapeAndReturnHeldBack()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, whileOpen);
        auto* button = new QWidget(toolbar.get());
        // Asks the handler's filters directly, with no real key event. The answer becomes an int
        // so that it can be compared with the column's value.
        const auto answer = [&](QObject* receiver) {
            return int(actions->evaluateShortcutFilters(receiver, ActionHandler::EvaluateKeyFilter,
                                                        Qt::KeyboardModifiers(modifiers), Qt::Key(key), {}, {},
                                                        true));
        };
        manager->showSelector(backgroundTitle, toolbar.get());
        // In the dialog (through its proxy) and in the toolbar alike.
        QCOMPARE(answer(selector()), whileOpen);
        QCOMPARE(answer(button), whileOpen);
        manager->closeSelector();
        // Closing must lift the block for both receivers, or Escape and Shift+Return would stay
        // held back in the toolbar.
        QCOMPARE(answer(selector()), int(ActionHandler::Continue));
        QCOMPARE(answer(button), int(ActionHandler::Continue));
    }
};

// Widgets are shown and clicked here, so a full widget application is needed.
QTEST_MAIN(TestColorSelectorCommandManager)
#include "tst_colorselectorcommandmanager.moc"
