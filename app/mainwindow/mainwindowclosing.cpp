// How the window ends: the close with its unsaved-changes question, the
// restart an update asks for, clearing the scene with and without a question,
// further instances, and the window's event overrides.

#include "mainwindow.h"

#include "app/images/imagecache.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/loaders/commandlineexecutor.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/notelayoutqueue.h"
#include "app/services/analyticshandler.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/ovassert.h"
#include "framework/core/restartargs.h"
#include "framework/core/savefile.h"
#include "framework/core/settingshandler.h"
#include "framework/frames/titlebarhandler.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// The format copied items travel in; another instance that finds it on the
// clipboard asks this one for the items.
const QString OwnClipboardFormat = QStringLiteral("mirabo/binary");

// A stop waits this long between looks at the nested event loops, and gives
// up waiting for them to end after this many looks (about half a minute).
constexpr int StopRetryMs = 50;
constexpr int MaxStopAttempts = 600;

} // namespace

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->setAccepted(tryClose());
}

bool MainWindow::tryClose()
{
    // Long notes still waiting for their layout are left as they are: a
    // closing window needs their text, not their layout.
    NoteLayoutQueue::instance().hold(NoteLayoutQueue::WhileClosing);
    // A running load would change the scene under the question.
    cancelLoadersAndWait();
    // A note being edited leaves editing first, as one undo step, so that
    // what was typed is part of what the question is about.
    if (view)
        view->stopEditingText();
    // A stop signal never asks: the loads it just ended may have changed
    // the scene, and what they changed is kept in the autosave instead.
    if (stopRequested && saveLoadHandler && saveLoadHandler->hasUnsavedChanges())
        keepChangesAndExit();
    const QString question =
        tr("You still have unsaved changes in the current scene. Do you want to save them before exiting?");
    const bool proceed =
        !saveLoadHandler || saveLoadHandler->checkForSaveBeforeOperation(question, [this] { close(); });

    if (proceed) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard && clipboard->ownsClipboard()) {
            // Once this process is gone nobody could answer for the copied
            // items; the image beside them stays usable.
            if (auto* data = const_cast<QMimeData*>(clipboard->mimeData(QClipboard::Clipboard)))
                data->removeFormat(OwnClipboardFormat);
        }
        if (overlayAction && overlayAction->isChecked()) {
            // The settings are written now: what the shutdown changes must
            // not reach them.
            setOverlay(false, true);
            if (SettingsHandler::instance) {
                SettingsHandler::instance->sync();
                SettingsHandler::instance->blockWrites(true);
            }
        }
        if (!restartProgram.isEmpty())
            startNewInstance(restartProgram, restartArgs, false);

        setUpdatesEnabled(false);
        forceClear();
        if (analyticsHandler)
            analyticsHandler->sendShutdownMetrics();
        threadPool.waitForDone(-1);
    }
    if (!proceed)
        NoteLayoutQueue::instance().release(NoteLayoutQueue::WhileClosing);
    // A restart belongs to this close only: a refused close drops it.
    restartProgram.clear();
    restartArgs.clear();
    return proceed;
}

void MainWindow::restart(const QString& sceneToReopen, const QString& newApplicationPath, bool deElevate)
{
    Q_UNUSED(deElevate);
    restartProgram = newApplicationPath.isEmpty() ? getApplicationFilePath() : newApplicationPath;
    if (!sceneToReopen.isEmpty())
        restartArgs = {sceneToReopen};
    close();
}

void MainWindow::startNewInstance(QString applicationPath, QList<QString> extraArgs, bool deElevate)
{
    Q_UNUSED(deElevate);
    QStringList arguments = getRestartArgs(loggingHandler);
    // The extra arguments are files: one named like an option ("--restore=…")
    // must not be read as one.
    if (!extraArgs.isEmpty())
        arguments << QStringLiteral("--") << extraArgs;
    // Whether it started is not checked: the closing instance closes anyway.
    QProcess::startDetached(applicationPath, arguments, QString());
}

void MainWindow::handleUpdateRequested()
{
    if (!updater)
        return;
    const QString question =
        tr("You still have unsaved changes in the current scene. Do you want to save them before updating?");
    if (saveLoadHandler
        && !saveLoadHandler->checkForSaveBeforeOperation(question, [this] { handleUpdateRequested(); }))
        return;
    // The updated program reopens the scene from its file.
    updater->startUpdate(currentSavePath);
}

void MainWindow::clearScene()
{
    // A note being edited leaves editing first, so that its edit is part of
    // what the question is about.
    if (view)
        view->stopEditingText();
    const QString question =
        tr("You still have unsaved changes in the current scene. Do you want to save before clearing?");
    if (saveLoadHandler && !saveLoadHandler->checkForSaveBeforeOperation(question, [this] { clearScene(); }))
        return;
    cancelLoadersAndWait();
    forceClear();
}

void MainWindow::forceClear()
{
    // No level may be read into the caches while they are emptied.
    if (resourceLoader)
        resourceLoader->pause(true);
    if (imageCache)
        imageCache->clear();
    if (movieCache)
        movieCache->clear();
    // A scene-file load may ask to keep the store, for exactly one clear.
    if (clearStoreOnClear && serializer)
        serializer->clear();
    clearStoreOnClear = true;
    viewUpdateStarted();
    if (scene)
        scene->clear();
    // The cleared items are gone: nothing may stay recorded as missing or
    // awaiting a relink undo step.
    missingImages.clear();
    dropPendingRelinks();
    if (missingImagesState)
        missingImagesState->setState(false);
    if (commandHandler)
        commandHandler->clear();
    if (saveLoadHandler)
        saveLoadHandler->clear();
    if (resourceLoader)
        resourceLoader->pause(false);
    viewUpdateFinished();
}

void MainWindow::hardExit(int exitCode)
{
    // No question, no restart, no statistics: a script asked to end. The
    // rest of the ending need not wait for the disk to take back a large
    // autosave.
    if (serializer)
        serializer->setDiscardInBackground(true);
    forceClear();
    // The settings this run changed (the recent files of its saves) are
    // written now, while a failure can still fail the run.
    if (SettingsHandler::instance && !SettingsHandler::instance->sync() && exitCode == 0)
        exitCode = 1;
    QCoreApplication::exit(exitCode);
}

void MainWindow::stopOnSignal()
{
    stopRequested = true;
    if (commandLineExecutor && commandLineExecutor->isRunning())
        stopExitCode = 1;
    NoteLayoutQueue::instance().hold(NoteLayoutQueue::WhileClosing);
    // A note being edited ends as the undo step it would be at any other
    // end of editing, before anything decides what is unsaved: what was
    // typed is then kept in the autosave like every other change.
    if (view)
        view->stopEditingText();
    // A running load ends first: it changes the scene while this decides what
    // is unsaved, and it may hold the autosave's write lock that the flush
    // below needs. Its wait serves the loaders' calls into this thread; an
    // open question is ended before, as it may be what a loader waits for.
    if (isLoading()) {
        if (QThread::currentThread()->loopLevel() > 1) {
            retryStopAfterOpenQuestion();
            return;
        }
        cancelLoadersAndWait();
    }
    if (!saveLoadHandler || !saveLoadHandler->hasUnsavedChanges()) {
        // Closing deletes the window. Asked for from inside a question's
        // event loop (or any other nested one), the deletion would run in
        // that loop, under the code that opened the question and still holds
        // it, and whatever the window owns, on its stack. So the open
        // questions end first, unanswered, and the close waits until the
        // stack is back in the main loop.
        if (QThread::currentThread()->loopLevel() > 1) {
            retryStopAfterOpenQuestion();
            return;
        }
        if (stopExitCode != 0) {
            // As the command "exit" ends a run, with the code that tells.
            hardExit(stopExitCode);
            return;
        }
        close();
        return;
    }
    keepChangesAndExit();
}

void MainWindow::keepChangesAndExit()
{
    int exitCode = stopExitCode;
    if (serializer) {
        // The window ends right after: waiting for the disk here is meant.
        serializer->setWarnOnMainThreadDiskUsage(false);
        const Result<EmptyResultType> flushed = serializer->flush(true);
        if (flushed.isError()) {
            qCritical().noquote() << QStringLiteral("The last changes could not be written to the autosave: ")
                                         + flushed.error().errorString();
            exitCode = 1;
        } else {
            qInfo().noquote() << QStringLiteral("Unsaved changes kept in the autosave for the next start.");
        }
    }
    // A save or load still under way has its temporary file beside the
    // scene (or the autosave); no destructor will remove it.
    SaveFile::discardUnfinished();
    std::fflush(stdout);
    std::fflush(stderr);
    // No teardown: it would delete the autosave and the lock that lead the
    // next start to offer the scene back.
    ::_exit(exitCode);
}

void MainWindow::retryStopAfterOpenQuestion()
{
    endOpenQuestion();
    if (++stopAttempts > MaxStopAttempts) {
        qWarning().noquote() << "A nested event loop did not end for the stop signal; ending all of them.";
        QCoreApplication::exit(stopExitCode);
        return;
    }
    QTimer::singleShot(StopRetryMs, this, &MainWindow::stopOnSignal);
}

void MainWindow::endOpenQuestion()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    qInfo().noquote() << QStringLiteral("Closing '%1' for the stop signal.").arg(modal->windowTitle());
    // Not reject(): a dialog may refuse that while it is busy.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->done(QDialog::Rejected);
    else
        modal->close();
}

void MainWindow::handleRunningOutOfMemory()
{
    cancelLoadersAndWait();
    // Still asks, so that unsaved changes are not lost to a warning.
    clearScene();
}

void MainWindow::simulateAssert()
{
    ::ovassert::fail("simulateAssert", "false", QStringLiteral("Test assert"));
}

void MainWindow::simulateCrash()
{
    qCritical().noquote() << "Simulating a crash.";
    // Aborting raises SIGABRT, which the crash reporting catches like any
    // real crash.
    std::abort();
}

// ---- Event overrides ------------------------------------------------------

void MainWindow::moveEvent(QMoveEvent* event)
{
    if (view && !frame.isResizing())
        view->updateResizeState();
    QWidget::moveEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (frame.isMoving())
        return;
    // The old mask would cut the resized window: it is grabbed anew.
    viewUpdateStarted();
    viewUpdateFinished();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (overlayOnShow) {
        // Overlay mode was asked for while the window was hidden, where it
        // cannot be maximised and fitted.
        overlayOnShow = false;
        setOverlay(true, true);
    }
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    return QWidget::nativeEvent(eventType, message, result);
}
