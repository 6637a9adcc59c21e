/*
 * Drives a main window with a loader whose jobs begin, report and end on command, and checks what
 * the window shows and does meanwhile. init() builds a new window for each test and cleanup()
 * drops it. The usual path is to begin a job, poll until jobCount() reports it, act, end or cancel
 * the job, and call waitIdle() before the final checks. The poll matters because jobs are
 * addressed by index and the loader lives on another thread. Where a check does not poll, the
 * effect has to be there when the call before it returns.
 */
#include "testutil_mainwindow.h"

#include "app/files/savefileloader.h"
#include "app/loaders/copypastehandler.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/relinker.h"
#include "app/scene/graphicsscene.h"
#include "app/services/autoupdater.h"
#include "app/view/graphicsview.h"
#include "framework/widgets/progressentry.h"
#include "framework/widgets/progresswidget.h"
#include "tests/scene/testutil_items.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

class TestLoadPipeline : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shortJobNeverShowsProgress();
    void overlappingJobsKeepProgressUntilTheLastEnds();
    void progressWaitsWhileTheWindowIsHidden();
    void progressReportsReachTheRow();
    void cancelIsAnnouncedOnce_data();
    void cancelIsAnnouncedOnce();
    void noProgressJobsHaveNoRowAndIgnoreCancelAll();
    void cancelLoadersAndWaitIdle();
    void cancelLoadersAndWaitBusy();
    void descendantsReachTheGuiThreadBeforeTheItemIsAdded();
    void canvasIsLockedWhileLoading();
    void updateOfferWaitsForTheLastJob();
    void loadersLiveOnTheLoaderThread();

private:
    // Polls the progress display for the given time; true when it was seen
    // at any point.
    bool progressShownWithin(int milliseconds);

    // Owns the setup of one test. The window pointer below comes from its start() and must not be
    // used once the fixture is reset.
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
};

void TestLoadPipeline::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    // When a check in init() fails, Qt Test skips the test function, so the tests use the window
    // and its progress widget without testing them for null again.
    QVERIFY(window);
    QVERIFY(window->getProgressWidget());
    QVERIFY(!window->isLoading());
}

void TestLoadPipeline::cleanup()
{
    fixture.reset();
    window = nullptr;
}

// Runs for the full time even after a sighting, so callers also rely on it as a wait of that
// length.
bool TestLoadPipeline::progressShownWithin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    bool shown = false;
    while (timer.elapsed() < milliseconds) {
        shown |= window->getProgressWidget()->isVisible();
        // Waiting here runs the event loop, which lets timers and queued signals through. A plain
        // sleep would freeze the display and the result would be false whatever the window meant
        // to do.
        QTest::qWait(5);
    }
    return shown;
}

void TestLoadPipeline::shortJobNeverShowsProgress()
{
    ControlledLoader* loader = fixture->addControlledLoader();
    loader->beginJob();
    QTRY_COMPARE(loader->jobCount(), 1);
    // The job has its row from the start; only the display waits.
    QCOMPARE(window->getProgressWidget()->getEntries().size(), 1);
    // 150 ms is well inside the delay, which the next test measures as at least 450 ms.
    QVERIFY(!progressShownWithin(150));
    loader->endJob(0);
    QVERIFY(fixture->waitIdle());
    // Watches past the moment the delay would have run out: a delay still pending from the ended
    // job must not bring up the display.
    QVERIFY(!progressShownWithin(700));
    QVERIFY(window->getProgressWidget()->getEntries().isEmpty());
}

void TestLoadPipeline::overlappingJobsKeepProgressUntilTheLastEnds()
{
    ControlledLoader* loader = fixture->addControlledLoader();
    ProgressWidget* progress = window->getProgressWidget();
    QElapsedTimer sinceSecond;

    loader->beginJob(QStringLiteral("First"));
    QTRY_COMPARE(loader->jobCount(), 1);
    // Makes a restarted delay tell itself apart: with a delay of half a second counted from the
    // first job alone, the display would come about 200 ms after the second one and miss the 450
    // ms bound below.
    QTest::qWait(300);
    loader->beginJob(QStringLiteral("Second"));
    QTRY_COMPARE(loader->jobCount(), 2);
    // Started once the second job has been seen, so it can read a little less than the true delay.
    // The bound of 450 ms leaves room for that.
    sinceSecond.start();
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 30000);
    // The delay starts again with every job.
    QVERIFY2(sinceSecond.elapsed() >= 450, qPrintable(QString::number(sinceSecond.elapsed())));
    QCOMPARE(progress->getEntries().size(), 2);

    loader->endJob(0);
    QTRY_COMPARE(progress->getEntries().size(), 1);
    QVERIFY(progress->isVisible());
    QVERIFY(window->isLoading());
    // Stays a little longer to catch a hide that arrives late, after the first row has gone.
    QTest::qWait(100);
    QVERIFY(progress->isVisible());

    // Indexes follow the order in which jobs began and do not shift: the second job is still 1
    // after job 0 has ended.
    loader->endJob(1);
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!progress->isVisible());
    QVERIFY(progress->getEntries().isEmpty());
}

void TestLoadPipeline::progressWaitsWhileTheWindowIsHidden()
{
    ControlledLoader* loader = fixture->addControlledLoader();
    // Hidden before the job begins, so the whole delay passes without a visible window.
    window->hide();
    loader->beginJob();
    QTRY_COMPARE(loader->jobCount(), 1);
    // Checked on the display's own flag: a hidden window hides it anyway.
    QElapsedTimer timer;
    timer.start();
    // 800 ms is longer than one half-second turn, so the display has been due at least once while
    // the window was hidden.
    while (timer.elapsed() < 800) {
        QVERIFY(window->getProgressWidget()->isHidden());
        QTest::qWait(5);
    }
    // Asked again every half second: shown soon after the window is.
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->getProgressWidget()->isVisible(), 30000);
    loader->endJob(0);
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!window->getProgressWidget()->isVisible());
}

void TestLoadPipeline::progressReportsReachTheRow()
{
    ControlledLoader* loader = fixture->addControlledLoader();
    loader->beginJob();
    QTRY_COMPARE(loader->jobCount(), 1);
    // value(0) gives null for an empty list, where first() would be undefined, so a missing row
    // fails the next check instead of crashing.
    ProgressEntry* entry = window->getProgressWidget()->getEntries().value(0);
    QVERIFY(entry);
    QCOMPARE(entry->getLabel(), QStringLiteral("Waiting"));
    QVERIFY(entry->isCancelable());

    loader->reportProgress(0, 0, 10, 4, QStringLiteral("Four of ten"));
    // The value is polled, but the maximum and the text are read once after it, so they have to
    // arrive no later than the value does.
    QTRY_COMPARE(entry->value(), 4);
    QCOMPARE(entry->maximum(), 10);
    QCOMPARE(entry->infoText(), QStringLiteral("Four of ten"));

    // Once cancelled, later reports no longer move the row.
    window->getProgressWidget()->getEntries().value(0)->cancel();
    QCOMPARE(entry->infoText(), QStringLiteral("Canceling"));
    // No endJob() here: the cancel by itself has to bring the job to its end, or this wait fails.
    QVERIFY(fixture->waitIdle());
}

void TestLoadPipeline::cancelIsAnnouncedOnce_data()
{
    // Each row lists cancel requests in the order they are sent. Whatever the order or number, the
    // test expects one announcement; the last row shows that the row's own cancel is enough.
    QTest::addColumn<QStringList>("requests");
    QTest::newRow("row, then all") << QStringList{"row", "all"};
    QTest::newRow("all, then row") << QStringList{"all", "row"};
    QTest::newRow("all twice") << QStringList{"all", "all"};
    QTest::newRow("row only") << QStringList{"row"};
}

void TestLoadPipeline::cancelIsAnnouncedOnce()
{
    QFETCH(QStringList, requests);
    ControlledLoader* loader = fixture->addControlledLoader();
    loader->beginJob();
    QTRY_COMPARE(loader->jobCount(), 1);
    LoadJob* job = loader->job(0);
    // Attached before the first request, since a spy counts just the signals emitted after it was
    // made.
    QSignalSpy announced(job, &LoadJob::canceledCalled);
    ProgressEntry* entry = window->getProgressWidget()->getEntries().value(0);
    QVERIFY(entry);

    // Both requests arrive before the job can end.
    for (const QString& request : std::as_const(requests)) {
        if (request == QLatin1String("row"))
            entry->cancel();
        else
            emit window->cancelAllLoadJobs();
    }
    // The event loop has not run since the requests, so the job must be marked, and the signal
    // emitted, within the calls themselves. For "all twice" the second emit must leave the count
    // at 1.
    QVERIFY(job->isCanceled());
    QCOMPARE(announced.count(), 1);
    QCOMPARE(entry->infoText(), QStringLiteral("Canceling"));
    QCOMPARE(entry->minimum(), 0);
    QCOMPARE(entry->maximum(), 0);

    QVERIFY(fixture->waitIdle());
    // One entry, and it is true: the job ended a single time, and as a cancelled one.
    QCOMPARE(loader->endedCanceled(), QList<bool>{true});
}

void TestLoadPipeline::noProgressJobsHaveNoRowAndIgnoreCancelAll()
{
    ControlledLoader* loader = fixture->addControlledLoader();
    // Set before the job begins, so that the job starts under this mode.
    window->setLoadMode(MainWindow::NoProgress | MainWindow::Silent);
    loader->beginJob();
    QTRY_COMPARE(loader->jobCount(), 1);
    QVERIFY(window->getProgressWidget()->getEntries().isEmpty());
    emit window->cancelAllLoadJobs();
    // Can be checked at once, because cancelIsAnnouncedOnce() shows that the signal acts on
    // ordinary jobs before emit returns.
    QVERIFY(!loader->job(0)->isCanceled());
    QVERIFY(!progressShownWithin(700));
    // Having ignored the cancel, the job is still running and must be ended by hand before the
    // wait.
    loader->endJob(0);
    QVERIFY(fixture->waitIdle());
    window->setLoadMode({});
}

void TestLoadPipeline::cancelLoadersAndWaitIdle()
{
    QSignalSpy cancelAll(window, &MainWindow::cancelAllLoadJobs);
    QElapsedTimer timer;
    timer.start();
    window->cancelLoadersAndWait();
    QVERIFY(timer.elapsed() < 10000);
    // With nothing to cancel, the call returns without sending the signal at all.
    QCOMPARE(cancelAll.count(), 0);
}

void TestLoadPipeline::cancelLoadersAndWaitBusy()
{
    ControlledLoader* loader = fixture->addControlledLoader();
    QSignalSpy done(window, &MainWindow::loaderDone);
    // One job waits for its end, another keeps the loader thread busy, so
    // that the first can only end after the second.
    loader->beginJob();
    loader->busyJob();
    // Both jobs must have begun before the cancel, or the counts of two below would not hold.
    QTRY_COMPARE(loader->jobCount(), 2);

    QElapsedTimer timer;
    timer.start();
    window->cancelLoadersAndWait();
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // There is no waitIdle() before these checks: when cancelLoadersAndWait() returns, both jobs
    // must have ended as cancelled and loaderDone must have been sent for each.
    QVERIFY(!window->isLoading());
    QCOMPARE(done.count(), 2);
    QCOMPARE(loader->endedCanceled(), (QList<bool>{true, true}));
}

void TestLoadPipeline::descendantsReachTheGuiThreadBeforeTheItemIsAdded()
{
    ControlledLoader* loader = fixture->addControlledLoader();
    QThread* guiThread = window->thread();
    QStringList wrongThread;
    int added = 0;
    connect(window->getScene(), &GraphicsScene::itemAdded, this, [&](GraphicsItem* item) {
        ++added;
        // The item is put in front of its descendants, so one loop checks the whole subtree at the
        // moment of the signal. Checking after the load would miss items moved too late.
        QList<GraphicsItem*> all = item->childItems(true);
        all.prepend(item);
        for (GraphicsItem* each : std::as_const(all))
            if (each->thread() != guiThread)
                wrongThread.append(QString::number(each->getId()));
    });

    // The function runs on the loader thread, as lastMadeOn() confirms below. A QObject belongs to
    // the thread that creates it, so these items start out on the wrong side and have to be moved.
    loader->generateJob([] {
        // A folder's worth: an item with a child that has a child of its own,
        // and a second top-level item.
        auto* top = new TestItem(500, QRectF(0, 0, 50, 50));
        auto* child = new TestItem(501, QRectF(0, 0, 20, 20));
        auto* grandChild = new TestItem(502, QRectF(0, 0, 5, 5));
        child->setParentItem(top);
        grandChild->setParentItem(child);
        return QList<GraphicsItem*>{top, new TestItem(503, QRectF(0, 0, 10, 10))};
    });
    QVERIFY(fixture->waitIdle());

    QCOMPARE(loader->lastMadeOn(), window->getLoaderThread());
    // Two is the number of top-level items. The bound leaves open whether children are announced
    // on their own as well.
    QVERIFY(added >= 2);
    QVERIFY2(wrongThread.isEmpty(), qPrintable(wrongThread.join(',')));
    GraphicsScene* scene = window->getScene();
    QCOMPARE(scene->items().size(), 4);
    for (qint64 id : {500, 501, 502, 503}) {
        GraphicsItem* item = scene->getById(id);
        QVERIFY(item);
        QCOMPARE(item->thread(), guiThread);
    }
    QCOMPARE(scene->getById(502)->parentItem(), scene->getById(501));
}

void TestLoadPipeline::canvasIsLockedWhileLoading()
{
    ControlledLoader* loader = fixture->addControlledLoader();
    QVERIFY(!window->getView()->isLocked());
    loader->beginJob();
    // The window counts as loading as soon as beginJob() returns, while the lock on the view may
    // follow a little later and is polled.
    QVERIFY(window->isLoading());
    QTRY_COMPARE(loader->jobCount(), 1);
    QTRY_VERIFY(window->getView()->isLocked());
    loader->endJob(0);
    QVERIFY(fixture->waitIdle());
    QVERIFY(!window->getView()->isLocked());
}

void TestLoadPipeline::updateOfferWaitsForTheLastJob()
{
    auto* updater = window->findChild<AutoUpdater*>();
    if (!updater)
        QSKIP("This window runs without an updater.");
    // Counts the prompts shown and answers each with "no".
    int prompts = 0;
    QTimer answer;
    answer.setInterval(10);
    // A timer does the answering because it also fires inside a dialog's own event loop, where
    // this function could not go on.
    connect(&answer, &QTimer::timeout, this, [&prompts] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            // Rejecting a dialog hides it, so the visibility test keeps one prompt from being
            // counted again at the next tick.
            if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("updatePrompt")) {
                ++prompts;
                dialog->reject();
            }
        }
    });
    answer.start();

    ControlledLoader* loader = fixture->addControlledLoader();
    loader->beginJob(QStringLiteral("First"));
    loader->beginJob(QStringLiteral("Second"));
    QTRY_COMPARE(loader->jobCount(), 2);

    AutoUpdater::UpdateMessage offer;
    offer.version = QStringLiteral("9.9.9");
    emit updater->updateAvailable(offer);
    // Long enough for the 10 ms timer to tick, so a prompt shown too early would be counted.
    QTest::qWait(20);
    QCOMPARE(prompts, 0);

    loader->endJob(0);
    QTest::qWait(50);
    QCOMPARE(prompts, 0);

    loader->endJob(1);
    QVERIFY(fixture->waitIdle());
    // The offer was held back, not dropped: it comes once, after the second job has ended.
    QTRY_COMPARE(prompts, 1);
}

void TestLoadPipeline::loadersLiveOnTheLoaderThread()
{
    QThread* loaderThread = window->getLoaderThread();
    QVERIFY(loaderThread->isRunning());
    QCOMPARE(loaderThread->priority(), QThread::LowPriority);
    const QList<QObject*> loaders{window->getImageLoader(), window->getSaveFileLoader(), window->getCopyPasteHandler(),
                                  window->getImageExporter(), window->getRelinker()};
    for (QObject* loader : loaders) {
        QVERIFY(loader);
        // An object's thread is where its queued slots run, so a loader left on the GUI thread
        // would do its work there and block the window.
        QCOMPARE(loader->thread(), loaderThread);
    }
}

QTEST_MAIN(TestLoadPipeline)
#include "tst_loadpipeline.moc"
