#pragma once

#include "framework/widgets/toolbar.h"

#include <QRectF>

class CommandHandler;
class GraphicsScene;
class OverlayLayoutProvider;

// Offered over a locked item the user clicked: the way to unlock it without
// finding the lock action. For now it only places itself over the item; its
// unlock button comes with the lock command.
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

    QRect trackBounds() const override;

private:
    CommandHandler& commandHandler;
    OverlayLayoutProvider* layoutProvider;
    GraphicsScene* scene;
    QRectF trackRect;
    qint64 itemId = -1;
};
