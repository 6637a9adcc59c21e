/*
 * Drives a SceneStatusIcon through settings, a loading state and hand-made events, and checks its
 * position, visibility, size, spinner and tool tip. The test methods build a fresh Fixture, which
 * ties a window, a fixed free area and an in-memory settings store together. Input goes in through
 * Fixture::set() or a single Setting, and results are read from the icon or from the
 * ToolTipHandler it was given. SettingsHandler::instance is global, so the fixture sets it before
 * building the widgets and clears it at the end; two fixtures must not overlap.
 */
#include "testutil_view.h"

#include "app/view/scenestatusicon.h"
#include "framework/widgets/tooltip.h"
#include "framework/widgets/widgetfader.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QTimer>
#include <QtTest>

namespace {
// The window's free area lies inside its content, away from the origin.
class FixedAreaProvider : public OverlayLayoutProvider
{
public:
    using OverlayLayoutProvider::OverlayLayoutProvider;
    // Spans x 20 to 619 and y 30 to 429, which is where the 619 and 429 in placements_data() come
    // from; change them together.
    QRect area = QRect(20, 30, 600, 400);
    QRect availableOverlayRect() const override { return area; }
    QRect availableBottomBarRect(int) const override { return area; }
};
} // namespace

// The corner icon: where it sits, when it shows, what it draws and its tip.
class TestSceneStatusIcon : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Members are destroyed in reverse order, so the store outlives the handler that was given
        // its address, and the window goes before both.
        MemorySettingsStore store;
        std::unique_ptr<SettingsHandler> settings;
        QWidget window;
        FixedAreaProvider* provider = nullptr;
        ToolTipHandler tips{nullptr};
        ActionState* loading = nullptr;
        SceneStatusIcon* icon = nullptr;

        Fixture()
        {
            settings = std::make_unique<SettingsHandler>(&store, QStringLiteral("2.0.3"));
            SettingsHandler::instance = settings.get();
            provider = new FixedAreaProvider(&window);
            loading = new ActionState(&window, QStringLiteral("Images Loading"), false);
            window.resize(800, 600);
            icon = new SceneStatusIcon(&window, tips, provider, loading);
            // The faders would take their time; the tests look at the end.
            icon->fader()->setDuration(0);
            window.show();
        }
        ~Fixture()
        {
            // The icon goes first: it was built with the tip handler, which is destroyed before
            // the window, so leaving the icon to the window would let it outlive tips.
            delete icon;
            SettingsHandler::instance = nullptr;
        }
        Setting* setting(const QString& name) const
        {
            // Takes the first Setting stored under the name. Callers dereference the result
            // unchecked, so the name must be a registered one.
            return settings->getSettings().value(QStringLiteral("General Settings/") + name).value(0);
        }
        // Placement is set first, so the lock and loading changes that follow already find it. The
        // default 3 is bottom right; with 4 the icon stays hidden.
        void set(bool locked, bool busy, int placement = 3)
        {
            setting(QStringLiteral("SceneStatusIconPlacement"))->set(placement);
            setting(QStringLiteral("CanvasLocked"))->set(locked);
            loading->setState(busy);
        }
    };

private slots:
    void initTestCase() { Q_INIT_RESOURCE(mirabo_resources); }

    void placements_data()
    {
        QTest::addColumn<int>("placement");
        QTest::addColumn<QPoint>("topLeft");
        // The icon is 50 x 50 and ends one pixel inside the area's right
        // and bottom edges (QRect's right() is x + width - 1).
        QTest::newRow("top left") << 0 << QPoint(20, 30);
        QTest::newRow("top right") << 1 << QPoint(619 - 50, 30);
        QTest::newRow("bottom left") << 2 << QPoint(20, 429 - 50);
        QTest::newRow("bottom right") << 3 << QPoint(619 - 50, 429 - 50);
        QTest::newRow("none") << 4 << QPoint(0, 0);
    }

    void placements()
    {
        QFETCH(int, placement);
        QFETCH(QPoint, topLeft);
        Fixture f;
        f.setting(QStringLiteral("SceneStatusIconPlacement"))->set(placement);
        QCOMPARE(f.icon->reposition(QRect(0, 0, 50, 50)), QRect(topLeft, QSize(50, 50)));
    }

    void shownWhileLockedOrLoading_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("placement");
        QTest::addColumn<bool>("shown");
        QTest::newRow("locked") << true << false << 3 << true;
        QTest::newRow("loading") << false << true << 3 << true;
        QTest::newRow("both") << true << true << 0 << true;
        QTest::newRow("neither") << false << false << 3 << false;
        QTest::newRow("both, not shown") << true << true << 4 << false;
    }

    void shownWhileLockedOrLoading()
    {
        QFETCH(bool, locked);
        QFETCH(bool, busy);
        QFETCH(int, placement);
        QFETCH(bool, shown);
        Fixture f;
        QVERIFY(f.icon->isHidden());
        f.set(locked, busy, placement);
        QTRY_COMPARE_WITH_TIMEOUT(f.icon->isVisible(), shown, 10000);
        // reposition() gets a rectangle at the origin with the icon's own size, so the expected
        // place follows from the row's placement and the free area.
        if (shown)
            QTRY_COMPARE_WITH_TIMEOUT(f.icon->geometry(), f.icon->reposition(QRect(QPoint(), f.icon->size())), 10000);

        // Nothing left to tell fades it out again.
        f.set(false, false, placement);
        QTRY_VERIFY_WITH_TIMEOUT(f.icon->isHidden(), 10000);
    }

    void iconSizeFromStyleSheet()
    {
        Fixture f;
        QCOMPARE(f.icon->size(), QSize(50, 50));
        f.icon->setStyleSheet(QStringLiteral("SceneStatusIcon { qproperty-iconSize: 30; }"));
        // Style sheet properties take effect when the widget is polished, so that is forced before
        // the size is read. An iconSize of 30 gives a 60 x 60 widget.
        f.icon->ensurePolished();
        QCOMPARE(f.icon->size(), QSize(60, 60));
    }

    void spinnerLivesWhileLoading()
    {
        Fixture f;
        f.set(true, true);
        QTRY_VERIFY_WITH_TIMEOUT(f.icon->isVisible(), 10000);
        // grab() paints the widget at once, without waiting for the event loop, and the renderer
        // is looked for after that paint.
        f.icon->grab();
        QVERIFY(f.icon->hasSpinnerRenderer());

        // Still locked: the padlock stays, the spinner goes at the next paint.
        f.loading->setState(false);
        QVERIFY(f.icon->isVisible());
        f.icon->grab();
        QVERIFY(!f.icon->hasSpinnerRenderer());
    }

    void hoverTip_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("leaveEarly");
        QTest::addColumn<bool>("tip");
        QTest::newRow("locked, 300 ms") << true << false << true;
        QTest::newRow("locked, left before 300 ms") << true << true << false;
        // Loading is on in all three rows so that the icon is visible; the lock decides on the
        // tip. The timer still runs out here, but no tip appears.
        QTest::newRow("loading only, 300 ms") << false << false << false;
    }

    void hoverTip()
    {
        QFETCH(bool, locked);
        QFETCH(bool, leaveEarly);
        QFETCH(bool, tip);
        Fixture f;
        f.icon->setUnlockToolTip(QStringLiteral("Canvas locked, unlock with Ctrl+R."));
        f.set(locked, true);
        QTRY_VERIFY_WITH_TIMEOUT(f.icon->isVisible(), 10000);
        QCOMPARE(f.icon->toolTipTimer()->interval(), 300);

        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), f.icon->mapToGlobal(QPointF(10, 10)));
        // Sent directly, so the real pointer doesn't matter, and handled before sendEvent()
        // returns, so the timer can be checked on the next line.
        QCoreApplication::sendEvent(f.icon, &enter);
        QVERIFY(f.icon->toolTipTimer()->isActive());
        if (leaveEarly) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(f.icon, &leave);
            QVERIFY(!f.icon->toolTipTimer()->isActive());
        } else {
            // wait() returns at the first timeout, normally after 300 ms; the 10000 ms are just
            // the limit for a slow machine.
            QSignalSpy fired(f.icon->toolTipTimer(), &QTimer::timeout);
            QVERIFY(fired.wait(10000));
        }
        ToolTip* shown = f.tips.currentTip();
        QCOMPARE(shown != nullptr && shown->isVisible(), tip);
        if (tip)
            QVERIFY(shown->getText().contains(QStringLiteral("Ctrl+R")));

        // The pointer rests on: the tool tip event that follows keeps the tip.
        QHelpEvent rest(QEvent::ToolTip, QPoint(10, 10), f.icon->mapToGlobal(QPoint(10, 10)));
        QCoreApplication::sendEvent(f.icon, &rest);
        shown = f.tips.currentTip();
        if (tip) {
            // Not on its way out either.
            QVERIFY(shown && shown->isVisible() && !shown->fader()->isFading());
            QCOMPARE(shown->getText(), f.icon->unlockToolTip());
        } else {
            QVERIFY(!shown || !shown->isVisible() || shown->fader()->isFading());
        }
    }
};

QTEST_MAIN(TestSceneStatusIcon)
#include "tst_scenestatusicon.moc"
