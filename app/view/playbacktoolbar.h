#pragma once

#include "framework/actions/actioncondition.h"
#include "framework/widgets/toolbar.h"

#include <QList>
#include <QRectF>

class GraphicsImageItem;
class OverlayLayoutProvider;

// The toolbar over selected animated images. For now it only follows them;
// play, pause and the frame controls come with playback.
class PlaybackToolbar : public Toolbar
{
    Q_OBJECT

public:
    // selectionCondition: a playable selection; singleCondition: one item
    // selected, for the controls that act on one image only.
    PlaybackToolbar(QWidget* parent, OverlayLayoutProvider* layoutProvider, ActionCondition selectionCondition,
                    ActionCondition singleCondition);

    void show(const QList<GraphicsImageItem*>& images);
    void hide();
    const QList<GraphicsImageItem*>& getImages() const { return images; }

    // The images' rectangle in the canvas view's coordinates.
    void setTrackRect(const QRectF& rect);
    QRectF getTrackRect() const { return trackRect; }
    QRect trackBounds() const override;

private:
    OverlayLayoutProvider* layoutProvider;
    ActionCondition selectionCondition;
    ActionCondition singleCondition;
    QList<GraphicsImageItem*> images;
    QRectF trackRect;
};
