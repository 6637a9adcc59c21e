/*
 * Checks the window's list of recent scene files together with everything that mirrors it: the
 * slot actions, their states, the submenu and the keys in the settings store. start() fills the
 * store first and then starts the window, since the list is read from there at startup. The tests
 * change the list directly, through a slot action, or by saving and opening real scenes, and then
 * compare the mirrors with each other. They read the window's own members, so a change to how the
 * slots are kept will show up here. The last test is separate and follows the visible part of the
 * scene through a resize.
 */
#include "testutil_mainwindow.h"

#include "app/mainwindow/mainwindow.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsscene.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionstate.h"
#include "framework/core/setting.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/contextmenu.h"
#include "tests/scene/testutil_items.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The store is keyed by the full name, group included, so the tests put this prefix before each
// key they write.
const QString Group = QStringLiteral("General Settings/");

// The index counts from zero, as in recentFiles: the third entry is kept under "General
// Settings/RecentFiles2".
QString slotKey(int index)
{
    return Group + QStringLiteral("RecentFiles%0").arg(index);
}

// Leaves the type open. loadMostRecentBindings() checks that it becomes Trigger once the binding
// has reached the first slot.
ActionBinding keys(const QKeySequence& sequence)
{
    return ActionBinding(sequence, ActionBinding::WindowShortcut, ActionBinding::NoType);
}

} // namespace

// The scene files last saved or opened under "Open recent": their order,
// their slots in the settings, the missing-file question, the bindings of
// "Load Most Recent" and the reopening at start; and the canvas kept in
// place while the window is resized, set up beside them.
class TestRecentFiles : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void listOrder_data();
    void listOrder();
    void slotCountFollowsTheSetting();
    void slotCountHeldToRange_data();
    void slotCountHeldToRange();
    void submenuEnabling();
    void missingFile_data();
    void missingFile();
    void loadMostRecentBindings_data();
    void loadMostRecentBindings();
    void savedAndOpenedScenesComeFirst();
    void autoLoadReopensTheLast_data();
    void autoLoadReopensTheLast();
    void resizeRemembersTheVisibleScene();

private:
    // Starts a window whose settings hold these paths in their slots.
    void start(const QStringList& stored, const QVariant& count = QVariant());
    // As long as the window has slots, with an empty text for a key that is not stored, so the
    // result can be compared directly with recentFiles.
    QStringList storedSlots() const;
    // In menu order and without the hidden slots, so it is shorter than the list when slots are
    // empty.
    QStringList visibleEntries() const;

    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
};

void TestRecentFiles::cleanup()
{
    // The window pointer comes from the fixture, so the two are always dropped together.
    fixture.reset();
    window = nullptr;
}

void TestRecentFiles::start(const QStringList& stored, const QVariant& count)
{
    fixture = std::make_unique<MainWindowFixture>();
    // An empty path writes no key at all, which is how a gap gets into the list: {a, none, b}
    // fills slots 0 and 2 and leaves 1 out.
    for (int i = 0; i < stored.size(); ++i)
        if (!stored.at(i).isEmpty())
            fixture->settingsStore.values.insert(slotKey(i), stored.at(i));
    // Without a valid count the key stays absent and the window falls back on its default, 5
    // slots. A given count is stored as text.
    if (count.isValid())
        fixture->settingsStore.values.insert(Group + QStringLiteral("NumOfRecentFiles"), count.toString());
    // Has to come last: the window picks up its slots at startup, and keys put into the store
    // later would not be in its list.
    window = fixture->start();
    QVERIFY(window);
}

QStringList TestRecentFiles::storedSlots() const
{
    QStringList entries;
    // Goes by the number of slots the window has now, so a key left over past the last slot would
    // not be noticed here. slotCountFollowsTheSetting() checks the removed keys for that.
    for (int i = 0; i < window->recentFileActions.size(); ++i)
        entries.append(fixture->settingsStore.values.value(slotKey(i)).toString());
    return entries;
}

QStringList TestRecentFiles::visibleEntries() const
{
    QStringList entries;
    // The actions of unused slots stay in the menu and are only hidden, so visibility decides what
    // counts as an entry.
    for (QAction* action : window->recentFilesMenu->actions())
        if (action->isVisible())
            entries.append(action->text());
    return entries;
}

void TestRecentFiles::listOrder_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("expected");

    const QString a = QStringLiteral("/scenes/a.mrb");
    const QString b = QStringLiteral("/scenes/b.mrb");
    const QString c = QStringLiteral("/scenes/c.mrb");
    const QString d = QStringLiteral("/scenes/d.mrb");
    const QString e = QStringLiteral("/scenes/e.mrb");
    const QString f = QStringLiteral("/scenes/f.mrb");
    // A null string, which compares equal to the empty text that storedSlots() gives for an absent
    // key.
    const QString none;

    // The expected lists have five places, the default number of slots, with the unused ones at
    // the end.
    QTest::newRow("new save first") << QStringList{} << QStringList{a} << QStringList{a, none, none, none, none};
    QTest::newRow("new path before the others")
        << QStringList{a, b} << QStringList{c} << QStringList{c, a, b, none, none};
    QTest::newRow("same path again unchanged")
        << QStringList{a, b} << QStringList{a} << QStringList{a, b, none, none, none};
    QTest::newRow("the third opened comes first")
        << QStringList{a, b, c} << QStringList{c} << QStringList{c, a, b, none, none};
    // All five slots are taken, so f in front pushes the others down by one and e falls off the
    // end.
    QTest::newRow("a sixth path drops the oldest")
        << QStringList{a, b, c, d, e} << QStringList{f} << QStringList{f, a, b, c, d};
    // Paths are compared with their letter case, so these count as two files and both stay listed.
    QTest::newRow("letter case differs, new entry")
        << QStringList{a} << QStringList{QStringLiteral("/Scenes/A.mrb")}
        << QStringList{QStringLiteral("/Scenes/A.mrb"), a, none, none, none};
    // A hand-edited list may hold a gap before a listed path; the path moves
    // up instead of showing twice.
    QTest::newRow("a free slot before the listed path")
        << QStringList{a, none, b} << QStringList{b} << QStringList{b, a, none, none, none};
    // The gap takes up the shift: c goes to slot 0, a moves into the free slot 1, and b keeps slot
    // 2.
    QTest::newRow("a free slot before a new path")
        << QStringList{a, none, b} << QStringList{c} << QStringList{c, a, b, none, none};

    // A path typed on the command line is relative to the folder it was
    // typed in; the list keeps the file, not the spelling.
    const QDir here = QDir::current();
    // Both spellings mean one file. Run in a folder /work/run, this one is /work/run/board.mrb and
    // the one below is ../run/board.mrb.
    const QString absolute = QDir::cleanPath(here.absoluteFilePath(QStringLiteral("board.mrb")));
    const QString roundabout = QStringLiteral("../") + here.dirName() + QStringLiteral("/board.mrb");
    QTest::newRow("a relative path is kept absolute")
        << QStringList{a} << QStringList{QStringLiteral("./sub/../board.mrb")}
        << QStringList{absolute, a, none, none, none};
    // The file is already in slot 1 under its absolute path. If the relative spelling were
    // compared as typed, it would be listed a second time.
    QTest::newRow("a relative path of a listed file moves its entry")
        << QStringList{a, absolute} << QStringList{roundabout} << QStringList{absolute, a, none, none, none};
}

void TestRecentFiles::listOrder()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, expected);

    start(stored);
    for (const QString& path : paths)
        window->adjustRecentFiles(path);

    // The list in memory, the store, the menu and the states are all held against the same
    // expected list, so a change that updates one and forgets another is caught.
    QCOMPARE(window->recentFiles, expected);
    QCOMPARE(storedSlots(), expected);
    QStringList shown = expected;
    shown.removeAll(QString());
    QCOMPARE(visibleEntries(), shown);
    for (int i = 0; i < expected.size(); ++i) {
        // A slot's state is true exactly while it holds a path.
        QCOMPARE(window->recentFileStates.at(i)->getState().toBool(), !expected.at(i).isEmpty());
        QCOMPARE(window->recentFileActions.at(i)->getDisplayName().sourceText(), expected.at(i));
    }
}

void TestRecentFiles::slotCountFollowsTheSetting()
{
    const QStringList paths{QStringLiteral("/a.mrb"), QStringLiteral("/b.mrb"), QStringLiteral("/c.mrb"),
                            QStringLiteral("/d.mrb"), QStringLiteral("/e.mrb")};
    start(paths);
    QCOMPARE(window->recentFiles, paths);
    // A guarded pointer, which turns null when the action is destroyed; a plain one could not show
    // that.
    QPointer<Action> last = window->recentFileActions.last();

    // Forgets earlier removals, so that only those caused by the shorter list are compared below.
    fixture->settingsStore.removed.clear();
    window->numOfRecentFilesSetting->set(2);
    window->updateNumOfRecentLoadedFiles();
    QCOMPARE(window->recentFiles, paths.mid(0, 2));
    QCOMPARE(window->recentFileActions.size(), 2);
    // From 5 slots to 2, the keys go from the last slot backwards: 4, 3, 2. Without the removal,
    // the dropped paths would be back in the list at the next start.
    QCOMPARE(fixture->settingsStore.removed, (QStringList{slotKey(4), slotKey(3), slotKey(2)}));
    // Tried repeatedly because the action may be destroyed only when the event loop runs again.
    QTRY_VERIFY(last.isNull());
    QCOMPARE(visibleEntries(), paths.mid(0, 2));

    window->numOfRecentFilesSetting->set(5);
    window->updateNumOfRecentLoadedFiles();
    // Growing again does not bring back the three paths that were dropped; the new slots start out
    // empty.
    QCOMPARE(window->recentFiles, (QStringList{paths.at(0), paths.at(1), QString(), QString(), QString()}));
    QCOMPARE(window->recentFileActions.size(), 5);
    // The states of the slots that went are used again.
    QCOMPARE(window->recentFileStates.size(), 5);
    // Slots 2 to 4 held paths before the list shrank, so their states must have gone back to false
    // and not kept the old value.
    for (int i = 2; i < 5; ++i) {
        QVERIFY(!window->recentFileActions.at(i)->isVisible());
        QCOMPARE(window->recentFileStates.at(i)->getState().toBool(), false);
    }
    QCOMPARE(visibleEntries(), paths.mid(0, 2));
}

void TestRecentFiles::slotCountHeldToRange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("slotCount");

    // An invalid value makes start() leave the key out, so this row tests the default and not a
    // stored number.
    QTest::newRow("default") << QVariant() << 5;
    QTest::newRow("1") << QVariant(1) << 1;
    QTest::newRow("20") << QVariant(20) << 20;
    // Values outside the range are moved to its nearer end and not replaced by the default: -1 and
    // 0 become 1, 21 and 1000 become 20.
    QTest::newRow("-1") << QVariant(-1) << 1;
    QTest::newRow("0") << QVariant(0) << 1;
    QTest::newRow("21") << QVariant(21) << 20;
    QTest::newRow("1000") << QVariant(1000) << 20;
}

void TestRecentFiles::slotCountHeldToRange()
{
    QFETCH(QVariant, stored);
    QFETCH(int, slotCount);

    start({QStringLiteral("/a.mrb")}, stored);
    QCOMPARE(window->recentFileActions.size(), slotCount);
    QCOMPARE(window->recentFiles.size(), slotCount);
    QCOMPARE(window->recentFiles.first(), QStringLiteral("/a.mrb"));

    // A list at its shortest still takes new paths.
    window->adjustRecentFiles(QStringLiteral("/b.mrb"));
    QCOMPARE(window->recentFiles.size(), slotCount);
    QCOMPARE(window->recentFiles.first(), QStringLiteral("/b.mrb"));
    // With a single slot, /b.mrb pushes /a.mrb out. With two or more, /a.mrb is still there, one
    // place further down.
    QCOMPARE(window->recentFiles.contains(QStringLiteral("/a.mrb")), slotCount > 1);

    // The settings window offers the same range.
    const QHash<QString, QVariant> metadata = window->numOfRecentFilesSetting->getMetadata();
    QCOMPARE(metadata.value(QStringLiteral("min")).toInt(), 1);
    QCOMPARE(metadata.value(QStringLiteral("max")).toInt(), 20);
}

void TestRecentFiles::submenuEnabling()
{
    start({});
    QAction* menu = window->recentFilesMenu->menuAction();
    // The entry hides itself while no slot shows (which also disables it);
    // its own enabled state is what it has once shown.
    const auto enabledWhenShown = [menu] {
        const bool visible = menu->isVisible();
        // Qt reports a hidden action as disabled, so it is shown for the moment of the question
        // and then put back as it was.
        menu->setVisible(true);
        const bool enabled = menu->isEnabled();
        menu->setVisible(visible);
        return enabled;
    };

    // After a change of the number of slots: only when a slot holds a path.
    QVERIFY(!menu->isVisible());
    // All five slots are empty after start({}), so there is nothing the submenu could open.
    QVERIFY(!enabledWhenShown());

    window->adjustRecentFiles(QStringLiteral("/a.mrb"));
    QVERIFY(menu->isVisible());
    QVERIFY(menu->isEnabled());
    // After an update of the list: whenever there is a slot, even an empty one.
    window->removeRecentFile(QStringLiteral("/a.mrb"));
    // Removing the only path empties its slot but keeps the number of slots.
    QCOMPARE(window->recentFiles, QStringList(5, QString()));
    QVERIFY(!menu->isVisible());
    QVERIFY(enabledWhenShown());

    // The list has not changed since the check above, only the rule that was applied last, so the
    // enabled state flips back to false.
    window->updateNumOfRecentLoadedFiles();
    QVERIFY(!enabledWhenShown());

    // Removing a path that is not listed changes nothing.
    window->adjustRecentFiles(QStringLiteral("/a.mrb"));
    window->removeRecentFile(QStringLiteral("/b.mrb"));
    QCOMPARE(window->recentFiles.first(), QStringLiteral("/a.mrb"));
    // The same call that disabled the empty submenu has to leave it enabled now that slot 0 holds
    // a path.
    window->updateNumOfRecentLoadedFiles();
    QVERIFY(menu->isEnabled());
}

void TestRecentFiles::missingFile_data()
{
    // The answer already in the settings before the entry is triggered; with one there, no
    // question may appear.
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("button"); // empty: no question expected
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("removed");

    // The first three rows answer the question by a button, the last two rely on the remembered
    // answer. "removed" tells whether the path has left the list afterwards.
    QTest::newRow("remove from list") << QString() << "Remove from list" << false << true;
    QTest::newRow("keep") << QString() << "Keep" << false << false;
    QTest::newRow("remove, remembered") << QString() << "Remove from list" << true << true;
    QTest::newRow("remembered remove") << "Remove from list" << QString() << false << true;
    QTest::newRow("remembered keep") << "Keep" << QString() << false << false;
}

void TestRecentFiles::missingFile()
{
    QFETCH(QString, remembered);
    QFETCH(QString, button);
    QFETCH(bool, remember);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    // The folder exists but the file is never created, so the path is certain to be missing.
    const QString gone = dir.filePath(QStringLiteral("gone.mrb"));
    const QString other = QStringLiteral("/scenes/other.mrb");
    start({other, gone});
    if (!remembered.isEmpty())
        window->missingRecentFileWarning->set(remembered);

    // Has to exist before the entry is triggered, so that it is ready when the question opens.
    ConfirmDialogAnswerer answerer([&](ConfirmDialog* dialog) {
        if (remember)
            dialog->dontShowAgainCheckBox()->setChecked(true);
        // A button that is not found ends in reject(), so the dialog is closed in any case and the
        // test does not wait on an open question.
        if (DialogButton* b = dialog->getButton(button))
            b->click();
        else
            dialog->reject();
    });
    // Slot 1 holds the missing file. Slot 0 is there to show that the other entry is left alone.
    window->recentFileActions.at(1)->trigger();

    QCOMPARE(answerer.asked(), button.isEmpty() ? 0 : 1);
    if (!button.isEmpty()) {
        // The question has to name the file, since the list may hold several with similar names.
        QCOMPARE(answerer.errorTexts.size(), 1);
        QVERIFY2(answerer.errorTexts.first().contains(gone), qPrintable(answerer.errorTexts.first()));
    }
    // Only the missing path's slot is emptied; the number of slots stays at five.
    const QStringList expected = removed ? QStringList{other, QString(), QString(), QString(), QString()}
                                         : QStringList{other, gone, QString(), QString(), QString()};
    QCOMPARE(window->recentFiles, expected);
    QCOMPARE(storedSlots(), expected);
    // Nothing was opened.
    QVERIFY(window->currentSaveFile().isEmpty());
    // A remembered answer is the button's text, which a number could not hold.
    if (remember)
        QCOMPARE(window->missingRecentFileWarning->get().toString(), button);
}

void TestRecentFiles::loadMostRecentBindings_data()
{
    QTest::addColumn<QList<ActionBinding>>("bindings");

    QTest::newRow("default") << QList<ActionBinding>{keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L))};
    QTest::newRow("two") << QList<ActionBinding>{keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)),
                                                 keys(QKeySequence(Qt::Key_F5))};
    // The third binding has a mouse button and no keys, so the copying must not depend on a key
    // sequence being there.
    QTest::newRow("three") << QList<ActionBinding>{
        keys(QKeySequence(Qt::Key_F5)), keys(QKeySequence(Qt::Key_F6)),
        ActionBinding(QKeySequence(), Qt::ExtraButton1, ActionBinding::WindowShortcut, ActionBinding::NoType)};
    QTest::newRow("none") << QList<ActionBinding>{};
}

void TestRecentFiles::loadMostRecentBindings()
{
    QFETCH(QList<ActionBinding>, bindings);

    start({QStringLiteral("/a.mrb"), QStringLiteral("/b.mrb")});
    window->loadMostRecentAction->setBindings(bindings);

    // Called again after each change of the list, as the bindings belong to the first slot and not
    // to the file that happens to be in it.
    const auto check = [&] {
        Action* first = window->recentFileActions.first();
        // An action keeps at least one binding. With none set, the first slot therefore still
        // counts 1, as the other slots do with their empty one.
        QCOMPARE(first->bindingCount(), qMax<int>(1, bindings.size()));
        for (int k = 0; k < bindings.size(); ++k) {
            QVERIFY(first->getBinding(k) == bindings.at(k));
            // The bindings were built with NoType, so the type is checked separately from the
            // equality above, which has to hold in spite of that difference.
            QCOMPARE(first->getBinding(k).type, ActionBinding::Trigger);
        }
        for (int i = 1; i < window->recentFileActions.size(); ++i) {
            Action* other = window->recentFileActions.at(i);
            // The shortcut must sit on one slot only, or pressing it would be ambiguous between
            // several files.
            QCOMPARE(other->bindingCount(), 1);
            QVERIFY(other->getBinding(0).isEmpty());
        }
        // The holder keeps firing nothing itself.
        QVERIFY(!window->loadMostRecentAction->isEnabled());
    };
    check();
    // New files keep the bindings on the first slot, which now shows them.
    window->adjustRecentFiles(QStringLiteral("/c.mrb"));
    check();
    // This path is already listed, so the slots are rearranged without a new entry: c, a, b
    // becomes b, c, a.
    window->adjustRecentFiles(QStringLiteral("/b.mrb"));
    check();
    QCOMPARE(window->recentFileActions.first()->getDisplayName().sourceText(), QStringLiteral("/b.mrb"));
}

void TestRecentFiles::savedAndOpenedScenesComeFirst()
{
    QTemporaryDir dir;
    const QString older = dir.filePath(QStringLiteral("older.mrb"));
    const QString newer = dir.filePath(QStringLiteral("newer.mrb"));
    start({});

    SaveLoadHandler* files = window->getSaveLoadHandler();
    files->save(older, SaveLoadHandler::SkipTargetChecks);
    // Saving can take longer than the five seconds Qt Test waits by default, so the limit is 20
    // seconds here and wherever a scene is saved or opened.
    QTRY_COMPARE_WITH_TIMEOUT(window->currentSaveFile(), older, 20000);
    // The second save starts only after the first has finished completely, which fixes the order
    // in which the two files enter the list.
    QVERIFY(fixture->waitIdle());
    files->save(newer, SaveLoadHandler::SkipTargetChecks);
    QTRY_COMPARE_WITH_TIMEOUT(window->currentSaveFile(), newer, 20000);
    QVERIFY(fixture->waitIdle());
    // The file saved last stands first, and the third slot is still empty.
    QCOMPARE(window->recentFiles.mid(0, 3), (QStringList{newer, older, QString()}));
    QCOMPARE(visibleEntries(), (QStringList{newer, older}));

    // The older entry opens its scene and moves to the front.
    window->recentFileActions.at(1)->trigger();
    // Opening is complete once the window reports this file as its current one; until then the
    // list may still have the old order.
    QTRY_COMPARE_WITH_TIMEOUT(window->currentSaveFile(), older, 20000);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(window->recentFiles.mid(0, 3), (QStringList{older, newer, QString()}));
    QCOMPARE(storedSlots().mid(0, 2), (QStringList{older, newer}));
}

void TestRecentFiles::autoLoadReopensTheLast_data()
{
    // Kept as text, the way start() also writes the number of slots.
    QTest::addColumn<QString>("autoLoad");
    QTest::addColumn<bool>("reopened");

    QTest::newRow("on") << "true" << true;
    QTest::newRow("off") << "false" << false;
}

void TestRecentFiles::autoLoadReopensTheLast()
{
    QFETCH(QString, autoLoad);
    QFETCH(bool, reopened);

    QTemporaryDir dir;
    const QString scene = dir.filePath(QStringLiteral("last.mrb"));
    start({});
    // Writes a real scene with a first window, as the reopening needs a file that can be loaded.
    window->getSaveLoadHandler()->save(scene, SaveLoadHandler::SkipTargetChecks);
    QTRY_COMPARE_WITH_TIMEOUT(window->currentSaveFile(), scene, 20000);
    QVERIFY(fixture->waitIdle());
    // The first window is destroyed before the second is created, so what the second shows can
    // only come from the settings and the file.
    fixture.reset();

    fixture = std::make_unique<MainWindowFixture>();
    // Done by hand instead of through start(), because AutoLoad must be in the store as well
    // before the window starts.
    fixture->settingsStore.values.insert(slotKey(0), scene);
    fixture->settingsStore.values.insert(Group + QStringLiteral("AutoLoad"), autoLoad);
    window = fixture->start();
    QVERIFY(window);
    if (reopened) {
        QTRY_COMPARE_WITH_TIMEOUT(window->currentSaveFile(), scene, 20000);
    } else {
        // There is no event to wait for when nothing should happen. The pause gives an unwanted
        // load time to begin, and waitIdle() then lets it finish before the check.
        QTest::qWait(200);
        QVERIFY(fixture->waitIdle());
        QVERIFY(window->currentSaveFile().isEmpty());
    }
}

void TestRecentFiles::resizeRemembersTheVisibleScene()
{
    start({});
    window->resize(600, 400);
    window->show();
    // The sizes compared below are those of a window on screen, so the test waits until it is
    // really shown.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    GraphicsView* view = window->getView();
    view->setScaleOnResize(true);
    window->getScene()->addItem(new TestItem(1, QRectF(0, 0, 400, 300)), false);
    view->fitInView(QRectF(0, 0, 400, 300), Qt::KeepAspectRatio);
    // Lets pending layout and resize events pass, so that the view no longer changes when the
    // starting area is read.
    QTest::qWait(50);
    // The part of the scene the viewport shows at the moment of the call, in scene units; a
    // smaller scale gives a larger rectangle.
    const auto shown = [view] {
        return view->mapToSceneF(QRectF(0, 0, view->viewport()->width(), view->viewport()->height()));
    };
    const QRectF atBegin = shown();
    Action* resize = window->getFrame()->resizeAction();
    QVERIFY(resize);

    // While the edge is dragged, each step fits what was seen when the drag
    // began, whatever the view showed in between.
    emit resize->continuousBegin(QPointF(), nullptr);
    // Halving the scale doubles the visible width. A resize that started from this view would show
    // about twice the starting width and miss the limit of 1.2 below.
    view->scale(0.5, 0.5);
    window->resize(700, 450);
    // At 600 the window was too narrow for such a viewport, so passing 620 proves that the new
    // size has arrived.
    QTRY_VERIFY(view->viewport()->width() > 620);
    QTRY_VERIFY2(shown().width() < atBegin.width() * 1.2,
                 qPrintable(QStringLiteral("%1 wide, %2 at the beginning").arg(shown().width()).arg(atBegin.width())));
    // The starting area has to be visible in full and not only in width; the margin of 2 scene
    // units absorbs rounding.
    QVERIFY(shown().adjusted(-2, -2, 2, 2).contains(atBegin));

    // After the drag a resize starts from the view as it is.
    emit resize->continuousEnd(Action::ContinuousUpdateData(), nullptr);
    // The same halving as before, but after the drag it has to last: the resize keeps about twice
    // the starting width, so more than 1.5 times is expected.
    view->scale(0.5, 0.5);
    window->resize(600, 400);
    QTRY_VERIFY(view->viewport()->width() < 620);
    QTRY_VERIFY2(shown().width() > atBegin.width() * 1.5,
                 qPrintable(QStringLiteral("%1 wide, %2 at the beginning").arg(shown().width()).arg(atBegin.width())));
}

// Also creates the QApplication that the windows need before the first test runs.
QTEST_MAIN(TestRecentFiles)
#include "tst_recentfiles.moc"
