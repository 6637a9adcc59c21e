#pragma once

#include "framework/core/error.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>

class QTimer;
class SceneSerializerSqlite;

// Runs the store's merges of in-memory edits into the autosave file on a
// thread of its own. A burst of edits gives one merge 2000 ms after its last
// commit; a steady stream of edits still gets merged at most MaxFlushDelayMs
// after its oldest unmerged commit, so a crash never loses more than that.
//
// A merge that fails (a full disk, a failing one) is tried again by itself,
// first FirstRetryDelayMs later, then each time after twice the delay
// before, up to MaxRetryDelayMs, until one succeeds: once the disk takes
// writes again the changes reach it without waiting for the next edit. A
// change made meanwhile asks for a merge after the usual delay, as always.
class DbFlushScheduler : public QObject
{
public:
    static constexpr int FlushDelayMs = 2000;
    static constexpr int MaxFlushDelayMs = 4000;
    static constexpr int FirstRetryDelayMs = 2000;
    static constexpr int MaxRetryDelayMs = 16000;

    explicit DbFlushScheduler(SceneSerializerSqlite& serializer);
    ~DbFlushScheduler() override;

    // Callable from any thread.
    void scheduleFlush(bool immediately);
    // Runs on the flush thread: the delayed or immediate merge.
    void flush();
    // Ends the flush thread after a running merge; nothing merges afterwards.
    void stop();

    bool isFlushPending() const { return flushPending.load(); }
    bool isRunning() const { return flushThread.isRunning(); }

    // The failure of a merge in words for the person whose changes wait:
    // whether they wait for room on the disk or for the disk itself, with
    // the store's error beneath.
    static Error unsafeChangesError(const Error& error);

private:
    friend class SceneSerializerSqlite;

    // Called by the merge as it starts: what was pending is being merged.
    void flushStarted();
    // Called while flushing is paused: try again after the whole delay.
    void postponeWhilePaused();
    // Called by every merge as it ends, on the thread that ran it: a failed
    // one is tried again later, a successful one starts the delays anew.
    void mergeEnded(bool failed);
    int timerInterval() const;

    std::atomic<bool> flushPending{false};
    SceneSerializerSqlite& serializer;
    QTimer* flushTimer = nullptr;
    QThread flushThread;
    // Milliseconds on clock of the oldest commit not yet merged, -1 for none.
    std::atomic<qint64> oldestPendingMs{-1};
    QElapsedTimer clock;
    std::atomic<int> retryDelayMs{FirstRetryDelayMs};
};
