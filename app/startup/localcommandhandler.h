#pragma once

#include <QByteArray>
#include <QObject>
#include <QRecursiveMutex>

#include <functional>

class SocketMonitor;

// One side's handle on a conversation with another instance after the first
// exchange: it passes further frames in both directions and ends the
// conversation. Code that receives a handler ends it with close().
class LocalCommandHandler : public QObject
{
    Q_OBJECT

public:
    using HandlerFunction = std::function<void(const QByteArray&, LocalCommandHandler*)>;

    LocalCommandHandler(QObject* parent, HandlerFunction handler, SocketMonitor* monitor);

    void handleCommand(const QByteArray& data);
    // Sends one frame; writeDone() follows when it is written. An empty array
    // ends the connection instead.
    void write(const QByteArray& data);
    // The peer is expected to close: its doing so is not a failure.
    void finish();
    // Ends the conversation from this side and schedules the deletion of this
    // object, both at most once.
    void close();
    // Drops the connection at once.
    void cancel();
    bool isConnected() const;

signals:
    void done();
    void writeDone();
    void readDone(const QByteArray& data);
    void writeRequested(QByteArray data);
    void cancelRequested();
    void finishExpected();

private:
    void onDisconnected();

    HandlerFunction handler;
    bool connected = true;
    bool deletionScheduled = false;
    mutable QRecursiveMutex mutex;
};
