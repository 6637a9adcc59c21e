#pragma once

#include <QColor>
#include <QPoint>

#include <functional>

class QWidget;

// What the eyedroppers read under the pointer.
namespace ColorPicking {

// The colour a pick at a global position gets: the screen's pixel where the
// screen can be read, else the pixel of the program's own window there,
// rendered by the program. Native Wayland gives a window no global place, so
// there only the picking widget's window is read, whose own coordinates the
// pointer's are. Invalid where neither is at hand: never a guess.
QColor colorAt(const QPoint& globalPos, const QWidget* picker);

// Where the pointer is, for a pick: asked of the window system where it
// answers (X11), else the position of the latest pointer event, the only
// place a Wayland client learns it from.
QPoint pointerPosition(const QPointF& latestEventPos);

// Replaces how the screen is read, for tests; an empty function restores
// colorAtScreenPos.
void setScreenReader(std::function<QColor(const QPoint&)> reader);

} // namespace ColorPicking
