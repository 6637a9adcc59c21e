#include "app/loaders/itemhandover.h"

#include <QMetaObject>
#include <QMutexLocker>

ItemHandover::ItemHandover(QObject* receiver, Place place)
    : receiver(receiver)
    , place(std::move(place))
{
}

void ItemHandover::hand(GraphicsItem* item, LoadJob* job)
{
    bool queueCall = false;
    {
        QMutexLocker locker(&lock);
        waiting.append({item, job});
        queueCall = !queued;
        queued = true;
    }
    // Anything the caller queues after this reaches the thread after the
    // item: either the call queued here or one queued before it takes it.
    if (queueCall)
        QMetaObject::invokeMethod(receiver, [this] { placeWaiting(); }, Qt::QueuedConnection);
}

void ItemHandover::placeWaiting()
{
    QList<Waiting> taken;
    {
        QMutexLocker locker(&lock);
        taken.swap(waiting);
        queued = false;
    }
    for (const Waiting& entry : std::as_const(taken))
        place(entry.item, entry.job);
}
