#pragma once

#include <QSortFilterProxyModel>

// Shows what the key binder's search left: hides categories without a match,
// aliases without a binding and names the search did not hit.
class KeyBinderFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};
