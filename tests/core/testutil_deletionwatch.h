/*
 * Opens a non-blocking inotify queue on one folder and drains it on request. Construct it before
 * the deletions, since earlier ones are not reported, and check isValid() first. Each deleted()
 * call returns what was queued since the last.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/inotify.h>
#include <unistd.h>

// The names of the entries deleted from a folder, in the order the kernel
// saw the deletions.
class DeletionWatch
{
public:
    explicit DeletionWatch(const QString& folder)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            watch = inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_DELETE);
    }
    ~DeletionWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool isValid() const { return fd >= 0 && watch >= 0; }
    QStringList deleted()
    {
        QStringList names;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length <= 0)
                return names;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events without a name, such as IN_IGNORED, have len 0. A name is NUL-padded and
                // len counts the padding, so the step below adds it to the header size.
                if (event->len > 0)
                    names.append(QFile::decodeName(event->name));
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

private:
    int fd;
    int watch = -1;
};
