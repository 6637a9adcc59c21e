#pragma once

#include "framework/widgets/toolbar.h"

#include <QRectF>

class OverlayLayoutProvider;

// What the two note toolbars share: they float against the rectangle of the
// notes they work on. The style controls come with note editing.
class NoteToolbar : public Toolbar
{
    Q_OBJECT

public:
    NoteToolbar(QWidget* parent, OverlayLayoutProvider* layoutProvider);

    // The notes' rectangle in the canvas view's coordinates.
    void setTrackRect(const QRectF& rect);
    QRectF getTrackRect() const { return trackRect; }

    QRect trackBounds() const override;

protected:
    OverlayLayoutProvider* layoutProvider;

private:
    QRectF trackRect;
};
