#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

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
