// The ways content comes in from outside the canvas, and the canvas lock
// that may turn it away.

#include "mainwindow.h"

#include "app/loaders/copypastehandler.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadsource.h"
#include "app/scene/graphicsscene.h"
#include "app/services/analyticshandler.h"
#include "app/startup/platformhandler.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/setting.h"

#include <QCursor>
#include <QFileInfo>
#include <QMimeData>
#include <QWindow>

#include <utility>

namespace {

const QString OwnClipboardFormat = QStringLiteral("mirabo/binary");

void countLoadSource(AnalyticsHandler* analytics, const QString& name)
{
    if (analytics)
        analytics->addActionTriggered(name, Action::TriggerSource(2), 1);
}

} // namespace

QPointF MainWindow::viewportCenter() const
{
    const QWidget* viewport = view->viewport();
    return view->mapToScene(QPoint((viewport->width() - 1) / 2, (viewport->height() - 1) / 2));
}

void MainWindow::loadImage(LoadSource& loadSource)
{
    // The function owns its copy: the caller's source may change or go away
    // before the loader thread gets to it.
    scheduleLoad(imageLoader, [loader = imageLoader, source = loadSource] { loader->load(source, nullptr); });
}

void MainWindow::handleDrop(LoadSource& source)
{
    if (!allowSceneEdits())
        return;
    // Dropped on a pixel: the view's position is whole pixels, halves away
    // from zero.
    source.position = view->mapToScene(source.position.toPoint());
    loadImage(source);
    if (dropFocus && dropFocus->get<bool>()) {
        activateWindow();
        raise();
    }
    countLoadSource(analyticsHandler, QStringLiteral("LoadSource/Dropped"));
}

void MainWindow::loadImages()
{
    LoadSource source;
    // Where the user was looking when asked, not after the dialog.
    source.position = viewportCenter();
    source.urls = platformHandler->browseImages();
    // Also when the dialog was cancelled: the empty job ends at once.
    loadImage(source);
    countLoadSource(analyticsHandler, QStringLiteral("LoadSource/Loaded"));
}

void MainWindow::loadPhotos()
{
    if (!allowSceneEdits())
        return;
    LoadSource source;
    source.position = viewportCenter();
    source.urls = platformHandler->browsePhotosUrls();
    source.images = platformHandler->browsePhotosImages();
    loadImage(source);
    countLoadSource(analyticsHandler, QStringLiteral("LoadSource/Photos"));
}

void MainWindow::loadCameraPhotos()
{
    if (!allowSceneEdits())
        return;
    LoadSource source;
    source.position = viewportCenter();
    source.images = platformHandler->browseCamera();
    loadImage(source);
    countLoadSource(analyticsHandler, QStringLiteral("LoadSource/Camera"));
}

bool MainWindow::keepsOpenRequestsUntilFree() const
{
    // Whoever handed these files over has gone on (another instance quit):
    // a window that is only busy keeps them and opens them once it is free.
    const bool lockedBySetting = canvasLockedSetting && canvasLockedSetting->get<bool>();
    return view->isLocked() && !lockedBySetting && (isLoading() || saveFailurePending || relinkDialog);
}

QString MainWindow::openFilesRefusal()
{
    // The commands wait for the jobs of their own loaders; a load between
    // them would be taken for theirs. And the script may end the program
    // before the files would get their turn.
    if (unattended)
        return QStringLiteral("it is running command-line commands");
    if (view->isLocked() && !keepsOpenRequestsUntilFree())
        return QStringLiteral("its canvas is locked");
    return QString();
}

QString MainWindow::handleOpenFileRequest(QList<QUrl> files)
{
    const QString refusal = openFilesRefusal();
    if (!refusal.isEmpty()) {
        // Said on the canvas too, as for any edit of a locked one.
        if (!unattended)
            allowSceneEdits();
        return refusal;
    }
    if (keepsOpenRequestsUntilFree()) {
        queuedOpenRequests.append(files);
        qInfo().noquote() << QStringLiteral("Open files requested while busy; opening them when free:")
                          << files.size();
        return QString();
    }
    LoadSource source;
    source.position = viewportCenter();
    for (const QUrl& url : std::as_const(files)) {
        qInfo() << "Open file requested:" << (url.isLocalFile() ? url.toLocalFile() : url.toString());
        // A relative path is meant from where the program was started.
        source.urls.append(url.isLocalFile() ? QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absoluteFilePath()) : url);
    }
    loadImage(source);
    if (QWindow* window = windowHandle()) {
        window->raise();
        window->requestActivate();
    }
    return QString();
}

void MainWindow::openQueuedFiles()
{
    // Asked again at the next unlock when something locked the canvas
    // meanwhile.
    if (queuedOpenRequests.isEmpty() || view->isLocked())
        return;
    const QList<QUrl> files = std::exchange(queuedOpenRequests, {});
    const QString refusal = handleOpenFileRequest(files);
    if (!refusal.isEmpty())
        qWarning().noquote() << QStringLiteral("Not opening %1 files handed over: ").arg(files.size()) + refusal;
}

void MainWindow::copy()
{
    const QRectF bounds = scene->selectionBounds();
    if (bounds.width() == 0 && bounds.height() == 0)
        return;
    // On this thread: the items are read while they are still as shown.
    copyPasteHandler->copy(scene->selectedItems());
}

void MainWindow::cut()
{
    copy();
    view->deleteSelection();
}

void MainWindow::paste(const QPointF& globalPos)
{
    if (isLoading()) {
        // The copy just made is on the clipboard, but its picture is still
        // being rendered: the paste follows once the render is done, so that
        // it pastes what was copied, whole.
        if (copyPasteHandler->isCopyPending() || pasteAfterCopy) {
            pasteAfterCopy = globalPos;
            return;
        }
        // One paste at a time: a second press while the first one loads
        // would paste the same content again. Said, not swallowed.
        frame.showPopupLabel(QStringLiteral("Canvas"), tr("Please wait, still loading..."), QString(),
                             QStringLiteral(":/icons/warning.svg"), 2000);
        return;
    }
    const QMimeData* mime = platformHandler->getClipboardMimeData();
    if (!mime || mime->formats().isEmpty()) {
        frame.showPopupLabel(QStringLiteral("Canvas"), tr("Nothing to paste"), QString(),
                             QStringLiteral(":/icons/warning.svg"), 2000);
        return;
    }

    const QRect area = view->rect();
    QPoint target = area.center();
    const QPointF local = view->mapFromGlobal(globalPos);
    // A point far outside (the toolbar's request for the centre) is not
    // rounded at all, which could overflow.
    if (QRectF(area).adjusted(-1, -1, 1, 1).contains(local) && area.contains(local.toPoint()))
        target = local.toPoint();
    pastePosition = view->mapToScene(target);

    if (mime->hasFormat(OwnClipboardFormat)) {
        const QByteArray data = mime->data(OwnClipboardFormat);
        ownFormatPastePending = true;
        scheduleLoad(copyPasteHandler,
                     [handler = copyPasteHandler, data, position = pastePosition] { handler->paste(data, position, nullptr); });
        return;
    }
    LoadSource source = LoadSource::fromQMimeData(mime);
    source.position = pastePosition;
    loadImage(source);
    countLoadSource(analyticsHandler, QStringLiteral("LoadSource/Pasted"));
}

void MainWindow::loadImageFromClipboard(QPointF pos)
{
    LoadSource source = LoadSource::fromQMimeData(platformHandler->getClipboardMimeData());
    source.position = pos;
    loadImage(source);
}

void MainWindow::loadImageFromClipboard()
{
    loadImageFromClipboard(QPointF(0, 0));
}

bool MainWindow::allowSceneEdits()
{
    if (!view->isLocked())
        return true;
    if (isLoading()) {
        frame.showPopupLabel(QStringLiteral("Canvas"), tr("Please wait, still loading..."), QString(),
                             QStringLiteral(":/icons/warning.svg"), 2000);
        return false;
    }
    QString shortcut;
    if (ActionHandler::instance) {
        const QList<QAction*> actions = ActionHandler::instance->getActionsForParent(QStringLiteral("Lock Canvas"), this);
        if (auto* lockCanvas = actions.isEmpty() ? nullptr : qobject_cast<Action*>(actions.first()))
            shortcut = lockCanvas->getShortcutString();
    }
    frame.showPopupLabel(QStringLiteral("Canvas"), tr("Canvas locked"), shortcut, QStringLiteral(":/ov/icons/lock.svg"),
                         2000);
    return false;
}

void MainWindow::updateSceneLockState()
{
    // The relink dialog holds the lock while its pass runs.
    const bool lockedBySetting = canvasLockedSetting && canvasLockedSetting->get<bool>();
    view->lock(saveFailurePending || isLoading() || lockedBySetting || relinkDialog);
    // Later, not from inside the end of a job or of a pass.
    if (!view->isLocked() && !queuedOpenRequests.isEmpty())
        QMetaObject::invokeMethod(this, &MainWindow::openQueuedFiles, Qt::QueuedConnection);
}

void MainWindow::positionedPaste(GraphicsItem* parent, const BigRational& begin, const BigRational& end)
{
    paste(QCursor::pos());
    // Only a paste that is under way places anything; the next placement
    // takes the position.
    if (!isLoading())
        return;
    positionedInsertPending = true;
    insertParent = parent;
    insertBegin = begin;
    insertEnd = end;
}
