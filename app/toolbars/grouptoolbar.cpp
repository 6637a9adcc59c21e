/*
 * Applies colour and lock changes to a selection of groups and keeps two buttons in step with
 * them. show() takes the groups and connects the command handler's commandsExecuted to
 * updateButtons(), which reads the last group's state back; hide() undoes both. Live colours go
 * through updateColor() straight onto the groups, with their former colours held in oldColors
 * until commitColor() turns the difference into one command. oldColors pairs with groups by
 * position, so a preview has to be committed before groups changes.
 */
#include "grouptoolbar.h"

#include "app/commands/groupcolorcommand.h"
#include "app/commands/grouplockmodecommand.h"
#include "app/toolbars/colorselectorcommandmanager.h"
#include "app/toolbars/toolbarplacement.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/setting.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/widgetfader.h"

namespace {
TrString groupText(const QString& text)
{
    return TrString(QStringLiteral("Group"), text);
}
} // namespace

GroupToolbar::GroupToolbar(QWidget* parent, CommandHandler& commandHandler, OverlayLayoutProvider* layoutProvider)
    : Toolbar(parent)
    , commandHandler(commandHandler)
    , layoutProvider(layoutProvider)
{
    setFadeMode(Toolbar::OnIdle);
    fader()->setEnabled(false);

    lastLockModeSetting = Setting::create(QStringLiteral("LastLockMode"),
                                          QVariant::fromValue(GraphicsGroupItem::LockMode::Closed), Setting::Internal,
                                          Setting::NotSensitive, QStringLiteral("Group"));
    if (layoutProvider)
        connect(layoutProvider, &OverlayLayoutProvider::availableRectChanged, this, &OverlayWidget::updatePosition);

    // Created whether or not there is an ActionHandler: the hide() that ends this constructor
    // already calls into it, as do show() and updateButtons().
    colorManager = new ColorSelectorCommandManager(this, commandHandler);
    connect(colorManager, &ColorSelectorCommandManager::colorUpdated, this, &GroupToolbar::updateColor);
    connect(colorManager, &ColorSelectorCommandManager::colorCommitted, this, &GroupToolbar::commitColor);

    // Without a handler no content builder is set, and lockAction and colorButton stay null, which
    // is why the refresh code tests them.
    if (ActionHandler* actions = ActionHandler::instance) {
        const TrString category = groupText(QStringLiteral("Group"));
        const ActionBinding none(ActionBinding::Trigger);
        colorAction = actions->createAction(QStringLiteral("Change Group Background Color"),
                                            groupText(QStringLiteral("Group background color")), TrString(), this,
                                            none, ActionCondition(), Action::UserAction, category);
        colorAction->setIconPath(QStringLiteral(":/icons/text_background_color.svg"));
        connect(colorAction, &QAction::triggered, this, [this] {
            // A second trigger while the dialog is open closes it.
            colorManager->showSelector(TrString(QStringLiteral("GroupToolbar"), QStringLiteral("Select background color")),
                                       parentWidget());
        });

        lockAction = actions->createAction(QStringLiteral("Change Group Lock Mode"),
                                           groupText(QStringLiteral("Lock group")), TrString(), this, none,
                                           ActionCondition(), Action::UserAction, category);
        lockAction->setIconPath(QStringLiteral(":/icons/group_lock.svg"));
        lockAction->setCheckable(true);
        lockAction->setDescription(groupText(
            QStringLiteral("When a group is locked, attempting to select anything inside it will select the group "
                           "instead. <b>Double-click</b> an item in a locked group to select items inside.")));
        connect(lockAction, &QAction::triggered, this, &GroupToolbar::changeLockMode);

        setContentBuilder([this] {
            colorButton = addButton(colorAction);
            addButton(lockAction);
        });
    }
    hide();
}

// Defined here because the unique_ptr member needs the complete Setting type to delete it, and the
// header only declares the class.
GroupToolbar::~GroupToolbar() = default;

void GroupToolbar::show(const QList<GraphicsGroupItem*>& selectedGroups)
{
    // The buttons first: the refresh below paints the colour button.
    ensureContent();
    // A preview pending for the groups shown so far is theirs.
    colorManager->commitColor();
    colorManager->saveRecentColor();
    groups = selectedGroups;
    // Every execute, undo and redo may change what the buttons show.
    connect(&commandHandler, &CommandHandler::commandsExecuted, this, &GroupToolbar::updateButtons,
            Qt::UniqueConnection);
    updateButtons();
    fader()->setEnabled(true);
    QWidget::show();
    updatePosition();
}

void GroupToolbar::hide()
{
    // Commits a pending preview while the groups are still known.
    colorManager->closeSelector();
    disconnect(&commandHandler, &CommandHandler::commandsExecuted, this, &GroupToolbar::updateButtons);
    // Emptied only after closeSelector(), since commitColor() returns early without groups and the
    // previewed colour would get no undo step.
    groups.clear();
    oldColors.clear();
    fader()->setEnabled(false);
    QWidget::hide();
}

void GroupToolbar::setTrackRect(const QRectF& rect)
{
    trackRect = rect;
    updatePosition();
}

// Rounds outward to whole pixels: a rectangle from x 10.4 to 20.2 becomes one from 10 to 21, so no
// edge of the groups is cut off.
QRect GroupToolbar::trackBounds() const
{
    // The view fills its container, so view coordinates are the parent's.
    return trackRect.toAlignedRect();
}

QRect GroupToolbar::parentBounds() const
{
    return layoutProvider ? layoutProvider->availableOverlayRect() : Toolbar::parentBounds();
}

QRect GroupToolbar::reposition(const QRect& rect)
{
    return placeAboveOrBelow(*this, trackRect, rect);
}

GraphicsGroupItem::LockMode GroupToolbar::lastLockMode() const
{
    return lastLockModeSetting->get<GraphicsGroupItem::LockMode>();
}

void GroupToolbar::setGroupBackgroundColor(const QColor& color)
{
    groupBackgroundColor = color;
    updateColorButton();
}

void GroupToolbar::updateButtons()
{
    if (groups.isEmpty())
        return;
    // Several groups show what the last one selected has.
    GraphicsGroupItem* group = groups.last();
    updateColorButton();
    // setChecked() does not emit triggered, so this refresh can't start changeLockMode() and with
    // it another command.
    if (lockAction)
        lockAction->setChecked(group->getLockMode() == GraphicsGroupItem::LockMode::Closed);
    // Follows the last group at each refresh, so merely showing a group also changes what
    // lastBackgroundColor() returns. hide() leaves it in place.
    lastColor = group->getBackgroundColor();
    colorManager->setColor(lastColor);
}

void GroupToolbar::updateColorButton()
{
    if (!groups.isEmpty())
        showButtonColor(groups.last()->getBackgroundColor());
}

void GroupToolbar::showButtonColor(const QColor& color)
{
    // colorButton is null until the content builder has run.
    if (colorButton)
        colorButton->setIconPartColor(0, color.isValid() ? color : groupBackgroundColor);
}

void GroupToolbar::updateColor(const QColor& color)
{
    // The colours from before the preview, for the undo step.
    if (oldColors.isEmpty()) {
        // Filled on the first preview only. With a red and a blue group previewing green, then
        // yellow, it stays red, blue, and the commit makes one step to yellow.
        for (GraphicsGroupItem* group : std::as_const(groups))
            oldColors.append(group->getBackgroundColor());
    }
    // An invalid colour (the dialog's Clear) removes the groups' own colour.
    for (GraphicsGroupItem* group : std::as_const(groups))
        group->setBackgroundColor(color);
    showButtonColor(color);
}

// updateColor() gave all the groups the same colour, so the first one's stands for the whole list
// as the new colour.
void GroupToolbar::commitColor()
{
    // An empty oldColors means no preview is pending, so a second commit in a row ends here.
    if (oldColors.isEmpty() || groups.isEmpty())
        return;
    // Taken first: executing refreshes the buttons, and a command about to
    // run asks for a commit again.
    const QList<QColor> previous = std::exchange(oldColors, {});
    // Without a change against every old colour the command leaves no step.
    commandHandler.execute(
        commandHandler.create<GroupColorCommand>(groups, previous, groups.first()->getBackgroundColor()));
}

// The checkable action toggles itself before triggered arrives, so locked is the state wanted, not
// the one being left.
void GroupToolbar::changeLockMode(bool locked)
{
    const auto mode = locked ? GraphicsGroupItem::LockMode::Closed : GraphicsGroupItem::LockMode::Open;
    if (!groups.isEmpty())
        commandHandler.execute(commandHandler.create<GroupLockModeCommand>(groups, mode));
    // Stored even when no groups are shown.
    lastLockModeSetting->set(QVariant::fromValue(mode));
}
