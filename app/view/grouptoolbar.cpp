/*
 * Keeps the selected groups and their rectangle for a floating toolbar: show and setTrackRect each
 * store their value and then reposition, and trackBounds supplies the rectangle rounded outwards.
 */
#include "grouptoolbar.h"

#include "framework/core/setting.h"

GroupToolbar::GroupToolbar(QWidget* parent, CommandHandler& commandHandler, OverlayLayoutProvider* layoutProvider)
    : Toolbar(parent)
    , commandHandler(commandHandler)
    , layoutProvider(layoutProvider)
{
    lastLockModeSetting = Setting::create(QStringLiteral("LastLockMode"),
                                          QVariant::fromValue(GraphicsGroupItem::LockMode::Closed), Setting::Internal,
                                          Setting::NotSensitive, QStringLiteral("Group"));
    QWidget::hide();
}

// Defined here, where Setting is a complete type, as the unique_ptr to it needs for deletion.
GroupToolbar::~GroupToolbar() = default;

void GroupToolbar::show(const QList<GraphicsGroupItem*>& selectedGroups)
{
    groups = selectedGroups;
    QWidget::show();
    updatePosition();
}

void GroupToolbar::hide()
{
    groups.clear();
    // The qualifier matters: a plain hide() would call this method again.
    QWidget::hide();
}

void GroupToolbar::setTrackRect(const QRectF& rect)
{
    trackRect = rect;
    updatePosition();
}

QRect GroupToolbar::trackBounds() const
{
    // The view fills its container, so view coordinates are the parent's.
    return trackRect.toAlignedRect();
}

GraphicsGroupItem::LockMode GroupToolbar::lastLockMode() const
{
    return lastLockModeSetting->get<GraphicsGroupItem::LockMode>();
}
