#include "framework/core/logginghandler.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMutexLocker>
#include <cerrno>
#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

const int logMessageMetaTypeId = qRegisterMetaType<LoggingHandler::LogMessage>();

const QHash<QtMsgType, QString> messageTypeToString = {
    {QtDebugMsg, QStringLiteral("Debug")},
    {QtWarningMsg, QStringLiteral("Warning")},
    {QtCriticalMsg, QStringLiteral("Critical")},
    {QtFatalMsg, QStringLiteral("Fatal")},
    {QtInfoMsg, QStringLiteral("Info")},
};

// Qt takes only a plain function as message handler; it forwards to the
// handler object bound here.
std::function<void(QtMsgType, const QMessageLogContext&, const QString&)> qtLogHandlerLambda;

void qtLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (qtLogHandlerLambda)
        qtLogHandlerLambda(type, context, message);
}

// These mean that an object was used from the wrong thread, which leads to
// crashes later; make them as loud as a failed assertion.
const char* const threadViolationPrefixes[] = {
    "QObject: Cannot create children for a parent that is in a different thread.",
    "QObject::killTimer: Timers cannot be stopped from another thread",
    "QObject::~QObject: Timers cannot be stopped from another thread",
    "QObject::disconnect: Unexpected nullptr parameter",
};

void printToConsole(FILE* stream, QtMsgType type, const QMessageLogContext& context,
                    const QString& message)
{
    const QString formatted = qFormatLogMessage(type, context, message);
    if (formatted.isNull())
        return;
    // One call per line so that lines of different threads never interleave.
    std::fprintf(stream, "[%s]: %s\n", messageTypeToString.value(type).toUtf8().constData(),
                 formatted.toUtf8().constData());
    std::fflush(stream);
}

// One write per record and no buffer of our own: what was logged is in the
// file even when the process is killed right after. A record the file does
// not take (a full disk, a removed drive) is dropped; logging must never stop
// the program.
void writeThrough(int fd, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    ssize_t written = -1;
    do {
        written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
}

} // namespace

LoggingHandler::LoggingHandler()
{
    qtLogHandlerLambda = [this](QtMsgType type, const QMessageLogContext& context,
                                const QString& message) {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
            printToConsole(stderr, type, context, message);
            for (const char* prefix : threadViolationPrefixes) {
                if (message.startsWith(QLatin1String(prefix))) {
                    // Qt does not let a message handler log through itself
                    // (nested records go straight to stderr), so the
                    // assertion record is handled here, ahead of the warning.
                    const QString assertMessage =
                        QStringLiteral("Failed creating qobjects in the intended thread.");
                    const QMessageLogContext noContext;
                    const QString record = ovassert::recordText(__func__, "false", assertMessage);
                    printToConsole(stderr, QtCriticalMsg, noContext, record);
                    handleMessage(QtCriticalMsg, noContext, record);
                    ovassert::callHook("false", assertMessage);
                    break;
                }
            }
        } else if (type == QtInfoMsg) {
            if (m_infoOnConsole)
                printToConsole(stdout, type, context, message);
        } else if (type == QtDebugMsg) {
            if (!m_debugWanted)
                return;
            if (m_infoOnConsole)
                printToConsole(stdout, type, context, message);
        }
        handleMessage(type, context, message);
    };
    m_previousHandler = qInstallMessageHandler(qtLogHandler);
}

LoggingHandler::~LoggingHandler()
{
    {
        QMutexLocker locker(&m_mutex);
        qInstallMessageHandler(m_previousHandler);
        m_fd = -1;
    }
    // The log file is a child object and is closed with us.
}

void LoggingHandler::init(QCommandLineParser* parser)
{
    if (parser->isSet(QStringLiteral("logfile"))) {
        m_file = new QFile(parser->value(QStringLiteral("logfile")), this);
        // Append: earlier runs' logs are kept below their own separator lines.
        // Unbuffered: records go straight to the descriptor below.
        if (m_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            m_fd = m_file->handle();
            const QString dashes(26, QLatin1Char('-'));
            writeThrough(m_fd, QLatin1String("\n") + dashes + QLatin1String(" New ")
                                   + QGuiApplication::applicationDisplayName() + QLatin1String(" instance started ")
                                   + QDateTime::currentDateTime().toString(Qt::TextDate) + QLatin1Char(' ')
                                   + dashes + QLatin1Char('\n'));
        }
    }
    if (parser->isSet(QStringLiteral("debug-log")))
        m_debugWanted = true;
}

CircularQueue<LoggingHandler::LogMessage> LoggingHandler::messages() const
{
    QMutexLocker locker(&m_mutex);
    return m_ring;
}

void LoggingHandler::handleMessage(QtMsgType type, const QMessageLogContext& /*context*/,
                                   const QString& text)
{
    QMutexLocker locker(&m_mutex);
    LogMessage record;
    record.type = type;
    record.message = QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
                     + QLatin1String(" [") + messageTypeToString.value(type)
                     + QLatin1String("]: ") + text;
    m_ring.append(record);
    if (m_fd >= 0)
        writeThrough(m_fd, record.message + QLatin1Char('\n'));
    emit messageLogged(record);
}
