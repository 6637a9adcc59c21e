// Relinking the linked images whose files went missing: the dialog pass over
// all of them, single relinks from the canvas, and the undo steps both make.

#include "mainwindow.h"

#include "app/commands/deletecommand.h"
#include "app/commands/relinkcommand.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/relinker.h"
#include "app/saveload/relinkdialog.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/platformhandler.h"
#include "framework/actions/commandhandler.h"

#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace {

// One missing image per image resource: items that show the same resource
// are relinked together. Items without a resource each get their own.
QList<RelinkDialog::MissingImage> missingImageList(const QSet<GraphicsImageItem*>& items)
{
    QList<GraphicsImageItem*> sorted(items.cbegin(), items.cend());
    std::sort(sorted.begin(), sorted.end(),
              [](const GraphicsImageItem* a, const GraphicsImageItem* b) { return a->getId() < b->getId(); });
    QList<RelinkDialog::MissingImage> list;
    QHash<qint64, qsizetype> entryOfResource;
    for (GraphicsImageItem* item : std::as_const(sorted)) {
        const qint64 resource = item->getImage().getResourceId();
        if (resource >= 0) {
            const auto entry = entryOfResource.constFind(resource);
            if (entry != entryOfResource.cend()) {
                list[*entry].itemIds.append(item->getId());
                continue;
            }
            entryOfResource.insert(resource, list.size());
        }
        QString path = item->getSource();
        if (path.isEmpty())
            path = item->getName();
        if (path.isEmpty())
            path = QStringLiteral("unknown");
        list.append(RelinkDialog::MissingImage{item->getMipLoadStatus(), path, {item->getId()}});
    }
    return list;
}

// Sub-folders first, then the group's own images, each with its path moved
// into the chosen folder; the rows of the items found are marked busy.
void collectFolderRelinks(const RelinkDialog::RelinkGroup& group, const QString& key, const QString& folder,
                          GraphicsScene& scene, RelinkDialog& dialog, QList<Relinker::ItemData>& requests)
{
    for (const RelinkDialog::RelinkGroup& child : group.children)
        collectFolderRelinks(child, key, folder, scene, dialog, requests);
    for (const RelinkDialog::MissingImage& image : group.images) {
        const QString path = RelinkDialog::relinkedPath(image.path, key, folder);
        for (qint64 id : image.itemIds) {
            if (!scene.getById(id))
                continue;
            dialog.setLoading(id, true);
            requests.append(Relinker::ItemData{id, path});
        }
    }
}

} // namespace

void MainWindow::relinkMissingImages()
{
    if (missingImages.isEmpty())
        return;
    // One pass at a time: a second request brings the open one forward.
    if (relinkDialog) {
        relinkDialog->raise();
        relinkDialog->activateWindow();
        return;
    }
    const QList<RelinkDialog::MissingImage> list = missingImageList(missingImages);

    auto* dialog = new RelinkDialog(this);
    relinkDialog = dialog;
    updateSceneLockState();
    // After the window's own handler, which has swapped the image in already.
    connect(relinker, &Relinker::itemRelinked, dialog,
            [dialog](Relinker::ItemData data, ResourceHandle handle, LoadJob*) {
                dialog->setRowState(data.itemId, handle.loadStatus());
                dialog->setLoading(data.itemId, false);
            },
            Qt::QueuedConnection);
    // The file dialogs run their own event loop, in which a clear may end
    // the pass; the dialog itself stays until its request returns.
    connect(dialog, &RelinkDialog::relinkRequested, this, [this, dialog](const RelinkDialog::MissingImage& image) {
        QList<GraphicsImageItem*> items;
        for (qint64 id : image.itemIds) {
            if (auto* item = qobject_cast<GraphicsImageItem*>(scene->getById(id)))
                items.append(item);
        }
        if (!items.isEmpty() && relinkMissingImage(items) && relinkDialog == dialog)
            dialog->setLoading(image.itemIds.first(), true);
    });
    connect(dialog, &RelinkDialog::massRelinkRequested, this, [this, dialog](RelinkDialog::RelinkGroup* group) {
        const QString key = group->path;
        // The key drops the leading "/"; the dialog starts where the folder was.
        QString folder = RelinkDialog::folderOf(*group);
        if (folder.isEmpty())
            folder = key;
        // The title names the folder as the dialog's row shows it.
        const QList<QString> chosen = platformHandler->browse(QFileDialog::Directory, tr("Relink %0").arg(folder),
                                                              QFileDialog::AcceptOpen, {}, QString(), folder);
        if (chosen.isEmpty() || relinkDialog != dialog)
            return;
        QList<Relinker::ItemData> requests;
        collectFolderRelinks(*group, key, chosen.first(), *scene, *dialog, requests);
        scheduleLoad(relinker, [relinker = relinker, requests] { relinker->relink(requests); });
    });
    connect(dialog, &RelinkDialog::relinkingDone, this, &MainWindow::finishRelinkPass);

    // Relinks show no progress rows and ask nothing while the dialog shows
    // their results.
    setLoadMode(LoadMode(NoProgress | Silent));
    dialog->exec(list);
    connect(scene, &GraphicsScene::clearedChanged, dialog, [this](bool cleared) {
        if (cleared)
            dropPendingRelinks();
    });
}

bool MainWindow::relinkMissingImage(QList<GraphicsImageItem*> items)
{
    if (items.isEmpty())
        return false;
    const QString source = items.first()->getSource();
    // Taken before the file dialog, whose event loop may see items deleted,
    // or the scene cleared and new items given the old ids.
    QList<qint64> ids;
    ids.reserve(items.size());
    for (const GraphicsImageItem* item : std::as_const(items))
        ids.append(item->getId());
    const QList<QString> chosen = platformHandler->browse(QFileDialog::ExistingFile, tr("Relink %0").arg(source),
                                                          QFileDialog::AcceptOpen, {}, QFileInfo(source).fileName(),
                                                          source);
    if (chosen.isEmpty())
        return false;
    QList<Relinker::ItemData> requests;
    requests.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (scene->getById(ids.at(i)) == items.at(i))
            requests.append(Relinker::ItemData{ids.at(i), chosen.first()});
    }
    if (requests.isEmpty())
        return false;
    scheduleLoad(relinker, [relinker = relinker, requests] { relinker->relink(requests); });
    return true;
}

void MainWindow::retryLoadingLockedImages()
{
    if (!scene)
        return;
    // A file that was locked or busy may be readable now; one that is gone
    // or broken waits for a relink instead.
    for (GraphicsItem* item : scene->items()) {
        auto* image = qobject_cast<GraphicsImageItem*>(item);
        if (!image)
            continue;
        const Error::Type type = image->getMipLoadStatus().type();
        if (type != Error::NoError && type != Error::InvalidCache && type != Error::Failure)
            image->reloadMip();
    }
}

void MainWindow::createRelinkUndoAction()
{
    // Everything relinked since the last step becomes one step; the items
    // show their new images already, so executing changes nothing visible.
    if (!relinkedImages.isEmpty() && commandHandler) {
        QList<GraphicsImageItem*> items;
        QList<ResourceHandle> previous;
        items.reserve(relinkedImages.size());
        previous.reserve(relinkedImages.size());
        for (auto it = relinkedImages.cbegin(); it != relinkedImages.cend(); ++it) {
            items.append(it.key());
            previous.append(it.value());
        }
        commandHandler->execute(commandHandler->create<RelinkCommand>(items, previous));
    }
    relinkedImages.clear();
    relinkErrors.clear();
}

void MainWindow::finishRelinkPass()
{
    RelinkDialog* dialog = relinkDialog;
    if (!dialog)
        return;
    setLoadMode(LoadMode());
    QList<GraphicsItem*> unresolved;
    for (const RelinkDialog::MissingImage& image : dialog->getPassedImages()) {
        for (qint64 id : image.itemIds) {
            auto* item = qobject_cast<GraphicsImageItem*>(scene->getById(id));
            if (item && !item->hasImage())
                unresolved.append(item);
        }
    }
    createRelinkUndoAction();
    if (dialog->deleteUnresolvedChecked() && !unresolved.isEmpty())
        commandHandler->execute(commandHandler->create<DeleteCommand>(scene, unresolved));
    forgetRelinkDialog();
}

void MainWindow::forgetRelinkDialog()
{
    relinkDialog->dispose();
    relinkDialog = nullptr;
    updateSceneLockState();
}

void MainWindow::dropPendingRelinks()
{
    // The items these belong to are gone; a job still running reports on
    // items that no longer exist, or on new items that took their ids.
    relinkedImages.clear();
    relinkErrors.clear();
    staleRelinkJobs.unite(runningRelinkJobs);
    RelinkDialog* dialog = relinkDialog;
    if (!dialog)
        return;
    // The pass is abandoned: no undo step, nothing deleted. The dialog's
    // requests and its end no longer reach the window before it hides.
    disconnect(dialog, nullptr, this, nullptr);
    dialog->hide();
    setLoadMode(LoadMode());
    forgetRelinkDialog();
}
