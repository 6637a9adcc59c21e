#pragma once

#include "app/scene/graphicsgroupitem.h"
#include "framework/widgets/toolbar.h"

#include <QColor>
#include <QList>
#include <QRectF>

#include <memory>

class CommandHandler;
class OverlayLayoutProvider;
class Setting;

// The toolbar over selected groups. For now it only follows them and
// remembers what new groups get; the colour and lock buttons come with the
// group commands.
class GroupToolbar : public Toolbar
{
    Q_OBJECT

public:
    GroupToolbar(QWidget* parent, CommandHandler& commandHandler, OverlayLayoutProvider* layoutProvider);
    ~GroupToolbar() override;

    void show(const QList<GraphicsGroupItem*>& groups);
    void hide();
    const QList<GraphicsGroupItem*>& getGroups() const { return groups; }

    // The groups' rectangle in the canvas view's coordinates.
    void setTrackRect(const QRectF& rect);
    QRectF getTrackRect() const { return trackRect; }
    QRect trackBounds() const override;

    // What the user last chose for groups; new groups start with it.
    QColor lastBackgroundColor() const { return lastColor; }
    GraphicsGroupItem::LockMode lastLockMode() const;

private:
    CommandHandler& commandHandler;
    OverlayLayoutProvider* layoutProvider;
    QList<GraphicsGroupItem*> groups;
    QRectF trackRect;
    QColor lastColor;
    std::unique_ptr<Setting> lastLockModeSetting;
};
