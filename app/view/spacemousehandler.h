#pragma once

#include <QObject>

class ActionState;
class GraphicsView;

// Pans and zooms the canvas from a 3D mouse. This build has no 3D-mouse
// navigation library, so the handler is never made: setupSpaceMouseHandler
// reports the library missing and the canvas works without it.
class SpaceMouseHandler : public QObject
{
    Q_OBJECT

public:
    SpaceMouseHandler(GraphicsView& view, ActionState* navigating);

private:
    GraphicsView& view;
    ActionState* navigating;
};

// The handler when the navigation library is present, else null.
SpaceMouseHandler* setupSpaceMouseHandler(GraphicsView& view, ActionState* navigating);
