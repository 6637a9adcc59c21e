/*
 * Relays one conversation between a command's handler and its socket monitor. Requests leave as
 * signals, not direct calls, so those made in another thread are queued to the monitor's own. The
 * connection state is kept under a mutex, and done() comes once, from close() or the disconnect,
 * whichever is first.
 */
#include "localcommandhandler.h"

#include "socketmonitor.h"

#include <QMutexLocker>

LocalCommandHandler::LocalCommandHandler(QObject* parent, HandlerFunction handler, SocketMonitor* monitor)
    : QObject(parent)
    , handler(std::move(handler))
{
    connect(this, &LocalCommandHandler::writeRequested, monitor, &SocketMonitor::write);
    connect(this, &LocalCommandHandler::cancelRequested, monitor, &SocketMonitor::cleanup);
    connect(this, &LocalCommandHandler::finishExpected, monitor, &SocketMonitor::expectDisconnect);
    connect(monitor, &SocketMonitor::finishedWriting, this, &LocalCommandHandler::writeDone);
    connect(monitor, &SocketMonitor::finishedReading, this,
            [this](const QByteArray& data, bool) { emit readDone(data); });
    connect(this, &LocalCommandHandler::done, monitor, &SocketMonitor::cleanup);
    connect(monitor, &SocketMonitor::disconnected, this, &LocalCommandHandler::onDisconnected);
}

void LocalCommandHandler::handleCommand(const QByteArray& data)
{
    if (handler)
        handler(data, this);
}

void LocalCommandHandler::write(const QByteArray& data)
{
    emit writeRequested(data);
}

void LocalCommandHandler::finish()
{
    emit finishExpected();
}

void LocalCommandHandler::close()
{
    QMutexLocker locker(&mutex);
    if (connected) {
        // Cleared before done() starts the monitor's cleanup: a disconnect reported during it
        // re-enters through the recursive mutex and finds nothing left to do.
        connected = false;
        emit done();
    }
    // Kept apart from the connection state, since a disconnect alone does not delete this object.
    if (!deletionScheduled) {
        deletionScheduled = true;
        deleteLater();
    }
}

void LocalCommandHandler::cancel()
{
    emit cancelRequested();
}

bool LocalCommandHandler::isConnected() const
{
    QMutexLocker locker(&mutex);
    return connected;
}

void LocalCommandHandler::onDisconnected()
{
    QMutexLocker locker(&mutex);
    if (connected) {
        connected = false;
        emit done();
    }
}
