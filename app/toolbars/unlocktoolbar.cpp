#include "unlocktoolbar.h"

#include "app/commands/lockcommand.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/toolbars/toolbarplacement.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/widgetfader.h"

UnlockToolbar::UnlockToolbar(QWidget* parent, CommandHandler& commandHandler, OverlayLayoutProvider* layoutProvider,
                             GraphicsScene* scene)
    : Toolbar(parent)
    , itemId(GraphicsItem::InvalidId)
    , commandHandler(commandHandler)
    , layoutProvider(layoutProvider)
    , scene(scene)
{
    // Shown at once, faded out after a second without the pointer on it.
    setFadeMode(Toolbar::None);
    fader()->setFadeOptions(WidgetFader::Hover | WidgetFader::Idle);
    fader()->setIdleTimeout(1000);
    fader()->setEnabled(false);
    connect(fader(), &WidgetFader::finishedFading, this, [this](WidgetFader::FadeDirection direction) {
        if (direction == WidgetFader::FadeOut)
            hide();
    });
    if (layoutProvider)
        connect(layoutProvider, &OverlayLayoutProvider::availableRectChanged, this, &OverlayWidget::updatePosition);

    if (ActionHandler* actions = ActionHandler::instance) {
        unlockAction = actions->createAction(
            QStringLiteral("Unlock item"), TrString(QStringLiteral("Action"), QStringLiteral("Unlock item")), TrString(),
            this, ActionBinding(ActionBinding::Trigger), ActionCondition(), Action::ActionFlags(), TrString());
        unlockAction->setIconPath(QStringLiteral(":/icons/padlock.svg"));
        connect(unlockAction, &QAction::triggered, this, &UnlockToolbar::unlockItem);
        setContentBuilder([this] { addButton(unlockAction); });
    }
    hide();
}

void UnlockToolbar::setTrackRect(const QRectF& rect)
{
    trackRect = rect;
    updatePosition();
}

void UnlockToolbar::show(qint64 id)
{
    itemId = id;
    fader()->setEnabled(true);
    fader()->showInstantly();
    updatePosition();
}

void UnlockToolbar::hide()
{
    itemId = GraphicsItem::InvalidId;
    fader()->setEnabled(false);
    QWidget::hide();
}

QRect UnlockToolbar::trackBounds() const
{
    // The view fills its container, so view coordinates are the parent's.
    return trackRect.toAlignedRect();
}

QRect UnlockToolbar::parentBounds() const
{
    return layoutProvider ? layoutProvider->availableOverlayRect() : Toolbar::parentBounds();
}

QRect UnlockToolbar::reposition(const QRect& rect)
{
    return placeAboveOrBelow(*this, trackRect, rect);
}

void UnlockToolbar::unlockItem()
{
    // The item may have left the scene since (deleted, its adding undone),
    // or been locked again and unlocked by an undo: the button only ever
    // unlocks, never locks what the user asked to unlock.
    GraphicsItem* item = scene ? scene->getById(itemId) : nullptr;
    if (!item || !item->getLocked())
        return;
    commandHandler.execute(commandHandler.create<LockCommand>(QList<GraphicsItem*>{item}));
    scene->clearSelection();
    item->setSelected(true);
}
