#pragma once

#include "framework/widgets/itemviewdelegate.h"

// Paints the key binder's rows: name, globe, binding button, alias button.
// The globe column keeps every row at least as high as a button.
class KeyBinderItemViewDelegate : public ItemViewDelegate
{
    Q_OBJECT

public:
    explicit KeyBinderItemViewDelegate(QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
