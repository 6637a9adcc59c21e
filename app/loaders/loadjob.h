#pragma once

#include "framework/core/error.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

class BaseLoader;
class GraphicsItem;

// One run of a loader: its title, its cancel flag and the errors it collected.
// Listeners that follow a single run connect to the job's own signals, which
// mirror the loader's.
class LoadJob : public QObject
{
    Q_OBJECT

public:
    LoadJob() = default;

    // Callable from any thread; only the first call has an effect.
    void cancel();
    bool isCanceled() const { return canceled.load(std::memory_order_relaxed); }

    // Set once by cancel(); read by the loader between units of work.
    std::atomic<bool> canceled{false};
    // The loader running the job; not owned.
    BaseLoader* loader = nullptr;
    // One entry per failed unit of work.
    QList<Error> errors;
    // The untranslated source text of the title given to BaseLoader::start.
    QString title;

signals:
    void started(QString operationName);
    void progressRangeChanged(int min, int max);
    void progressChanged(int value);
    void itemGenerated(GraphicsItem* item);
    void finished();
    void canceledCalled();
};
