/*
 * Paints the recovery table through the base delegate, then renders the entry's spinner over the
 * button cell while that entry is being restored.
 */
#include "app/saveload/autosaveselecttabledelegate.h"

#include "app/saveload/autosaverecoverydialog.h"

#include <QPainter>
#include <QSvgRenderer>

AutoSaveSelectTableDelegate::AutoSaveSelectTableDelegate(QObject* parent)
    : ItemViewDelegate(parent, {LabelColumn, LabelColumn, ButtonColumn})
{
}

void AutoSaveSelectTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    ItemViewDelegate::paint(painter, option, index);
    if (index.column() != RestoreColumn)
        return;
    const auto* entry = index.data(AutoSaveRecoveryDialog::EntryRole)
                            .value<AutoSaveRecoveryDialog::AutoSaveRestoreEntry*>();
    if (!entry || !entry->restorable || !entry->restoring || !entry->spinner)
        return;
    // The busy role keeps the button's text away; the spinner takes its place.
    painter->save();
    QStyleOptionViewItem cell = option;
    adjustOptionRect(cell, index);
    const int w = cell.rect.width();
    const int h = cell.rect.height();
    // The spinner is centred in a square with a 4 pixel margin. For a cell of 80 by 30, x is 25,
    // so it spans 29 to 51: 22 wide, as high as h - 8.
    const double x = (w - h) * 0.5;
    const int left = cell.rect.x() + int(4 + x);
    const int right = cell.rect.x() + w + int(-4 - x);
    entry->spinner->render(painter, QRectF(left, cell.rect.y() + 4, right - left, h - 8));
    painter->restore();
}
