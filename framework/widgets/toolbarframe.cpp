/*
 * Sizes a toolbar's row: the preferred width adds up the item widths stored by the Toolbar, while
 * the minimum keeps just the More button and the margins.
 */
#include "framework/widgets/toolbarframe.h"

#include "framework/widgets/toolbar.h"
#include "framework/widgets/toolbarbutton.h"

ToolbarFrame::ToolbarFrame(Toolbar* toolbar, QWidget* parent)
    : QFrame(parent)
    , toolbar(toolbar)
{
}

QSize ToolbarFrame::sizeHint() const
{
    int width = 2 * toolbar->getButtonsMargin();
    int counted = 0;
    const QList<Toolbar::WidgetData>& items = toolbar->items();
    for (int i = 0; i < items.size(); ++i) {
        const Toolbar::WidgetData& item = items.at(i);
        bool counts = !item.widget->isHidden();
        // A hidden separator still counts if it is first or follows another kind of item, so in a
        // run of hidden separators only the first adds width.
        if (!counts && item.type == Toolbar::Separator)
            counts = i == 0 || items.at(i - 1).type != Toolbar::Separator;
        if (!counts)
            continue;
        width += item.width;
        ++counted;
    }
    if (counted > 1)
        width += (counted - 1) * toolbar->getButtonsSpacing();
    return QSize(width, QFrame::sizeHint().height());
}

QSize ToolbarFrame::minimumSizeHint() const
{
    const int more = moreButton ? moreButton->sizeHint().width() : 0;
    return QSize(more + 2 * toolbar->getButtonsMargin(), QFrame::sizeHint().height());
}
