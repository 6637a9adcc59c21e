/*
 * Keeps the current colour and passes it to a single selector dialog, created once and reused, at
 * the moment that dialog is opened.
 */
#include "app/view/colorselectorcommandmanager.h"

#include "framework/customize/colorselector.h"

#include <QWidget>

// Least form: holds the dialog and the colour; the preview and commit
// protocol comes with the group toolbar.
ColorSelectorCommandManager::ColorSelectorCommandManager(QWidget* parent, CommandHandler& commandHandler)
    : QObject(parent)
    , commandHandler(commandHandler)
    , selector(new ColorSelector(parent))
{
    selector->showClearButton(true);
    selector->showApplyCancel(false);
}

// Only stores the value: call it before showSelector, since a selector that is already open is not
// told of the change.
void ColorSelectorCommandManager::setColor(const QColor& newColor)
{
    color = newColor;
}

void ColorSelectorCommandManager::showSelector(const TrString& title, QWidget* anchor)
{
    selector->show(color, title, anchor);
}

void ColorSelectorCommandManager::commitColor()
{
}

void ColorSelectorCommandManager::saveRecentColor()
{
    recentColorPending = false;
}

void ColorSelectorCommandManager::closeSelector()
{
    if (selector->isVisible())
        selector->close();
}

// Asks the selector itself, so the answer holds even when the window was closed without
// closeSelector.
bool ColorSelectorCommandManager::isVisible() const
{
    return selector->isVisible();
}
