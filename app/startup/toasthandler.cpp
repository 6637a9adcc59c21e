/*
 * Collects requests under the mutex and turns them into toasts later, on the handler's own thread.
 * queueToast() appends an entry and posts displayQueued(), which empties the queue and creates or
 * updates a toast for what it finds. The id table is used without the lock, so it belongs to that
 * one thread.
 */
#include "app/startup/toasthandler.h"

#include "app/startup/toast.h"
#include "framework/core/ovassert.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QWidget>

ToastHandler::ToastHandler(QWidget* parent, OverlayLayoutProvider* provider)
    : QObject(parent)
    , parentWidget(parent)
    , layoutProvider(provider)
{
}

ToastHandler::~ToastHandler() = default;

void ToastHandler::queueToast(const Error& error, const ToastOptions& options)
{
    QMutexLocker locker(&mutex);
    queue.append({nullptr, error, options});
    emit errorQueued(error);
    // Posted even when the caller is on the GUI thread, so no toast is built while the mutex is
    // held.
    QMetaObject::invokeMethod(this, &ToastHandler::displayQueued, Qt::QueuedConnection);
}

void ToastHandler::queueToast(const Error& error)
{
    queueToast(error, ToastOptions());
}

void ToastHandler::queueToast(QWidget* widget, const ToastOptions& options)
{
    QMutexLocker locker(&mutex);
    queue.append({widget, Error(), options});
    QMetaObject::invokeMethod(this, &ToastHandler::displayQueued, Qt::QueuedConnection);
}

void ToastHandler::displayQueued()
{
    QList<QueueData> entries;
    {
        QMutexLocker locker(&mutex);
        // Taking the whole list frees the mutex before widgets are made. Three requests queued
        // before the event loop runs are shown by the first call; the other two calls find
        // nothing.
        entries.swap(queue);
    }
    for (const QueueData& entry : std::as_const(entries)) {
        // A toast found by its id keeps the options it was built with; just its content changes.
        Toast* toast = entry.options.id.isEmpty() ? nullptr : toasts.value(entry.options.id);
        if (!toast) {
            toast = new Toast(parentWidget, entry.options, layoutProvider);
            // Copied because the lambda below outlives the entry.
            const QString id = entry.options.id;
            toasts.insert(id, toast);
            connect(toast, &QObject::destroyed, this, [this, id, toast] {
                // A newer toast may hold the id by now (ids left empty).
                if (toasts.value(id) == toast)
                    toasts.remove(id);
            });
        }
        if (entry.widget)
            toast->setWidget(entry.widget);
        else
            toast->setError(entry.error);
        toast->show();
    }
}

void ToastHandler::closeToast(const QString& id)
{
    if (QThread::currentThread() != thread()) {
        ovassert::fail("closeToast", "QThread::currentThread() == this->thread()",
                       QStringLiteral("Toasts can not be closed from any other thread than the main thread."));
        // The toasts belong to the GUI thread: nothing is touched from here.
        return;
    }
    if (Toast* toast = toasts.value(id))
        toast->close();
}
