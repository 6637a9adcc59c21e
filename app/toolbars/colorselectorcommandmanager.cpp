#include "app/toolbars/colorselectorcommandmanager.h"

#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/setting.h"
#include "framework/customize/colorselector.h"

#include <QScopeGuard>
#include <QWidget>

ColorSelectorCommandManager::ColorSelectorCommandManager(QWidget* parent, CommandHandler& commandHandler)
    : QObject(parent)
    , commandHandler(commandHandler)
    , dialogParent(parent)
    , recentColors(ColorSelector::createRecentColorsSetting())
{
}

ColorSelectorCommandManager::~ColorSelectorCommandManager() = default;

ColorSelector* ColorSelectorCommandManager::getSelector() const
{
    if (selector)
        return selector;
    auto* self = const_cast<ColorSelectorCommandManager*>(this);
    selector = new ColorSelector(dialogParent);
    // Closing the dialog always means "done": there is nothing to cancel to,
    // since every change was already shown on the canvas.
    selector->showClearButton(true);
    selector->showApplyCancel(false);
    // Keys pressed in the dialog count as pressed in the toolbar, so that the
    // toolbar's bindings and key filter apply there too.
    selector->setProperty("shortcutProxy", QVariant::fromValue<QObject*>(dialogParent));

    connect(selector, &ColorSelector::selectedColorChanged, self, &ColorSelectorCommandManager::previewColor,
            Qt::DirectConnection);
    connect(selector, &ColorSelector::colorCommitted, self, &ColorSelectorCommandManager::commitColor,
            Qt::DirectConnection);
    connect(selector, &ColorSelector::finishedSelectingColor, self, &ColorSelectorCommandManager::finishSelection,
            Qt::DirectConnection);
    return selector;
}

void ColorSelectorCommandManager::setColor(const QColor& newColor)
{
    color = newColor;
    if (!isVisible())
        return;
    ignoreSelectorSignals = true;
    const auto restore = qScopeGuard([this] { ignoreSelectorSignals = false; });
    selector->setColor(color);
}

void ColorSelectorCommandManager::showSelector(const TrString& title, QWidget* anchor)
{
    showSelector(title, anchor, QRect(), QRect());
}

void ColorSelectorCommandManager::showSelector(const TrString& title, QWidget* anchor, const QRect& area,
                                               const QRect& alsoClear)
{
    if (isVisible()) {
        const TrString previousTitle = selector->getTitle();
        selector->finishSelection();
        // A second click on the same colour button closes the dialog.
        if (previousTitle.sourceText() == title.sourceText())
            return;
    }

    // Any command about to run elsewhere (or an undo, a redo, a group) turns
    // a pending preview into its own step first, so the history keeps the
    // order the user saw.
    connect(&commandHandler, &CommandHandler::aboutToExecuteCommands, this,
            &ColorSelectorCommandManager::commitColor, Qt::UniqueConnection);

    // Escape and Return belong to the dialog and its fields while it is open,
    // not to actions bound to them on the canvas.
    if (ActionHandler* actions = ActionHandler::instance) {
        ActionHandler::ShortcutFilter filter;
        filter.keyFilter = [](Qt::KeyboardModifiers, Qt::Key key) {
            return key == Qt::Key_Escape || key == Qt::Key_Return ? ActionHandler::BlockActions
                                                                  : ActionHandler::Continue;
        };
        actions->setShortcutFilter(this, parent(), filter);
    }

    getSelector()->show(color, title, anchor, area, alsoClear);
}

void ColorSelectorCommandManager::commitColor()
{
    if (ignoreSelectorSignals || !isVisible() || !uncommittedChange)
        return;
    // A receiver executes a command, which asks for a commit again through
    // aboutToExecuteCommands; the flag turns that inner call into nothing.
    ignoreSelectorSignals = true;
    const auto restore = qScopeGuard([this] { ignoreSelectorSignals = false; });
    uncommittedChange = false;
    emit colorCommitted(selector->getColor());
}

void ColorSelectorCommandManager::saveRecentColor()
{
    if (isVisible() && recentColorPending)
        selector->saveRecentColor();
    recentColorPending = false;
}

void ColorSelectorCommandManager::closeSelector()
{
    // With Apply and Cancel hidden, closing is finishing: the pending change
    // is committed and the wiring removed.
    if (isVisible())
        selector->finishSelection();
}

bool ColorSelectorCommandManager::isVisible() const
{
    return selector && selector->isVisible();
}

void ColorSelectorCommandManager::previewColor(const QColor& newColor)
{
    if (ignoreSelectorSignals)
        return;
    // A change back to the starting colour still counts once a change is
    // pending; a report of the unchanged colour before any change does not.
    if (newColor == color && !uncommittedChange)
        return;
    emit colorUpdated(newColor);
    uncommittedChange = true;
    recentColorPending = true;
}

void ColorSelectorCommandManager::finishSelection()
{
    // The dialog is still visible while it reports its finish.
    commitColor();
    // The dialog has stored its colour among the recent colours itself.
    recentColorPending = false;
    disconnect(&commandHandler, &CommandHandler::aboutToExecuteCommands, this,
               &ColorSelectorCommandManager::commitColor);
    if (ActionHandler* actions = ActionHandler::instance)
        actions->removeShortcutFilter(this);
    emit selectorClosed();
}
