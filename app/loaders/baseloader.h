#pragma once

#include "framework/core/trstring.h"

#include <QObject>
#include <QString>

class GraphicsItem;
class LoadJob;

// A loader does long work on the loader thread, one LoadJob per run. Every
// run starts with start() and ends with LoadJob::finished() followed by
// finished(job), exactly once, whatever happens in between. Progress and
// generated items are emitted on the job first and then on the loader.
class BaseLoader : public QObject
{
    Q_OBJECT

public:
    // Registers the types its signals carry to the window's thread.
    BaseLoader();

    // Every job can be cancelled.
    virtual bool isCancelable() const { return true; }

    // Creates a job when none is given, binds it to this loader and
    // announces it. The window's connection to started() blocks, so when
    // this returns the window has set up the job's row and hooks.
    LoadJob* start(const TrString& title, LoadJob* job = nullptr);

protected:
    // The convention's emission pairs, job first.
    void emitProgressRange(int min, int max, LoadJob* job);
    void emitProgress(int value, LoadJob* job);
    void emitItemGenerated(GraphicsItem* item, LoadJob* job);
    void emitFinished(LoadJob* job);

signals:
    void started(QString operationName, LoadJob* loadJob);
    void progressRangeChanged(int min, int max, LoadJob* loadJob);
    void progressChanged(int value, LoadJob* loadJob);
    void progressMessage(QString message, bool elipsis, LoadJob* loadJob);
    void itemGenerated(GraphicsItem* item, LoadJob* loadJob);
    void finished(LoadJob* loadJob);
};
