#include "app/startup/stopsignalhandler.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int StopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the handler writes to [1], the event loop reads [0].
int signalPipe[2] = {-1, -1};
// The first stopping signal received; a second one while it is set ends the
// process.
volatile sig_atomic_t pendingSignal = 0;

extern "C" void onStopSignal(int signal)
{
    if (pendingSignal != 0) {
        // Still busy with the first: end now, by the signal's own action.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    pendingSignal = signal;
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Nothing to do when it fails: the pipe is full of signals already.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

} // namespace

StopSignalHandler::StopSignalHandler(QObject* parent)
    : QObject(parent)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        qWarning().noquote() << QStringLiteral("Stopping signals are not handled: ") + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignalHandler::readSignal);

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the event loop learns of the signal
    // through the pipe.
    action.sa_flags = SA_RESTART;
    for (int signal : StopSignals)
        sigaction(signal, &action, nullptr);
}

StopSignalHandler::~StopSignalHandler()
{
    if (!notifier)
        return;
    for (int signal : StopSignals)
        std::signal(signal, SIG_DFL);
    delete notifier;
    notifier = nullptr;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

QString StopSignalHandler::signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(signal);
    }
}

void StopSignalHandler::readSignal()
{
    unsigned char number = 0;
    ssize_t got = -1;
    do {
        got = ::read(signalPipe[0], &number, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1)
        return;
    emit stopRequested(int(number));
}
