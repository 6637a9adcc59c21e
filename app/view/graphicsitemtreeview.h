#pragma once

#include "app/scene/bigrational.h"

#include <QScrollArea>

class CommandHandler;
class GraphicsItem;
class GraphicsScene;
class GraphicsView;
class SaveFileLoader;
class SceneSerializer;
class ToastHandler;

// The hierarchy panel beside the canvas: the scene's items as a tree.
//
// This version has no tree yet; the panel only says so. Its signals are the
// requests the window answers (copy, paste, paste at a place in the tree),
// so that the window's side is complete already.
class GraphicsItemTreeView : public QScrollArea
{
    Q_OBJECT

public:
    GraphicsItemTreeView(QWidget* parent, GraphicsView& view, GraphicsScene& scene, CommandHandler& commandHandler,
                         SaveFileLoader& saveFileLoader, SceneSerializer& serializer, ToastHandler& toastHandler);

    QSize sizeHint() const override;

signals:
    void copyRequested();
    void pasteRequested();
    // Pasted items go under `parent` with order values between `begin` and
    // `end`.
    void positionedPasteRequested(GraphicsItem* parent, const BigRational& begin, const BigRational& end);
};
