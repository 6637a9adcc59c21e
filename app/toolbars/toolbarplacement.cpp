/*
 * Tries the spot above the tracked rectangle, then the one below, and tests each after the toolbar
 * has adjusted it, because that adjustment can push it back over the track.
 */
#include "app/toolbars/toolbarplacement.h"

#include "framework/widgets/toolbar.h"

#include <cmath>

namespace {
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double value)
{
    return int(std::lround(value));
}
} // namespace

QRect placeAboveOrBelow(Toolbar& toolbar, const QRectF& track, const QRect& proposed)
{
    const int xOffset = toolbar.property("xOffset").toInt();
    const int yOffset = toolbar.property("yOffset").toInt();
    const int h = proposed.height();
    const int x = roundHalfAway(track.x() + xOffset);

    QRect wanted = proposed;
    wanted.moveTo(x, roundHalfAway(track.y() - (h + yOffset)));
    // The qualified call bypasses the virtual override; UnlockToolbar::reposition calls this
    // function, so a plain call would recurse endlessly.
    const QRect above = toolbar.Toolbar::reposition(wanted);
    if (!QRectF(above).intersects(track))
        return above;

    // With track y 100, height 50, shadow 4 and yOffset 10, the top lands at 168.
    wanted.moveTo(x, roundHalfAway(track.y() + track.height() + 2 * toolbar.getDropShadow() + yOffset));
    const QRect below = toolbar.Toolbar::reposition(wanted);
    if (!QRectF(below).intersects(track))
        return below;
    // Covered either way: the place above, as the usual one, wins.
    return toolbar.Toolbar::reposition(QRect(QPoint(x, roundHalfAway(track.y() - (h + yOffset))), proposed.size()));
}
