#pragma once

#include "app/commands/itembasecommand.h"

#include <QColor>
#include <QList>

class GraphicsGroupItem;

// Sets the background colour of groups. The caller previews colours on the
// groups itself and passes the colours from before the preview.
class GroupColorCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    GroupColorCommand(QList<GraphicsGroupItem*> groups, QList<QColor> previousColors, const QColor& color);

    void execute() override;
    void undo() override;
    bool hasChanged() const override;

private:
    QList<GraphicsGroupItem*> groups;
    QList<QColor> previousColors;
    QColor newColor;
};
