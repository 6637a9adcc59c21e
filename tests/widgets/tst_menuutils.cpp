/*
 * Checks how action names and slash-separated paths become toolbars, popup menus and nested
 * context menus or menu bars. The tests share one ActionHandler: each registers actions under a
 * window of its own, lets MenuUtils find them by name, and the menu tests mostly compare the
 * result with the one-line text from describe. Submenu display names are set through a static call
 * and outlast a test, so the order of the tests matters: buildsMenuTree expects the title
 * "Images", which a later test changes. A plan splits the work, with the lookup first and the
 * widgets later.
 */
#include "framework/widgets/menuutils.h"

#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/proxyaction.h"
#include "framework/widgets/contextmenu.h"
#include "framework/widgets/popupmenu.h"
#include "framework/widgets/toolbar.h"

#include <QApplication>
#include <QMenuBar>
#include <QTranslator>
#include <QtTest>

namespace {
// The display text of a test action, in the fixed context "Action". While no translator is
// installed, tr() gives back this same text.
TrString name(const char* text)
{
    return TrString(QStringLiteral("Action"), QString::fromUtf8(text));
}

// A menu as one line: entries joined by "|", a submenu as its title with its
// entries in brackets, a separator as "-".
QString describe(const QWidget* menu)
{
    // Relies on actions(), which QMenu and QMenuBar both have from QWidget, so one function serves
    // both forms. A submenu without entries comes out as "Tools[]", and one without a title begins
    // with the bracket itself.
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            entries << QStringLiteral("-");
        else if (auto* submenu = action->menu<QMenu*>())
            entries << action->text() + QLatin1Char('[') + describe(submenu) + QLatin1Char(']');
        else
            entries << action->text();
    }
    return entries.join(QLatin1Char('|'));
}

// Translates every text it knows, in any context.
class FakeTranslator : public QTranslator
{
public:
    // Keyed by the source text alone, so a submenu title that has no context is found as well.
    QHash<QString, QString> texts;
    // A QTranslator that has loaded nothing reports itself empty, and Qt then sends no language
    // change when it is installed.
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* sourceText, const char*, int) const override
    {
        // An unknown text gives a null string, on which Qt falls back to the source text.
        return texts.value(QString::fromUtf8(sourceText));
    }
};
} // namespace

class TestMenuUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lookup();
    void toolbarSkipsUnknownNames();
    void popupMenuAndTitle();
    void contextMenuAction();
    void submenuNames();
    void buildsMenuTree_data();
    void buildsMenuTree();
    void recordsMenuPathsAndSharesNames();
    void submenuTitlesFollowLanguage();
    void plannedMenuIsBuiltLater();

private:
    // Root is the outermost widget and Submenu the type of the menus inside it; the two differ for
    // a menu bar. The last argument is the one action name expected to be reported as unknown, or
    // empty.
    template<typename Root, typename Submenu>
    void checkTree(const QStringList& paths, const QString& expected, const QString& missing);

    // Shared by the tests from initTestCase to cleanupTestCase. Several tests use the same action
    // names; the window they are registered under keeps them apart.
    ActionHandler* handler = nullptr;
};

void TestMenuUtils::initTestCase()
{
    // Destroyed actions leave the registry only through the instance.
    handler = new ActionHandler(qApp);
    ActionHandler::instance = handler;
}

void TestMenuUtils::cleanupTestCase()
{
    // It has qApp as its parent, but a deleted child takes itself off the parent's list, so it
    // isn't deleted a second time at exit.
    delete handler;
}

// The widget passed in decides which action is found: with "twice" registered under the window and
// under its child, the window's own one wins. When nothing usable is found the result is null and
// a critical message says why.
void TestMenuUtils::lookup()
{
    QWidget window;
    auto* inner = new QWidget(&window);
    Action* near = handler->createAction(QStringLiteral("twice"), name("Near"), &window, ActionBinding());
    handler->createAction(QStringLiteral("twice"), name("Far"), inner, ActionBinding());
    QCOMPARE(MenuUtils::getActionByName(*handler, QStringLiteral("twice"), &window), near);

    // Registered only under another window: not found, and said so.
    QWidget other;
    handler->createAction(QStringLiteral("elsewhere"), name("Elsewhere"), &other, ActionBinding());
    // This does more than keep the log quiet: the test fails if the message never comes. It has to
    // be announced before the call that prints it.
    QTest::ignoreMessage(QtCriticalMsg, "Action with name 'elsewhere' has not been registered.");
    QCOMPARE(MenuUtils::getActionByName(*handler, QStringLiteral("elsewhere"), &window), nullptr);

    // A plain QAction under the name is of no use to toolbars.
    auto* plain = new QAction(&window);
    handler->registerUnhandledAction(QStringLiteral("plain"), plain);
    QTest::ignoreMessage(QtCriticalMsg,
                         "Action with name 'plain' is an unknown action type, toolbars only support known types.");
    QCOMPARE(MenuUtils::getActionByName(*handler, QStringLiteral("plain"), &window), nullptr);
}

// An unknown name costs its own button and no more: three names with the middle one missing give
// two buttons, in the order asked for.
void TestMenuUtils::toolbarSkipsUnknownNames()
{
    QWidget window;
    Action* a = handler->createAction(QStringLiteral("tool a"), name("A"), &window, ActionBinding());
    Action* b = handler->createAction(QStringLiteral("tool b"), name("B"), &window, ActionBinding());
    QTest::ignoreMessage(QtCriticalMsg, "Action with name 'missing' has not been registered.");
    Toolbar* toolbar = MenuUtils::createToolbar(&window, *handler,
                                                {QStringLiteral("tool a"), QStringLiteral("missing"), QStringLiteral("tool b")});
    QCOMPARE(toolbar->parentWidget(), &window);
    QCOMPARE(toolbar->items().size(), 2);
    QCOMPARE(qobject_cast<ToolbarButton*>(toolbar->items().at(0).widget)->getAction(), a);
    QCOMPARE(qobject_cast<ToolbarButton*>(toolbar->items().at(1).widget)->getAction(), b);
}

void TestMenuUtils::popupMenuAndTitle()
{
    QWidget window;
    Action* a = handler->createAction(QStringLiteral("menu a"), name("A"), &window, ActionBinding());
    auto [menu, title] = MenuUtils::createPopupMenu(&window, *handler, name("Organize"), {QStringLiteral("menu a")});
    QVERIFY(menu);
    QVERIFY(title);
    QCOMPARE(title->getName(), QStringLiteral("Organize"));
    QCOMPARE(title->parent(), menu);
    // The title action is a child of the menu but isn't listed among its actions, which hold just
    // the one asked for.
    QCOMPARE(menu->menuContent()->menuActions(), QList<Action*>{a});

    // An empty title and an empty list of names still give a menu, with null in place of the title
    // action.
    auto [untitled, none] = MenuUtils::createPopupMenu(&window, *handler, TrString(), {});
    QVERIFY(untitled);
    QCOMPARE(none, nullptr);
}

// Ties a menu to a registered action from both sides: the action returns the menu, and the menu
// returns the action. A QMenu starts out with a menu action of its own, so the last check shows
// that it was replaced.
void TestMenuUtils::contextMenuAction()
{
    QWidget window;
    auto* menu = new ContextMenu(&window);
    QAction* action =
        MenuUtils::createContextMenuAction(*handler, QStringLiteral("Edit menu"), name("Edit"), ActionCondition(), menu);
    QCOMPARE(action->menu(), menu);
    QCOMPARE(handler->getActions(QStringLiteral("Edit menu")), QList<QAction*>{action});
    // The registered action stands for the menu in a parent menu.
    QCOMPARE(menu->menuAction(), action);
}

void TestMenuUtils::submenuNames()
{
    // No display name was set for "Edit", so the raw name comes back. A test that set one earlier
    // in the run would break this.
    const TrString fallback = MenuUtils::getSubMenuDisplayName(QStringLiteral("Edit"));
    QCOMPARE(fallback.tr(), QStringLiteral("Edit"));
    QVERIFY(fallback.context().isEmpty());
    MenuUtils::setSubmenuDisplayNames(QStringLiteral("Arrange"), name("Arrange items"));
    QCOMPARE(MenuUtils::getSubMenuDisplayName(QStringLiteral("Arrange")).tr(), QStringLiteral("Arrange items"));
    // The paths in these tests write the separator as a plain "-", which works only while the
    // constant has this value.
    QCOMPARE(MenuUtils::MenuSeparator, QStringLiteral("-"));
}

void TestMenuUtils::buildsMenuTree_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("missing");

    QTest::newRow("flat with separator") << QStringList{"Help", "-", "Copy"} << "Help|-|Copy" << QString();
    // Images is made at its first mention and takes the second place; later paths add to it where
    // it stands. So Select All comes after the Selection submenu, and Save goes into Selection
    // after Group, although Copy was named in between.
    QTest::newRow("submenus where first mentioned")
        << QStringList{"Help", "Images/Selection/Group", "Copy", "Images/Select All", "Images/Selection/Save"}
        << "Help|Images[Selection[Group|Save]|Select All]|Copy" << QString();
    // Separators aren't merged: "File/-" named twice gives two of them inside File, while the bare
    // "-" goes to the top level.
    QTest::newRow("separator inside a submenu")
        << QStringList{"Copy", "File/-", "File/Save", "-", "File/-"} << "Copy|File[-|Save|-]|-" << QString();
    // Dev and Tools are made although the action they lead to is unknown, which leaves Tools[]
    // empty.
    QTest::newRow("missing action keeps its submenu")
        << QStringList{"Dev/Tools/Simulate crash", "Copy"} << "Dev[Tools[]]|Copy" << "Simulate crash";
    // "A//Copy" splits into "A", "" and "Copy". The empty part counts as a submenu with an empty
    // title, so describe prints its bracket with nothing in front.
    QTest::newRow("empty component names a submenu")
        << QStringList{"A//Copy", "A/Help"} << "A[[Copy]|Help]" << QString();
}

// Builds one tree in a window of its own, then checks its text and the parent and type of its
// submenus. The window ends with the function, so each call registers its actions anew.
template<typename Root, typename Submenu>
void TestMenuUtils::checkTree(const QStringList& paths, const QString& expected, const QString& missing)
{
    QWidget window;
    // Name and display text are the same here, so the expected strings can be read straight off
    // the paths. "Simulate crash" isn't among them, which the row with the missing action needs.
    for (const char* text : {"Help", "Copy", "Group", "Select All", "Save"})
        handler->createAction(QString::fromUtf8(text), name(text), &window, ActionBinding(ActionBinding::Trigger));
    if (!missing.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable(QStringLiteral("Action with name '%1' has not been registered.").arg(missing)));

    Root* root = MenuUtils::createContextMenu<Root, Submenu>(QStringLiteral("test"), &window, *handler, paths);
    QCOMPARE(root->parentWidget(), &window);
    QCOMPARE(describe(root), expected);

    // Every submenu, however deep, belongs to the window itself and is of
    // the submenu type.
    QList<QMenu*> submenus = window.findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    // A menu bar is no QMenu, so for it the cast gives null and nothing is removed. A ContextMenu
    // root has to go, or it would be counted as a submenu.
    submenus.removeOne(qobject_cast<QMenu*>(root));
    // Each submenu prints one opening bracket, so "Dev[Tools[]]|Copy" asks for two menus.
    QCOMPARE(submenus.size(), int(expected.count(QLatin1Char('['))));
    for (QMenu* menu : std::as_const(submenus)) {
        // Compares for the exact class; a plain QMenu in a ContextMenu tree would fail.
        QCOMPARE(menu->metaObject(), &Submenu::staticMetaObject);
        QCOMPARE(menu->parentWidget(), &window);
    }
}

void TestMenuUtils::buildsMenuTree()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, expected);
    QFETCH(QString, missing);

    checkTree<ContextMenu, ContextMenu>(paths, expected, missing);
    // A failed check inside checkTree returns from that function only, so the failure is asked for
    // here before the second form is tried.
    if (QTest::currentTestFailed())
        return;
    checkTree<QMenuBar, QMenu>(paths, expected, missing);
}

// An action notes where it is shown, as one path for each menu name. Actions that share a name get
// a single menu entry, a proxy for them.
void TestMenuUtils::recordsMenuPathsAndSharesNames()
{
    QWidget window;
    auto* panel = new QWidget(&window);
    // Stays in force after this test; submenuTitlesFollowLanguage sets the title for "Images"
    // again.
    MenuUtils::setSubmenuDisplayNames(QStringLiteral("Images"), name("Pictures"));
    Action* group = handler->createAction(QStringLiteral("Group"), name("Group items"), &window, ActionBinding(ActionBinding::Trigger));
    Action* nearCopy = handler->createAction(QStringLiteral("Copy"), name("Copy"), &window, ActionBinding(ActionBinding::Trigger));
    // The panel is a child of the window, so its Copy counts for the window's menu too and has to
    // share the entry with the window's own.
    Action* farCopy = handler->createAction(QStringLiteral("Copy"), name("Copy"), panel, ActionBinding(ActionBinding::Trigger));
    auto* plain = new QAction(QStringLiteral("Plain"), &window);
    // A menu takes a plain QAction as it is, whereas getActionByName, as lookup shows, rejects
    // one.
    handler->registerUnhandledAction(QStringLiteral("Plain"), plain);
    // With the first Copy disabled, the proxy must pass over it and stand for the panel's. If both
    // were enabled, the check below couldn't tell a choice from mere order.
    nearCopy->setEnabled(false);

    ContextMenu* menu = MenuUtils::createContextMenu<ContextMenu, ContextMenu>(
        QStringLiteral("main"), &window, *handler, {"Images/Selection/Group", "Copy", "Plain"});

    // Paths use the raw submenu names and the action's display name.
    QCOMPARE(group->getMenuPaths().value(QStringLiteral("main")), QStringLiteral("Images/Selection/Group items"));
    QCOMPARE(describe(menu), QStringLiteral("Pictures[Selection[Group items]]|Copy|Plain"));

    // One entry for the shared name, standing for the enabled one; both
    // still know where they are shown.
    auto* proxy = qobject_cast<ProxyAction*>(menu->actions().at(1));
    QVERIFY(proxy);
    QCOMPARE(proxy->getActions(), (QList<QAction*>{nearCopy, farCopy}));
    QCOMPARE(proxy->getCurrentAction(), farCopy);
    QCOMPARE(proxy->parent(), menu);
    QCOMPARE(nearCopy->getMenuPaths().value(QStringLiteral("main")), QStringLiteral("Copy"));
    QCOMPARE(farCopy->getMenuPaths().value(QStringLiteral("main")), QStringLiteral("Copy"));
    QCOMPARE(menu->actions().at(2), plain);

    // A second build is a tree of its own; under the same menu name it
    // replaces the paths, under another name it adds to them.
    ContextMenu* again = MenuUtils::createContextMenu<ContextMenu, ContextMenu>(QStringLiteral("main"), &window,
                                                                                 *handler, {"Edit/Group"});
    QVERIFY(again != menu);
    QCOMPARE(describe(menu), QStringLiteral("Pictures[Selection[Group items]]|Copy|Plain"));
    MenuUtils::createContextMenu<QMenuBar, QMenu>(QStringLiteral("bar"), &window, *handler, {"Group"});
    // Under "main" the path has gone from "Images/Selection/Group items" to "Edit/Group items". In
    // the bar Group sits at the top level, so its path has no submenu part.
    const QMap<QString, QString> paths{{QStringLiteral("main"), QStringLiteral("Edit/Group items")},
                                       {QStringLiteral("bar"), QStringLiteral("Group items")}};
    QCOMPARE(group->getMenuPaths(), paths);
}

// Installing a translator must change both the entries and the submenu titles of a menu that is
// already built.
void TestMenuUtils::submenuTitlesFollowLanguage()
{
    QWidget window;
    handler->createAction(QStringLiteral("Copy"), name("Copy"), &window, ActionBinding(ActionBinding::Trigger));
    // Replaces the "Pictures" set by recordsMenuPathsAndSharesNames. The translator knows "Images"
    // as a source text, and plannedMenuIsBuiltLater expects that title as well.
    MenuUtils::setSubmenuDisplayNames(QStringLiteral("Images"), name("Images"));
    ContextMenu* menu = MenuUtils::createContextMenu<ContextMenu, ContextMenu>(QStringLiteral("main"), &window,
                                                                                *handler, {"Images/Copy", "Dev/Copy"});
    // Copy appears twice in this menu, but an action keeps one path per menu name, so the later
    // one, "Dev/Copy", is what remains.
    Action* copy = qobject_cast<Action*>(handler->getActionsForParent(QStringLiteral("Copy"), &window).first());

    FakeTranslator translator;
    translator.texts = {{"Images", "Bilder"}, {"Dev", "Entwickler"}, {"Copy", "Kopieren"}};
    QCoreApplication::installTranslator(&translator);
    // Declared after the translator, so it runs before the translator is destroyed, and also when
    // a check returns early. Later tests then see the source texts again.
    auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

    // Tries again while events are processed, so the new titles need not be there the moment
    // installTranslator returns.
    QTRY_COMPARE(describe(menu), QStringLiteral("Bilder[Kopieren]|Dev[Kopieren]"));
    // The recorded path stays in the language it was built in.
    QCOMPARE(copy->getMenuPaths().value(QStringLiteral("main")), QStringLiteral("Dev/Copy"));
}

// Separates the two halves of building a menu: the plan finds the actions, reports unknown names
// and records the paths, and the build makes widgets from what the plan found without looking up
// names again.
void TestMenuUtils::plannedMenuIsBuiltLater()
{
    QWidget window;
    Action* group = handler->createAction(QStringLiteral("Group"), name("Group"), &window,
                                          ActionBinding(ActionBinding::Trigger));
    Action* help = handler->createAction(QStringLiteral("Help"), name("Help"), &window,
                                         ActionBinding(ActionBinding::Trigger));
    auto* doomed = handler->createAction(QStringLiteral("Save"), name("Save"), &window,
                                         ActionBinding(ActionBinding::Trigger));

    // The plan reports the unknown name and records the paths at once, but
    // makes no widget.
    QTest::ignoreMessage(QtCriticalMsg, "Action with name 'Copy' has not been registered.");
    const MenuUtils::MenuPlan plan = MenuUtils::planContextMenu(
        QStringLiteral("main"), &window, *handler,
        {"Images/Group", "-", "Help", "File/Save", "Edit/Copy"});
    QVERIFY(plan.planned);
    // The search covers the whole subtree, so a menu made at a deeper level would be noticed too.
    QVERIFY(window.findChildren<QMenu*>().isEmpty());
    QCOMPARE(group->getMenuPaths().value(QStringLiteral("main")), QStringLiteral("Images/Group"));
    QCOMPARE(doomed->getMenuPaths().value(QStringLiteral("main")), QStringLiteral("File/Save"));

    // An action that arrives after the plan stays out of the menu; one that
    // is gone leaves its submenu empty.
    handler->createAction(QStringLiteral("Copy"), name("Copy"), &window, ActionBinding(ActionBinding::Trigger));
    // The plan found this action and recorded its path, so the build now meets an entry whose
    // action no longer exists and has to leave it out.
    delete doomed;
    ContextMenu* menu = MenuUtils::buildContextMenu<ContextMenu, ContextMenu>(&window, plan);
    QCOMPARE(menu->parentWidget(), &window);
    QCOMPARE(describe(menu), QStringLiteral("Images[Group]|-|Help|File[]|Edit[]"));

    // The built entries are the registered actions themselves.
    QSignalSpy triggered(help, &QAction::triggered);
    // Separators count as entries: Images is 0, the separator 1 and Help 2.
    menu->actions().at(2)->trigger();
    QCOMPARE(triggered.size(), 1);

    // The same plan makes the menu bar form.
    QMenuBar* bar = MenuUtils::buildContextMenu<QMenuBar, QMenu>(&window, plan);
    // Building doesn't use the plan up: the second build gives the same text as the first.
    QCOMPARE(describe(bar), QStringLiteral("Images[Group]|-|Help|File[]|Edit[]"));
}

QTEST_MAIN(TestMenuUtils)
#include "tst_menuutils.moc"
