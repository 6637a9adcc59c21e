#include "app/commands/deletecommand.h"
#include "app/commands/lockcommand.h"
#include "app/toolbars/unlocktoolbar.h"
#include "framework/actions/action.h"
#include "framework/widgets/widgetfader.h"
#include "tests/view/testutil_view.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

// The padlock offered over a clicked locked item: when it shows, how it
// fades, and what its press does.
class TestUnlockToolbar : public QObject
{
    Q_OBJECT

    std::unique_ptr<ViewFixture> f;
    UnlockToolbar* toolbar = nullptr;

    TestItem* addLocked(qint64 id, QSizeF size)
    {
        TestItem* item = f->addItem(id, QRectF(QPointF(0, 0), size));
        item->setLocked(true);
        return item;
    }

    void click(QPoint press, QPoint release)
    {
        QWidget* viewport = f->view->viewport();
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(press), viewport->mapToGlobal(QPointF(press)),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(release), viewport->mapToGlobal(QPointF(release)),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &up);
    }

    QPoint viewPoint(QPointF scenePoint) const { return f->view->mapFromSceneF(scenePoint).toPoint(); }

    // Shown for the item, as a click would.
    void showFor(TestItem* item)
    {
        click(viewPoint(QPointF(10, 10)), viewPoint(QPointF(10, 10)));
        QVERIFY(toolbar->isVisible());
        QCOMPARE(toolbar->getItemId(), item->getId());
    }

private slots:
    void initTestCase() { Q_INIT_RESOURCE(mirabo_resources); }

    void init()
    {
        f = std::make_unique<ViewFixture>();
        toolbar = f->container.findChild<UnlockToolbar*>();
        QVERIFY(toolbar);
        // The pointer far from the toolbar, unless a test puts it there.
        QCursor::setPos(f->container.mapToGlobal(QPoint(-500, -500)));
    }

    void cleanup() { f.reset(); }

    void whenShown_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<bool>("shown");
        QTest::newRow("area 2500") << QSizeF(50, 50) << QPoint(0, 0) << false;
        QTest::newRow("area 2501") << QSizeF(50, 50.02) << QPoint(0, 0) << true;
        QTest::newRow("moved 10 px") << QSizeF(100, 100) << QPoint(5, 5) << true;
        QTest::newRow("dragged 11 px") << QSizeF(100, 100) << QPoint(6, 5) << false;
    }

    void whenShown()
    {
        QFETCH(QSizeF, size);
        QFETCH(QPoint, drag);
        QFETCH(bool, shown);
        addLocked(7, size);
        const QPoint press = viewPoint(QPointF(20, 20));
        click(press, press + drag);
        QCOMPARE(toolbar->isVisible(), shown);
        QCOMPARE(toolbar->getItemId(), shown ? qint64(7) : qint64(-1));
    }

    // Left alone, it fades out after a second and hides.
    void fadesWhenLeftAlone()
    {
        TestItem* item = addLocked(7, QSizeF(100, 100));
        QElapsedTimer clock;
        clock.start();
        showFor(item);
        QTRY_VERIFY_WITH_TIMEOUT(!toolbar->isVisible(), 10000);
        QVERIFY(clock.elapsed() >= 1000);
        QCOMPARE(toolbar->getItemId(), qint64(-1));
        // Clicked again, it comes back at full strength.
        showFor(item);
    }

    void keptWhileHovered()
    {
        TestItem* item = addLocked(7, QSizeF(100, 100));
        showFor(item);
        QTRY_VERIFY(toolbar->geometry().isValid() && !toolbar->isRepositionQueued());
        QCursor::setPos(toolbar->mapToGlobal(toolbar->rect().center()));
        // Well past the idle time with the pointer on it: what must not
        // happen can only be waited out.
        QTest::qWait(2500);
        QVERIFY(toolbar->isVisible());
        QCOMPARE(toolbar->getItemId(), qint64(7));
        QCursor::setPos(f->container.mapToGlobal(QPoint(-500, -500)));
        QTRY_VERIFY_WITH_TIMEOUT(!toolbar->isVisible(), 10000);
    }

    // One undo step, the item then the only one selected; undo locks it.
    void pressUnlocksAndSelects()
    {
        TestItem* other = f->addItem(1, QRectF(0, 0, 10, 10), QPointF(500, 500));
        other->setSelected(true);
        TestItem* item = addLocked(7, QSizeF(100, 100));
        showFor(item);
        const int steps = f->commands.groupCount();
        toolbar->getUnlockAction()->trigger();
        QVERIFY(!item->getLocked());
        QCOMPARE(f->commands.groupCount(), steps + 1);
        QCOMPARE(f->scene->selectedItems(), QList<GraphicsItem*>{item});
        f->commands.undo();
        QVERIFY(item->getLocked());
    }

    // The item gone from the scene, or no longer locked (its lock undone
    // meanwhile): the press does nothing, it never locks.
    void pressWithoutALockedItem_data()
    {
        QTest::addColumn<bool>("inScene");
        QTest::newRow("left the scene") << false;
        QTest::newRow("no longer locked") << true;
    }

    void pressWithoutALockedItem()
    {
        QFETCH(bool, inScene);
        TestItem* item = addLocked(7, QSizeF(100, 100));
        showFor(item);
        if (inScene) {
            f->commands.execute(f->commands.create<LockCommand>(QList<GraphicsItem*>{item}));
            QVERIFY(!item->getLocked());
        } else {
            f->commands.execute(f->commands.create<DeleteCommand>(f->scene, static_cast<GraphicsItem*>(item)));
            QVERIFY(!f->scene->getById(7));
            item = nullptr;
        }
        // Still up for the item, as when nothing refreshed the overlays.
        toolbar->show(7);
        const int steps = f->commands.groupCount();
        toolbar->getUnlockAction()->trigger();
        QCOMPARE(f->commands.groupCount(), steps);
        if (item) {
            QVERIFY(!item->getLocked());
            QVERIFY(!item->isSelected());
        }
    }
};

QTEST_MAIN(TestUnlockToolbar)
#include "tst_unlocktoolbar.moc"
