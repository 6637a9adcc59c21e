#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Turns the signals that ask the program to stop (SIGTERM at a logout, a
// shutdown or a `kill`; SIGINT from Ctrl+C; SIGHUP when the terminal goes)
// into a Qt signal on the thread that created the handler. The signal handler
// itself only writes the number into a pipe that the event loop reads: almost
// nothing is safe to do inside it. A second stopping signal before the first
// was dealt with ends the process at once, as the user insists. One per
// process.
class StopSignalHandler : public QObject
{
    Q_OBJECT

public:
    explicit StopSignalHandler(QObject* parent = nullptr);
    // Gives the signals back their default action.
    ~StopSignalHandler() override;

    // False when the pipe could not be made; the signals then keep their
    // default action.
    bool isActive() const { return notifier != nullptr; }

    // "SIGTERM", "SIGINT", "SIGHUP", or the number for any other.
    static QString signalName(int signal);

signals:
    void stopRequested(int signal);

private:
    void readSignal();

    QSocketNotifier* notifier = nullptr;
};
