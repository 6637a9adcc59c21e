#pragma once

#include "framework/widgets/toolbar.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class Action;
class CustomizeSettings;
class LoaderCircle;
class OverlayLayoutProvider;
class PopupWidget;
class QLabel;
class QPropertyAnimation;
class Setting;
class ToolbarButton;

// The slideshow's bottom bar: close, settings, previous, the position
// ("3/12"), next and play/pause with a ring that empties as the current
// image's time runs out. It knows indexes only: the canvas owns the list of
// images, answers imageRequested by showing that image and reports back what
// it shows with setProgress.
class SlideshowControls : public Toolbar
{
    Q_OBJECT
    Q_PROPERTY(int circlePadding MEMBER circlePadding)

public:
    // The order of the images and what fades out while a slideshow runs;
    // stored by name in the settings.
    enum class StepMode { Ordered = 0, Shuffle = 1, Random = 2 };
    Q_ENUM(StepMode)
    enum class FadeMode { Controls = 0, All = 1, None = 2 };
    Q_ENUM(FadeMode)

    // A uniformly distributed 32-bit value per call.
    using RandomSource = std::function<quint32()>;

    SlideshowControls(QWidget* parent, OverlayLayoutProvider* layoutProvider);
    ~SlideshowControls() override;

    // Starts or resumes; a fresh start shows the image after the current one.
    void start();
    void pause();
    // Ends the slideshow: hidden, history forgotten.
    void stop();
    // A new image is shown: the time to the next one starts again.
    void reset();
    // Step through the history, or choose a new image by the step mode.
    void next();
    void prev();
    void setProgress(int index, int total);
    int getProgress() const { return current; }
    int getCount() const { return count; }
    bool isPlaying() const;
    // Whether a slideshow is active, running or paused; not the widget's
    // own enabled state, which says nothing about the slideshow.
    bool isEnabled() const { return enabled; }
    void clearHistory();
    void setFadeMode(FadeMode mode);
    FadeMode getFadeMode() const { return fadeMode; }

    // Tests seed this to make shuffle and random steps repeatable.
    void setRandomSource(RandomSource source);

    // The next index after current (candidate = current ± 1) by the step
    // mode. Shuffle draws from pool, refilling it when empty, so that each
    // index is shown once per cycle. Free of the widget, so it can be tested
    // on its own.
    static int pickIndex(StepMode mode, int candidate, int current, int count, QList<int>& pool,
                         const RandomSource& random);

    QRect parentBounds() const override;
    QRect reposition(const QRect& current) override;

    LoaderCircle* loaderCircle() const { return circle; }
    QPropertyAnimation* timerAnimation() const { return timer; }
    QLabel* progressLabel() const { return label; }
    // The settings popup and the play button: null until the first show.
    PopupWidget* settingsPopup() const { return popup; }
    CustomizeSettings* settingsContent() const { return settingsWidget; }
    ToolbarButton* playPauseButton() const { return toggleButton; }
    Action* playPauseAction() const { return toggleAction; }
    const QList<int>& getHistory() const { return history; }
    int getHistoryPosition() const { return historyPosition; }

signals:
    void imageRequested(int index);
    void started();
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int getNextIndex(bool backwards);
    void onTimerFinished();
    void updateLoaderCircle();
    void setEnabledState(bool on);
    Action* makeAction(const char* name, const char* text, const QString& icon, QWidget* parent);

    int circlePadding = 10;
    OverlayLayoutProvider* provider;
    QPropertyAnimation* timer = nullptr;
    // A sibling on the parent, which deletes whichever of its children
    // comes first in its list; showing and raising reorder that list.
    QPointer<PopupWidget> popup;
    CustomizeSettings* settingsWidget = nullptr;
    std::unique_ptr<Setting> intervalSetting;
    std::unique_ptr<Setting> stepModeSetting;
    std::unique_ptr<Setting> fadeModeSetting;
    LoaderCircle* circle = nullptr;
    Action* toggleAction = nullptr;
    ToolbarButton* toggleButton = nullptr;
    QLabel* label = nullptr;
    QList<int> shufflePool;
    QList<int> history;
    int historyPosition = 0;
    // 0: none, 1: forward, 2: backward; set by a step, used up by the
    // setProgress that answers it.
    int stepDirection = 0;
    int current = 0;
    int count = 0;
    bool enabled = false;
    FadeMode fadeMode = FadeMode::Controls;
    RandomSource random;
};
