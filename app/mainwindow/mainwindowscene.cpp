// The scene hooks and the window's small actions: resizing to the selection,
// the hierarchy panel, help, about, the settings window and the key binder.

#include "mainwindow.h"

#include <QDebug>

namespace {

void notAvailable(const char* what)
{
    qInfo().noquote() << QString::fromUtf8(what) << "is not available in this version.";
}

} // namespace

void MainWindow::resizeToSelection()
{
    notAvailable("Resizing to the selection");
}

void MainWindow::toggleHierarchy()
{
    notAvailable("The hierarchy panel");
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
