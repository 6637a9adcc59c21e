#pragma once

// A picture file on a disk that answers late: a named pipe, whose reader
// waits until something writes to it. Until it is released nothing is
// written; from then on every read of it gets the same small picture, until
// it goes. Include it after the Qt headers.

#include <QBuffer>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

class SlowFile
{
public:
    // releaseAfterMs >= 0: the file answers by itself after that long, so
    // that a load that waits for it cannot hang the test.
    explicit SlowFile(const QString& path, int releaseAfterMs = -1)
        : path(QFile::encodeName(path))
    {
        made = ::mkfifo(this->path.constData(), 0600) == 0;
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "png");
        // A picture written into a pipe whose reader has gone must not end
        // the test.
        ::signal(SIGPIPE, SIG_IGN);
        if (made && releaseAfterMs >= 0)
            start(QDeadlineTimer(releaseAfterMs));
    }
    ~SlowFile()
    {
        stop = true;
        if (feeder.joinable())
            feeder.join();
    }
    SlowFile(const SlowFile&) = delete;
    SlowFile& operator=(const SlowFile&) = delete;

    bool isMade() const { return made; }
    void release()
    {
        released = true;
        if (!feeder.joinable())
            start(QDeadlineTimer());
    }
    // Whether it answered only because its time ran out.
    bool answeredByItself() const { return byItself; }

private:
    void start(QDeadlineTimer deadline)
    {
        feeder = std::thread([this, deadline] {
            while (!stop && !released && !deadline.hasExpired())
                ::usleep(10000);
            byItself = !released;
            while (!stop) {
                // Opens only while a reader waits; the picture fits the
                // pipe's buffer, so the write never waits for the reader.
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) {
                    ::usleep(10000);
                    continue;
                }
                [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
                ::close(fd);
            }
        });
    }

    QByteArray path;
    QByteArray bytes;
    bool made = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> released{false};
    std::atomic<bool> byItself{false};
    std::thread feeder;
};
