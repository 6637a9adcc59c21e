#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QPropertyAnimation;
class QTimer;
class QWidget;
class WidgetFaderDelegate;

// Fades one widget in and out, and decides when: on hover, on input in its
// window, after an idle time, when the application goes inactive or the
// pointer leaves the window. Fading out ends with the widget hidden; fading
// in first shows it.
class WidgetFader : public QObject
{
    Q_OBJECT

public:
    enum FadeDirection { FadeIn = 0, FadeOut = 1 };
    Q_ENUM(FadeDirection)

    enum FadeOption {
        Hover = 0x1,
        Input = 0x2,
        Idle = 0x4,
        ApplicationInactive = 0x8,
        WindowLeave = 0x10,
    };
    Q_DECLARE_FLAGS(FadeOptions, FadeOption)

    // Fades through a ShadowAndOpacityEffect set on the widget.
    explicit WidgetFader(QWidget* widget);
    WidgetFader(QWidget* widget, WidgetFaderDelegate* delegate);

    void fade(FadeDirection direction);
    void showInstantly();
    void showInstantlyIfEnabled();
    void stop();

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    bool isFading() const;

    void setDuration(int ms);
    // Holds full opacity for the delay at the start of a fade-out. Call after
    // setDuration: the delay becomes a fraction of the duration set then.
    void setDelay(int ms);
    void setIdleTimeout(int ms);
    void setFadeOption(FadeOption option, bool on);
    void setFadeOptions(FadeOptions options);
    FadeOptions fadeOptions() const { return options; }
    void setIgnoreInputWidget(QWidget* widget) { ignoreInputWidget = widget; }
    void addNoFadeHoverWidget(QWidget* widget);
    void setDropShadow(double blurRadius, QPointF offset, QColor color);

    WidgetFaderDelegate* delegate() const { return m_delegate; }
    QPropertyAnimation* animation() const { return m_animation; }
    QTimer* idleTimer() const { return m_idleTimer; }

signals:
    void aboutToShow();
    void finishedFading(WidgetFader::FadeDirection direction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onAnimationFinished();
    void onIdleTimeout();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void startFadeOut();
    bool idleTimerUsable() const;
    bool pointerInside(QWidget* widget) const;

    QWidget* widget;
    // Guarded: a no-fade-hover widget may die before the faded one.
    QList<QPointer<QWidget>> noFadeHoverWidgets;
    WidgetFaderDelegate* m_delegate;
    FadeOptions options;
    QPointer<QWidget> ignoreInputWidget;
    QTimer* m_idleTimer = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    bool m_enabled = true;
    QPointer<QWidget> watchedWindow;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WidgetFader::FadeOptions)
