#pragma once

#include "app/images/gifreader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QTimer>

// Plays an animated GIF held in memory.
//
// The player keeps its own copy of the encoded bytes and decodes one frame at
// a time onto a single canvas, so memory stays at one screen-sized picture
// however long the animation is. Each frame waits for its own delay divided
// by the playback speed, less the time its decode took, so that slow decodes
// do not stretch the animation. GUI thread only.
class Movie : public QObject
{
    Q_OBJECT

public:
    enum State
    {
        NotRunning = 0,
        Paused = 1,
        Running = 2,
    };
    Q_ENUM(State)

    // The format is not looked at: only GIF data is ever played.
    Movie(const QByteArray& data, const QByteArray& format, QObject* parent = nullptr);
    ~Movie() override;

    State state() const { return m_state; }
    QImage currentImage();
    int currentFrameNumber() const { return m_frame.index; }
    int frameCount() const { return m_reader.frameCount(); }
    float playbackSpeed() const { return m_speed; }

    void start();
    void setPaused(bool paused);
    void stop();
    bool next();
    bool prev();
    bool jumpToFrame(int frameNumber);
    void setGrayscale(bool grayscale);
    void setPlaybackSpeed(float speed);

    // The thumbnail of one frame, scaled to fit `size`, decoded on a canvas
    // of its own so that the shown frame does not move; null when the frame
    // does not decode. Decoding goes on from the last thumbnail, so asking
    // for neighbouring frames in order is cheap.
    QImage frameThumbnail(int frameNumber, QSize size);
    // How long a frame shows, in milliseconds, without decoding it.
    int frameDelay(int frameNumber) const { return m_reader.frameDelay(frameNumber); }

    // The time to wait before the frame after one of `delayMs` whose decode
    // took `elapsedMs`, at `speed`; never negative.
    static int frameInterval(int delayMs, int elapsedMs, float speed);
    // The remaining time of the frame timer; -1 when it is not running.
    int remainingTime() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

signals:
    void stateChanged(Movie::State state);
    void frameChanged(int frameNumber);
    void playbackSpeedChanged(float speed);

public slots:
    void playNextFrame();

protected:
    void enterState(State state);

private:
    // Starts the timer for the next frame, given how long this one's decode
    // took (single precision on purpose: the interval is a coarse figure).
    void scheduleNextFrame(int elapsedMs);
    void stopAndRewind();

    QByteArray m_data;
    QBuffer m_buffer;
    GifReader m_reader;
    GifReader::Frame m_frame;
    GifReader::Frame m_thumbnailCanvas;
    State m_state = NotRunning;
    float m_speed = 1.0f;
    QTimer m_timer;
};

