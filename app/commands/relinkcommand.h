#pragma once

#include "app/commands/itembasecommand.h"
#include "app/images/resourcehandle.h"

#include <QList>

class GraphicsImageItem;

// Points image items at other images in one undo step. The items already show
// their new images when the command is made (a relink loads first and records
// afterwards), so the command takes those as the new handles and keeps the
// handles from before the relink to undo to.
class RelinkCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    // `previous` holds, per item and in the same order, its image before the
    // relink.
    RelinkCommand(QList<GraphicsImageItem*> items, QList<ResourceHandle> previous);

    void execute() override;
    void undo() override;

private:
    void apply(const QList<ResourceHandle>& handles);

    QList<GraphicsImageItem*> images;
    QList<ResourceHandle> previousHandles;
    QList<ResourceHandle> newHandles;
};
