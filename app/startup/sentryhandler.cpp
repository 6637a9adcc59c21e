/*
 * Crashes and failed assertions each leave a small text file in one pending folder, but only while
 * consentGiven is set. The constructor prepares the file path and installs both writers;
 * setupSettingsConnection then ties the flag to the setting, and onConsentChanged sends or deletes
 * what is waiting. sendPendingEvents converts each file through eventFileToJson, so the lines
 * written here and those parsed there must stay in step. The shared state lives in file-level
 * variables because a signal handler has no object to work on.
 */
#include "sentryhandler.h"

#include "app/startup/applicationutils.h"
#include "app/startup/startupsettings.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#ifndef MIRABO_CRASH_REPORT_URL
#define MIRABO_CRASH_REPORT_URL ""
#endif

namespace {
constexpr const char* Release = "Mirabo@2.0.3.1fc4c43f";
constexpr int MaxFrames = 64;
// A failing assertion inside a loop must not fill the disk.
constexpr int MaxAssertEventsPerRun = 20;
// Events wait for an address that may never be configured; beyond this many
// the oldest go, so that the folder cannot grow from run to run.
constexpr int MaxPendingEvents = 100;
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything the signal handler touches is prepared beforehand: in a
// crashing process it may only use plain memory and system calls.
std::atomic<bool> consentGiven{false};
std::atomic<int> assertEventsWritten{0};
char crashEventPath[4096] = {};
char environment[16] = "release";
// Entry i holds the action CrashSignals[i] had before, so installing and removing must walk both
// arrays in the same order.
struct sigaction previousActions[sizeof(CrashSignals) / sizeof(CrashSignals[0])];
bool handlersInstalled = false;
QString pendingEventFolder;

// write() may take only part of the text: of 10 bytes with 4 taken, the loop goes on with the
// remaining 6. An error drops the rest.
void writeText(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

// Fills the buffer from its end, so nothing needs reversing: -120 stores 0, 2, 1 and then the
// minus sign, moving left. This needs no printf, which is not async-signal-safe.
void writeNumber(int fd, long long value)
{
    char digits[24];
    int i = sizeof(digits) - 1;
    digits[i] = '\0';
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive
    // counterpart does not fit the signed type.
    unsigned long long rest = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        digits[--i] = char('0' + rest % 10);
        rest /= 10;
    } while (rest > 0 && i > 1);
    if (negative)
        digits[--i] = '-';
    writeText(fd, digits + i);
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void writeEventHeader(int fd, const char* type, long long time)
{
    writeText(fd, "time: ");
    writeNumber(fd, time);
    writeText(fd, "\nrelease: ");
    writeText(fd, Release);
    writeText(fd, "\nenvironment: ");
    writeText(fd, environment);
    writeText(fd, "\ntype: ");
    writeText(fd, type);
    writeText(fd, "\n");
}

// Relies on the path filled in by the constructor and the folder made in onConsentChanged, as it
// creates no folder itself. If open() fails, the event is skipped and the signal is still raised
// again.
void crashSignalHandler(int signal)
{
    if (consentGiven.load() && crashEventPath[0] != '\0') {
        const int fd = ::open(crashEventPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeEventHeader(fd, "Crash", static_cast<long long>(::time(nullptr)));
            writeText(fd, "value: ");
            writeText(fd, signalName(signal));
            // The stack must come last: eventFileToJson takes each non-empty line after this
            // marker as a frame.
            writeText(fd, "\nstack:\n");
            void* frames[MaxFrames];
            const int count = ::backtrace(frames, MaxFrames);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    // The handler was installed to run once: the signal raised again ends
    // the process the way it would have ended without us.
    ::raise(signal);
}

void installCrashHandlers()
{
    // A stack overflow leaves no stack to run the handler on.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    ::sigaltstack(&stack, nullptr);

    // backtrace() loads its unwinder on first use, which allocates: do that
    // now rather than inside a crash.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    struct sigaction action{};
    action.sa_handler = crashSignalHandler;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry, so raise() in the handler ends the
    // process instead of recursing. SA_NODEFER leaves the signal unblocked, so that this happens
    // at once, and SA_ONSTACK selects the alternate stack.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
    for (size_t i = 0; i < sizeof(CrashSignals) / sizeof(CrashSignals[0]); ++i)
        ::sigaction(CrashSignals[i], &action, &previousActions[i]);
    handlersInstalled = true;
}

void removeCrashHandlers()
{
    if (!handlersInstalled)
        return;
    for (size_t i = 0; i < sizeof(CrashSignals) / sizeof(CrashSignals[0]); ++i)
        ::sigaction(CrashSignals[i], &previousActions[i], nullptr);
    handlersInstalled = false;
}

QStringList pendingEventFiles()
{
    if (pendingEventFolder.isEmpty())
        return {};
    QStringList files;
    const QDir dir(pendingEventFolder);
    // QDir::Time puts the newest first, which the trimming in onConsentChanged depends on.
    for (const QString& name : dir.entryList({QStringLiteral("*.event")}, QDir::Files, QDir::Time))
        files.append(dir.absoluteFilePath(name));
    return files;
}

void onConsentChanged(const QVariant& newValue)
{
    if (newValue.toBool()) {
        qDebug() << "Sentry consent given";
        // exchange() tells whether consent was already there, so a repeated yes does not post the
        // same files again.
        const bool wasGiven = consentGiven.exchange(true);
        if (!pendingEventFolder.isEmpty())
            QDir().mkpath(pendingEventFolder);
        const QStringList pending = pendingEventFiles(); // newest first
        // With 103 files, indexes 100 to 102, the three oldest, are removed before anything is
        // sent.
        for (qsizetype i = MaxPendingEvents; i < pending.size(); ++i)
            QFile::remove(pending.at(i));
        if (!wasGiven)
            SentryHandler::sendPendingEvents(QStringLiteral(MIRABO_CRASH_REPORT_URL));
    } else {
        qDebug() << "Sentry consent revoked";
        // Cleared before the files are deleted, so that an assertion failing afterwards adds no
        // new one.
        consentGiven = false;
        // The user withdrew: what was kept for sending goes too.
        for (const QString& path : pendingEventFiles())
            QFile::remove(path);
    }
}
} // namespace

SentryHandler::SentryHandler(const QString& crashDataFolder, int argc, char** argv)
{
    // With a debugger attached nothing is installed and enabled stays false, which makes the
    // settings methods and the destructor return at once.
    if (PlatformUtils::isDebuggerAttached())
        return;
    enabled = true;

    std::strncpy(environment, "release", sizeof(environment) - 1);
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--debug-log") == 0) {
            std::strncpy(environment, "debug", sizeof(environment) - 1);
            break;
        }
    }

    pendingEventFolder = pendingFolder(crashDataFolder);
    // The name is built now because the handler could not do it in a crash. Start time and process
    // id keep the files of different runs apart.
    const QByteArray path = QFile::encodeName(
        pendingEventFolder + QStringLiteral("/crash-%1-%2.event")
                                 .arg(QDateTime::currentSecsSinceEpoch())
                                 .arg(QCoreApplication::applicationPid()));
    crashEventPath[0] = '\0';
    // The + 1 copies the terminating NUL. A path of 4095 bytes just fits; a longer one leaves the
    // buffer empty, and the handler then writes no file.
    if (size_t(path.size()) < sizeof(crashEventPath))
        std::memcpy(crashEventPath, path.constData(), size_t(path.size()) + 1);

    installCrashHandlers();
    ovassertCallback = sentrySendAssert;
}

SentryHandler::~SentryHandler()
{
    if (!enabled)
        return;
    // Clears the hook only while it is still ours, so a callback installed later by other code
    // survives.
    if (ovassertCallback == sentrySendAssert)
        ovassertCallback = nullptr;
    removeCrashHandlers();
    consentSetting.reset();
}

// Call it once a QCoreApplication exists, since that is the context of the connection. Connecting
// before init() lets a change signalled during init() reach onConsentChanged. An invalid value
// converts to false there, so an undecided user is treated as refusing and waiting files are
// deleted.
void SentryHandler::setupSettingsConnection()
{
    if (!enabled)
        return;
    auto setting = std::make_unique<Setting>();
    QObject::connect(setting.get(), &Setting::changed, QCoreApplication::instance(),
                     [](const QVariant&, const QVariant& newValue) { onConsentChanged(newValue); });
    StartupSettings::allowAnalytics().init(*setting);
    // Consent is decided exactly once at start-up, also when nothing is stored.
    if (setting->isDefault())
        emit setting->changed(setting->get(), setting->get());
    consentSetting = std::move(setting);
}

void SentryHandler::destroySettingsConnection()
{
    if (!enabled)
        return;
    consentSetting.reset();
}

void SentryHandler::sendPendingEvents(const QString& endpoint)
{
    if (endpoint.isEmpty() || !consentGiven.load() || !QCoreApplication::instance())
        return;
    const QStringList files = pendingEventFiles();
    // Without files no reply would bring the counter below to zero, and a manager would linger
    // until the application goes.
    if (files.isEmpty())
        return;
    auto* network = new QNetworkAccessManager(QCoreApplication::instance());
    // Shared by the handlers of all replies: with 3 files it falls from 3 to 0, and the last
    // reply, delivered or failed, releases the manager.
    auto remaining = std::make_shared<int>(files.size());
    for (const QString& path : files) {
        QFile file(path);
        QByteArray body;
        if (file.open(QIODevice::ReadOnly))
            body = eventFileToJson(file.readAll());
        QNetworkRequest request{QUrl(endpoint)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = network->post(request, body);
        // Each event goes once it was delivered; the others wait for the next start.
        QObject::connect(reply, &QNetworkReply::finished, network, [reply, path, network, remaining]() {
            if (reply->error() == QNetworkReply::NoError)
                QFile::remove(path);
            reply->deleteLater();
            if (--*remaining == 0)
                network->deleteLater();
        });
    }
}

QString SentryHandler::release()
{
    return QString::fromLatin1(Release);
}

QString SentryHandler::pendingFolder(const QString& crashDataFolder)
{
    return crashDataFolder + QStringLiteral("/pending");
}

QByteArray SentryHandler::eventFileToJson(const QByteArray& eventFile)
{
    QJsonObject event;
    QJsonObject exception;
    QJsonArray frames;
    bool inStack = false;
    for (const QByteArray& rawLine : eventFile.split('\n')) {
        const QString line = QString::fromUtf8(rawLine);
        if (inStack) {
            // Prepending reverses the order: backtrace() lists the innermost call first, while the
            // JSON array ends with it.
            if (!line.isEmpty())
                frames.prepend(QJsonObject{{QStringLiteral("function"), line}});
            continue;
        }
        // Splits at the first separator only, so "value: a: b" gives the name "value" and the text
        // "a: b".
        const QString name = line.section(QStringLiteral(": "), 0, 0);
        const QString value = line.section(QStringLiteral(": "), 1);
        if (line == QLatin1String("stack:"))
            inStack = true;
        else if (name == QLatin1String("time"))
            event.insert(QStringLiteral("timestamp"), value.toLongLong());
        else if (name == QLatin1String("release") || name == QLatin1String("environment"))
            event.insert(name, value);
        else if (name == QLatin1String("type"))
            exception.insert(QStringLiteral("type"), value);
        else if (name == QLatin1String("value"))
            exception.insert(QStringLiteral("value"), value);
    }
    exception.insert(QStringLiteral("stacktrace"), QJsonObject{{QStringLiteral("frames"), frames}});
    // Made anew at each conversion, so an event posted again after a failed delivery carries
    // another id.
    event.insert(QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128));
    event.insert(QStringLiteral("platform"), QStringLiteral("native"));
    event.insert(QStringLiteral("level"),
                 exception.value(QStringLiteral("type")).toString() == QLatin1String("Crash") ? QStringLiteral("fatal")
                                                                                             : QStringLiteral("error"));
    event.insert(QStringLiteral("exception"),
                 QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}});
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

// Called while the process still works normally, so unlike the crash handler it may use Qt and
// create the folder itself.
void sentrySendAssert(const QString& message)
{
    if (!consentGiven.load() || pendingEventFolder.isEmpty())
        return;
    // fetch_add returns the count before this call: 0 to 19 pass, and the 21st call sees 20 and
    // stops.
    if (assertEventsWritten.fetch_add(1) >= MaxAssertEventsPerRun)
        return;

    QDir().mkpath(pendingEventFolder);
    QFile file(pendingEventFolder + QStringLiteral("/assert-%1.event").arg(QUuid::createUuid().toString(QUuid::Id128)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    writeEventHeader(file.handle(), "Assert", QDateTime::currentSecsSinceEpoch());
    // The format is line-based: a message containing a line break and then "stack:" would
    // otherwise start the frames early.
    QString value = message;
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    writeText(file.handle(), "value: ");
    writeText(file.handle(), value.toUtf8().constData());
    writeText(file.handle(), "\nstack:\n");
    void* frames[MaxFrames];
    const int count = ::backtrace(frames, MaxFrames);
    ::backtrace_symbols_fd(frames, count, file.handle());
    file.close();
}
