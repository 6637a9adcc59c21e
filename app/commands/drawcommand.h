#pragma once

#include "app/commands/itembasecommand.h"
#include "app/scene/graphicsdrawitem.h"

#include <QList>

// Records a change of a drawing's strokes. Made just before the drawing
// toolbar commits a stroke or erases one and executed right after: the first
// execute records the strokes as they are then.
class DrawCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    explicit DrawCommand(GraphicsDrawItem* item);

    void execute() override;
    void undo() override;

private:
    GraphicsDrawItem* drawItem;
    bool firstExecute = true;
    QList<GraphicsDrawItem::Stroke> strokesBefore;
    QList<GraphicsDrawItem::Stroke> strokesAfter;
};
