#pragma once

#include <QList>
#include <QMutex>
#include <QObject>

#include <functional>

class GraphicsItem;
class LoadJob;

// Hands the items a loader thread makes to the thread of a receiver, in the
// order they were made. However many items arrive while that thread is busy,
// its event queue holds one call to the receiver that places them all: a
// queue holding a call per item made every object that went with events
// still queued search all of them, and a large scene took quadratic time to
// open.
class ItemHandover
{
public:
    using Place = std::function<void(GraphicsItem* item, LoadJob* job)>;

    // place runs on the receiver's thread, once per item, in order. Calls
    // are queued to the receiver: whoever serves its queued calls places the
    // items, and none are placed once it is gone.
    ItemHandover(QObject* receiver, Place place);

    // Callable from any thread. The item must already belong to the
    // receiver's thread, so that nothing of it is left to the caller.
    void hand(GraphicsItem* item, LoadJob* job);

    // Places at once what was handed and not yet placed; on the receiver's
    // thread.
    void placeWaiting();

private:
    struct Waiting
    {
        GraphicsItem* item;
        LoadJob* job;
    };

    QObject* receiver;
    Place place;
    QMutex lock;
    QList<Waiting> waiting;
    // A call to place the waiting items is in the queue and has not yet
    // taken them.
    bool queued = false;
};
