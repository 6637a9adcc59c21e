/*
 * Copies what a drop or paste offers into a plain value. The kinds are tested independently, so
 * one payload can fill several fields; null gives an empty source.
 */
#include "app/loaders/loadsource.h"

#include <QMimeData>

LoadSource LoadSource::fromQMimeData(const QMimeData* mimeData)
{
    LoadSource source;
    if (!mimeData)
        return source;
    if (mimeData->hasUrls())
        source.urls = mimeData->urls();
    if (mimeData->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mimeData->imageData());
        source.images.append(image);
    }
    if (mimeData->hasHtml())
        source.html = mimeData->html();
    if (mimeData->hasText())
        source.text = mimeData->text();
    return source;
}
