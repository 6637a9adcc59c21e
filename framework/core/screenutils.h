#pragma once

#include <QPoint>
#include <QRect>
#include <QList>
#include <QSize>

#include <optional>

class QScreen;

// The screen a rectangle belongs to: the preferred screen when it holds the
// centre, else the sibling that holds it, else a screen it overlaps. Null only
// when no screen is given.
QScreen* screenForGeometry(const QRect& rect, QScreen* screen);
// The screen of the small square around a point, by the same rule.
QScreen* screenForPos(const QPoint& pos, QScreen* screen);
// The mouse cursor's size on a screen in device-independent pixels; (-1, -1)
// without a screen.
QSize cursorSizeOnScreen(QScreen* screen);
// Pixel densities compare equal within qFuzzyCompare's relative tolerance.
bool equalDpi(double a, double b);

// Where a window goes whose size and position were stored in an earlier run
// (or written by hand), given the free areas of the screens, the first one
// the primary. The size is held to the screen the window lands on and the
// window moved wholly onto it. A size that is no size, or a position on no
// screen, gives the first-start size instead, and no position: the window
// system places the window then.
struct WindowPlacement
{
    QSize size;
    std::optional<QPoint> position;
};
WindowPlacement placeOnScreens(std::optional<QPoint> position, QSize size, QSize firstStartSize,
                               const QList<QRect>& screens);
