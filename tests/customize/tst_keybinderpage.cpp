// The key binder's page (search, cells, deferred work, capture guard), its
// binding editor and the two capture fields.

#include "testutil_keybinder.h"

#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/keybinderfiltermodel.h"
#include "framework/customize/keyedit.h"
#include "framework/customize/mousebuttonedit.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/treeview.h"
#include "framework/widgets/itemviewdelegate.h"
#include "framework/widgets/richtextlabel.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItem>
#include <QtTest>

#include <vector>

namespace {

const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W);
const QKeySequence f2(Qt::Key_F2);

// Returned raw, so that a caller can tell a row without highlight data (an invalid variant) from
// one whose list of positions is empty.
QVariant highlightOf(const KeyBinder::BindingData* row)
{
    return row->nameItem->data(ItemViewDelegate::HighlightRole);
}

// The held set is the state after the event, as Qt reports it: a press includes the button itself,
// a release no longer does. sendEvent() delivers before it returns and leaves ownership with the
// caller, so the event can live on the stack and the result can be checked at once.
void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Qt Test runs the private slots by name; a slot ending in _data fills the table for the slot it
// is named after, which then runs once per row. The tests that need a page build their own
// BinderFixture, so no rows or settings pass from one to the next. The last three work on a
// capture field alone, without a page.
class TestKeyBinderPage : public QObject
{
    Q_OBJECT

private slots:
    void highlight_data();
    void highlight();
    void noMatch();
    void treeMadeWhenFirstNeeded_data();
    void treeMadeWhenFirstNeeded();
    void aliasesFollowTheirPrimary();
    void cells();
    void longBindingWidensItsColumn();
    void hiddenPageWidensItsColumnWhenShown();
    void deferredWorkRunsOncePerTurn();
    void searchKeptAfterReload();
    void captureGuard();

    void dialogButtonsAndTitles_data();
    void dialogButtonsAndTitles();
    void defaultRefillsTheFields();
    void systemGlobalOffered_data();
    void systemGlobalOffered();
    void uncheckingGlobalDefault();
    void applyRebindsAndAddsAliases();
    void conflictLinkOpensNestedDialog();

    void keyEditCaptures();
    void keyEditModifiersAlone();
    void mouseButtonEditCaptures();
};

void TestKeyBinderPage::highlight_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("search");
    // Indexes of the characters covered by a hit, listed hit by hit.
    QTest::addColumn<std::vector<int>>("positions");

    // Hits start at 0 and 2 whatever the case, which covers 0, 1 and 2, 3.
    QTest::newRow("case ignored") << "Abab" << "ab" << std::vector<int>{0, 1, 2, 3};
    // The hits start at 0 and 1 and cover 0, 1 and 1, 2. The shared character is listed twice, so
    // code reading the list must accept duplicates.
    QTest::newRow("overlapping hits") << "aaa" << "aa" << std::vector<int>{0, 1, 1, 2};
}

void TestKeyBinderPage::highlight()
{
    QFETCH(QString, name);
    QFETCH(QString, search);
    QFETCH(std::vector<int>, positions);

    BinderFixture f;
    f.add(name, ctrlW);
    // Matches neither search, so the category has one row while the filter is set and two after it
    // is cleared.
    f.add(QStringLiteral("Other"), f2);
    f.makeBinder();
    QVERIFY(f.binder->filter(search, {}));
    QCOMPARE(highlightOf(f.row(name)).value<std::vector<int>>(), positions);
    // Only the match is left, under its category.
    QAbstractItemModel* shown = f.binder->getFilterModel();
    QCOMPARE(shown->rowCount(shown->index(0, 0)), 1);

    // An empty search counts as found. It removes the highlight data altogether instead of leaving
    // an empty list, and brings the hidden row back.
    QVERIFY(f.binder->filter(QString(), {}));
    QVERIFY(!highlightOf(f.row(name)).isValid());
    QCOMPARE(shown->rowCount(shown->index(0, 0)), 2);
}

void TestKeyBinderPage::noMatch()
{
    BinderFixture f;
    f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    QVERIFY(!f.binder->filter(QStringLiteral("zzz"), {}));
    // The count is taken at the top level: a category with no matching row goes as well.
    QCOMPARE(f.binder->getFilterModel()->rowCount(), 0);

    // The tab's own name matched: everything stays, nothing is highlighted.
    QVERIFY(f.binder->filter(QStringLiteral("zzz"), CustomizeWindowTab::TabNameMatches));
    QAbstractItemModel* shown = f.binder->getFilterModel();
    QCOMPARE(shown->rowCount(shown->index(0, 0)), 1);
    QVERIFY(!highlightOf(f.row(QStringLiteral("Act"))).isValid());
}

void TestKeyBinderPage::treeMadeWhenFirstNeeded_data()
{
    QTest::addColumn<QString>("need");
    QTest::newRow("search") << "search";
    QTest::newRow("show") << "show";
    QTest::newRow("tree asked for") << "tree";
}

// The rows are made and applied at once; the tree, its filter and its
// delegate wait for the first search, show or request, are made once, and
// open what was added before them.
void TestKeyBinderPage::treeMadeWhenFirstNeeded()
{
    QFETCH(QString, need);
    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.add(QStringLiteral("Other"), f2);
    KeyBinder* binder = f.makeBinder();
    // Added while there is no tree yet, so the row has to be opened later, when the tree is made.
    binder->addAlias(action, keys(QKeySequence(Qt::Key_F3)));
    QVERIFY(!binder->hasView());
    QVERIFY(!binder->findChild<TreeView*>());
    // One category with two primary rows. The alias is not counted here, because it hangs under
    // its primary and not under the category.
    QCOMPARE(binder->getModel()->rowCount(), 1);
    QCOMPARE(binder->getModel()->item(0)->rowCount(), 2);
    QVERIFY(f.row(QStringLiteral("Act"), 1));

    if (need == QLatin1String("search")) {
        // Found on a page that was never shown.
        QVERIFY(binder->filter(QStringLiteral("othe"), {}));
        // The four letters searched for open the name, hence 0 to 3.
        QCOMPARE(highlightOf(f.row(QStringLiteral("Other"))).value<std::vector<int>>(),
                 (std::vector<int>{0, 1, 2, 3}));
        // Clears the search, since the checks shared by the three cases expect both actions to be
        // shown.
        QVERIFY(binder->filter(QString(), {}));
    } else if (need == QLatin1String("show")) {
        binder->show();
    } else {
        // Asking for the view is enough to make it; the page stays hidden.
        QVERIFY(binder->getView());
    }
    QVERIFY(binder->hasView());
    auto* view = binder->findChild<TreeView*>();
    QVERIFY(view);
    if (need == QLatin1String("show"))
        QTRY_VERIFY(view->isVisible());

    // Sorted, with the category and the row that has an alias open.
    QAbstractItemModel* shown = binder->getFilterModel();
    // A plain QModelIndex holds only until the model changes, so it is not used after the filter()
    // call further down.
    const QModelIndex category = shown->index(0, 0);
    QCOMPARE(shown->rowCount(category), 2);
    QVERIFY(view->isExpanded(category));
    QCOMPARE(shown->index(0, 0, category).data().toString(), QStringLiteral("Act long"));
    QVERIFY(view->isExpanded(shown->index(0, 0, category)));
    QCOMPARE(shown->rowCount(shown->index(0, 0, category)), 1);

    // Once.
    binder->show();
    QVERIFY(binder->filter(QStringLiteral("act"), {}));
    // The same pointer and a single TreeView child together rule out a second tree made beside the
    // first.
    QCOMPARE(binder->getView(), view);
    QCOMPARE(binder->findChildren<TreeView*>().size(), 1);
}

void TestKeyBinderPage::aliasesFollowTheirPrimary()
{
    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    f.binder->addAlias(action, keys(f2));
    KeyBinder::BindingData* alias = f.row(QStringLiteral("Act"), 1);
    QAbstractItemModel* shown = f.binder->getFilterModel();
    // Goes from the category to its first action and counts that row's children. The indexes are
    // looked up again on each call, because filtering makes older ones stale.
    const auto aliasesShown = [shown] { return shown->rowCount(shown->index(0, 0, shown->index(0, 0))); };

    // The alias has an empty name cell, so it could not match by itself. It takes over the
    // highlight of its primary and stays visible with it.
    QVERIFY(f.binder->filter(QStringLiteral("ct"), {}));
    QCOMPARE(highlightOf(alias), highlightOf(f.row(QStringLiteral("Act"))));
    QCOMPARE(aliasesShown(), 1);
    QVERIFY(!f.binder->filter(QStringLiteral("zzz"), {}));
    // value() gives an empty vector for an invalid variant too, so this accepts both a cleared
    // highlight and an empty one.
    QCOMPARE(highlightOf(alias).value<std::vector<int>>(), std::vector<int>());

    // An alias without a binding is never shown.
    QVERIFY(f.binder->filter(QString(), {}));
    // rebind() takes the row pointer by reference and sets it to null when the row is gone. Only
    // this copy is reset, so alias is not used from here on.
    KeyBinder::BindingData* target = alias;
    QVERIFY(f.binder->rebind(target, ActionBinding(QKeySequence(), ActionBinding::WindowShortcut,
                                                   ActionBinding::Trigger),
                             true) == true);
    QVERIFY(target == nullptr);
    // A default alias keeps its row when it is unbound, unlike the user alias above. That leaves a
    // row without a binding whose hiding can be checked.
    f.binder->addDefaultAlias(action, keys(QKeySequence(Qt::Key_F3)));
    f.binder->unbind(f.row(QStringLiteral("Act"), 1), true);
    // The filter may catch up only when the event loop runs, hence the waiting compare.
    QTRY_COMPARE(aliasesShown(), 0);
}

void TestKeyBinderPage::cells()
{
    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    action->setDescription(TrString(QString(), QStringLiteral("Does things.")));
    f.makeBinder();
    KeyBinder::BindingData* row = f.row(QStringLiteral("Act"));
    QCOMPARE(row->nameItem->text(), QStringLiteral("Act long"));
    // The description goes into the tooltip of the name cell, as a paragraph below the name in
    // bold.
    QCOMPARE(row->nameItem->toolTip(), QStringLiteral("<b>Act long</b><p>Does things.</p>"));
    QCOMPARE(row->bindingItem->text(), ActionBinding::sequenceToString(ctrlW));
    // The cell has two uses: on a primary row it adds an alias, on an alias row it removes that
    // alias, as the tooltip checked at the end shows.
    QCOMPARE(row->aliasItem->toolTip(), QStringLiteral("Add alias"));
    // The globe stays hidden until the binding becomes system global, which the rebind below
    // brings about.
    QVERIFY(row->globalItem->data(ItemViewDelegate::HiddenRole).toBool());

    f.binder->unbind(row, true);
    // An unbound primary shows dots instead of an empty cell.
    QCOMPARE(row->bindingItem->text(), QStringLiteral("..."));
    QVERIFY(f.binder->rebind(row, keys(f2, ActionBinding::SystemGlobalShortcut), true));
    QVERIFY(!row->globalItem->data(ItemViewDelegate::HiddenRole).toBool());
    QCOMPARE(row->globalItem->toolTip(), QStringLiteral("System global shortcut."));
    f.binder->addAlias(action, keys(QKeySequence(Qt::Key_F3)));
    QCOMPARE(f.row(QStringLiteral("Act"), 1)->aliasItem->toolTip(), QStringLiteral("Remove alias"));
    // The action is named once, on its primary row; the name cell of an alias stays blank.
    QCOMPARE(f.row(QStringLiteral("Act"), 1)->nameItem->text(), QString());
}

void TestKeyBinderPage::longBindingWidensItsColumn()
{
    BinderFixture f;
    f.add(QStringLiteral("Short"), ctrlW);
    f.add(QStringLiteral("Long"),
          ActionBinding(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_F9), Qt::LeftButton,
                        ActionBinding::WindowShortcut, ActionBinding::Trigger));
    KeyBinder* binder = f.makeBinder();
    // The page is not shown in this test, so the fitting has to come from getView() itself.
    const TreeView* view = binder->getView();
    const QString text = f.row(QStringLiteral("Long"))->bindingItem->text();
    QVERIFY(text.endsWith(QLatin1String("F9")));
    // After the column spacing, the button is inset by its padding on both
    // sides and keeps as much room around its text.
    const int room = view->columnWidth(2) - binder->getColumnSpacing() - 4 * binder->getButtonPadding().width();
    // Measured in the view's own font. A wider column passes as well; the exact width is checked
    // by the next test.
    QVERIFY2(view->fontMetrics().horizontalAdvance(text) <= room, qPrintable(QString::number(room)));
}

void TestKeyBinderPage::hiddenPageWidensItsColumnWhenShown()
{
    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    KeyBinder* binder = f.makeBinder();
    // The tree as the page holds it, without the accessor's own fitting.
    binder->ensureView();
    auto* view = binder->findChild<TreeView*>();
    QVERIFY(view);
    // The width with the short binding, against which the hidden page is compared after the
    // change.
    const int before = view->columnWidth(2);

    // Rebound while nobody looks at the page: measured when it shows.
    const ActionBinding wide(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_F9), Qt::LeftButton,
                             ActionBinding::WindowShortcut, ActionBinding::Trigger);
    // Given an action instead of a row, rebind() changes the action's primary binding.
    QVERIFY(binder->rebind(action, wide));
    const QString text = f.row(QStringLiteral("Act"))->bindingItem->text();
    // The text, the padding twice on each side and the column spacing. With a text of 100, a
    // padding of 5 and a spacing of 10 this gives 100 + 20 + 10 = 130.
    const int needed = view->fontMetrics().horizontalAdvance(text) + 4 * binder->getButtonPadding().width()
                       + binder->getColumnSpacing();
    // Without this the next check would prove nothing: a column that was wide enough from the
    // start would also keep its width.
    QVERIFY(needed > before);
    QCOMPARE(view->columnWidth(2), before);
    binder->show();
    // Compared without running the event loop, so the fitting must be done by the time show()
    // returns.
    QCOMPARE(view->columnWidth(2), needed);

    // While the page shows, a change widens it at once; a shorter binding
    // leaves it as wide as it is.
    const ActionBinding wider(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::META | Qt::Key_F12), Qt::LeftButton,
                              ActionBinding::WindowShortcut, ActionBinding::Trigger);
    QVERIFY(binder->rebind(action, wider));
    const QString widerText = f.row(QStringLiteral("Act"))->bindingItem->text();
    QCOMPARE(view->columnWidth(2), view->fontMetrics().horizontalAdvance(widerText)
                                       + 4 * binder->getButtonPadding().width() + binder->getColumnSpacing());
    const int widest = view->columnWidth(2);
    QVERIFY(binder->rebind(action, keys(QKeySequence(Qt::Key_F2))));
    QCOMPARE(view->columnWidth(2), widest);
}

void TestKeyBinderPage::deferredWorkRunsOncePerTurn()
{
    BinderFixture f;
    f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    // Runs whatever building the page has queued, so that the counter starts with an empty queue.
    QCoreApplication::processEvents();
    // The count is never reset: it stands at 1 after the three invalidations and at 2 after the
    // three reloads.
    QueuedCallCounter calls(f.binder.get());
    for (int i = 0; i < 3; ++i)
        f.binder->scheduleInvalidateModel();
    QCoreApplication::processEvents();
    QCOMPARE(calls.count, 1);
    for (int i = 0; i < 3; ++i)
        f.binder->scheduleReload();
    QTRY_VERIFY(!f.binder->isReloadScheduled());
    // One more turn, so that a surplus call queued during the reload would still be counted.
    QCoreApplication::processEvents();
    QCOMPARE(calls.count, 2);
}

void TestKeyBinderPage::searchKeptAfterReload()
{
    BinderFixture f;
    f.add(QStringLiteral("Abab"), ctrlW);
    f.makeBinder();
    QVERIFY(f.binder->filter(QStringLiteral("ab"), {}));
    f.binder->scheduleReload();
    QTRY_VERIFY(!f.binder->isReloadScheduled());
    // The row is looked up after the reload and not kept from before, so the check holds whether
    // the reload keeps its rows or makes new ones.
    QCOMPARE(highlightOf(f.row(QStringLiteral("Abab"))).value<std::vector<int>>(), (std::vector<int>{0, 1, 2, 3}));
}

void TestKeyBinderPage::captureGuard()
{
    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    QVERIFY(action->isEnabled());
    QWidget holder;
    // Declared after its parent and so destroyed before it; in the other order the parent would
    // delete an object that lives on the stack.
    KeyEdit edit(QKeySequence(), &holder, true);
    QFocusEvent focusIn(QEvent::FocusIn);
    // The filter is called directly with a made-up event, so the test does not depend on a window
    // that really gets the focus.
    f.binder->eventFilter(&edit, &focusIn);
    QVERIFY(f.binder->getBindingKeysState()->compare(true));
    // No action may take the keys meant for the field.
    QVERIFY(!action->isEnabled());
    // A field can be hidden while it still has the focus. The hide event alone must end the
    // capture, or the actions would stay disabled.
    QHideEvent hide;
    f.binder->eventFilter(&edit, &hide);
    QVERIFY(f.binder->getBindingKeysState()->compare(false));
    QVERIFY(action->isEnabled());

    // This field takes no focus, so the pointer entering and leaving it marks the start and end of
    // the capture.
    MouseButtonEdit buttons(Qt::NoButton, &holder);
    QEvent enter(QEvent::Enter);
    f.binder->eventFilter(&buttons, &enter);
    QVERIFY(f.binder->getBindingKeysState()->compare(true));
    QEvent leave(QEvent::Leave);
    f.binder->eventFilter(&buttons, &leave);
    QVERIFY(f.binder->getBindingKeysState()->compare(false));
}

void TestKeyBinderPage::dialogButtonsAndTitles_data()
{
    // Index 0 is the primary row, index 1 its alias.
    QTest::addColumn<int>("rowIndex");
    QTest::addColumn<bool>("addAlias");
    QTest::addColumn<QString>("title");
    // Each button is given by its text, followed by a colon and its style where it has one, as in
    // "Apply:primary".
    QTest::addColumn<QStringList>("buttons");

    // The middle button depends on the row. One with a default can go back to it, a user alias can
    // be removed, and while an alias is being added there is nothing yet to reset or remove.
    QTest::newRow("rebind a default binding") << 0 << false << "Rebind Act long"
                                              << QStringList{"Apply:primary", "Default", "Cancel"};
    QTest::newRow("rebind a user alias") << 1 << false << "Rebind Act long"
                                         << QStringList{"Apply:primary", "Remove", "Cancel"};
    QTest::newRow("add an alias") << 0 << true << "Add alias for Act long"
                                  << QStringList{"Apply:primary", "Cancel"};
}

void TestKeyBinderPage::dialogButtonsAndTitles()
{
    QFETCH(int, rowIndex);
    QFETCH(bool, addAlias);
    QFETCH(QString, title);
    QFETCH(QStringList, buttons);

    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    f.binder->addAlias(action, keys(f2));
    // showSetDialog() returns only after its dialog has closed, so whatever answers the dialog
    // must be in place before the call.
    DialogAnswerer answerer(QStringLiteral("Cancel"));
    f.binder->showSetDialog(f.row(QStringLiteral("Act"), rowIndex), nullptr, addAlias);
    QCOMPARE(answerer.titles, QStringList{title});
    // A failed compare of the titles ends the test, so first() is not reached with an empty list
    // when no dialog came up.
    QCOMPARE(answerer.buttons.first(), buttons);
    // The primary and the alias from above. Cancelling must not leave a third row in the case that
    // adds one.
    QCOMPARE(f.rows(QStringLiteral("Act")).size(), 2);
}

void TestKeyBinderPage::defaultRefillsTheFields()
{
    BinderFixture f;
    f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    KeyBinder::BindingData* row = f.row(QStringLiteral("Act"));
    // Moves both the keys and the context away from the default, so that each field has something
    // to go back to.
    QVERIFY(f.binder->rebind(row, keys(f2, ActionBinding::SystemGlobalShortcut), true));
    // Both flags start at the value that fails, so the test cannot pass if the callback is never
    // run.
    bool stayedOpen = false;
    QKeySequence shownKeys;
    bool globalChecked = true;
    DialogAnswerer answerer(QStringLiteral("Cancel"), [&](ConfirmDialog* dialog) {
        // Read inside the callback, while the dialog is open. Default refills the fields and does
        // not close the dialog; the answerer's Cancel does that afterwards.
        dialog->getButton(QStringLiteral("Default"))->click();
        stayedOpen = dialog->isVisible();
        shownKeys = dialog->getContent()->findChild<KeyEdit*>()->getSequence();
        globalChecked = dialog->getContent()->findChild<CheckBox*>()->isChecked();
    });
    f.binder->showSetDialog(row, nullptr, false);
    QVERIFY(stayedOpen);
    QCOMPARE(shownKeys, ctrlW);
    QVERIFY(!globalChecked);
    // Nothing changes until Apply.
    QCOMPARE(row->binding.sequence, f2);
}

void TestKeyBinderPage::systemGlobalOffered_data()
{
    QTest::addColumn<ActionBinding>("binding");
    // Kept as int for the table and turned back into action flags with fromInt().
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("offered");

    QTest::newRow("trigger, global allowed") << keys(ctrlW) << int(BinderFixture::Everything) << true;
    // The flags allow a global shortcut here, so it is the continuous activation that rules it
    // out.
    QTest::newRow("continuous") << mouse(Qt::RightButton, ActionBinding::Continuous)
                                << int(BinderFixture::Everything) << false;
    QTest::newRow("global not allowed") << keys(ctrlW) << int(Action::UserAction) << false;
}

void TestKeyBinderPage::systemGlobalOffered()
{
    QFETCH(ActionBinding, binding);
    QFETCH(int, flags);
    QFETCH(bool, offered);

    BinderFixture f;
    f.add(QStringLiteral("Act"), binding, Action::ActionFlags::fromInt(flags));
    f.makeBinder();
    // Starts as the opposite of what is expected, so a callback that does not run fails the test.
    bool found = !offered;
    DialogAnswerer answerer(QStringLiteral("Cancel"), [&](ConfirmDialog* dialog) {
        // Where a global shortcut is not possible the box is missing from the dialog altogether,
        // not just disabled.
        found = dialog->getContent()->findChild<CheckBox*>() != nullptr;
    });
    f.binder->showSetDialog(f.row(QStringLiteral("Act")), nullptr, false);
    QCOMPARE(answerer.titles.size(), 1);
    QCOMPARE(found, offered);
}

void TestKeyBinderPage::uncheckingGlobalDefault()
{
    BinderFixture f;
    f.add(QStringLiteral("Act"), keys(ctrlW, ActionBinding::SystemGlobalShortcut));
    f.makeBinder();
    DialogAnswerer answerer(QStringLiteral("Apply"), [](ConfirmDialog* dialog) {
        CheckBox* box = dialog->getContent()->findChild<CheckBox*>();
        // Inside a lambda a failing QVERIFY leaves only the lambda. The failure is recorded, but
        // the rest of the test still runs.
        QVERIFY(box->isChecked());
        box->setChecked(false);
    });
    f.binder->showSetDialog(f.row(QStringLiteral("Act")), nullptr, false);
    // Off the desktop means the window, even where the default is global.
    QCOMPARE(f.row(QStringLiteral("Act"))->binding.context, ActionBinding::WindowShortcut);
    // The context is stored as a number under the action's name with "Context" added. It has to be
    // written, because the window context, 1, differs from this action's global default.
    QCOMPARE(f.stored(QStringLiteral("ActContext")).toInt(), 1);
}

void TestKeyBinderPage::applyRebindsAndAddsAliases()
{
    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    KeyBinder::BindingData* primary = f.row(QStringLiteral("Act"));

    // Empty fields add no alias.
    {
        // Each answerer lives in a block of its own, so that it is gone before the next one is
        // made.
        DialogAnswerer answerer(QStringLiteral("Apply"));
        f.binder->showSetDialog(primary, nullptr, true);
        // Shows that the dialog did open; without it the unchanged row count could have the wrong
        // cause.
        QCOMPARE(answerer.titles.size(), 1);
    }
    QCOMPARE(f.rows(QStringLiteral("Act")).size(), 1);

    // The returned callback holds its own copy of the sequence. The parameter refers to a
    // temporary that no longer exists when the dialog opens.
    const auto typeKeys = [](const QKeySequence& sequence) {
        return [sequence](ConfirmDialog* dialog) { dialog->getContent()->findChild<KeyEdit*>()->setSequence(sequence); };
    };
    {
        DialogAnswerer answerer(QStringLiteral("Apply"), typeKeys(QKeySequence(Qt::Key_F4)));
        f.binder->showSetDialog(primary, nullptr, true);
    }
    QCOMPARE(f.rows(QStringLiteral("Act")).size(), 2);
    // An alias is stored under the action's name plus its number, so alias 1 of Act is
    // Act1Shortcut. The primary has no number and uses ActShortcut.
    QCOMPARE(f.stored(QStringLiteral("Act1Shortcut")).toString(), QStringLiteral("F4"));
    // The index of the action's binding matches that of the row: 0 is the primary, 1 the first
    // alias.
    QCOMPARE(action->getBinding(1).sequence, QKeySequence(Qt::Key_F4));
    {
        DialogAnswerer answerer(QStringLiteral("Apply"), typeKeys(QKeySequence(Qt::Key_F9)));
        // The same row and field as before, but without the alias flag Apply changes the primary
        // itself.
        f.binder->showSetDialog(primary, nullptr, false);
    }
    QCOMPARE(action->getBinding(0).sequence, QKeySequence(Qt::Key_F9));
    QCOMPARE(f.stored(QStringLiteral("ActShortcut")).toString(), QStringLiteral("F9"));
}

void TestKeyBinderPage::conflictLinkOpensNestedDialog()
{
    BinderFixture f;
    f.add(QStringLiteral("Holder"), f2);
    f.add(QStringLiteral("Taker"), ctrlW);
    f.makeBinder();

    QString linked;
    QString afterNested;
    QString nestedTitle;
    QString nestedPlain;
    bool applyBlocked = false;
    bool applyFreed = false;
    // Both positions are read while the dialogs are open. The check below adds the horizontal and
    // vertical distance, so a shift of 16 by 16 is just enough.
    QPoint outerPos;
    QPoint innerPos;
    // The outer dialog edits Taker. Typing F2 brings up the conflict with Holder, and following
    // its link opens a second editor from within this callback.
    DialogAnswerer outer(QStringLiteral("Cancel"), [&](ConfirmDialog* dialog) {
        outerPos = dialog->pos();
        dialog->getContent()->findChild<KeyEdit*>()->setSequence(f2);
        auto* label = dialog->getContent()->findChild<RichTextLabel*>(QStringLiteral("conflictLabel"));
        linked = label->text();
        // Made before the link is followed, since the nested dialog has to be answered while the
        // signal below is still being handled.
        DialogAnswerer nested(QStringLiteral("Apply"), [&](ConfirmDialog* inner) {
            innerPos = inner->pos();
            nestedTitle = inner->getFrame().titleLabel()->text();
            // The outer dialog's action: named, not linked, and Apply waits.
            inner->getContent()->findChild<KeyEdit*>()->setSequence(ctrlW);
            nestedPlain = inner->getContent()->findChild<RichTextLabel*>(QStringLiteral("conflictLabel"))->text();
            applyBlocked = !inner->getButton(QStringLiteral("Apply"))->isEnabled();
            // F3 is free, so the conflict goes away and Apply works again. The nested dialog is
            // then accepted with these keys.
            inner->getContent()->findChild<KeyEdit*>()->setSequence(QKeySequence(Qt::Key_F3));
            applyFreed = inner->getButton(QStringLiteral("Apply"))->isEnabled();
        });
        // Stands in for a click on the link. The call comes back after the nested dialog has
        // closed, so the label read next already reflects Holder's move to F3.
        emit label->linkActivated(QStringLiteral("Holder"));
        afterNested = label->text();
    });
    f.binder->showSetDialog(f.row(QStringLiteral("Taker")), nullptr, false);

    // The link carries the registry name, which is what linkActivated() passes on, while the
    // reader sees the display name.
    QCOMPARE(linked, QStringLiteral("Binding is already in use by:<br><a href=\"Holder\">Holder long</a>"));
    QCOMPARE(nestedTitle, QStringLiteral("Rebind Holder long"));
    QCOMPARE(nestedPlain, QStringLiteral("Binding is already in use by:<br>Taker long"));
    QVERIFY(applyBlocked);
    QVERIFY(applyFreed);
    // The nested editor does not hide the one it was opened from.
    QVERIFY2((innerPos - outerPos).manhattanLength() >= 32,
             qPrintable(QStringLiteral("outer %1,%2 inner %3,%4")
                            .arg(outerPos.x()).arg(outerPos.y()).arg(innerPos.x()).arg(innerPos.y())));
    QCOMPARE(f.row(QStringLiteral("Holder"))->binding.sequence, QKeySequence(Qt::Key_F3));
    // Recomputed when the nested dialog returned: F2 is free now.
    QCOMPARE(afterNested, QString());
    // The outer dialog was cancelled, so Taker keeps its keys although F2 has become free.
    QCOMPARE(f.row(QStringLiteral("Taker"))->binding.sequence, ctrlW);
}

void TestKeyBinderPage::keyEditCaptures()
{
    QWidget holder;
    // The last argument lets modifiers alone count as a sequence; the next test compares both
    // settings.
    KeyEdit edit(QKeySequence(), &holder, true);
    QSignalSpy changed(&edit, &KeyEdit::keySequenceChanged);

    // A key with its modifiers is complete on the press, so the signal comes without waiting for a
    // release.
    QTest::keyPress(&edit, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(edit.getSequence(), QKeySequence(Qt::CTRL | Qt::Key_K));
    QCOMPARE(edit.text(), ActionBinding::sequenceToString(QKeySequence(Qt::CTRL | Qt::Key_K)));

    // Tab is a key like any other; its release ends nothing.
    QTest::keyPress(&edit, Qt::Key_Tab);
    // The new key replaces Ctrl+K; it is not added to it as a second step of the sequence.
    QCOMPARE(edit.getSequence(), QKeySequence(Qt::Key_Tab));
    QTest::keyRelease(&edit, Qt::Key_Tab);
    QCOMPARE(changed.count(), 2);

    // The same sequence again: no signal, the text untouched.
    edit.setText(QStringLiteral("kept"));
    edit.setSequence(QKeySequence(Qt::Key_Tab));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(edit.text(), QStringLiteral("kept"));

    // Clearing is a change like any other and is reported, with an empty sequence.
    edit.clearPressed();
    QCOMPARE(changed.count(), 3);
    QVERIFY(edit.getSequence().isEmpty());
    QCOMPARE(changed.last().first().value<QKeySequence>(), QKeySequence());
    QCOMPARE(edit.text(), QString());
}

void TestKeyBinderPage::keyEditModifiersAlone()
{
    QWidget holder;
    KeyEdit edit(QKeySequence(), &holder, true);
    QSignalSpy changed(&edit, &KeyEdit::keySequenceChanged);
    // Key 0 joined with a modifier is how a sequence without a real key is written.
    const QKeySequence shift(QKeyCombination(Qt::ShiftModifier, Qt::Key(0)));
    QTest::keyPress(&edit, Qt::Key_Shift);
    // The field shows the modifier at once, but the signal waits for the release, because another
    // key may still follow.
    QCOMPARE(edit.getSequence(), shift);
    QCOMPARE(changed.count(), 0);
    QTest::keyRelease(&edit, Qt::Key_Shift);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<QKeySequence>(), shift);

    // With the last argument false, a modifier pressed and released alone leaves the field empty
    // and sends nothing.
    KeyEdit strict(QKeySequence(), &holder, false);
    QSignalSpy strictChanged(&strict, &KeyEdit::keySequenceChanged);
    QTest::keyPress(&strict, Qt::Key_Shift);
    QTest::keyRelease(&strict, Qt::Key_Shift);
    QVERIFY(strict.getSequence().isEmpty());
    QCOMPARE(strictChanged.count(), 0);
}

void TestKeyBinderPage::mouseButtonEditCaptures()
{
    QWidget holder;
    MouseButtonEdit edit(Qt::NoButton, &holder);
    QCOMPARE(edit.focusPolicy(), Qt::NoFocus);
    QSignalSpy changed(&edit, &MouseButtonEdit::buttonsChanged);
    sendMouse(&edit, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&edit, QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    // Presses add up: the second button joins the first, and nothing is reported while more may
    // come.
    QCOMPARE(edit.getButtons(), Qt::LeftButton | Qt::RightButton);
    QCOMPARE(changed.count(), 0);
    // The first release ends the capture. The left button is still held here, yet the signal
    // carries both buttons.
    sendMouse(&edit, QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<Qt::MouseButtons>(), Qt::LeftButton | Qt::RightButton);
    QCOMPARE(edit.text(), ActionBinding::buttonsToString(Qt::LeftButton | Qt::RightButton));

    edit.clearPressed();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(edit.getButtons(), Qt::MouseButtons());
}

// The moc output is included below because a class with Q_OBJECT that is declared in a .cpp file
// needs it in the same file.
QTEST_MAIN(TestKeyBinderPage)
#include "tst_keybinderpage.moc"
