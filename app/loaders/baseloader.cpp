#include "app/loaders/baseloader.h"

#include "app/loaders/loadjob.h"
#include "app/scene/graphicsitem.h"

BaseLoader::BaseLoader()
{
    // The window receives the signals queued, and the header only declares
    // the job and item classes: without this the queued calls fail.
    qRegisterMetaType<LoadJob*>("LoadJob*");
    qRegisterMetaType<GraphicsItem*>("GraphicsItem*");
}

LoadJob* BaseLoader::start(const TrString& title, LoadJob* job)
{
    if (!job)
        job = new LoadJob;
    job->loader = this;
    job->title = title.sourceText();
    const QString operationName = title.tr();
    emit job->started(operationName);
    emit started(operationName, job);
    return job;
}

void BaseLoader::emitProgressRange(int min, int max, LoadJob* job)
{
    emit job->progressRangeChanged(min, max);
    emit progressRangeChanged(min, max, job);
}

void BaseLoader::emitProgress(int value, LoadJob* job)
{
    emit job->progressChanged(value);
    emit progressChanged(value, job);
}

void BaseLoader::emitItemGenerated(GraphicsItem* item, LoadJob* job)
{
    emit job->itemGenerated(item);
    emit itemGenerated(item, job);
}

void BaseLoader::emitFinished(LoadJob* job)
{
    emit job->finished();
    emit finished(job);
}
