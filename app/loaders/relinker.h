#pragma once

#include "app/images/resourcehandle.h"
#include "app/loaders/baseloader.h"

#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>

#include <atomic>

class LoadJob;

// Loads the new files of image items whose linked file went missing and
// hands each resulting handle back to the window, which swaps it into the
// item. It creates no items; caching the image is all it stores.
class Relinker : public BaseLoader
{
    Q_OBJECT

public:
    // One relink request: the item whose file is missing and its new file.
    struct ItemData
    {
        qint64 itemId = -1;
        QString path;
    };

    Relinker();

    // Runs one job over all requests. Consecutive requests for the same path
    // share one load and one handle.
    void relink(QList<Relinker::ItemData> items, LoadJob* job = nullptr);

    // Callable from any thread; kept equal to the image loader's bound.
    // Invalid (-1 × -1) means no downscaling.
    void setAutoDownscaleSize(QSize size);
    QSize getAutoDownscaleSize() const { return autoDownscaleSize.load(); }

signals:
    // `imageHandle` is invalid when the file could not be loaded.
    void itemRelinked(Relinker::ItemData item, ResourceHandle imageHandle, LoadJob* loadJob);

private:
    std::atomic<QSize> autoDownscaleSize{QSize(-1, -1)};
};

Q_DECLARE_METATYPE(Relinker::ItemData)
