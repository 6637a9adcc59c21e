// The load pipeline: the one road by which bulk work reaches the loader
// thread and its results come back to the scene.

#include "mainwindow.h"

#include "app/files/savefileloader.h"
#include "app/loaders/itemhandover.h"
#include "app/images/resourcehandle.h"
#include "app/loaders/baseloader.h"
#include "app/loaders/loadjob.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/graphicsscene.h"
#include "app/store/scenestatedata.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionstate.h"
#include "app/scene/notelayoutqueue.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/widgets/progressentry.h"
#include "framework/widgets/progresswidget.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScrollBar>

#include <utility>

void MainWindow::scheduleLoad(BaseLoader* loader, std::function<void()> function)
{
    lastScheduledLoader = loader;
    if (loadingState)
        loadingState->setState(QVariant(true));
    // The loader lives on the loader thread: the function runs there, in the
    // order of scheduling, and this thread does not wait for it.
    QMetaObject::invokeMethod(loader, std::move(function));
}

bool MainWindow::isLoading() const
{
    return loadingState && loadingState->compare(QVariant(true));
}

void MainWindow::loaderStarted(QString title, LoadJob* job)
{
    // The loader thread waits until this returns, so every connection made
    // here exists before the job can report anything.
    if (runningLoadCount == 0) {
        // Rebuilt when loading ends; items arriving meanwhile would be cut
        // off by the old mask.
        viewUpdateStarted();
        if (loadingState)
            loadingState->setState(QVariant(true));
        updateSceneLockState();
        // Long notes are laid out once the items have arrived.
        NoteLayoutQueue::instance().hold(NoteLayoutQueue::WhileLoading);
        // Items arrive one by one from here on.
        if (view)
            view->paceFrames(true);
    }

    if (const auto hook = jobHooks.value(job->loader))
        hook(job);

    if (!loadMode.testFlag(NoProgress) && progressWidget) {
        ProgressEntry::ProgressEntryData data;
        data.label = title;
        data.cancelable = job->loader && job->loader->isCancelable();
        ProgressEntry* entry = progressWidget->addProgressEntry(data);
        progressEntries.insert(job, entry);
        connect(entry, &ProgressEntry::canceled, this, [this, job] { cancelJob(job); });
        cancelAllConnections.insert(job, connect(this, &MainWindow::cancelAllLoadJobs, this, [this, job] { cancelJob(job); }));
        progressTimer.start();
    }

    ++runningLoadCount;
    lastScheduledLoader = nullptr;
}

void MainWindow::cancelJob(LoadJob* job)
{
    // The flag is set and announced once, whichever request comes first.
    job->cancel();
    if (ProgressEntry* entry = progressEntries.value(job)) {
        entry->setRange(0, 0);
        entry->setInfoText(tr("Canceling"), 3);
    }
}

void MainWindow::setProgressRange(int min, int max, LoadJob* job)
{
    if (loadMode.testFlag(NoProgress) || job->isCanceled())
        return;
    if (ProgressEntry* entry = progressEntries.value(job))
        entry->setRange(min, max);
}

void MainWindow::setProgress(int value, LoadJob* job)
{
    if (loadMode.testFlag(NoProgress) || job->isCanceled())
        return;
    if (ProgressEntry* entry = progressEntries.value(job))
        entry->setValue(value);
}

void MainWindow::setProgressMessage(QString text, bool animate, LoadJob* job)
{
    if (loadMode.testFlag(NoProgress) || job->isCanceled())
        return;
    if (ProgressEntry* entry = progressEntries.value(job))
        entry->setInfoText(text, animate ? 3 : 0);
}

void MainWindow::itemGenerated(GraphicsItem* item, LoadJob* job)
{
    // Runs on the loader thread, which owns the new items: only the owning
    // thread can hand them over. The children go first, so that nothing of
    // the item is still owned by the loader once this thread sees it.
    QList<GraphicsItem*> moved = item->childItems(true);
    moved.append(item);
    QThread* target = thread();
    for (GraphicsItem* object : std::as_const(moved))
        object->moveToThread(target);

    // Placed on this thread in the order made, with all others that arrive
    // before this thread gets to them.
    itemHandover->hand(item, job);
}

void MainWindow::placeGeneratedItem(GraphicsItem* item, LoadJob* job)
{
    // Notes get their text control and default style before they enter the
    // scene, children too.
    QList<GraphicsItem*> all = item->childItems(true);
    all.prepend(item);
    for (GraphicsItem* entry : std::as_const(all)) {
        if (auto* note = qobject_cast<GraphicsTextItem*>(entry))
            view->initNote(note, GraphicsView::DefaultStyleOnly);
    }
    generatedItems[job].append(item);
    // Shown as it arrives; the job's end records the addition as one
    // undoable step.
    scene->addItem(item, false);
}

void MainWindow::handleImageLoaded(GraphicsImageItem* item, ResourceHandle handle, LoadJob* job)
{
    Q_UNUSED(job);
    item->setImage(handle);
}

void MainWindow::sceneStateLoaded(SceneStateData state)
{
    scene->setSceneRect(state.sceneRect);
    view->setTransform(state.viewTransform, false);
    view->horizontalScrollBar()->setValue(state.horizontalScroll);
    view->verticalScrollBar()->setValue(state.verticalScroll);
    // The clear that preceded the load hid the panel the user had open.
    if (hierarchyPanel && hierarchyShown)
        toggleHierarchy();
}

void MainWindow::loaderFinished(LoadJob* job)
{
    runningLoadCount = qMax(0, runningLoadCount - 1);

    // A row never outlives its job, even when the mode changed while it ran.
    if (ProgressEntry* entry = progressEntries.take(job)) {
        // The row goes later; a cancel from it must not reach the ended job.
        disconnect(entry, nullptr, this, nullptr);
        if (progressWidget)
            progressWidget->removeProgressEntry(entry);
    }
    disconnect(cancelAllConnections.take(job));
    if (!loadMode.testFlag(NoProgress) && runningLoadCount == 0) {
        if (progressWidget)
            progressWidget->hide();
        progressTimer.stop();
    }

    // The job's own end handler has placed its items already: the job's
    // finished signal was queued before this one.
    generatedItems.remove(job);
    partialItems.remove(job);

    if (runningLoadCount == 0) {
        NoteLayoutQueue::instance().release(NoteLayoutQueue::WhileLoading);
        if (view)
            view->paceFrames(false);
        viewUpdateFinished();
        if (loadingState)
            loadingState->setState(QVariant(false));
        updateSceneLockState();

        // With a job still waiting to start, the end of loading is not here
        // yet.
        if (!lastScheduledLoader) {
            if (pasteAfterCopy) {
                const QPointF position = *std::exchange(pasteAfterCopy, std::nullopt);
                QMetaObject::invokeMethod(this, [this, position] { paste(position); }, Qt::QueuedConnection);
            }
            if (job->loader == saveFileLoader) {
                // The note edited before a save is edited again.
                restoreEditedNote();
            }
            if (!pendingUpdateMessage.version.isEmpty()) {
                // Offered in the dark style whatever the theme.
                if (updater) {
                    const ColorCustomizer* colors = frame.getColorCustomizer();
                    updater->askForUpdate(pendingUpdateMessage,
                                          colors ? colors->presetStyle(QStringLiteral("Dark")) : QString());
                }
                pendingUpdateMessage = AutoUpdater::UpdateMessage();
            }
        }
    }

    // The loader may still be inside its emit, telling other receivers on
    // its own thread about this job: the job goes only once that thread is
    // back in its event loop, done with it.
    BaseLoader* owner = job->loader;
    if (owner && owner->thread() != thread())
        QMetaObject::invokeMethod(owner, [job] { job->deleteLater(); }, Qt::QueuedConnection);
    else
        job->deleteLater();
    emit loaderDone();
}

void MainWindow::cancelLoadersAndWait()
{
    if (!isLoading())
        return;
    emit cancelAllLoadJobs();
    // The loaders' blocking calls into this thread must be served for their
    // jobs to end, so the wait runs an event loop.
    QEventLoop loop;
    connect(this, &MainWindow::loaderDone, &loop, [this, &loop] {
        if (!isLoading())
            loop.quit();
    });
    loop.exec();
}

void MainWindow::progressDelayElapsed()
{
    const bool periodicSaveInBackground = saveLoadHandler && saveLoadHandler->periodicSavingEnabled()
                                          && QGuiApplication::applicationState() & Qt::ApplicationInactive;
    const bool actingOnBrokenSave = saveLoadHandler && saveLoadHandler->isActingOnBrokenSave();
    if (periodicSaveInBackground || isMinimized() || !testAttribute(Qt::WA_WState_Visible) || actingOnBrokenSave) {
        // Asked again shortly: the display may be wanted once the window can
        // show it.
        progressTimer.start();
        return;
    }
    if (progressWidget)
        progressWidget->show();
}
