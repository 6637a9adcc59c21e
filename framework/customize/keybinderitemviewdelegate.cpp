#include "framework/customize/keybinderitemviewdelegate.h"

KeyBinderItemViewDelegate::KeyBinderItemViewDelegate(QObject* parent)
    : ItemViewDelegate(parent, {LabelColumn, LabelColumn, ButtonColumn, ButtonColumn})
{
}

QSize KeyBinderItemViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The column is fixed at 40 pixels; only the height of 30 counts.
    if (index.column() == 1)
        return QSize(200, 30);
    return QStyledItemDelegate::sizeHint(option, index);
}
