#pragma once

#include <QTransform>

// What a move asks of the view it happens in when it snaps to neighbours:
// the padding kept between aligned items, and the view's transform, through
// which the snapping distance in screen pixels becomes one in the scene. The
// view implements it and hands itself to the move.
class AlignmentSource
{
public:
    virtual ~AlignmentSource() = default;

    virtual int getAlignmentPadding() const = 0;
    // Scene to view pixels.
    virtual QTransform sceneToViewTransform() const = 0;
};
