#include "framework/customize/customizewindow.h"

CustomizeWindow::CustomizeWindow(QWidget* parent)
    : QWidget(parent)
{
}

void CustomizeWindow::setActiveTab(int index)
{
}

void CustomizeWindow::setActiveTab(QWidget* page)
{
}

void CustomizeWindow::setFilter(const QString& filter)
{
}
