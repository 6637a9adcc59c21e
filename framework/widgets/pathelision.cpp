#include "framework/widgets/pathelision.h"

#include <QFontMetrics>

QString elidePath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    // A trailing separator belongs to the last name, not to a folder.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), path.size() - 2);
    if (slash <= 0)
        return metrics.elidedText(path, Qt::ElideMiddle, width);
    const QString fileName = path.mid(slash);
    const QString ellipsis(QChar(0x2026));
    const int folderRoom = width - metrics.horizontalAdvance(ellipsis + fileName);
    if (folderRoom <= 0)
        return metrics.elidedText(path, Qt::ElideMiddle, width);
    // The folders' start, cut at a character that still fits.
    const QString folders = path.left(slash);
    qsizetype kept = 0;
    while (kept < folders.size() && metrics.horizontalAdvance(folders.left(kept + 1)) <= folderRoom)
        ++kept;
    return folders.left(kept) + ellipsis + fileName;
}
