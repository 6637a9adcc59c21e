#include "app/commands/relinkcommand.h"

#include "app/commands/itemcommandutils.h"
#include "app/scene/graphicsimageitem.h"

RelinkCommand::RelinkCommand(QList<GraphicsImageItem*> items, QList<ResourceHandle> previous)
    : ItemBaseCommand(asGraphicsItems(items))
    , images(std::move(items))
    , previousHandles(std::move(previous))
{
    // A short previous list would leave items without an image to undo to;
    // such items keep their new image on undo instead.
    newHandles.reserve(images.size());
    for (GraphicsImageItem* image : std::as_const(images))
        newHandles.append(image->getImage());
}

void RelinkCommand::execute()
{
    apply(newHandles);
    BaseCommand::execute();
}

void RelinkCommand::undo()
{
    apply(previousHandles);
    BaseCommand::undo();
}

void RelinkCommand::apply(const QList<ResourceHandle>& handles)
{
    for (int i = 0; i < images.size() && i < handles.size(); ++i)
        images[i]->setImage(handles[i]);
}
