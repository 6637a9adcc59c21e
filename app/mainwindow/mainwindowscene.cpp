// The scene hooks and the window's small actions: which images are still
// loading or missing, the overlay mask, the hierarchy panel, resizing to the
// selection, and the help, about, settings and key-binder windows.

#include "mainwindow.h"

#include "app/files/savefileloader.h"
#include "app/mainwindow/overlaylayouthandler.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/services/aboutdialog.h"
#include "app/services/helpdialog.h"
#include "app/services/licensedialog.h"
#include "app/store/sceneserializersqlite.h"
#include "app/toolbars/graphicsitemtreeview.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionstate.h"
#include "framework/core/error.h"
#include "framework/core/setting.h"
#include "framework/customize/customizewindow.h"
#include "framework/customize/keybinder.h"
#include "framework/frames/titlebarhandler.h"
#include "framework/widgets/popuplabel.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPixmap>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>

#include <cmath>

namespace {

void notAvailable(const char* what)
{
    qInfo().noquote() << QString::fromUtf8(what) << "is not available in this version.";
}

// Only a file that is gone or cannot be read makes an image missing; a
// blocked load is retried instead.
bool isMissingStatus(const Error& status)
{
    return status.type() == Error::InvalidCache || status.type() == Error::Failure;
}

// Halves away from zero, as the window's geometry wants whole pixels.
int wholePixels(qreal value)
{
    return int(std::round(value));
}

} // namespace

// ---- Images loading and missing ----------------------------------------------

void MainWindow::handleItemAdded(GraphicsItem* item)
{
    auto* image = qobject_cast<GraphicsImageItem*>(item);
    if (!image)
        return;
    if (!image->imageLoaded()) {
        ++pendingImageLoads;
        connect(image, &GraphicsImageItem::imageLoadFinished, this,
                [this, image] { handleImageLoadFinished(image); });
        if (imagesLoadingState)
            imagesLoadingState->setState(true);
    } else if (!image->hasImage()) {
        // Its load failed before it joined the scene.
        if (isMissingStatus(image->getMipLoadStatus()))
            missingImages.insert(image);
        if (missingImagesState)
            missingImagesState->setState(!missingImages.isEmpty());
    }
}

void MainWindow::handleImageLoadFinished(GraphicsImageItem* image)
{
    disconnect(image, nullptr, this, nullptr);
    // A scene clear takes items out without reporting each one; an item that
    // finishes after that no longer belongs to the count.
    if (image->scene() != scene)
        return;
    if (isMissingStatus(image->getMipLoadStatus()))
        missingImages.insert(image);
    if (missingImagesState)
        missingImagesState->setState(!missingImages.isEmpty());
    pendingImageLoads = qMax(0, pendingImageLoads - 1);
    if (pendingImageLoads == 0 && imagesLoadingState)
        imagesLoadingState->setState(false);
}

void MainWindow::handleItemRemoved(GraphicsItem* item)
{
    auto* image = qobject_cast<GraphicsImageItem*>(item);
    if (!image)
        return;
    missingImages.remove(image);
    if (missingImagesState)
        missingImagesState->setState(!missingImages.isEmpty());
    // Only an item counted when it joined still has its load connected: an
    // image swapped in later (a relink) was never counted.
    const bool counted = !image->imageLoaded()
                         && disconnect(image, &GraphicsImageItem::imageLoadFinished, this, nullptr);
    if (counted) {
        disconnect(image, nullptr, this, nullptr);
        pendingImageLoads = qMax(0, pendingImageLoads - 1);
        if (pendingImageLoads == 0 && imagesLoadingState)
            imagesLoadingState->setState(false);
    }
}

void MainWindow::handleSceneClearedChanged(bool cleared)
{
    if (cleared) {
        // Clearing drops every item at once without reporting them one by
        // one: none of them can still be loading or missing.
        pendingImageLoads = 0;
        if (imagesLoadingState)
            imagesLoadingState->setState(false);
        missingImages.clear();
        if (missingImagesState)
            missingImagesState->setState(false);
    }
    // Hidden either way; hierarchyShown stays, so that a loaded scene shows
    // the panel again.
    if (hierarchyPanel)
        hierarchyPanel->hide();
}

// ---- Overlay mask ------------------------------------------------------------

void MainWindow::viewUpdateStarted()
{
    if (overlayAction && overlayAction->isChecked()) {
        clearMask();
        maskUpdateQueued = false;
    }
}

void MainWindow::viewUpdateFinished()
{
    if (!maskUpdateQueued && overlayAction && overlayAction->isChecked()) {
        maskUpdateQueued = true;
        // Queued, so that the view has painted its new state when it is
        // grabbed.
        QMetaObject::invokeMethod(this, &MainWindow::refreshOverlayMask, Qt::QueuedConnection);
    }
}

void MainWindow::refreshOverlayMask()
{
    // A view update that started meanwhile wants the whole window again.
    if (!maskUpdateQueued)
        return;
    const QPixmap pixmap =
        grab().scaled(width(), height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Fully transparent pixels fall outside, so clicks there reach the
    // desktop below.
    setMask(pixmap.createMaskFromColor(QColor(0, 0, 0, 0), Qt::MaskInColor));
    if (frame.popupLabel)
        frame.popupLabel->pause(false);
    maskUpdateQueued = false;
}

// ---- Hierarchy panel ---------------------------------------------------------

void MainWindow::toggleHierarchy()
{
    if (!splitter)
        return;
    if (!hierarchyPanel) {
        hierarchyPanel = new GraphicsItemTreeView(splitter, *view, *scene, *commandHandler, *saveFileLoader,
                                                  *serializer, *toastHandler);
        connect(hierarchyPanel, &GraphicsItemTreeView::copyRequested, this, &MainWindow::copy);
        connect(hierarchyPanel, &GraphicsItemTreeView::pasteRequested, this, [this] { paste(QCursor::pos()); });
        connect(hierarchyPanel, &GraphicsItemTreeView::positionedPasteRequested, this, &MainWindow::positionedPaste);
        hierarchyPanel->viewport()->setProperty("resizePadding", 5);
        hierarchyPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        hierarchyPanel->hide();
        splitter->insertWidget(0, hierarchyPanel);
        if (frame.viewContainer) {
            QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            policy.setHorizontalStretch(1);
            frame.viewContainer->setSizePolicy(policy);
        }
        if (titleBarHandler)
            titleBarHandler->registerIgnoreWidget(hierarchyPanel);
        if (hierarchyWidthTimer) {
            connect(hierarchyWidthTimer, &QTimer::timeout, hierarchyPanel, [this] {
                if (hierarchySize)
                    hierarchySize->set(hierarchyPanel->width());
            });
        }
    }

    // The panel takes its room from the canvas, which moves aside with
    // everything it shows: left to itself the view would hold the scene
    // still on the screen, as for a moved window edge, and the panel would
    // hide the canvas's left part.
    view->setAdjustViewOnResize(false);
    const auto restore = qScopeGuard([this] {
        view->setAdjustViewOnResize(true);
        view->updateResizeState();
    });
    if (hierarchyPanel->isVisible() && splitter->sizes().value(0) != 0) {
        if (hierarchyWidthTimer)
            hierarchyWidthTimer->stop();
        if (hierarchySize)
            hierarchySize->set(hierarchyPanel->width());
        hierarchyPanel->hide();
        hierarchyShown = false;
    } else {
        // The canvas keeps its zoom while the panel takes its room.
        const bool scaling = scaleOnResize && scaleOnResize->get<bool>();
        if (scaling)
            view->setScaleOnResize(false);
        hierarchyPanel->show();
        const int total = splitter->width();
        const QVariant stored = hierarchySize ? hierarchySize->get() : QVariant();
        int width = stored.isValid() ? stored.toInt() : 0;
        if (width < 20 || width > total - 20)
            width = hierarchyPanel->sizeHint().width();
        splitter->setSizes({width, total - width});
        hierarchyShown = true;
        if (scaling)
            view->setScaleOnResize(true);
    }
    // Lay the splitter out now, while the view lets its camera be.
    splitter->refresh();
    if (overlayLayoutHandler)
        emit overlayLayoutHandler->availableRectChanged();
}

void MainWindow::toggleHierarchyFocused()
{
    const QWidget* focused = QApplication::focusWidget();
    const bool panelHadFocus = hierarchyPanel && focused
                               && (focused == hierarchyPanel || hierarchyPanel->isAncestorOf(focused));
    toggleHierarchy();
    if (hierarchyPanel && hierarchyPanel->isVisible())
        hierarchyPanel->setFocus(Qt::ShortcutFocusReason);
    else if (panelHadFocus && view)
        view->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::handleHierarchySplitterMoved()
{
    if (!hierarchyPanel)
        return;
    hierarchyShown = hierarchyPanel->isVisible() && splitter->sizes().value(0) != 0;
    if (hierarchyWidthTimer)
        hierarchyWidthTimer->start();
}

// ---- Resize to selection -----------------------------------------------------

void MainWindow::resizeToSelection()
{
    if (!view || !scene)
        return;
    // The resize below must not move the camera; whatever path this takes,
    // the view follows resizes again afterwards.
    view->setAdjustViewOnResize(false);
    const auto restore = qScopeGuard([this] { view->setAdjustViewOnResize(true); });

    const QRect fg = frameGeometry();
    const QRectF bounds = scene->selectedItems().isEmpty() ? scene->itemsBoundingRect() : scene->selectionBounds();
    if (!(bounds.width() > 0) || !(bounds.height() > 0))
        return;

    // Everything stays in floating point until it is clipped to the screens:
    // a selection far outside the view would overflow whole pixels.
    const QRectF inView = view->mapFromSceneF(bounds);
    const QRectF onScreen(view->mapToGlobal(inView.topLeft()), inView.size());

    QPainterPath screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        QPainterPath area;
        area.addRect(QRectF(screen->availableGeometry()));
        screens = screens.united(area);
    }
    QPainterPath target;
    target.addRect(onScreen);
    const QRectF clipped = screens.intersected(target).boundingRect();
    // Nothing of the selection lies on any screen: there is nowhere to go.
    if (clipped.isEmpty())
        return;

    const bool fits = std::abs(clipped.x() - fg.x()) + std::abs(clipped.y() - fg.y()) <= 2
                      && std::abs(clipped.width() - fg.width()) <= 2
                      && std::abs(clipped.height() - fg.height()) <= 2;
    if (fits)
        return;

    frame.setMaximized(false);
    const int x = wholePixels(clipped.x());
    const int y = wholePixels(clipped.y());
    const int w = wholePixels(clipped.width() + (clipped.x() - x) / 2);
    const int h = wholePixels(clipped.height() + (clipped.y() - y) / 2);
    setGeometry(x, y, w, h);
    // The selection stays centred, shifted by what the screens cut off.
    const QPointF cut = view->mapToSceneF(onScreen.center()) - view->mapToSceneF(clipped.center());
    view->centerOn(bounds.center() - cut);
    frame.checkPosition();
    frame.saveSize();
}

// ---- Help, about, settings and key binder -----------------------------------

void MainWindow::showHelp()
{
    if (!helpDialog) {
        helpDialog = new HelpDialog(this);
        connect(helpDialog, &HtmlDisplayDialog::linkClicked, this, &MainWindow::handleLinkClicked);
    }
    helpDialog->setVisible(!helpDialog->isVisible());
}

void MainWindow::showAbout()
{
    if (!aboutDialog) {
        aboutDialog = new AboutDialog(this);
        connect(aboutDialog, &HtmlDisplayDialog::linkClicked, this, &MainWindow::handleLinkClicked);
    }
    aboutDialog->setVisible(!aboutDialog->isVisible());
}

void MainWindow::showKeybinder()
{
    CustomizeWindow* settingsWindow = frame.getCustomizeWindow();
    if (!settingsWindow || !keyBinder) {
        notAvailable("The key binder");
        return;
    }
    frame.showCustomize();
    settingsWindow->setActiveTab(keyBinder);
}

void MainWindow::showSettings()
{
    frame.showCustomize();
}

void MainWindow::handleLinkClicked(const QUrl& url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    if (path == QLatin1String(":/keybinder")) {
        showKeybinder();
    } else if (path == QLatin1String(":/settings")) {
        showSettings();
    } else if (path == QLatin1String(":/licenses")) {
        if (!licenseDialog)
            licenseDialog = new LicenseDialog(this);
        licenseDialog->show();
    } else if (path == QLatin1String(":/about")) {
        showAbout();
    }
}
