#include "app/store/dbflushscheduler.h"

#include "app/store/sceneserializersqlite.h"
#include "app/store/sceneserializersqliteutils.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace {

const Error::Code flushdiskfullerr = Error::_registerErrorMessage(
    "flushdiskfullerr", errorMessage("The disk is full: the last changes are not yet safe."));
const Error::Code flushfailederr = Error::_registerErrorMessage(
    "flushfailederr", errorMessage("The last changes could not be written to the disk: they are not yet safe."));

// SQLite's primary result code for a write that found no room.
constexpr int SqliteFull = 13;

bool isDiskFull(const Error& error)
{
    if (error.code() == sqlitestore::sqliterawerr && error.arguments().size() > 1
        && (error.arguments().at(1).toInt() & 0xff) == SqliteFull)
        return true;
    return std::any_of(error.subErrors().cbegin(), error.subErrors().cend(), isDiskFull);
}

} // namespace

DbFlushScheduler::DbFlushScheduler(SceneSerializerSqlite& serializer)
    : serializer(serializer)
{
    clock.start();
    flushThread.setObjectName(QStringLiteral("Scene store flush"));
    // The timer lives with the store, on the GUI thread; only the merge runs
    // on the flush thread.
    flushTimer = new QTimer(&serializer);
    flushTimer->setSingleShot(true);
    flushTimer->setInterval(FlushDelayMs);
    connect(flushTimer, &QTimer::timeout, this, &DbFlushScheduler::flush);
    moveToThread(&flushThread);
    flushThread.start(QThread::InheritPriority);

    // A store that outlives the event loop (a command run ends the loop
    // without closing the window, after removing its autosave) must not
    // merge while the process ends: the libraries' own data is being torn
    // down by then, and the merge would write the removed autosave again.
    // The thread ends with the loop, after a merge already running.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, &serializer, [this]() { stop(); },
                Qt::DirectConnection);
    }
}

DbFlushScheduler::~DbFlushScheduler()
{
    stop();
}

void DbFlushScheduler::stop()
{
    flushThread.quit();
    flushThread.wait();
}

int DbFlushScheduler::timerInterval() const
{
    const qint64 oldest = oldestPendingMs.load();
    if (oldest < 0)
        return FlushDelayMs;
    const qint64 untilCap = MaxFlushDelayMs - (clock.elapsed() - oldest);
    return int(std::clamp<qint64>(untilCap, 0, FlushDelayMs));
}

void DbFlushScheduler::scheduleFlush(bool immediately)
{
    flushPending.store(true);
    if (!immediately) {
        qint64 none = -1;
        oldestPendingMs.compare_exchange_strong(none, clock.elapsed());
    }
    QMetaObject::invokeMethod(
        &serializer,
        [this, immediately]() {
            if (immediately)
                QMetaObject::invokeMethod(this, &DbFlushScheduler::flush, Qt::QueuedConnection);
            else
                flushTimer->start(timerInterval());
        },
        Qt::AutoConnection);
}

void DbFlushScheduler::flushStarted()
{
    flushPending.store(false);
    oldestPendingMs.store(-1);
}

void DbFlushScheduler::postponeWhilePaused()
{
    // Counting the cap from now keeps a long pause from turning the timer
    // into a busy loop; the merge follows soon after flushing resumes.
    oldestPendingMs.store(clock.elapsed());
    scheduleFlush(false);
}

void DbFlushScheduler::mergeEnded(bool failed)
{
    if (!failed) {
        retryDelayMs.store(FirstRetryDelayMs);
        return;
    }
    const int delay = retryDelayMs.load();
    retryDelayMs.store(std::min(2 * delay, MaxRetryDelayMs));
    flushPending.store(true);
    QMetaObject::invokeMethod(
        &serializer,
        [this, delay]() {
            // An edit that asked for a sooner merge keeps it.
            if (!flushTimer->isActive() || flushTimer->remainingTime() > delay)
                flushTimer->start(delay);
        },
        Qt::AutoConnection);
}

Error DbFlushScheduler::unsafeChangesError(const Error& error)
{
    return Error(error.type(), isDiskFull(error) ? flushdiskfullerr : flushfailederr, QList<Error>{error});
}

void DbFlushScheduler::flush()
{
    if (!flushPending.load())
        return;
    const Result<EmptyResultType> result = serializer.flush(false);
    if (result.isError())
        emit serializer.syncFailed(unsafeChangesError(result.error()));
    else
        emit serializer.syncFinished();
}
