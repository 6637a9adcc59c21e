/*
 * Applies one colour to the groups and undoes it from previousColors, which must follow the order
 * of groups.
 */
#include "app/commands/groupcolorcommand.h"

#include "app/commands/itemcommandutils.h"
#include "app/scene/graphicsgroupitem.h"

GroupColorCommand::GroupColorCommand(QList<GraphicsGroupItem*> groups, QList<QColor> previousColors,
                                     const QColor& color)
    : ItemBaseCommand(asGraphicsItems(groups))
    , groups(std::move(groups))
    , previousColors(std::move(previousColors))
    , newColor(color)
{
}

void GroupColorCommand::execute()
{
    for (GraphicsGroupItem* group : std::as_const(groups))
        group->setBackgroundColor(newColor);
    BaseCommand::execute();
}

void GroupColorCommand::undo()
{
    // value(i) yields an invalid QColor, not an out-of-range access, if the caller passed fewer
    // colours than groups.
    for (qsizetype i = 0; i < groups.size(); ++i)
        groups.at(i)->setBackgroundColor(previousColors.value(i));
    BaseCommand::undo();
}

bool GroupColorCommand::hasChanged() const
{
    // Compared with the passed colours because the groups may already show the previewed one.
    for (const QColor& color : previousColors) {
        if (color != newColor)
            return true;
    }
    return false;
}
