// Overlays over the canvas: the selection's outlines, the toolbar that follows
// the selection, and placing the view's widgets.

#include "graphicsview.h"

#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/itemlistutils.h"
#include "app/startup/applicationutils.h"
#include "app/toolbars/commentdialog.h"
#include "app/toolbars/grouptoolbar.h"
#include "app/toolbars/multinotetoolbar.h"
#include "app/toolbars/noteeditingtoolbar.h"
#include "app/toolbars/playbacktoolbar.h"
#include "app/toolbars/unlocktoolbar.h"
#include "framework/actions/actionstate.h"
#include "framework/core/colorutils.h"
#include "framework/core/error.h"

#include <algorithm>
#include <typeinfo>

// ---------------------------------------------------------------- overlays

void GraphicsView::refreshSelectionOverlays()
{
    // The toolbars are settled first. The second call then runs even when no toolbar applies, so
    // the gizmo is placed or hidden for an empty selection too, and toolbars still visible get a
    // fresh track rectangle.
    updateSelectionToolbar();
    updateWidgets(false, nullptr);
    if (commentDialog && commentDialog->isVisible()) {
        // The open comment follows a single selection.
        commentDialog->finish();
        const QList<GraphicsItem*>& selected = graphicsScene->selectedItems();
        // With no item or with several selected, the dialog was finished above and is not shown
        // again.
        if (selected.size() == 1)
            commentDialog->show(selected.first());
    }
    // Cleared last, so a refresh that was queued still counts as queued while the calls above run.
    selectionRefreshQueued = false;
}

// Sorts the selection into three lists, then lets each list decide whether its toolbar is shown or
// hidden. A locked view leaves the lists empty, so it hides those toolbars through the same
// branches as an empty selection. The note being edited is handled apart from the lists.
void GraphicsView::updateSelectionToolbar()
{
    QList<GraphicsImageItem*> playable;
    QList<GraphicsGroupItem*> groups;
    QList<GraphicsTextItem*> notes;
    if (!isLocked()) {
        const QList<GraphicsItem*>& selected = graphicsScene->selectedItems();
        // Only a selection of one exact item type gets that type's toolbar.
        bool uniform = !selected.isEmpty();
        for (GraphicsItem* item : selected) {
            if (typeid(*item) != typeid(*selected.first()))
                uniform = false;
            // Playable images are gathered whether or not the selection is uniform: an animated
            // image selected together with a note still brings up the playback toolbar, but no
            // note toolbar.
            auto* image = dynamic_cast<GraphicsImageItem*>(item);
            if (image && image->supportsPlayback())
                playable.append(image);
        }
        if (uniform && typeid(*selected.first()) == typeid(GraphicsGroupItem)) {
            // The static casts rely on the uniform check, which has compared the exact type of
            // every selected item.
            for (GraphicsItem* item : selected)
                groups.append(static_cast<GraphicsGroupItem*>(item));
        } else if (uniform && typeid(*selected.first()) == typeid(GraphicsTextItem)) {
            for (GraphicsItem* item : selected)
                notes.append(static_cast<GraphicsTextItem*>(item));
        }
    }
    selectionSupportsPlaybackState->setState(!playable.isEmpty());

    if (!playable.isEmpty()) {
        // The toolbar is passed as target because it may still be hidden; without that,
        // updateWidgets() would skip it and it would appear at an old track rectangle.
        updateWidgets(false, playbackToolbar);
        playbackToolbar->show(playable);
    } else if (playbackToolbar->isVisible()) {
        playbackToolbar->hide();
    }
    if (!groups.isEmpty()) {
        updateWidgets(false, groupToolbar);
        groupToolbar->show(groups);
    } else if (groupToolbar->isVisible()) {
        groupToolbar->hide();
    }
    // Selected notes share a toolbar until one of them is edited; the
    // edited note has its own, also once the canvas was locked meanwhile.
    if (editingTextState->compare(false) && !notes.isEmpty()) {
        updateWidgets(false, multiNoteToolbar);
        multiNoteToolbar->show(notes);
    } else if (multiNoteToolbar->isVisible()) {
        multiNoteToolbar->hide();
    }
    if (GraphicsTextItem* edited = editingTextItem()) {
        updateWidgets(false, noteEditingToolbar);
        // An unchanged note is not shown again; only its tracking was refreshed by the call above.
        if (noteEditingToolbar->getNote() != edited)
            noteEditingToolbar->show(edited);
    } else if (noteEditingToolbar->isVisible() || noteEditingToolbar->getNote()) {
        noteEditingToolbar->hide();
    }
}

// The target is a toolbar about to be shown, to be tracked although it is not visible yet; nullptr
// tracks just the visible ones. With skipGizmo the gizmo is left as it is, not hidden.
void GraphicsView::updateWidgets(bool skipGizmo, QWidget* target)
{
    graphicsScene->updateSceneRect();

    const bool gizmoShown = !skipGizmo && !isLocked() && transformGizmoEnabled();
    const QList<QWidget*> toolbars = {noteEditingToolbar, playbackToolbar, groupToolbar, multiNoteToolbar};
    const bool toolbarNeeded = std::any_of(toolbars.begin(), toolbars.end(),
                                           [target](QWidget* toolbar) { return toolbar == target || toolbar->isVisible(); });
    QRectF bounds;
    QTransform itemTransform;
    // The bounds are worked out only when the gizmo or a toolbar will use them.
    if (gizmoShown || toolbarNeeded) {
        const QList<GraphicsItem*>& selected = graphicsScene->selectedItems();
        if (selected.size() == 1) {
            GraphicsItem* item = selected.first();
            itemTransform = item->worldTransform();
            auto* image = dynamic_cast<GraphicsImageItem*>(item);
            // While cropping, the image shows all of itself, but the frame
            // follows the part that stays.
            bounds = editingCroppingState->compare(true) && image ? image->getImageBounds().boundingRect()
                                                                  : item->boundingRect();
        } else {
            // Several items, or none, have no common transform, so the frame is an upright
            // rectangle centred on its own origin. Selection bounds at (100, 50) sized 40 x 20
            // give a translation to (120, 60) and bounds (-20, -10, 40, 20), which map back to the
            // same scene rectangle.
            const QRectF b = graphicsScene->selectionBounds();
            itemTransform = QTransform::fromTranslate(b.center().x(), b.center().y());
            bounds = QRectF(-b.width() / 2, -b.height() / 2, b.width(), b.height());
        }
        const QRectF track = mapFromSceneF(itemTransform.mapRect(bounds));
        if (noteEditingToolbar == target || noteEditingToolbar->isVisible())
            noteEditingToolbar->setTrackRect(track);
        if (playbackToolbar == target || playbackToolbar->isVisible())
            playbackToolbar->setTrackRect(track);
        if (groupToolbar == target || groupToolbar->isVisible())
            groupToolbar->setTrackRect(track);
        if (multiNoteToolbar == target || multiNoteToolbar->isVisible())
            multiNoteToolbar->setTrackRect(track);
    }
    if (!skipGizmo) {
        // An empty rectangle hides the gizmo.
        if (gizmoShown)
            updateGizmo(bounds, itemTransform);
        else
            updateGizmo(QRectF(), QTransform());
    }
    unlockToolbar->hide();
    // Any pass through here makes the next sorted arrange start ascending again.
    nextSortOrder = Qt::AscendingOrder;
}
