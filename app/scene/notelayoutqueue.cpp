/*
 * Notes wait in a list, and a single-shot timer runs step() on its first live entry. Each step
 * does one stage of work and restarts the timer while notes remain and no hold is set. finishAll()
 * bypasses both timer and holds.
 */
#include "app/scene/notelayoutqueue.h"

#include "app/scene/graphicstextitem.h"

#include <QCoreApplication>

#include <utility>

NoteLayoutQueue& NoteLayoutQueue::instance()
{
    // Ends with the application, while its timers can still be stopped.
    static QPointer<NoteLayoutQueue> queue;
    // The QPointer turns null once the application has deleted the queue as its child.
    if (!queue)
        queue = new NoteLayoutQueue(QCoreApplication::instance());
    return *queue;
}

NoteLayoutQueue::NoteLayoutQueue(QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, &NoteLayoutQueue::step);
}

void NoteLayoutQueue::add(GraphicsTextItem* note)
{
    waiting.append(note);
    if (holds == 0)
        timer.start();
}

void NoteLayoutQueue::prefer(GraphicsTextItem* note)
{
    const qsizetype at = waiting.indexOf(note);
    // Index 0 needs no move; -1 means the note was not queued.
    if (at > 0)
        waiting.move(at, 0);
    else if (at < 0)
        waiting.prepend(note);
    if (holds == 0 && !timer.isActive())
        timer.start();
}

void NoteLayoutQueue::hold(Hold reason)
{
    holds |= reason;
    timer.stop();
}

void NoteLayoutQueue::release(Hold reason)
{
    // Reasons are separate bits: with both set (3), releasing WhileLoading leaves 2 and the timer
    // stays stopped.
    holds &= ~reason;
    if (!waiting.isEmpty() && holds == 0)
        timer.start();
}

void NoteLayoutQueue::finishAll()
{
    // Emptying the member first keeps this loop unaffected by changes to the queue during a
    // layout.
    const QList<QPointer<GraphicsTextItem>> notes = std::exchange(waiting, {});
    timer.stop();
    for (const QPointer<GraphicsTextItem>& note : notes) {
        if (note)
            note->layOutNow();
    }
}

void NoteLayoutQueue::step()
{
    // Notes deleted or laid out meanwhile (edited, say) are passed over.
    while (!waiting.isEmpty()) {
        const QPointer<GraphicsTextItem> note = waiting.first();
        if (!note || !note->isAwaitingLayout()) {
            waiting.removeFirst();
            continue;
        }
        // The note stays first until it is laid out.
        if (note->layOutStep())
            waiting.removeAll(note);
        break;
    }
    if (!waiting.isEmpty() && holds == 0)
        timer.start();
}
