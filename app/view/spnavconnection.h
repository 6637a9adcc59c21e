#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// One motion report of the 3D mouse: translations, rotations (each about
// ±350 at full deflection) and the time since the previous report in ms.
struct SpnavMotion
{
    int x = 0, y = 0, z = 0;
    int rx = 0, ry = 0, rz = 0;
    int period = 0;
};

// The client side of the free 3D-mouse daemon's socket protocol (protocol
// 0, which needs nothing sent): every event is eight 32-bit integers in host
// order, type 0 motion and 1 and 2 button press and release. Reads on the
// GUI thread when the socket has data, never polls, and keeps a partial
// event until the rest arrives.
class SpnavConnection : public QObject
{
    Q_OBJECT

public:
    explicit SpnavConnection(QObject* parent = nullptr);
    ~SpnavConnection() override;

    // The socket the SPNAV_SOCKET environment variable names, else the
    // daemon's usual one.
    static QString socketPath();

    // Connects; without a daemon leaves a debug record and returns false.
    bool open();
    void close();
    bool isOpen() const { return fd >= 0; }

signals:
    void motion(const SpnavMotion& motion);
    // The daemon went away.
    void lost();

private:
    void readEvents();

    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray pending;
};
