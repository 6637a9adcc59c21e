#pragma once

#include "framework/core/circularqueue.h"
#include "framework/core/ovassert.h"

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QtMessageHandler>

#include <atomic>

class QCommandLineParser;
class QFile;

// Owns the process-wide message handler: echoes every record to the console,
// keeps the last 1000 for the log viewer, appends them to the log file when
// one is asked for (each record as it is logged, so that a kill loses none) and announces each new record. One per process.
class LoggingHandler : public QObject
{
    Q_OBJECT

public:
    struct LogMessage
    {
        QtMsgType type = QtDebugMsg;
        QString message; // "<ISO time with ms> [<Level>]: <text>"
    };

    static constexpr int RingCapacity = 1000;

    LoggingHandler();
    ~LoggingHandler() override;

    // Applies the options "logfile" and "debug-log". Call once at start-up,
    // before other threads log.
    void init(QCommandLineParser* parser);
    // Whether info and debug records are also printed on standard output
    // (the default). A run whose standard output is a text for the reader
    // turns it off; the records still reach the log file and the ring.
    void setInfoOnConsole(bool shown) { m_infoOnConsole = shown; }

    // The log file, also when it could not be opened; null without "logfile".
    QFile* file() const { return m_file; }
    // A copy of the kept records, cheap because it shares the ring.
    CircularQueue<LogMessage> messages() const;

signals:
    // Emitted under the logging lock: a receiver connected directly on the
    // logging thread must not log.
    void messageLogged(LoggingHandler::LogMessage message);

private:
    void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QFile* m_file = nullptr;
    // The open log file's descriptor, written to directly; -1 without one.
    int m_fd = -1;
    std::atomic<bool> m_debugWanted{false};
    std::atomic<bool> m_infoOnConsole{true};
    QtMessageHandler m_previousHandler = nullptr;
    mutable QMutex m_mutex;
    CircularQueue<LogMessage> m_ring{RingCapacity};
};

Q_DECLARE_METATYPE(LoggingHandler::LogMessage)
