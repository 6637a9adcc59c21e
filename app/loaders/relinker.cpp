#include "app/loaders/relinker.h"

#include "app/images/cacheutils.h"
#include "app/images/imagedata.h"
#include "app/loaders/loadjob.h"
#include "framework/core/error.h"

#include <QFileInfo>

Relinker::Relinker()
{
    qRegisterMetaType<Relinker::ItemData>("Relinker::ItemData");
    qRegisterMetaType<Error>("Error");
    qRegisterMetaType<ResourceHandle>("ResourceHandle");
}

void Relinker::setAutoDownscaleSize(QSize size)
{
    autoDownscaleSize.store(size);
}

void Relinker::relink(QList<Relinker::ItemData> items, LoadJob* job)
{
    job = start(TrString(QStringLiteral("Relinker"), QStringLiteral("Relinking image")), job);

    // Several missing items usually point at one new file in a row (the same
    // image placed twice); they share one decode and one handle.
    QString lastPath;
    ResourceHandle lastHandle;
    for (const Relinker::ItemData& item : std::as_const(items)) {
        if (item.path != lastPath) {
            lastPath = item.path;
            ImageData data;
            data.origin = item.path;
            data.source = item.path;
            data.format = QFileInfo(item.path).suffix();
            data.size = autoDownscaleSize.load();
            data.sourceType = 1;
            // A failure reaches the window as an invalid handle whose load
            // status says why; the job itself collects nothing.
            Result<ResourceHandle> result = cacheImage(data);
            if (result.isSuccess()) {
                lastHandle = std::move(result).value();
            } else {
                lastHandle = ResourceHandle();
                lastHandle.setLoadStatus(result.error());
            }
        }
        emit itemRelinked(item, lastHandle, job);
    }

    emitFinished(job);
}
