#include "overlaylayouthandler.h"

#include "app/toolbars/drawtoolbar.h"
#include "app/view/graphicsview.h"
#include "app/view/slideshowcontrols.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/widgets/overlaypanel.h"

#include <QVariant>
#include <QWidget>

#include <cstdlib>

OverlayLayoutHandler::OverlayLayoutHandler(QWidget* window)
    : OverlayLayoutProvider(window)
    , window(window)
{
}

QRect OverlayLayoutHandler::availableOverlayRect() const
{
    return overlayRect(currentLayout());
}

QRect OverlayLayoutHandler::availableBottomBarRect(int index) const
{
    return bottomBarRect(currentLayout(), index);
}

int OverlayLayoutHandler::barReserve(const QWidget* bar)
{
    if (!bar)
        return 0;
    // A panel's shadow margin overlaps the canvas harmlessly; only its
    // content takes room.
    const auto* panel = qobject_cast<const OverlayPanel*>(bar);
    const int content = panel ? panel->contentSize().height() : bar->height();
    // Bars are pushed up from the bottom edge by a negative offset; either
    // sign is a distance from the edge.
    return content + std::abs(bar->property("yOffset").toInt());
}

OverlayLayoutHandler::Layout OverlayLayoutHandler::currentLayout() const
{
    Layout layout;
    if (!window)
        return layout;
    if (const auto* canvas = window->findChild<QWidget*>(QStringLiteral("viewContainer"))) {
        layout.canvas = canvas->size();
        layout.canvasPos = canvas->pos();
    }
    if (const auto* header = window->findChild<QWidget*>(QStringLiteral("windowHeader")))
        layout.headerHeight = header->height();
    if (fadeModeSource)
        layout.fadeMode = fadeModeSource();

    // The main toolbar exists only in tablet mode, and then counts whether
    // shown or not.
    if (const auto* mainToolbar = window->findChild<QWidget*>(QStringLiteral("mainToolbar")))
        layout.mainToolbar = {true, barReserve(mainToolbar)};
    if (const auto* slideshow = window->findChild<SlideshowControls*>(); slideshow && slideshow->isEnabled())
        layout.slideshowControls = {true, barReserve(slideshow)};
    if (const auto* view = window->findChild<GraphicsView*>()) {
        const ActionState* drawing = view->drawState();
        if (drawing && drawing->getState().toBool())
            layout.drawToolbar = {true, barReserve(view->getDrawToolbar())};
    }
    return layout;
}

QRect OverlayLayoutHandler::overlayRect(const Layout& layout)
{
    const bool headerOverCanvas = layout.fadeMode == MouseOver || layout.fadeMode == MouseMove;
    const int top = headerOverCanvas ? layout.headerHeight : 0;
    // One bar at most sits along the bottom edge at a time, so only the one
    // that wins counts.
    int reserve = 0;
    if (layout.mainToolbar.present)
        reserve = layout.mainToolbar.reserve;
    else if (layout.slideshowControls.present)
        reserve = layout.slideshowControls.reserve;
    else if (layout.drawToolbar.present)
        reserve = layout.drawToolbar.reserve;
    return QRect(QPoint(0, top), QPoint(layout.canvas.width() - 1, layout.canvas.height() - 1 - reserve));
}

QRect OverlayLayoutHandler::bottomBarRect(const Layout& layout, int index)
{
    const int width = layout.canvas.width();
    const int height = layout.canvas.height();
    // The slideshow controls live in the canvas frame's parent, not in the
    // frame itself.
    const QPoint origin = index == SlideshowControlsIndex ? layout.canvasPos : QPoint(0, 0);
    const int bars = int(layout.drawToolbar.present) + int(layout.mainToolbar.present)
                     + int(layout.slideshowControls.present);
    const int segment = width / qMax(bars, 1);
    // Slots follow the index order; a bar alone gets the whole row whatever
    // its index.
    const int slot = bars < 2 || index <= 0 ? 0 : qMin(index, bars - 1);
    return QRect(QPoint(origin.x() + slot * segment, origin.y()),
                 QPoint(origin.x() + (slot + 1) * segment - 1, origin.y() + height - 1));
}
