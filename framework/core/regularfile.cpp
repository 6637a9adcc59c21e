/*
 * Opens the path without blocking, checks the resulting descriptor and only then hands it to
 * QFile. Failures before that step never reach QFile, so a flag of the class's own makes error()
 * report them.
 */
#include "framework/core/regularfile.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openRegularFile(const QString& path, int flags)
{
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a
    // writer, and a device may wait for whatever it serves.
    int fd;
    // A signal can interrupt the open, which is then simply tried again.
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A folder cannot be opened for writing: it is no regular file.
        if (errno == EISDIR)
            errno = EINVAL;
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // Set after close(), which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    // Reads the current flags first, so that only O_NONBLOCK is cleared and the others stay.
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

RegularFile::RegularFile(const QString& path, QObject* parent)
    : QFile(parent)
    , m_path(path)
{
}

bool RegularFile::open(OpenMode mode)
{
    // Refused here without setting an error; ReadWrite fails too, as it contains WriteOnly.
    if (isOpen() || (mode & WriteOnly) || !(mode & ReadOnly))
        return false;
    unsetError();
    const int fd = openRegularFile(m_path, O_RDONLY);
    if (fd < 0) {
        const int reason = errno;
        m_refused = true;
        if (reason == EINVAL)
            setErrorString(tr("Not a regular file: %0").arg(m_path));
        else
            setErrorString(qt_error_string(reason));
        return false;
    }
    // QFile owns the descriptor only once this succeeds, so a failure must close it here.
    if (!QFile::open(fd, mode, AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QString RegularFile::fileName() const
{
    return m_path;
}

QFileDevice::FileError RegularFile::error() const
{
    return m_refused ? OpenError : QFile::error();
}

void RegularFile::unsetError()
{
    m_refused = false;
    QFile::unsetError();
}
