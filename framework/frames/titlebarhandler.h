#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

class Frame;
class QLayoutItem;
class QTimer;
class QWidget;
class Setting;
class WidgetFader;

// Fades the main window's header in and out by the "TitlebarVisibility"
// setting: always shown, shown while the pointer is over it, shown on input,
// or never. In the fading modes the header leaves the frame's layout and
// floats over the top of the content, so that it takes no room; the title
// then sits at the left, next to nothing that could cover it.
class TitleBarHandler : public QObject
{
    Q_OBJECT

public:
    enum class FadeMode {
        // Before the setting applied; set explicitly, the header floats
        // without fading.
        Unset = 0,
        Always = 1,
        MouseOver = 2,
        MouseMove = 3,
        Never = 4,
    };
    Q_ENUM(FadeMode)

    // A child of the frame; the frame must have run setupUi.
    explicit TitleBarHandler(Frame* frame);
    ~TitleBarHandler() override;

    void setFadeMode(FadeMode mode);
    FadeMode getFadeMode() const { return fadeMode; }
    Setting* visibilitySetting() const { return visibility.get(); }

    // Hovering this widget does not count as hovering the header, and in
    // MouseMove input over it does not bring the header back.
    void registerIgnoreWidget(QWidget* widget);
    // Off hides the header and stops fading (full screen, overlay mode).
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled; }

    // Checks whether the pointer is over the header; active is false when it
    // cannot be (the window lost the pointer while inactive).
    void updateOverHeader(bool active);
    // Lays the floating header over the top of the content, now or after
    // the pending events.
    void updatePosition(bool immediate);

    WidgetFader* headerFader() const { return fader; }
    QTimer* hideTimer() const { return timer; }

signals:
    void fadeModeChanged(TitleBarHandler::FadeMode mode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFaderEnabled();

    WidgetFader* fader = nullptr;
    QTimer* timer = nullptr;
    Frame* frame;
    QPointer<QWidget> ignoreWidget;
    bool enabled = true;
    bool overHeader = true;
    bool positionUpdateQueued = false;
    FadeMode fadeMode = FadeMode::Unset;
    QMetaObject::Connection cursorConnection;
    QMetaObject::Connection contextMenuConnection;
    // The spacer that kept the title centred; the corner widgets still size
    // it, so it lives as long as the header may.
    std::unique_ptr<QLayoutItem> titleSpacer;
    QPointer<QWidget> header;
    std::unique_ptr<Setting> visibility;
};
