// Reactions to the rest of the program: commands executed on the scene, the
// slideshow, and opening an image's location.

#include "graphicsview.h"

#include "app/commands/deletecommand.h"
#include "app/commands/depthchangecommand.h"
#include "app/commands/orderchangecommand.h"
#include "app/commands/rotatecommand.h"
#include "app/commands/scalecommand.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"
#include "app/startup/applicationutils.h"
#include "app/startup/toasthandler.h"
#include "app/view/slideshowcontrols.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/error.h"
#include "framework/core/fileutils.h"
#include "framework/core/setting.h"
#include "framework/frames/confirmdialog.h"

#include <utility>

namespace {

const Error::Code opensrcerr = Error::_registerErrorMessage(
    "opensrcerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Could not open some sources.")));

const Error::Code noimgslideshowerr = Error::_registerErrorMessage(
    "noimgslideshowerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Not enough images for slideshow.")));

} // namespace

// ---------------------------------------------------------------- hooks

void GraphicsView::handleCommandsExecuted(const QList<BaseCommand*>& commands, int type)
{
    for (BaseCommand* command : commands) {
        if (!dynamic_cast<DepthChangeCommand*>(command)) {
            // A depth change (bringing focused images to the front, say)
            // keeps the focus memory and the overlays as they are.
            lastFocusedIds.clear();
            lastFocusRect = QRectF();
            focusToggleArmed = false;
            const bool liveTransform = dynamic_cast<RotateCommand*>(currentTransformCommand)
                                       || dynamic_cast<ScaleCommand*>(currentTransformCommand);
            if (type != CommandHandler::Execute || !liveTransform)
                updateWidgets(false, nullptr);
        }
        if (slideshowIds.isEmpty())
            continue;
        if (auto* deletion = dynamic_cast<DeleteCommand*>(command)) {
            if (type == CommandHandler::Undo)
                continue;
            const int progress = slideshowControls ? slideshowControls->getProgress() : -1;
            const qint64 shownId = progress >= 0 && progress < slideshowIds.size() ? slideshowIds.at(progress)
                                                                                   : GraphicsItem::InvalidId;
            for (GraphicsItem* item : deletion->getItems()) {
                const int index = int(slideshowIds.indexOf(item->getId()));
                if (index < 0)
                    continue;
                slideshowIds.removeAt(index);
                // The image that followed the deleted one is shown next.
                if (item->getId() == shownId) {
                    slideshowCurrentId = slideshowIds.isEmpty()     ? GraphicsItem::InvalidId
                                         : index < slideshowIds.size() ? slideshowIds.at(index)
                                                                       : slideshowIds.first();
                }
            }
            if (slideshowIds.size() < 2)
                stopSlideshow();
            else if (slideshowControls)
                slideshowControls->setProgress(int(slideshowIds.indexOf(slideshowCurrentId)),
                                               int(slideshowIds.size()));
        } else if (dynamic_cast<OrderChangeCommand*>(command)) {
            // The slideshow follows the new order of the images it still
            // has; images the reorder did not name stay in it.
            QList<GraphicsItem*> remaining = graphicsScene->itemsFromIds(slideshowIds);
            graphicsItemsSortByOrder(remaining, Qt::AscendingOrder);
            slideshowIds = graphicsItemsToId(remaining);
            if (slideshowControls)
                slideshowControls->setProgress(int(slideshowIds.indexOf(slideshowCurrentId)),
                                               int(slideshowIds.size()));
        }
    }
    viewport()->update();
}

void GraphicsView::handleSlideshowImageRequested(int index)
{
    const bool activate = activateSelectedImages;
    const bool playing = slideshowControls && slideshowControls->isPlaying();
    if (playing) {
        // A playing slideshow neither raises images nor lets the next focus
        // toggle back to where it came from.
        focusedCamera = CameraState();
        activateSelectedImages = false;
        focusRestoreAllowed = false;
    }
    focusImageByIndex(index);
    if (playing) {
        focusRestoreAllowed = true;
        activateSelectedImages = activate;
        slideshowSceneRect = visibleSceneRect();
        savedCamera = CameraState();
        focusedCamera = CameraState();
    }
}

void GraphicsView::stopSlideshow()
{
    slideshowIds.clear();
    slideshowSceneRect = QRectF();
    if (slideshowControls)
        slideshowControls->stop();
    if (slideshowAction)
        slideshowAction->setChecked(false);
    // The slideshow leaves the board as it found it, not on a close-up of
    // its last image.
    if (slideshowStartCamera.valid)
        restoreCamera(std::exchange(slideshowStartCamera, CameraState()));
}

void GraphicsView::slideshowSelection(bool)
{
    if (slideshowControls && slideshowControls->isPlaying()) {
        stopSlideshow();
        return;
    }

    // The images of one selected group, else of the selection, else of the
    // whole scene: whichever first gives more than one.
    const auto imagesOf = [](const QList<GraphicsItem*>& items) {
        QList<GraphicsItem*> images;
        for (GraphicsItem* item : items) {
            if (qobject_cast<GraphicsImageItem*>(item))
                images.append(item);
        }
        return images;
    };
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    QList<GraphicsItem*> images;
    if (selected.size() == 1 && qobject_cast<GraphicsGroupItem*>(selected.first()))
        images = imagesOf(selected.first()->childItems(false));
    if (images.size() <= 1)
        images = imagesOf(selected);
    if (images.size() <= 1)
        images = imagesOf(graphicsScene->items());
    graphicsItemsSortByOrder(images, Qt::AscendingOrder);
    const QList<qint64> ids = graphicsItemsToId(images);

    if (ids.size() < 2) {
        if (slideshowAction)
            slideshowAction->setChecked(false);
        toastHandler.queueToast(Error(noimgslideshowerr, QList<QString>()), ToastHandler::ToastOptions());
        return;
    }
    // A paused slideshow started again goes on from where it is; it still
    // ends where the first start found the view.
    if (!slideshowControls || !slideshowControls->isEnabled())
        slideshowStartCamera = currentCamera();
    // Over the same images the slideshow goes on from the one focused last.
    if (ids != slideshowIds) {
        if (slideshowControls)
            slideshowControls->stop();
        slideshowCurrentId = ids.first();
    }
    slideshowIds = ids;
    if (slideshowControls) {
        slideshowControls->setProgress(int(slideshowIds.indexOf(slideshowCurrentId)), int(slideshowIds.size()));
        slideshowControls->start();
    }
    if (slideshowAction)
        slideshowAction->setChecked(true);
}

void GraphicsView::openImageLocation()
{
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    if (selected.isEmpty())
        return;
    QList<GraphicsImageItem*> images;
    int withOrigin = 0;
    for (GraphicsItem* item : selected) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item)) {
            images.append(image);
            if (!image->getOrigin().isEmpty())
                ++withOrigin;
        }
    }
    if (withOrigin > 5) {
        const auto text = [](const char* source) { return TrString(QStringLiteral("GraphicsView"), QString::fromUtf8(source)); };
        ConfirmDialog dialog(parentWidget(), text("Open source warning"),
                             {ConfirmButton(text("Open"), QDialog::Accepted, ConfirmButton::Dangerous),
                              ConfirmButton(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
        const QString message = tr("You are about to open %0 image sources. Are you sure you want to continue?")
                                    .replace(QLatin1String("%0"), QString::number(withOrigin));
        if (dialog.exec(message, hideOpenSourceWarning.get(), QDialog::Accepted) != QDialog::Accepted)
            return;
    }
    // Only local files and web addresses are opened; anything else is
    // reported with the missing ones.
    QList<Error> errors;
    for (GraphicsImageItem* image : std::as_const(images)) {
        const Error error = openFileLocation(image->getOrigin());
        if (error.isError())
            errors.append(error);
    }
    if (!errors.isEmpty())
        toastHandler.queueToast(Error(opensrcerr, errors), ToastHandler::ToastOptions());
}

void GraphicsView::setSlideshowImages(const QList<qint64>& imageIds)
{
    slideshowIds = imageIds;
    if (slideshowControls)
        slideshowControls->setProgress(int(slideshowIds.indexOf(slideshowCurrentId)), int(slideshowIds.size()));
}
