/*
 * Ties the current drawing to the bar's visibility: show stores it, hide clears it.
 */
#include "drawtoolbar.h"

DrawToolbar::DrawToolbar(QWidget* parent, GraphicsView& view, GraphicsScene& scene,
                         ConflictingBindingsActionState* editingDrawing, CommandHandler& commandHandler,
                         SceneSerializer& sceneSerializer, ToastHandler& toastHandler,
                         OverlayLayoutProvider* layoutProvider)
    : Toolbar(parent)
    , view(view)
    , scene(scene)
    , editingDrawing(editingDrawing)
    , commandHandler(commandHandler)
    , sceneSerializer(sceneSerializer)
    , toastHandler(toastHandler)
    , layoutProvider(layoutProvider)
{
    QWidget::hide();
}

void DrawToolbar::show(GraphicsDrawItem* item)
{
    // Not owned here: the item must stay alive until hide() or the next show().
    drawing = item;
    QWidget::show();
    updatePosition();
}

void DrawToolbar::hide()
{
    // QWidget::hide is not virtual, so hiding through a QWidget pointer would skip this reset.
    drawing = nullptr;
    QWidget::hide();
}
