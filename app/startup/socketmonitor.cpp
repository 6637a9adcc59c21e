#include "socketmonitor.h"

#include <QDebug>
#include <QtEndian>

#include <atomic>

namespace {
constexpr int FrameHeaderSize = 4;
// Read by the synchronous exchanges on any thread.
std::atomic<qint64> globalFrameLimit{SocketMonitor::MaxFrameSize};

QString socketErrorName(QLocalSocket::LocalSocketError error)
{
    switch (error) {
    case QLocalSocket::ConnectionRefusedError: return QStringLiteral("ConnectionRefusedError");
    case QLocalSocket::PeerClosedError: return QStringLiteral("PeerClosedError");
    case QLocalSocket::ServerNotFoundError: return QStringLiteral("ServerNotFoundError");
    case QLocalSocket::SocketAccessError: return QStringLiteral("SocketAccessError");
    case QLocalSocket::SocketResourceError: return QStringLiteral("SocketResourceError");
    case QLocalSocket::SocketTimeoutError: return QStringLiteral("SocketTimeoutError");
    case QLocalSocket::DatagramTooLargeError: return QStringLiteral("DatagramTooLargeError");
    case QLocalSocket::ConnectionError: return QStringLiteral("ConnectionError");
    case QLocalSocket::UnsupportedSocketOperationError: return QStringLiteral("UnsupportedSocketOperationError");
    case QLocalSocket::OperationError: return QStringLiteral("OperationError");
    case QLocalSocket::UnknownSocketError: break;
    }
    return QStringLiteral("UnknownSocketError");
}
} // namespace

SocketMonitor::SocketMonitor(QObject* parent, QLocalSocket* socket, qint64 frameLimit)
    : QObject(parent)
    , socket(socket)
    , frameLimit(frameLimit < 0 ? frameSizeLimit() : frameLimit)
{
    // Qt would otherwise take in whatever the peer sends, however much, while
    // a frame is still incomplete; one whole frame is all that is ever needed.
    socket->setReadBufferSize(FrameHeaderSize + this->frameLimit);
    connect(socket, &QLocalSocket::connected, this, &SocketMonitor::onConnected);
    connect(socket, &QLocalSocket::readyRead, this, &SocketMonitor::onReadyRead);
    connect(socket, &QLocalSocket::bytesWritten, this, &SocketMonitor::onBytesWritten);
    connect(socket, &QLocalSocket::errorOccurred, this, &SocketMonitor::onError);
    connect(socket, &QLocalSocket::disconnected, this, &SocketMonitor::onDisconnected);
    connect(&timer, &QTimer::timeout, this, &SocketMonitor::onTimeout);
    timer.setSingleShot(true);
    timer.setInterval(DefaultTimeoutMs);
    timer.start();
}

SocketMonitor::~SocketMonitor() = default;

qint64 SocketMonitor::frameSizeLimit()
{
    return globalFrameLimit.load();
}

void SocketMonitor::setFrameSizeLimit(qint64 bytes)
{
    globalFrameLimit = bytes;
}

void SocketMonitor::setTimeoutInterval(int ms)
{
    const bool active = timer.isActive();
    timer.setInterval(ms);
    if (active)
        timer.start();
}

void SocketMonitor::write(QByteArray data)
{
    if (!socket)
        return;
    if (data.isEmpty()) {
        // A frame never has an empty body: an empty write ends the talk.
        cleanup();
        return;
    }
    QByteArray frame(FrameHeaderSize, Qt::Uninitialized);
    qToBigEndian<qint32>(qint32(data.size()), frame.data());
    frame.append(data);

    if (isConnected()) {
        counter = frame.size();
        socket->write(frame);
    } else {
        pendingWrite = frame;
    }
}

void SocketMonitor::onConnected()
{
    if (!socket || pendingWrite.isEmpty())
        return;
    counter = pendingWrite.size();
    socket->write(pendingWrite);
    pendingWrite.clear();
}

void SocketMonitor::onReadyRead()
{
    if (!socket)
        return;
    timer.start();
    if (counter == 0) {
        if (socket->bytesAvailable() < FrameHeaderSize)
            return;
        char header[FrameHeaderSize];
        socket->read(header, FrameHeaderSize);
        const qint32 length = qFromBigEndian<qint32>(header);
        if (length < 0 || length > frameLimit) {
            qWarning().noquote() << "Communication with another Mirabo instance failed: Refused a frame of"
                                 << length << "bytes.";
            cleanup();
            return;
        }
        counter = length;
    }
    const qint64 available = socket->bytesAvailable();
    if (available >= counter && available > 0) {
        wholeFrameRead = true;
        const qint64 length = counter;
        counter = 0;
        timer.stop();
        // Exactly the frame: what follows it is the next frame, which no new
        // readyRead announces when it came in the same read.
        const QByteArray body = socket->read(length);
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &SocketMonitor::onReadyRead, Qt::QueuedConnection);
        emit finishedReading(body, true);
    }
}

void SocketMonitor::onBytesWritten(qint64 bytes)
{
    timer.start();
    counter -= bytes;
    if (counter <= 0) {
        counter = 0;
        timer.stop();
        emit finishedWriting();
    }
}

void SocketMonitor::onTimeout()
{
    qWarning().noquote()
        << "Communication with another Mirabo instance failed: No response within timeout limit.";
    cleanup();
}

void SocketMonitor::onError(QLocalSocket::LocalSocketError error)
{
    // The peer closing its end is reported both as this error and as a
    // disconnection; it is judged like a disconnection, so that a close the
    // conversation expected is not logged as a failure.
    if (error == QLocalSocket::PeerClosedError) {
        onDisconnected();
        return;
    }
    qWarning().noquote() << "Communication with another Mirabo instance failed:" << socketErrorName(error);
    cleanup();
}

void SocketMonitor::onDisconnected()
{
    if (!disconnectExpected) {
        qWarning().noquote() << "Communication with another Mirabo instance failed: Disconnected before "
                                "complete data was exchanged.";
    }
    cleanup();
}

void SocketMonitor::cleanup()
{
    if (!socket)
        return;
    timer.stop();
    QLocalSocket* closing = socket;
    socket = nullptr;
    closing->disconnect();
    // Hand the last reply to the system before the socket goes, so that a
    // write followed at once by the end of the conversation still arrives.
    closing->flush();
    closing->disconnectFromServer();
    if (closing->state() == QLocalSocket::UnconnectedState) {
        closing->close();
        closing->deleteLater();
    } else {
        // Still writing the last frame: the socket goes once it is sent, or
        // after the usual silence if the peer never takes it.
        connect(closing, &QLocalSocket::disconnected, closing, &QObject::deleteLater);
        QTimer::singleShot(timer.interval(), closing, [closing]() {
            closing->abort();
            closing->deleteLater();
        });
    }

    if (!wholeFrameRead)
        emit finishedReading(QByteArray(), false);
    emit disconnected();
    deleteLater();
}

void SocketMonitor::expectDisconnect()
{
    disconnectExpected = true;
}

bool SocketMonitor::isConnected() const
{
    return socket && socket->state() == QLocalSocket::ConnectedState;
}
