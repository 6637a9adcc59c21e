#pragma once

#include <QSortFilterProxyModel>

// Orders and filters the command palette's rows by the score its filter pass
// stored in each row's first cell. The proxy is sorted in descending order,
// so that the best matches come first and equal scores in alphabetical
// order.
class CommandPaletteModel : public QSortFilterProxyModel
{
public:
    // Role of the first cell: the int score of the last filter pass, or no
    // value while the filter text is empty.
    static constexpr int ScoreRole = Qt::UserRole + 6;

    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
