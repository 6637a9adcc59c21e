#include "app/images/movie.h"

#include <QElapsedTimer>

#include <cmath>

Movie::Movie(const QByteArray& data, const QByteArray& format, QObject* parent)
    : QObject(parent)
    , m_data(data)
    , m_buffer(&m_data)
    , m_reader(&m_buffer)
    , m_timer(this)
{
    Q_UNUSED(format);
    m_timer.setSingleShot(true);
    // Frame delays are a few tens of milliseconds; a coarse timer's 5 % slack
    // would show as uneven pacing.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Movie::playNextFrame);
}

Movie::~Movie() = default;

int Movie::frameInterval(int delayMs, int elapsedMs, float speed)
{
    // Computed in single precision and truncated, like every other interval
    // of the player, so that the same file plays at the same pace everywhere.
    const float interval = float(delayMs - elapsedMs) / speed;
    if (!(interval > 0.0f))
        return 0;
    return int(interval);
}

QImage Movie::currentImage()
{
    if (m_frame.index < 0 || m_frame.image.isNull())
        m_reader.next(m_frame);
    // Shared, not copied: the next decode detaches the canvas from it.
    return m_frame.image;
}

void Movie::start()
{
    if (frameCount() < 2)
        return;
    if (m_state == Running)
        return;
    enterState(Running);
    m_timer.start(m_frame.delay);
}

void Movie::setPaused(bool paused)
{
    if (frameCount() < 2)
        return;
    if (paused) {
        if (m_state == NotRunning)
            return;
        enterState(Paused);
        m_timer.stop();
    } else {
        if (m_state == Running)
            return;
        enterState(Running);
        m_timer.start(m_frame.delay);
    }
}

void Movie::stop()
{
    if (m_state == NotRunning)
        return;
    stopAndRewind();
}

void Movie::stopAndRewind()
{
    enterState(NotRunning);
    m_timer.stop();
    if (m_reader.jumpToFrame(m_frame, 0))
        emit frameChanged(m_frame.index);
}

bool Movie::next()
{
    if (frameCount() < 2)
        return false;
    QElapsedTimer clock;
    clock.start();
    if (!m_reader.next(m_frame))
        return false;
    scheduleNextFrame(int(clock.elapsed()));
    emit frameChanged(m_frame.index);
    return true;
}

bool Movie::prev()
{
    if (frameCount() < 2)
        return false;
    QElapsedTimer clock;
    clock.start();
    if (!m_reader.prev(m_frame))
        return false;
    scheduleNextFrame(int(clock.elapsed()));
    emit frameChanged(m_frame.index);
    return true;
}

void Movie::scheduleNextFrame(int elapsedMs)
{
    if (m_state == Running)
        m_timer.start(frameInterval(m_frame.delay, elapsedMs, m_speed));
}

bool Movie::jumpToFrame(int frameNumber)
{
    if (!m_reader.jumpToFrame(m_frame, frameNumber))
        return false;
    emit frameChanged(m_frame.index);
    return true;
}

void Movie::setGrayscale(bool grayscale)
{
    m_reader.setGrayscale(m_frame, grayscale);
    emit frameChanged(m_frame.index);
}

void Movie::setPlaybackSpeed(float speed)
{
    m_speed = speed;
    if (m_state == Running && m_timer.isActive()) {
        const float remaining = float(m_timer.remainingTime()) / speed;
        m_timer.start(remaining > 0.0f ? int(remaining) : 0);
    }
    emit playbackSpeedChanged(speed);
}

QImage Movie::frameThumbnail(int frameNumber, QSize size)
{
    if (frameNumber < 0 || frameNumber >= frameCount() || !m_reader.jumpToFrame(m_thumbnailCanvas, frameNumber)
        || m_thumbnailCanvas.image.isNull())
        return QImage();
    return m_thumbnailCanvas.image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void Movie::enterState(State state)
{
    m_state = state;
    emit stateChanged(state);
}

void Movie::playNextFrame()
{
    // A frame that cannot be decoded ends playback on frame 0 rather than
    // leaving a half-drawn canvas on screen.
    if (!next() && m_state != NotRunning)
        stopAndRewind();
}
