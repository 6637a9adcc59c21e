// Window modes and locks: click-through, overlay, the window and canvas locks
// and the application's opacity.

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

