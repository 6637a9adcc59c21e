#include "framework/core/filelock.h"

#include "framework/core/regularfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond the data of any file, and beyond the bytes SQLite locks (around
// the first gigabyte).
constexpr off_t LockByte = off_t(1) << 62;
constexpr int RetryMs = 20;

struct flock lockRecord(short type)
{
    struct flock record = {};
    record.l_type = type;
    record.l_whence = SEEK_SET;
    record.l_start = LockByte;
    record.l_len = 1;
    return record;
}

// Locks of an open file description: unlike a process's record locks they
// do not go when another descriptor of the same file is closed in this
// process, and they keep two saves within one process apart too.
int control(int fd, int command, struct flock& record)
{
    int result;
    do {
        result = ::fcntl(fd, command, &record);
    } while (result == -1 && errno == EINTR);
    return result;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

namespace filelock {

Outcome tryLock(int fd)
{
    struct flock record = lockRecord(F_WRLCK);
    if (control(fd, F_OFD_SETLK, record) == 0)
        return Outcome::Taken;
    return errno == EAGAIN || errno == EACCES ? Outcome::Busy : Outcome::Unsupported;
}

Holder holder(int fd)
{
    struct flock record = lockRecord(F_WRLCK);
    if (control(fd, F_OFD_GETLK, record) != 0)
        return Holder::Unknown;
    return record.l_type == F_UNLCK ? Holder::Nobody : Holder::Someone;
}

} // namespace filelock

ReplacementLock::~ReplacementLock()
{
    unlock();
}

ReplacementLock::State ReplacementLock::lock(const QString& path, int timeoutMs, const std::function<bool()>& stop)
{
    unlock();
    const QByteArray encoded = QFile::encodeName(path);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Writable, because the lock is a write lock.
        m_fd = openRegularFile(path, O_RDWR);
        if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
            m_fd = openRegularFile(path, O_RDONLY);
            if (m_fd >= 0)
                return m_state = Unsupported;
        }
        if (m_fd < 0) {
            if (errno == ENOENT)
                return m_state = Missing;
            return m_state = errno == EINVAL ? NotRegular : Failed;
        }

        const filelock::Outcome outcome = filelock::tryLock(m_fd);
        if (outcome == filelock::Outcome::Unsupported)
            return m_state = Unsupported;
        if (outcome == filelock::Outcome::Taken) {
            // The holder before may have replaced the file while this one
            // waited for it: then the lock is on a file the path no longer
            // names, and the new one is locked instead.
            struct stat locked;
            struct stat named;
            if (::fstat(m_fd, &locked) == 0 && ::stat(encoded.constData(), &named) == 0 && sameFile(locked, named))
                return m_state = Locked;
        }
        unlock();
        if (stop && stop())
            return m_state = Stopped;
        if (waited.hasExpired(timeoutMs))
            return m_state = TimedOut;
        if (outcome == filelock::Outcome::Busy)
            QThread::msleep(RetryMs);
    }
}

void ReplacementLock::unlock()
{
    if (m_fd >= 0) {
        // Closing lets go of the lock.
        ::close(m_fd);
        m_fd = -1;
    }
    m_state = Unlocked;
}
