// The window's answers to its loaders, canvas, undo stack, scene store and
// save/load workflow: job hooks, shortcut hints, error reports, the title
// and the feedback of saves and loads.

#include "mainwindow.h"

#include "app/images/imagecache.h"
#include "app/loaders/commandlineexecutor.h"
#include "app/loaders/copypastehandler.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadsource.h"
#include "app/loaders/relinker.h"
#include "app/loaders/urlutils.h"
#include "app/mainwindow/overlaylayouthandler.h"
#include "app/saveload/relinkdialog.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/itemlistutils.h"
#include "app/services/analyticshandler.h"
#include "app/startup/applicationutils.h"
#include "app/startup/platformhandler.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "app/view/scenestatusicon.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/error.h"
#include "framework/core/fileutils.h"
#include "framework/core/restartargs.h"
#include "framework/core/setting.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/errordialog.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSplitter>
#include <QThread>
#include <QUrl>
#include <QtMath>

#include <utility>

namespace mainwindowerrors {
extern const Error::Code periodicflusherr;
extern const Error::Code relinkerr;
} // namespace mainwindowerrors

namespace {

const QString ProgramName = QStringLiteral("Mirabo");
const QString LockCanvasAction = QStringLiteral("Lock Canvas");
const QString RelinkAction = QStringLiteral("Relink Missing Images");

} // namespace

// ---- Notes from pasted and dropped text -------------------------------------------

QString MainWindow::noteLinkHtml(const QString& text)
{
    return urlLinkHtml(text);
}

void MainWindow::orientNewNote(GraphicsItem* item)
{
    if (!qobject_cast<GraphicsTextItem*>(item) || !view)
        return;
    // The inverse of the view's zoom and rotation, at the note's own place.
    const QTransform inverse = view->transform().inverted();
    const QPointF position = item->pos();
    item->setTransform(QTransform(inverse.m11(), inverse.m12(), inverse.m13(), inverse.m21(), inverse.m22(),
                                  inverse.m23(), position.x(), position.y(), inverse.m33()));
}

void MainWindow::validateNotePaste(const QString& text, LoadJob* job)
{
    if (validatePaste(text, this, hidePasteWarning.get()))
        return;
    // cancel() emits canceledCalled only for the call that set the flag.
    if (job)
        job->cancel();
}

void MainWindow::requestNoteSetup(GraphicsTextItem* note, const QString& text, bool html)
{
    if (!note)
        return;
    if (QThread::currentThread() == thread()) {
        setupNoteContent(note, text, html);
        return;
    }
    // Only the thread that owns the note can give it away; the text control
    // is then made on the window's thread, where it has to live.
    note->moveToThread(thread());
    QMetaObject::invokeMethod(
        this, [this, note, text, html] { setupNoteContent(note, text, html); }, Qt::BlockingQueuedConnection);
}

void MainWindow::setupNoteContent(GraphicsTextItem* note, const QString& text, bool html)
{
    view->initNote(note, GraphicsView::LastUsedStyle);
    const QString link = html ? QString() : noteLinkHtml(text);
    if (html)
        note->setHtml(text);
    else if (!link.isEmpty())
        note->setHtml(link);
    else
        note->setPlainText(text);
    note->sanitizeFontSizes(0, -1);
}

void MainWindow::rememberEditedNote()
{
    editedNoteId = GraphicsItem::InvalidId;
    if (!view)
        return;
    if (auto* note = qobject_cast<GraphicsTextItem*>(view->editingTextItem())) {
        editedNoteId = note->getId();
        note->saveCursor();
    }
}

void MainWindow::restoreEditedNote()
{
    const qint64 id = std::exchange(editedNoteId, GraphicsItem::InvalidId);
    if (id == GraphicsItem::InvalidId || !scene)
        return;
    // Gone or replaced meanwhile: nothing to return to.
    auto* note = qobject_cast<GraphicsTextItem*>(scene->getById(id));
    if (!note)
        return;
    // Editing starts again as after a double click, and the cursor goes back
    // where it was before the load.
    view->focusOrEditItem(note);
    note->restoreCursor();
}

// ---- Job hooks ----------------------------------------------------------------

void MainWindow::connectRelinkJob(LoadJob* job)
{
    runningRelinkJobs.insert(job);
    connect(job, &LoadJob::finished, this, [this, job] {
        runningRelinkJobs.remove(job);
        // A clear dropped what this job did.
        if (staleRelinkJobs.remove(job))
            return;
        // While the relink dialog shows, it shows each row's result, and the
        // pass makes one undo step when it ends.
        if (relinkDialog && relinkDialog->isVisible())
            return;
        if (!relinkErrors.isEmpty()) {
            toastHandler->queueToast(Error(mainwindowerrors::relinkerr, relinkErrors), ToastHandler::ToastOptions());
        }
        // Clears the relinks and errors too, so the next job starts afresh.
        createRelinkUndoAction();
    });
}

void MainWindow::connectExportJob(LoadJob* job)
{
    connect(job, &LoadJob::finished, this, [this, job] {
        if (job->isCanceled() || !job->errors.isEmpty())
            return;
        // Copies and save thumbnails render through the exporter too; only
        // the exports the user asked for are confirmed.
        if (job->title != QLatin1String("Exporting images") && job->title != QLatin1String("Exporting scene"))
            return;
        frame.showPopupLabel(QStringLiteral("Export"), tr("Export successful!"), QString(),
                             QStringLiteral(":/icons/load_success.svg"), 2000);
    });
}

int MainWindow::copyRenderOptions(int itemCount) const
{
    int options = 0;
    if (copyBorders && copyBorders->get<bool>())
        options |= ImageExporter::ImageBorders;
    const auto background = copyBackground ? copyBackground->get<CopyBackgroundMode>() : NoBackground;
    if (background == AlwaysBackground || (background == BackgroundIfMultiselect && itemCount >= 2))
        options |= ImageExporter::CanvasBackground;
    if (copyIncludeChildren && copyIncludeChildren->get<bool>())
        options |= ImageExporter::IncludeChildren;
    return options;
}

void MainWindow::copyItemsAsImage(QList<GraphicsItem*> items)
{
    if (!copyAsImage || !copyAsImage->get<bool>() || items.isEmpty()) {
        copyPasteHandler->finalizeCopy(QImage());
        return;
    }
    const QRectF rect = graphicsItemsBounds(items);
    const QSizeF relative = graphicsItemsRelativeBounds(items).size();
    // Halves away from zero, as qRound does.
    const QSize size(qRound(relative.width()), qRound(relative.height()));
    const QSize maximum = copyMaxSize ? copyMaxSize->get<QSize>() : QSize(10000, 10000);
    const auto options = ImageExporter::GraphicsItemsRenderOptions(copyRenderOptions(int(items.size())));
    imageExporter->exportScene(TrString(QStringLiteral("MainWindow"), QStringLiteral("Copying")), items,
                               [handler = copyPasteHandler](LoadJob*, QImage image) {
                                   handler->finalizeCopy(std::move(image));
                               },
                               options, rect, size, maximum, true);
}

void MainWindow::imageRelinked(qint64 itemId, const ResourceHandle& imageHandle, LoadJob* job)
{
    if (job && staleRelinkJobs.contains(job))
        return;
    if (!imageHandle.isValid()) {
        const Error status = imageHandle.loadStatus();
        if (status.type() != Error::NoError)
            relinkErrors.append(status);
        return;
    }
    auto* item = qobject_cast<GraphicsImageItem*>(scene->getById(itemId));
    if (!item)
        return;
    missingImages.remove(item);
    if (missingImagesState)
        missingImagesState->setState(!missingImages.isEmpty());
    // Undo returns to the image from before the step, also when the same
    // item was relinked twice within it.
    if (!relinkedImages.contains(item))
        relinkedImages.insert(item, item->getImage());
    item->setImage(imageHandle);
}

// ---- Shortcut hints ---------------------------------------------------------------

Action* MainWindow::findWindowAction(const QString& name) const
{
    if (!ActionHandler::instance)
        return nullptr;
    const QList<QAction*> actions =
        ActionHandler::instance->getActionsForParent(name, const_cast<MainWindow*>(this));
    return actions.isEmpty() ? nullptr : qobject_cast<Action*>(actions.first());
}

void MainWindow::setupShortcutHints()
{
    // The actions may be made after this; the hints then follow them from
    // their creation on.
    updateRelinkHint();
    updateLockToolTip();
    ActionHandler* actions = ActionHandler::instance;
    if (!actions)
        return;
    for (const QString& name : {LockCanvasAction, RelinkAction}) {
        for (QAction* action : actions->getActionsForParent(name, this)) {
            if (auto* own = qobject_cast<Action*>(action))
                watchHintAction(own);
        }
    }
    connect(actions, &ActionHandler::actionCreated, this, [this](Action* action) {
        if (action && findWindowAction(action->getName()) == action)
            watchHintAction(action);
    });
}

void MainWindow::watchHintAction(Action* action)
{
    if (action->getName() == LockCanvasAction) {
        connect(action, &Action::bindingsChanged, this, &MainWindow::updateLockToolTip, Qt::UniqueConnection);
        updateLockToolTip();
    } else if (action->getName() == RelinkAction) {
        connect(action, &Action::bindingsChanged, this, &MainWindow::updateRelinkHint, Qt::UniqueConnection);
        updateRelinkHint();
    }
}

void MainWindow::updateLockToolTip()
{
    if (!sceneStatusIcon)
        return;
    sceneStatusIcon->setUnlockToolTip(shortcutInstructionString(findWindowAction(LockCanvasAction),
                                                                tr("Canvas locked, unlock with %0."),
                                                                tr("Canvas locked, unlock through the context menu.")));
}

void MainWindow::updateRelinkHint()
{
    if (!scene)
        return;
    const QString first = shortcutInstructionString(findWindowAction(RelinkAction), tr("or %0"),
                                                     tr("or use the context menu"));
    scene->setRelinkText({first, tr("to open re-link window")});
}

// ---- Error reports and window requests ----------------------------------------------

void MainWindow::reportError(const Error& error)
{
    if (analyticsHandler)
        analyticsHandler->addErrorTriggered(error);
    // Scripts run silently; their errors are counted, not logged here (the
    // dialogs they would have opened log their errors themselves).
    if (loadMode.testFlag(Silent) || unattended)
        return;
    qDebug().noquote() << "reportError(): ";
    qWarning().noquote() << error.errorString();
}

void MainWindow::setUnattended(bool on)
{
    unattended = on;
    if (!on) {
        ErrorDialog::setUnattendedCallback({});
        ConfirmDialog::setUnattendedCallback({});
        return;
    }
    // An error dialog tells of something that went wrong beside the
    // commands (a cache that falls back to memory): it is logged, and a
    // command that fails for it fails the run itself.
    ErrorDialog::setUnattendedCallback([](const Error& error) {
        qCritical().noquote() << QStringLiteral("Error while running command-line commands: ") + error.errorString();
    });
    // A question left unanswered leaves its command undone as the script
    // meant it: the run fails, and ends with a code that says so.
    const QPointer<MainWindow> self(this);
    ConfirmDialog::setUnattendedCallback([self](const QString& title, const QString& text) {
        QString message = QStringLiteral("Question left unanswered while running command-line commands: ") + title;
        if (!text.isEmpty())
            message += QStringLiteral(": ") + text;
        if (self && self->commandLineExecutor)
            self->commandLineExecutor->reportFailure(message);
        else
            qCritical().noquote() << message;
    });
}

void MainWindow::showSyncFailedToast(Error error)
{
    // The store words the failure for the person whose changes wait; that
    // cause is shown under the window's own heading.
    error.specify(mainwindowerrors::periodicflusherr);
    ToastHandler::ToastOptions options;
    options.id = QStringLiteral("syncFailed");
    options.closable = false;
    options.action = [store = QPointer<SceneSerializerSqlite>(serializer)] {
        if (store)
            store->retrySync();
        return true;
    };
    toastHandler->queueToast(error, options);
}

void MainWindow::handleSplitterMoved()
{
    // The hierarchy panel's width is kept once the splitter has come to rest.
    handleHierarchySplitterMoved();
    if (overlayLayoutHandler)
        emit overlayLayoutHandler->availableRectChanged();
}

void MainWindow::updateUndoRedoStates()
{
    canUndoState->setState(commandHandler->canUndo());
    canRedoState->setState(commandHandler->canRedo());
}

void MainWindow::showCommandMessage(const QString& message)
{
    frame.showPopupLabel(QStringLiteral("Transform Limit"), message, QString(), QStringLiteral(":/icons/warning.svg"),
                         2000);
}

void MainWindow::handleOpenRequest(const QString& path)
{
    // A request that comes while a load runs is dropped.
    if (!isLoading())
        saveLoadHandler->load(path);
}

// ---- Canvas handlers ------------------------------------------------------------------

QList<GraphicsImageItem*> MainWindow::relinkGroupFor(GraphicsImageItem* image) const
{
    const Error::Type type = image->getMipLoadStatus().type();
    if (type != Error::InvalidCache && type != Error::Failure)
        return {};
    const QString source = image->getSource();
    if (source.isEmpty())
        return {image};
    // Everything that came from the same missing file is relinked at once.
    QList<GraphicsImageItem*> group;
    for (GraphicsItem* item : scene->items()) {
        auto* other = qobject_cast<GraphicsImageItem*>(item);
        if (other && !other->hasImage() && other->getSource() == source)
            group.append(other);
    }
    if (!group.contains(image))
        group.prepend(image);
    return group;
}

void MainWindow::handleFocusedMissingImage(GraphicsImageItem* image)
{
    if (!image)
        return;
    const QList<GraphicsImageItem*> group = relinkGroupFor(image);
    if (group.isEmpty())
        retryLoadingLockedImages();
    else
        relinkMissingImage(group);
}

void MainWindow::handleViewDrop(const QMimeData* mimeData, QPointF position)
{
    LoadSource source = LoadSource::fromQMimeData(mimeData);
    source.position = position;
    handleDrop(source);
}

void MainWindow::handleSceneLinkClicked(const QString& link, bool newWindow)
{
    if (newWindow)
        startNewInstance(getApplicationFilePath(), {link}, false);
    else
        saveLoadHandler->load(link);
}

void MainWindow::handleImageCacheError(const Error& error)
{
    ErrorDialog dialog(this);
    dialog.exec(error);
}

// ---- Title and save/load feedback ---------------------------------------------------

void MainWindow::rebuildTitle()
{
    const QString& path = currentSavePath;
    const bool unsaved = saveLoadHandler && saveLoadHandler->hasUnsavedChanges();
    const QString marker = (sceneFolder.isEmpty() || unsaved) ? QStringLiteral("*") : QString();

    // A new, untouched scene shows no name at all.
    const bool shown = !sceneFolder.isEmpty() || (scene && !scene->isCleared());
    // The task bar and window switchers see only this title: an untitled
    // scene with changes is marked there as in the header.
    if (!path.isEmpty())
        setWindowTitle(marker + sceneName + QStringLiteral(" - ") + ProgramName + QStringLiteral(" - ")
                       + QDir::toNativeSeparators(path));
    else if (shown)
        setWindowTitle(marker + sceneName + QStringLiteral(" - ") + ProgramName);
    else
        setWindowTitle(ProgramName);

    const bool fullPath = !path.isEmpty() && showFullPathInTitlebar && showFullPathInTitlebar->get<bool>();
    const QString displayName = fullPath ? path : sceneName;
    if (QLabel* label = frame.titleLabel()) {
        label->setText(shown ? marker + displayName : QString());
        // Keeps a long path on one line.
        label->setToolTip(path.isEmpty() ? QString()
                                         : QStringLiteral("<p style=\"white-space:pre;\">%0</p>").arg(path.toHtmlEscaped()));
    }
    if (loadedSceneState)
        loadedSceneState->setState(shown);
}

void MainWindow::handleSavePathChanged(const QString& path)
{
    sceneName = tr("Untitled");
    sceneFolder.clear();
    currentSavePath.clear();
    if (!path.isEmpty()) {
        adjustRecentFiles(path);
        const QFileInfo info(path);
        sceneName = info.completeBaseName();
        sceneFolder = info.dir().absolutePath();
        // A path typed on the command line ("../F/board.mrb") says nothing
        // once read away from that folder: the title names the file itself,
        // as the recent list does.
        currentSavePath = QDir::cleanPath(info.absoluteFilePath());
    }
    rebuildTitle();
    view->setCurrentScenePath(sceneFolder);
}

void MainWindow::handleSaveStarted(const QString& path)
{
    rememberEditedNote();
    platformHandler->saveStarted(path);
}

void MainWindow::handleSaveFinished(const QString& path, qint64 duration, bool success)
{
    if (success) {
        frame.showPopupLabel(QStringLiteral("Export"), tr("Save successful!"), QString(),
                             QStringLiteral(":/icons/load_success.svg"), 2000);
    }
    platformHandler->saveFinished(path, success);
    if (success && embedLocalFiles && !embedLocalFiles->get<bool>()) {
        const QStringList embedded = embeddedTemporaryFiles();
        if (!embedded.isEmpty())
            qInfo().noquote() << QStringLiteral("Saved '%0' with files from the temporary folder embedded, although "
                                                "local images are linked: %1")
                                     .arg(path, embedded.join(QStringLiteral(", ")));
    }
    // A duration that includes waiting for the user says nothing.
    if (duration >= 0 && success && trackOperationMetrics)
        trackLoadOperationMetric(QStringLiteral("saving"), duration);
    retryLoadingLockedImages();
}

QStringList MainWindow::embeddedTemporaryFiles() const
{
    QStringList paths;
    if (!scene || !ImageCache::instance)
        return paths;
    const QList<GraphicsImageItem*> images =
        graphicsItemsFilterByType<GraphicsImageItem, GraphicsImageItem>(scene->items());
    for (const GraphicsImageItem* image : images) {
        const ResourceHandle handle = image->getImage();
        if (handle.getId().provider != ImageCache::instance)
            continue;
        const auto metadata = handle.metadata<ImageCache::ImageMetadata>();
        if (metadata.linked || metadata.source.isEmpty())
            continue;
        const QUrl url = QUrl::fromUserInput(metadata.source, QString(), QUrl::AssumeLocalFile);
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()) && fileInTemp(url.toLocalFile()))
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    paths.removeDuplicates();
    paths.sort();
    return paths;
}

void MainWindow::handleSaveFailed()
{
    saveFailurePending = true;
    view->lock(true);
}

void MainWindow::handleSaveFailureResolved()
{
    saveFailurePending = false;
    updateSceneLockState();
}

void MainWindow::handleLoadStarted(const QString& path)
{
    clearRequested = false;
    platformHandler->loadStarted(path);
}

void MainWindow::handleLoadFinished(const QString& path, qint64 duration, bool success, bool clear)
{
    platformHandler->loadFinished(path, success);
    if (duration >= 0 && success)
        trackLoadOperationMetric(QStringLiteral("loading"), duration);
    else if (clear && clearRequested)
        forceClear();
    retryLoadingLockedImages();
}
