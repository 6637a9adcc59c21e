#pragma once

#include "framework/widgets/toolbar.h"

class CommandHandler;
class ConflictingBindingsActionState;
class GraphicsDrawItem;
class GraphicsScene;
class GraphicsView;
class OverlayLayoutProvider;
class SceneSerializer;
class ToastHandler;

// The bottom bar of drawing mode. For now it only shows and hides; the pens,
// the eraser and the strokes come with drawing.
class DrawToolbar : public Toolbar
{
    Q_OBJECT

public:
    DrawToolbar(QWidget* parent, GraphicsView& view, GraphicsScene& scene,
                ConflictingBindingsActionState* editingDrawing, CommandHandler& commandHandler,
                SceneSerializer& sceneSerializer, ToastHandler& toastHandler, OverlayLayoutProvider* layoutProvider);

    // With a drawing, new strokes continue it.
    void show(GraphicsDrawItem* drawing);
    void hide();
    GraphicsDrawItem* getDrawing() const { return drawing; }

signals:
    void toggleDraw();

private:
    GraphicsView& view;
    GraphicsScene& scene;
    ConflictingBindingsActionState* editingDrawing;
    CommandHandler& commandHandler;
    SceneSerializer& sceneSerializer;
    ToastHandler& toastHandler;
    OverlayLayoutProvider* layoutProvider;
    GraphicsDrawItem* drawing = nullptr;
};
