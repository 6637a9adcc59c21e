#pragma once

#include "app/commands/itembasecommand.h"
#include "app/scene/graphicsimageitem.h"

#include <QList>

// Switches one render flag of images: cleared from all when all have it,
// else set on all. Other flags stay.
class FilterCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    FilterCommand(QList<GraphicsImageItem*> items, GraphicsImageItem::RenderFlag flag);

    void execute() override;
    void undo() override;

private:
    QList<GraphicsImageItem*> imageItems;
    QList<GraphicsImageItem::RenderFlags> previousFlags;
    GraphicsImageItem::RenderFlag flag;
    bool clearFlag = true;
};
