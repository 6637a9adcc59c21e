#pragma once

#include <QWidget>

class OverlayLayoutProvider;

// The slideshow's bottom bar. For now it never plays: it only offers the
// signals and calls the canvas relies on, so that the canvas can already
// follow deletions and reorders of a running slideshow.
class SlideshowControls : public QWidget
{
    Q_OBJECT

public:
    // The order of the images and what fades out while a slideshow runs;
    // stored by name in the settings.
    enum class StepMode { Ordered = 0, Shuffle = 1, Random = 2 };
    Q_ENUM(StepMode)
    enum class FadeMode { Controls = 0, All = 1, None = 2 };
    Q_ENUM(FadeMode)

    SlideshowControls(QWidget* parent, OverlayLayoutProvider* layoutProvider);

    bool isPlaying() const { return playing; }
    // Whether a slideshow is active, running or paused; not the widget's
    // own enabled state, which says nothing about the slideshow.
    bool isEnabled() const { return enabled; }
    void pause();
    // Ask the canvas for the next or previous image, wrapping around.
    void next();
    void prev();
    // A new image is shown: the time to the next one starts again.
    void reset();
    int getProgress() const { return progress; }
    int getCount() const { return count; }
    void setProgress(int index, int total);

signals:
    void imageRequested(int index);
    void closeRequested();

private:
    OverlayLayoutProvider* layoutProvider;
    bool playing = false;
    bool enabled = false;
    int progress = -1;
    int count = 0;
};
