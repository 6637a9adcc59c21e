#pragma once

#include "app/scene/graphicsgroupitem.h"
#include "framework/widgets/toolbar.h"

#include <QColor>
#include <QList>
#include <QRectF>

#include <memory>

class Action;
class ColorSelectorCommandManager;
class CommandHandler;
class IconButton;
class OverlayLayoutProvider;
class Setting;

// The toolbar over a selection of groups: their background colour, chosen
// with a live preview and one undo step per finished choice, and their lock
// mode. It remembers the colour it last showed and the lock mode last
// chosen, which new groups start with.
class GroupToolbar : public Toolbar
{
    Q_OBJECT
    // The colour the colour button shows for a group without one of its own.
    Q_PROPERTY(QColor groupBackgroundColor READ getGroupBackgroundColor WRITE setGroupBackgroundColor)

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
    QRect parentBounds() const override;
    QRect reposition(const QRect& rect) override;

    // What the user last chose for groups; new groups start with it.
    QColor lastBackgroundColor() const { return lastColor; }
    GraphicsGroupItem::LockMode lastLockMode() const;

    QColor getGroupBackgroundColor() const { return groupBackgroundColor; }
    void setGroupBackgroundColor(const QColor& color);

    ColorSelectorCommandManager* getColorManager() const { return colorManager; }
    // Made at the first show.
    IconButton* getColorButton() const { return colorButton; }
    Action* getColorAction() const { return colorAction; }
    Action* getLockAction() const { return lockAction; }

    void updateButtons();
    void updateColorButton();
    // Preview of a colour from the dialog, straight onto the groups.
    void updateColor(const QColor& color);
    // The previewed colour as one undo step.
    void commitColor();

private:
    void changeLockMode(bool locked);
    void showButtonColor(const QColor& color);

    QRectF trackRect;
    QList<QColor> oldColors;
    CommandHandler& commandHandler;
    QList<GraphicsGroupItem*> groups;
    ColorSelectorCommandManager* colorManager = nullptr;
    OverlayLayoutProvider* layoutProvider;
    IconButton* colorButton = nullptr;
    Action* colorAction = nullptr;
    Action* lockAction = nullptr;
    QColor lastColor;
    QColor groupBackgroundColor = Qt::black;
    std::unique_ptr<Setting> lastLockModeSetting;
};
