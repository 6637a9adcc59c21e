#pragma once

#include <QTransform>

// What the scene needs of the view that shows it. The view makes itself the
// scene's QObject parent and implements this next to QGraphicsView, so that
// the scene can reset the camera when it is cleared.
class SceneViewInterface
{
public:
    virtual ~SceneViewInterface() = default;

    // Sets the view's transform (scene to view pixels); with combine the
    // transform is multiplied onto the current one.
    virtual void setTransform(const QTransform& transform, bool combine) = 0;
};
