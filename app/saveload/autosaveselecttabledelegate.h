#pragma once

#include "framework/widgets/itemviewdelegate.h"

// Draws the recovery dialog's table: a label, a state icon and a Restore
// button per row, and over the button of a row whose autosave another
// instance is restoring, the entry's animated spinner.
class AutoSaveSelectTableDelegate : public ItemViewDelegate
{
public:
    // The column that holds the Restore button.
    static constexpr int RestoreColumn = 2;

    explicit AutoSaveSelectTableDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
