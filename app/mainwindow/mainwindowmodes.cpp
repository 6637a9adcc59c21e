// The window operations whose real forms come with the window modes, the
// scene hooks, the dialogs and relinking. Each is already reachable from its
// action and menu entry, and says that it is not available yet.

#include "mainwindow.h"

#include "framework/core/setting.h"

#include <QDebug>

namespace {

void notAvailable(const char* what)
{
    qInfo().noquote() << QString::fromUtf8(what) << "is not available in this version.";
}

} // namespace

void MainWindow::setMouseTransparent(bool, bool)
{
    notAvailable("Transparent to mouse");
}

void MainWindow::setOverlay(bool, bool)
{
    notAvailable("Overlay mode");
}

void MainWindow::setWindowLocked(bool)
{
    notAvailable("Locking the window");
}

void MainWindow::setCanvasLocked(bool locked)
{
    // The setting's handler applies the lock and keeps the action checked.
    if (canvasLockedSetting)
        canvasLockedSetting->set(locked);
}

void MainWindow::increaseMasterOpacity()
{
    notAvailable("Changing the application opacity");
}

void MainWindow::decreaseMasterOpacity()
{
    notAvailable("Changing the application opacity");
}

void MainWindow::resizeToSelection()
{
    notAvailable("Resizing to the selection");
}

void MainWindow::toggleHierarchy()
{
    notAvailable("The hierarchy panel");
}

void MainWindow::relinkMissingImages()
{
    notAvailable("Relinking missing images");
}

void MainWindow::showHelp()
{
    notAvailable("Help");
}

void MainWindow::showAbout()
{
    notAvailable("About");
}

void MainWindow::showKeybinder()
{
    notAvailable("The key binder");
}

void MainWindow::showSettings()
{
    notAvailable("The settings window");
}

void MainWindow::exportSceneWithDialog(QList<GraphicsItem*>, const QString&, const TrString&)
{
    notAvailable("The scene export dialog");
}

void MainWindow::exportImagesWithDialog(QList<GraphicsItem*>, const QString&)
{
    notAvailable("The image export dialog");
}
