/*
 * Turns horizontal pointer steps into opacity steps that show on the items at once. Start and end
 * values are kept by item index, so undo and redo set stored opacities and need no transform from
 * the base class.
 */
#include "app/commands/opacitycommand.h"

#include "app/scene/graphicsitem.h"

#include <algorithm>

namespace {

// 0.005 per view pixel, as the single-precision value it always was.
constexpr double OpacityPerPixel = double(0.005f);

} // namespace

OpacityCommand::OpacityCommand(QList<GraphicsItem*> items, QPointF startPoint)
    : TransformCommand(std::move(items), startPoint)
    , lastPoint(startPoint)
{
    for (GraphicsItem* item : std::as_const(this->items))
        startOpacities.append(item->getItemOpacity());
    endOpacities = startOpacities;
}

bool OpacityCommand::needsScreenSpaceUpdate() const
{
    return true;
}

void OpacityCommand::update(QPointF point)
{
    const double dx = point.x() - lastPoint.x();
    if (dx != 0) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Adds to the item's current value, so 40 pixels take 0.5 to about 0.7. Past a limit
            // the extra distance is lost, and turning back changes the opacity at once.
            const double opacity = std::clamp(items.at(i)->getItemOpacity() + dx * OpacityPerPixel, 0.0, 1.0);
            items.at(i)->setItemOpacity(float(opacity));
            endOpacities[i] = opacity;
        }
    }
    lastPoint = point;
}

// Nothing is left to do, as update has already set the items and stored their end values.
void OpacityCommand::finalize()
{
}

void OpacityCommand::execute()
{
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setItemOpacity(float(endOpacities.at(i)));
    BaseCommand::execute();
}

void OpacityCommand::undo()
{
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setItemOpacity(float(startOpacities.at(i)));
    BaseCommand::undo();
}

bool OpacityCommand::hasChanged() const
{
    for (qsizetype i = 0; i < endOpacities.size(); ++i) {
        if (!qFuzzyCompare(endOpacities.at(i), startOpacities.at(i)))
            return true;
    }
    return false;
}
