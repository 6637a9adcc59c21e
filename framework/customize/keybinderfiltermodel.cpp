/*
 * Decides for each row, from the roles stored on its first column, whether the key binder's tree
 * shows it.
 */
#include "framework/customize/keybinderfiltermodel.h"

#include "framework/customize/keybinder.h"
#include "framework/widgets/itemviewdelegate.h"

#include <vector>

bool KeyBinderFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (index.data(KeyBinder::CategoryHiddenRole).toBool())
        return false;
    if (index.data(KeyBinder::EmptyAliasRole).toBool())
        return false;
    // An unset highlight means no search applies; a list that is set but empty means a miss.
    const QVariant highlight = index.data(ItemViewDelegate::HighlightRole);
    if (highlight.isValid())
        return !highlight.value<std::vector<int>>().empty();
    return true;
}
