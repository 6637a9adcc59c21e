#pragma once

#include "framework/widgets/toolbar.h"

#include <QRectF>

class Action;
class CommandHandler;
class GraphicsScene;
class OverlayLayoutProvider;

// Offered for a moment over a locked item the user clicked: a padlock button
// that unlocks the item in one undo step and selects it. It fades out when
// left alone for a second and hides when the fade ends.
class UnlockToolbar : public Toolbar
{
    Q_OBJECT

public:
    UnlockToolbar(QWidget* parent, CommandHandler& commandHandler, OverlayLayoutProvider* layoutProvider,
                  GraphicsScene* scene);

    // The locked item's rectangle in the canvas view's coordinates.
    void setTrackRect(const QRectF& rect);
    QRectF getTrackRect() const { return trackRect; }
    void show(qint64 itemId);
    void hide();
    qint64 getItemId() const { return itemId; }
    Action* getUnlockAction() const { return unlockAction; }

    QRect trackBounds() const override;
    QRect parentBounds() const override;
    QRect reposition(const QRect& rect) override;

private:
    void unlockItem();

    QRectF trackRect;
    qint64 itemId = -1;
    CommandHandler& commandHandler;
    OverlayLayoutProvider* layoutProvider;
    GraphicsScene* scene;
    Action* unlockAction = nullptr;
};
