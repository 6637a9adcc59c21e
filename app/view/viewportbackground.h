#pragma once

class QPainter;
class QWidget;

// The canvas paints its own colour over the viewport on every frame. Qt
// first fills the viewport with its palette background, so wherever the
// opaque canvas covers the view every pixel was written twice, the first
// time for nothing. The view takes that fill over: the viewport is marked
// as painting all its pixels, and the view paints the palette background
// itself only where the canvas leaves something of it to see.
namespace viewportbackground {

// Whether Qt's own background of the viewport is opaque, so that marking
// the viewport as painting all its pixels changes nothing about what lies
// beneath it.
bool canTakeOver(const QWidget* viewport);

// Paints the viewport's background as Qt paints that of an auto-filled
// child widget: the palette brush of its background role, then a styled
// background where a style sheet gives one. The painter is the viewport's,
// clipped to what is being painted; its state is left as it was.
void paint(QPainter* painter, QWidget* viewport);

} // namespace viewportbackground
