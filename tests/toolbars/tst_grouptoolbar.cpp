#include "app/scene/graphicsgroupitem.h"
#include "app/toolbars/colorselectorcommandmanager.h"
#include "app/toolbars/grouptoolbar.h"
#include "framework/actions/action.h"
#include "framework/customize/colorselector.h"
#include "framework/widgets/iconbutton.h"
#include "tests/view/testutil_view.h"

#include <QtTest>

#include <memory>

// The toolbar over selected groups: live colour previews with one undo
// step per finished choice, the lock mode, and its place above or below.
class TestGroupToolbar : public QObject
{
    Q_OBJECT

    std::unique_ptr<ViewFixture> f;
    GroupToolbar* toolbar = nullptr;

    GraphicsGroupItem* addGroup(qint64 id, QPointF pos, const QColor& colour,
                                GraphicsGroupItem::LockMode mode = GraphicsGroupItem::LockMode::Open)
    {
        GraphicsGroupItem* group = f->addGroup(id, pos);
        group->setBackgroundColor(colour);
        group->setLockMode(mode);
        return group;
    }

    void select(const QList<GraphicsGroupItem*>& groups)
    {
        f->scene->clearSelection();
        for (GraphicsGroupItem* group : groups)
            group->setSelected(true);
        QCoreApplication::processEvents();
    }

    ColorSelector* selector() const { return toolbar->getColorManager()->getSelector(); }

    // Whether the colour button paints that colour somewhere.
    bool buttonShows(const QColor& colour) const
    {
        const QImage image = toolbar->getColorButton()->grab().toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).rgb() == colour.rgb())
                    return true;
            }
        }
        return false;
    }

private slots:
    void initTestCase() { Q_INIT_RESOURCE(mirabo_resources); }

    void init()
    {
        f = std::make_unique<ViewFixture>();
        toolbar = f->container.findChild<GroupToolbar*>();
        QVERIFY(toolbar);
    }

    void cleanup()
    {
        toolbar->hide();
        f.reset();
    }

    // Every intermediate colour shows on all groups at once; closing the
    // dialog leaves one step that gives each group its own colour back.
    void previewThenOneStep()
    {
        GraphicsGroupItem* red = addGroup(10, QPointF(0, 0), Qt::red);
        GraphicsGroupItem* none = addGroup(20, QPointF(300, 0), QColor());
        select({red, none});
        QVERIFY(toolbar->isVisible());
        const int steps = f->commands.groupCount();

        toolbar->getColorAction()->trigger();
        QVERIFY(selector()->isVisible());
        for (const QColor& c : {QColor(10, 20, 30), QColor(40, 50, 60), QColor(70, 80, 90)}) {
            selector()->setColor(c);
            QCOMPARE(red->getBackgroundColor(), c);
            QCOMPARE(none->getBackgroundColor(), c);
        }
        QCOMPARE(f->commands.groupCount(), steps);

        // The same button again closes the dialog.
        toolbar->getColorAction()->trigger();
        QVERIFY(!selector()->isVisible());
        QCOMPARE(f->commands.groupCount(), steps + 1);
        QCOMPARE(toolbar->lastBackgroundColor(), QColor(70, 80, 90));

        f->commands.undo();
        QCOMPARE(red->getBackgroundColor(), QColor(Qt::red));
        QVERIFY(!none->getBackgroundColor().isValid());
        // Undo refreshes what the toolbar shows.
        QVERIFY(!toolbar->lastBackgroundColor().isValid());
        f->commands.redo();
        QCOMPARE(red->getBackgroundColor(), QColor(70, 80, 90));
        QCOMPARE(none->getBackgroundColor(), QColor(70, 80, 90));
    }

    // Opening and closing without a change, or ending on the colours the
    // groups had, leaves no step.
    void unchangedChoiceLeavesNoStep()
    {
        GraphicsGroupItem* group = addGroup(10, QPointF(0, 0), Qt::red);
        select({group});
        const int steps = f->commands.groupCount();
        toolbar->getColorAction()->trigger();
        toolbar->getColorAction()->trigger();
        QCOMPARE(f->commands.groupCount(), steps);

        toolbar->getColorAction()->trigger();
        selector()->setColor(Qt::blue);
        selector()->setColor(Qt::red);
        toolbar->getColorAction()->trigger();
        QCOMPARE(group->getBackgroundColor(), QColor(Qt::red));
        QCOMPARE(f->commands.groupCount(), steps);
    }

    // Selecting other groups mid-preview gives the previous ones their
    // colour first; the dialog stays for the new ones.
    void switchingGroupsMidPreview()
    {
        GraphicsGroupItem* first = addGroup(10, QPointF(0, 0), Qt::red);
        GraphicsGroupItem* second = addGroup(20, QPointF(300, 0), Qt::green);
        select({first});
        const int steps = f->commands.groupCount();
        toolbar->getColorAction()->trigger();
        selector()->setColor(Qt::blue);

        select({second});
        QCOMPARE(toolbar->getGroups(), QList<GraphicsGroupItem*>{second});
        QCOMPARE(f->commands.groupCount(), steps + 1);
        QCOMPARE(first->getBackgroundColor(), QColor(Qt::blue));
        QCOMPARE(second->getBackgroundColor(), QColor(Qt::green));
        QVERIFY(selector()->isVisible());
        QCOMPARE(selector()->getColor(), QColor(Qt::green));

        selector()->setColor(Qt::yellow);
        toolbar->hide();
        QCOMPARE(second->getBackgroundColor(), QColor(Qt::yellow));
        QCOMPARE(f->commands.groupCount(), steps + 2);
        f->commands.undo();
        QCOMPARE(second->getBackgroundColor(), QColor(Qt::green));
        QCOMPARE(first->getBackgroundColor(), QColor(Qt::blue));
    }

    // Clear takes the groups' own colour away.
    void clearRemovesTheColour()
    {
        GraphicsGroupItem* group = addGroup(10, QPointF(0, 0), Qt::red);
        select({group});
        toolbar->getColorAction()->trigger();
        selector()->setAndCommitColor(QColor());
        QVERIFY(!group->getBackgroundColor().isValid());
        f->commands.undo();
        QCOMPARE(group->getBackgroundColor(), QColor(Qt::red));
    }

    // The colour button shows the group's colour, or the theme's item
    // background for a group without one, following the theme.
    void colourButtonShowsTheColour()
    {
        GraphicsGroupItem* red = addGroup(10, QPointF(0, 0), Qt::red);
        GraphicsGroupItem* none = addGroup(20, QPointF(300, 0), QColor());
        toolbar->setGroupBackgroundColor(QColor(0, 200, 0));
        select({red});
        QVERIFY(buttonShows(Qt::red));
        select({none});
        QVERIFY(!buttonShows(Qt::red));
        QVERIFY(buttonShows(QColor(0, 200, 0)));
        toolbar->setGroupBackgroundColor(QColor(0, 0, 200));
        QVERIFY(buttonShows(QColor(0, 0, 200)));
        // A preview shows at once.
        toolbar->getColorAction()->trigger();
        selector()->setColor(QColor(200, 200, 0));
        QVERIFY(buttonShows(QColor(200, 200, 0)));
    }

    // The buttons show the last group of the selection; the lock button
    // sets its opposite on all of them in one step and is remembered.
    void lastGroupShownAndLockOnAll()
    {
        GraphicsGroupItem* open = addGroup(10, QPointF(0, 0), Qt::blue, GraphicsGroupItem::LockMode::Open);
        GraphicsGroupItem* closed = addGroup(20, QPointF(300, 0), QColor(), GraphicsGroupItem::LockMode::Closed);
        select({open, closed});
        QCOMPARE(toolbar->getGroups().last(), closed);
        QVERIFY(toolbar->getLockAction()->isChecked());
        QVERIFY(!toolbar->lastBackgroundColor().isValid());
        toolbar->getColorAction()->trigger();
        QVERIFY(!selector()->getColor().isValid());
        toolbar->getColorAction()->trigger();

        select({closed, open});
        QVERIFY(!toolbar->getLockAction()->isChecked());
        QCOMPARE(toolbar->lastBackgroundColor(), QColor(Qt::blue));

        const int steps = f->commands.groupCount();
        toolbar->getLockAction()->trigger();
        QCOMPARE(open->getLockMode(), GraphicsGroupItem::LockMode::Closed);
        QCOMPARE(closed->getLockMode(), GraphicsGroupItem::LockMode::Closed);
        QCOMPARE(f->commands.groupCount(), steps + 1);
        QCOMPARE(toolbar->lastLockMode(), GraphicsGroupItem::LockMode::Closed);
        toolbar->getLockAction()->trigger();
        QCOMPARE(toolbar->lastLockMode(), GraphicsGroupItem::LockMode::Open);
        QCOMPARE(open->getLockMode(), GraphicsGroupItem::LockMode::Open);
        QCOMPARE(closed->getLockMode(), GraphicsGroupItem::LockMode::Open);

        // Undo restores each group's own mode and the button follows.
        f->commands.undo();
        f->commands.undo();
        QCOMPARE(open->getLockMode(), GraphicsGroupItem::LockMode::Open);
        QCOMPARE(closed->getLockMode(), GraphicsGroupItem::LockMode::Closed);
        QVERIFY(!toolbar->getLockAction()->isChecked());
    }

    void placement_data()
    {
        QTest::addColumn<QRectF>("track");
        QTest::addColumn<QString>("expected");
        QTest::newRow("room above") << QRectF(200, 300, 200, 100) << QStringLiteral("above");
        QTest::newRow("at the top") << QRectF(200, 5, 200, 100) << QStringLiteral("below");
        // Covering the track either way, it stays above (at the top edge).
        QTest::newRow("filling the height") << QRectF(200, 0, 200, 600) << QStringLiteral("top");
    }

    void placement()
    {
        QFETCH(QRectF, track);
        QFETCH(QString, expected);
        GraphicsGroupItem* group = addGroup(10, QPointF(0, 0), QColor());
        select({group});
        toolbar->setTrackRect(track);
        const QRect r = toolbar->reposition(toolbar->geometry());
        const int shadow = toolbar->getDropShadow();
        const QRectF content = QRectF(r).adjusted(shadow, shadow, -shadow, -shadow);
        QVERIFY(!content.isEmpty());
        QCOMPARE(content.left(), track.left());
        if (expected == QLatin1String("above"))
            QVERIFY(content.bottom() <= track.top());
        else if (expected == QLatin1String("below"))
            QVERIFY(content.top() >= track.bottom());
        else
            QCOMPARE(content.top(), 10.0);
    }
};

QTEST_MAIN(TestGroupToolbar)
#include "tst_grouptoolbar.moc"
