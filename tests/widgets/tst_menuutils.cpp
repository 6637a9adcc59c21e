#include "framework/widgets/menuutils.h"

#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/widgets/contextmenu.h"
#include "framework/widgets/popupmenu.h"
#include "framework/widgets/toolbar.h"

#include <QApplication>
#include <QtTest>

namespace {
TrString name(const char* text)
{
    return TrString(QStringLiteral("Action"), QString::fromUtf8(text));
}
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

private:
    ActionHandler* handler = nullptr;
};

void TestMenuUtils::initTestCase()
{
    handler = new ActionHandler(qApp);
}

void TestMenuUtils::cleanupTestCase()
{
    delete handler;
}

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
    QTest::ignoreMessage(QtCriticalMsg, "Action with name 'elsewhere' has not been registered.");
    QCOMPARE(MenuUtils::getActionByName(*handler, QStringLiteral("elsewhere"), &window), nullptr);

    // A plain QAction under the name is of no use to toolbars.
    auto* plain = new QAction(&window);
    handler->registerUnhandledAction(QStringLiteral("plain"), plain);
    QTest::ignoreMessage(QtCriticalMsg,
                         "Action with name 'plain' is an unknown action type, toolbars only support known types.");
    QCOMPARE(MenuUtils::getActionByName(*handler, QStringLiteral("plain"), &window), nullptr);
}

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
    QCOMPARE(menu->menuContent()->menuActions(), QList<Action*>{a});

    auto [untitled, none] = MenuUtils::createPopupMenu(&window, *handler, TrString(), {});
    QVERIFY(untitled);
    QCOMPARE(none, nullptr);
}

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
    const TrString fallback = MenuUtils::getSubMenuDisplayName(QStringLiteral("Edit"));
    QCOMPARE(fallback.tr(), QStringLiteral("Edit"));
    QVERIFY(fallback.context().isEmpty());
    MenuUtils::setSubmenuDisplayNames(QStringLiteral("Edit/Arrange"), name("Arrange items"));
    QCOMPARE(MenuUtils::getSubMenuDisplayName(QStringLiteral("Edit/Arrange")).tr(), QStringLiteral("Arrange items"));
    QCOMPARE(MenuUtils::MenuSeparator, QStringLiteral("-"));
}

QTEST_MAIN(TestMenuUtils)
#include "tst_menuutils.moc"
