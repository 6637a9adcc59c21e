#include "framework/frames/commandpalettemodel.h"

bool CommandPaletteModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QVariant score = sourceModel()->index(sourceRow, 0, sourceParent).data(ScoreRole);
    // Without a filter text every row stays.
    if (!score.isValid())
        return true;
    return score.toInt() > 0;
}

bool CommandPaletteModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int leftScore = left.data(ScoreRole).toInt();
    const int rightScore = right.data(ScoreRole).toInt();
    if (leftScore != rightScore)
        return leftScore < rightScore;
    // Reversed, because the view shows the proxy in descending order.
    return right.data(Qt::DisplayRole).toString() < left.data(Qt::DisplayRole).toString();
}
