/*
 * Receives motion reports from the 3D-mouse daemon over a local stream socket and passes them on
 * as signals. open() connects and sets up a notifier, which calls readEvents() when data arrives;
 * that drains the socket into pending, cuts it into 32-byte events and emits motion for type 0.
 * The value of fd decides whether the connection counts as open, and a receiver may close it while
 * events are being delivered.
 */
#include "app/view/spnavconnection.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int EventInts = 8;
constexpr int EventBytes = EventInts * int(sizeof(qint32));
constexpr qint32 MotionEvent = 0;

} // namespace

SpnavConnection::SpnavConnection(QObject* parent)
    : QObject(parent)
{
}

SpnavConnection::~SpnavConnection()
{
    close();
}

QString SpnavConnection::socketPath()
{
    const QString path = qEnvironmentVariable("SPNAV_SOCKET");
    return path.isEmpty() ? QStringLiteral("/var/run/spnav.sock") : path;
}

bool SpnavConnection::open()
{
    if (isOpen())
        return true;
    const QByteArray path = socketPath().toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path of exactly the array's size is refused too, so the zeroed structure keeps a zero byte
    // after the copied path.
    if (path.size() >= int(sizeof(address.sun_path))) {
        qDebug().noquote() << "3D mouse: the daemon's socket path is too long:" << path;
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        qDebug().noquote() << "3D mouse: no socket:" << std::strerror(errno);
        return false;
    }
    if (::connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        qDebug().noquote() << "3D mouse: no daemon at" << path << "-" << std::strerror(errno);
        ::close(socketFd);
        return false;
    }
    ::fcntl(socketFd, F_SETFL, ::fcntl(socketFd, F_GETFL) | O_NONBLOCK);
    // Set only once the connection stands, so the failed returns above leave isOpen() false.
    fd = socketFd;
    pending.clear();
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SpnavConnection::readEvents);
    return true;
}

void SpnavConnection::close()
{
    if (!isOpen())
        return;
    // The notifier goes while the descriptor is still open, so it never watches a closed or reused
    // number.
    delete notifier;
    notifier = nullptr;
    ::close(fd);
    fd = -1;
    pending.clear();
}

void SpnavConnection::readEvents()
{
    bool gone = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            pending.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN just means the socket is drained. A loss is only noted here, so that whole events
        // already received are delivered before close() empties pending.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            gone = true;
            if (n < 0)
                qDebug().noquote() << "3D mouse: reading from the daemon failed:" << std::strerror(errno);
            else
                qDebug().noquote() << "3D mouse: the daemon closed the connection";
        }
        break;
    }

    // Whole events only; a partial one waits for the rest.
    int offset = 0;
    while (pending.size() - offset >= EventBytes) {
        qint32 event[EventInts];
        std::memcpy(event, pending.constData() + offset, EventBytes);
        offset += EventBytes;
        if (event[0] != MotionEvent)
            continue; // buttons have no meaning on the canvas
        emit motion(SpnavMotion{event[1], event[2], event[3], event[4], event[5], event[6], event[7]});
        // close() has emptied pending, so offset no longer fits it.
        if (!isOpen())
            return; // a receiver closed the connection
    }
    pending.remove(0, offset);

    if (gone) {
        // Closed before the signal, so a receiver of lost() can call open() again at once.
        close();
        emit lost();
    }
}
