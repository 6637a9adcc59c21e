// The toolbar along the bottom of the canvas in tablet mode: its buttons,
// their popups and what the toolbar's own actions do.

#include "testutil_mainwindow.h"

#include "app/mainwindow/maintoolbar.h"
#include "app/mainwindow/overlaylayouthandler.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/application.h"
#include "app/view/graphicsview.h"
#include "app/toolbars/organizemenu.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/widgets/popupmenu.h"
#include "framework/widgets/toolbarbutton.h"
#include "tests/scene/testutil_items.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSplitter>
#include <QtTest>

#include <memory>

namespace {

// Keeps the order of the list, so the comparisons below check the order of the actions as well as
// their names.
QStringList names(const QList<Action*>& actions)
{
    QStringList result;
    for (const Action* action : actions)
        result << action->getName();
    return result;
}

// The window's own action of that name.
Action* windowAction(MainWindow* window, const QString& name)
{
    // Several actions can share a name, so each is traced up its chain of parents, starting with
    // itself, until the window is met. An action of another type fails the cast and is passed
    // over; null means none belongs to this window.
    for (QAction* action : ActionHandler::instance->getActions(name)) {
        auto* own = qobject_cast<Action*>(action);
        for (QObject* up = action; own && up; up = up->parent())
            if (up == window)
                return own;
    }
    return nullptr;
}

// Finds a button by the name of its action rather than by position. Other widgets and buttons
// without an action are skipped, and the result is null when nothing matches.
ToolbarButton* buttonOf(MainToolbar* toolbar, const QString& name)
{
    for (const Toolbar::WidgetData& item : toolbar->items()) {
        auto* button = qobject_cast<ToolbarButton*>(item.widget);
        if (button && button->getAction() && button->getAction()->getName() == name)
            return button;
    }
    return nullptr;
}

} // namespace

// Tests the bottom toolbar in windows built with or without tablet mode. Each test calls start()
// itself instead of relying on init(), because the mode has to be chosen before the window exists.
class TestMainToolbar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nothingOutsideTabletMode();
    void buttonsAndPopups();
    void opacityPresetIsOneUndoStep();
    void pasteCenterIgnoresThePointer();
    void secondClickClosesThePopup();
    void slotFollowsTheCanvas();

private:
    void start(bool tablet);

    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
    // Stays null when the window was started outside tablet mode.
    MainToolbar* toolbar = nullptr;
};

void TestMainToolbar::initTestCase()
{
    // The buttons take their size from the style sheets.
    Q_INIT_RESOURCE(orvoframeworkskin);
    // Resources linked in from a static library may not register themselves; this call makes sure
    // they do.
    Q_INIT_RESOURCE(mirabo_resources);
}

void TestMainToolbar::init()
{
    forceTabletMode = false;
}

void TestMainToolbar::cleanup()
{
    fixture.reset();
    window = nullptr;
    toolbar = nullptr;
    // The flag is global and outlives the fixture, so it is put back even when a test stopped
    // halfway.
    forceTabletMode = false;
}

void TestMainToolbar::start(bool tablet)
{
    // Must come before the window is built, which is when the toolbar is or is not made.
    forceTabletMode = tablet;
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    QVERIFY(window);
    toolbar = window->findChild<MainToolbar*>();
    // Checks both directions: a toolbar in tablet mode, none outside it.
    QCOMPARE(toolbar != nullptr, tablet);
}

void TestMainToolbar::nothingOutsideTabletMode()
{
    start(false);
    // Asks the global action registry, so an action registered without any visible button would be
    // found too.
    for (const char* name : {"Paste Center", "Add Note", "Set Opacity 50%", "Show organize menu",
                             "Show add popup menu", "Show lock popup menu"})
        QVERIFY2(ActionHandler::instance->getActions(QString::fromUtf8(name)).isEmpty(), name);
    QVERIFY(!window->findChild<OrganizeMenu*>());
    QVERIFY(!window->findChild<QWidget*>(QStringLiteral("mainToolbar")));
}

void TestMainToolbar::buttonsAndPopups()
{
    start(true);
    QCOMPARE(toolbar->objectName(), QStringLiteral("mainToolbar"));
    QStringList buttons;
    for (const Toolbar::WidgetData& item : toolbar->items())
        if (auto* button = qobject_cast<ToolbarButton*>(item.widget))
            buttons << button->getAction()->getName();
    // Compares the order along the bar too; widgets that are not ToolbarButtons were left out
    // above.
    QCOMPARE(buttons, (QStringList{"Show add popup menu", "Add Note", "Show opacity popup menu", "Show organize menu",
                                   "Show misc popup menu", "Show lock popup menu"}));

    // Goes from button to action to the action's parent, which is the popup it opens. The button
    // is used without a null check, so the names must be among those just compared. A parent of
    // another type gives null.
    const auto popupOf = [this](const QString& name) {
        return qobject_cast<PopupMenu*>(buttonOf(toolbar, name)->getAction()->parent());
    };
    QCOMPARE(names(popupOf("Show add popup menu")->menuContent()->menuActions()),
             (QStringList{"Load Images", "New Scene", "Paste Center"}));
    QCOMPARE(names(popupOf("Show misc popup menu")->menuContent()->menuActions()),
             (QStringList{"Show Color Code", "Show Image Coordinate", "Slideshow"}));
    QCOMPARE(names(popupOf("Show lock popup menu")->menuContent()->menuActions()),
             (QStringList{"Lock Canvas", "Lock Window"}));
    QVERIFY(qobject_cast<OrganizeMenu*>(buttonOf(toolbar, "Show organize menu")->getAction()->parent()));

    // The add popup offers the centre paste as a plain "Paste".
    Action* pasteCenter = popupOf("Show add popup menu")->menuContent()->menuActions().last();
    // last() is "Paste Center", as the list compared above ends with it.
    QCOMPARE(pasteCenter->getLongDisplayName().tr(), QStringLiteral("Paste"));

    const QList<Action*> presets = popupOf("Show opacity popup menu")->menuContent()->menuActions();
    QCOMPARE(names(presets), (QStringList{"Set Opacity 0%", "Set Opacity 25%", "Set Opacity 50%", "Set Opacity 75%",
                                          "Set Opacity 100%"}));
    QStringList texts;
    for (const Action* preset : presets)
        texts << preset->getDisplayName().tr();
    QCOMPARE(texts, (QStringList{"0%", "25%", "50%", "75%", "100%"}));
    // Index 2 is the 50% preset. Its short name is the bare number for the popup, and its long
    // name says what it does.
    QCOMPARE(presets.at(2)->getLongDisplayName().tr(), QStringLiteral("Set opacity 50%"));
}

void TestMainToolbar::opacityPresetIsOneUndoStep()
{
    start(true);
    GraphicsScene* scene = window->getScene();
    auto* first = new TestItem(1);
    auto* second = new TestItem(2, QRectF(200, 0, 100, 100));
    auto* untouched = new TestItem(3, QRectF(400, 0, 100, 100));
    scene->addItems({first, second, untouched}, false);
    // Gives the two selected items different opacities, 0.8 and the default 1.0, so that the undo
    // must restore a value for each item and not one for both. Setting it directly must leave no
    // undo step, as the last check counts on an empty stack.
    first->setItemOpacity(0.8f);
    first->setSelected(true);
    second->setSelected(true);
    QTRY_COMPARE(scene->selectedItems().size(), 2);

    Action* half = windowAction(window, QStringLiteral("Set Opacity 50%"));
    QVERIFY(half);
    // Triggering a disabled QAction does nothing, so the test waits until the action has caught up
    // with the selection.
    QTRY_VERIFY(half->isEnabled());
    half->trigger();
    QCOMPARE(first->getItemOpacity(), 0.5f);
    QCOMPARE(second->getItemOpacity(), 0.5f);
    QCOMPARE(untouched->getItemOpacity(), 1.0f);

    window->getCommandHandler()->undo();
    QCOMPARE(first->getItemOpacity(), 0.8f);
    QCOMPARE(second->getItemOpacity(), 1.0f);
    // One undo brought back both items and nothing is left to undo, so the preset made a single
    // step for the whole selection.
    QVERIFY(!window->getCommandHandler()->canUndo());
}

void TestMainToolbar::pasteCenterIgnoresThePointer()
{
    start(true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    GraphicsView* view = window->getView();
    GraphicsScene* scene = window->getScene();
    // Mapped now: the view scrolls once the scene grows.
    const QPointF centre = view->mapToScene(view->rect().center());
    // Puts the pointer near a corner, so a paste that followed it would land away from the centre.
    QCursor::setPos(view->mapToGlobal(QPoint(5, 5)));

    QGuiApplication::clipboard()->setImage([] {
        QImage image(10, 10, QImage::Format_ARGB32);
        image.fill(Qt::cyan);
        return image;
    }());
    windowAction(window, QStringLiteral("Paste Center"))->trigger();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(scene->items().size(), 1);
    // Kept to compare with a second paste made at the known centre. That way the test need not
    // assume how a picture is aligned to its point.
    const QRectF pasted = scene->items().first()->sceneBoundingRect();

    // On the canvas emptied again, since a picture pasted where another lies
    // is moved aside.
    window->getCommandHandler()->undo();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(scene->items().size(), 0);
    // Passes the point mapped before the first paste. Mapping the centre again here could give
    // another point if the view has scrolled since.
    window->loadImageFromClipboard(centre);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(scene->items().size(), 1);
    QCOMPARE(scene->items().first()->sceneBoundingRect(), pasted);
}

void TestMainToolbar::secondClickClosesThePopup()
{
    start(true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ToolbarButton* button = buttonOf(toolbar, QStringLiteral("Show lock popup menu"));
    QVERIFY(button);
    auto* popup = qobject_cast<PopupWidget*>(button->getAction()->parent());
    // Until the layout has run, the button may have no size, and the centre clicked below would be
    // meaningless.
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->width() > 0, 10000);

    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 10000);
    // The same click on the same button must now hide the popup rather than show it anew.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 10000);
}

void TestMainToolbar::slotFollowsTheCanvas()
{
    start(true);
    // A fixed size leaves the canvas room beside the 200 pixel panel.
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // A panel left of the canvas, as the hierarchy panel opens: the bar's
    // slot moves right with the canvas, in the coordinates of the bar's
    // parent.
    auto* splitter = window->findChild<QSplitter*>();
    QVERIFY(splitter);
    auto* panel = new QWidget;
    panel->setFixedWidth(200);
    // The splitter becomes the panel's parent and deletes it with the window, so it is not freed
    // here.
    splitter->insertWidget(0, panel);
    // Sent by hand, as the test puts the panel straight into the splitter.
    emit window->findChild<OverlayLayoutHandler*>()->availableRectChanged();
    auto* canvas = window->findChild<QWidget*>(QStringLiteral("viewContainer"));
    QVERIFY(canvas);
    // The splitter lays out its widgets later, so the canvas may still be at 0 at first; the
    // position used below is read after this wait. mapTo() needs the toolbar's parent to be an
    // ancestor of the canvas.
    QTRY_VERIFY(canvas->mapTo(toolbar->parentWidget(), QPoint(0, 0)).x() > 0);
    const QPoint canvasInParent = canvas->mapTo(toolbar->parentWidget(), QPoint(0, 0));
    const QRect bounds = toolbar->parentBounds();
    QCOMPARE(bounds.left(), canvasInParent.x());
    QCOMPARE(bounds.width(), canvas->width());
    // The bar may be narrower than its slot, so its left edge can lie anywhere from the edge of
    // the canvas rightwards.
    QTRY_VERIFY(toolbar->isVisible() && toolbar->x() >= canvasInParent.x());
}

QTEST_MAIN(TestMainToolbar)
#include "tst_maintoolbar.moc"
