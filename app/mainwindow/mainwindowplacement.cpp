// What becomes of the items a job produced once the job has ended.

#include "mainwindow.h"

#include "app/commands/aligncommand.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadsource.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/itemlistutils.h"
#include "app/view/graphicsview.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/setting.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <utility>

namespace {

// The stored pack method, kept as an index of its options.
AlignCommand::ItemAlign packAlignment(int method)
{
    switch (method) {
    case 1:
        return AlignCommand::ItemAlign::SortName;
    case 2:
        return AlignCommand::ItemAlign::SortAddition;
    case 3:
        return AlignCommand::ItemAlign::SortPath;
    default:
        // Includes values written by other versions.
        return AlignCommand::ItemAlign::Optimal;
    }
}

// Where loaded notes go: under the first item that was selected when the
// load started if that is a note, else under its top-level ancestor. Null
// when not every item is a note or nothing was selected.
GraphicsItem* noteTarget(const GraphicsScene& scene, const QList<GraphicsItem*>& items,
                         const QList<GraphicsItem*>& previousSelection)
{
    if (items.isEmpty() || previousSelection.isEmpty())
        return nullptr;
    for (GraphicsItem* item : items) {
        if (!qobject_cast<GraphicsTextItem*>(item))
            return nullptr;
    }
    // The selection was taken when the load started; its first item may have
    // left the scene since.
    GraphicsItem* target = previousSelection.first();
    if (!scene.items().contains(target))
        return nullptr;
    while (!qobject_cast<GraphicsTextItem*>(target) && target->parentItem())
        target = static_cast<GraphicsItem*>(target->parentItem());
    return target;
}

bool allImages(const QList<GraphicsItem*>& items)
{
    return std::all_of(items.cbegin(), items.cend(),
                       [](GraphicsItem* item) { return qobject_cast<GraphicsImageItem*>(item) != nullptr; });
}

} // namespace

void MainWindow::insertGeneratedImages(bool pack, QList<GraphicsItem*> items, QList<GraphicsItem*> previousSelection)
{
    const int count = int(items.size());
    // A paste into the hierarchy and notes that annotate the selection have
    // their place; pictures go where they cover nothing.
    bool placeClear = allImages(items);
    if (positionedInsertPending) {
        placeClear = false;
        // No upper neighbour: leave room as if there were one, one step past
        // the last new item.
        if (insertEnd == BigRational(-1))
            insertEnd = insertBegin + BigRational(count + 1);
        const BigRational step = (insertEnd - insertBegin) / BigRational(double(count + 1));
        for (int i = 0; i < count; ++i) {
            GraphicsItem* item = items.at(i);
            // Offset, so that a paste next to its source is seen as a copy.
            item->setPos(item->pos() + QPointF(20, 20));
            item->move(insertBegin + BigRational(i + 1) * step, insertParent);
        }
        positionedInsertPending = false;
    } else if (GraphicsItem* target = noteTarget(*scene, items, previousSelection)) {
        // New notes annotate what was selected: they go under the selected
        // note, or under the top-level item the selection belongs to, after
        // its last child.
        const QList<GraphicsItem*> children = scene->childItems(target);
        BigRational order(1);
        if (!children.isEmpty()) {
            order = children.last()->orderValue();
            order += BigRational(1);
        }
        for (GraphicsItem* item : std::as_const(items))
            item->move(order, target);
    }

    scene->clearSelection();
    commandHandler->beginGroup();
    // The items are in the scene already; this records them as added, so
    // that one undo takes them out again together with their packing.
    scene->addItems(items, true);
    if (selectNew && selectNew->get<bool>()) {
        for (GraphicsItem* item : std::as_const(items))
            item->setSelected(true);
        const QList<qint64> ids = graphicsItemsToId(items);
        selectedByPlacement = QSet<qint64>(ids.cbegin(), ids.cend());
        if (pack) {
            const int method = selectNewPackMethod ? selectNewPackMethod->get<int>() : 0;
            if (placeClear)
                view->packClear(items, packAlignment(method), Qt::AscendingOrder);
            else
                view->pack(items, packAlignment(method), Qt::AscendingOrder);
        }
    }
    commandHandler->endGroup();
}

QList<GraphicsItem*> MainWindow::selectionToAnnotate() const
{
    // Pictures just loaded are selected; a note pasted after them is not
    // about the first of them (it would go under it, hidden by the others).
    const QList<GraphicsItem*> selection = scene->selectedItems();
    const QList<qint64> ids = graphicsItemsToId(selection);
    if (!selection.isEmpty() && QSet<qint64>(ids.cbegin(), ids.cend()) == selectedByPlacement)
        return {};
    return selection;
}

void MainWindow::connectImageLoaderJob(LoadJob* job)
{
    const QList<GraphicsItem*> selection = selectionToAnnotate();
    // A load into an empty scene, whether named at the start, pasted or
    // dropped, decides what the view shows.
    const bool intoEmptyScene = scene->topLevelItems().isEmpty();
    connect(job, &LoadJob::finished, this, [this, job, selection, intoEmptyScene] {
        const QList<GraphicsItem*> items = generatedItems.value(job);
        if (items.isEmpty())
            return;
        insertGeneratedImages(true, items, selection);
        // Notes stay where they were pasted, at their size, in view.
        if (std::all_of(items.cbegin(), items.cend(),
                        [](GraphicsItem* item) { return qobject_cast<GraphicsTextItem*>(item) != nullptr; }))
            return;
        // Whatever the view looked at before, an empty canvas, is of no
        // use: it shows what was loaded, as Space would.
        if (intoEmptyScene && scene->topLevelItems().size() == items.size())
            view->focusItems(items, false);
        else
            // Placed where they cover nothing, new pictures may lie past the
            // edge of the view: a paste must not seem to do nothing.
            view->revealItems(items);
    });
    // New notes face the viewer, whatever the view's rotation and zoom.
    connect(job, &LoadJob::itemGenerated, this, &MainWindow::orientNewNote);
}

void MainWindow::connectCopyPasteJob(LoadJob* job)
{
    const QList<GraphicsItem*> selection = selectionToAnnotate();
    connect(job, &LoadJob::finished, this, [this, job, selection] {
        const QList<GraphicsItem*> items = generatedItems.value(job);
        if (!items.isEmpty()) {
            insertGeneratedImages(false, items, selection);
        } else if (ownFormatPastePending && !job->isCanceled()) {
            // The own format held nothing usable; what else the clipboard
            // offers may still load.
            LoadSource source = LoadSource::fromQMimeData(QGuiApplication::clipboard()->mimeData());
            source.position = pastePosition;
            loadImage(source);
        }
        ownFormatPastePending = false;
    });
}

void MainWindow::connectSaveFileJob(LoadJob* job)
{
    connect(job, &LoadJob::finished, this, [this, job] {
        // Items salvaged from a damaged scene have no layout of their own.
        const QList<GraphicsItem*> items = partialItems.value(job);
        if (!items.isEmpty() && !job->isCanceled())
            view->pack(items, AlignCommand::ItemAlign::Optimal, Qt::AscendingOrder);
    });
}
