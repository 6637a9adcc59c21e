#pragma once

#include <QString>

#include <functional>

// Advisory locks between processes that write the same files: on the files
// themselves, never on a lock file beside them, so that no file of anyone
// else can share a lock's name and nothing is left behind. The kernel drops
// a lock when the last descriptor of the open file that holds it is closed,
// so a process that dies holds nothing. Locks are taken on one byte far
// beyond any file's data, where they cannot meet the byte-range locks a
// database library takes on the same file.
namespace filelock {

enum class Outcome {
    Taken,
    // Another open file holds it.
    Busy,
    // The file system keeps no such locks (or the file is not open for
    // writing): nobody can be told apart.
    Unsupported,
};

// Takes the lock of an open file (open for writing) without waiting. It lasts
// until the last descriptor of that open file is closed.
Outcome tryLock(int fd);

enum class Holder { Nobody, Someone, Unknown };
// Whether another open file, of this process or any other, holds the lock.
Holder holder(int fd);

} // namespace filelock

// Lets the processes that replace one file take turns: each holds it while
// it compares the file with what it last saw and puts its own in its place.
// The lock lies on the file that is at the path when it is taken; a file
// that was replaced meanwhile is let go and the new one locked instead, so a
// holder always holds the file that the path names.
class ReplacementLock
{
public:
    enum State {
        Unlocked,
        // Held on the file at the path.
        Locked,
        // The file system keeps no locks, or the file is not writable: the
        // file is open all the same (handle()), unlocked.
        Unsupported,
        // Nothing at the path.
        Missing,
        // Something that is no regular file is at the path; it was not
        // opened for longer than it took to see that.
        NotRegular,
        // Another holder kept it for the whole wait.
        TimedOut,
        // stop() said so while waiting.
        Stopped,
        // The path could not be opened for another reason (errno kept).
        Failed,
    };

    ReplacementLock() = default;
    ReplacementLock(const ReplacementLock&) = delete;
    ReplacementLock& operator=(const ReplacementLock&) = delete;
    ~ReplacementLock();

    // Follows symbolic links and never waits in an open. Waits up to
    // timeoutMs for another holder, looking at stop (when given) between
    // tries.
    State lock(const QString& path, int timeoutMs, const std::function<bool()>& stop = {});
    void unlock();

    State state() const { return m_state; }
    // The open file (read and write, or read only when Unsupported); -1
    // when none is open.
    int handle() const { return m_fd; }

private:
    int m_fd = -1;
    State m_state = Unlocked;
};
