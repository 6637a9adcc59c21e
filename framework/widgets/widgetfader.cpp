/*
 * Runs a widget's fades on one opacity animation from 1 to 0: forwards fades out, backwards fades
 * in. Besides direct calls, the idle timer, the application's state and the event filter start or
 * cut short a fade, and the finish handler hides the widget after a forward run. The options
 * decide whether the filter sits on the widget, its window or the whole application, so they must
 * be set again once the widget moves to another window.
 */
#include "framework/widgets/widgetfader.h"

#include "framework/core/shadowandopacityeffect.h"
#include "framework/widgets/graphicseffectfaderdelegate.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace {
WidgetFaderDelegate* makeEffectDelegate(QWidget* widget)
{
    // The effect's constructor takes the delegate, so the delegate is built without an effect and
    // given it afterwards. The widget then owns the effect.
    auto* delegate = new GraphicsEffectFaderDelegate(widget, nullptr);
    auto* effect = new ShadowAndOpacityEffect(delegate);
    delegate->setEffect(effect);
    widget->setGraphicsEffect(effect);
    return delegate;
}
} // namespace

WidgetFader::WidgetFader(QWidget* widget)
    : WidgetFader(widget, makeEffectDelegate(widget))
{
}

WidgetFader::WidgetFader(QWidget* widget, WidgetFaderDelegate* delegate)
    : QObject(widget)
    , widget(widget)
    , m_delegate(delegate)
{
    m_delegate->setOpacity(1.0);
    m_delegate->setEnabled(true);
    m_delegate->setDropShadow(0.0, QPointF(0, 0), QColor(0, 0, 0, 100));

    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    // With an interval of 0, idleTimerUsable() stays false until setIdleTimeout() gives a positive
    // time.
    m_idleTimer->setInterval(0);
    connect(m_idleTimer, &QTimer::timeout, this, &WidgetFader::onIdleTimeout);

    m_animation = new QPropertyAnimation(m_delegate, "opacity", this);
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(0.0);
    m_animation->setDuration(250);
    connect(m_animation, &QPropertyAnimation::finished, this, &WidgetFader::onAnimationFinished);

    // The widget counts as its own no-fade area: a pointer resting on it puts off the idle fade.
    noFadeHoverWidgets.append(widget);
}

bool WidgetFader::isFading() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void WidgetFader::fade(FadeDirection direction)
{
    if (!m_enabled)
        return;
    if (direction == FadeOut) {
        if (m_delegate->opacity() <= 0 || widget->isHidden())
            return;
    } else if (widget->isHidden()) {
        emit aboutToShow();
        widget->show();
    } else {
        const double opacity = m_delegate->opacity();
        if (!widget->isVisible()) {
            emit aboutToShow();
            widget->show();
        }
        if (opacity >= 1)
            return;
    }
    // Turning a running animation round keeps its current time, and start() then does nothing. A
    // 250 ms fade-out reversed after 100 ms goes back from opacity 0.6 in 100 ms, without a jump.
    m_animation->setDirection(direction == FadeOut ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    m_delegate->setEnabled(true);
    m_animation->start();
}

void WidgetFader::showInstantly()
{
    stop();
    if (!widget->isVisible()) {
        emit aboutToShow();
        widget->show();
    }
    if (idleTimerUsable())
        m_idleTimer->start();
}

void WidgetFader::showInstantlyIfEnabled()
{
    if (m_enabled)
        showInstantly();
}

// Stopping midway does not emit finished(), so the widget is not hidden and finishedFading is not
// sent. Opacity goes back to 1 because a completed fade-out leaves it at 0, and showInstantly()
// would otherwise show an invisible widget.
void WidgetFader::stop()
{
    m_delegate->setEnabled(false);
    m_animation->stop();
    if (m_delegate->opacity() != 1.0) {
        m_delegate->setOpacity(1.0);
        m_animation->setCurrentTime(0);
    }
}

void WidgetFader::setDuration(int ms)
{
    m_animation->setDuration(ms);
}

// The delay is part of the duration, not added to it. With 1000 ms and a delay of 250, opacity
// holds at 1 up to step 0.25 and falls to 0 over the other 750 ms; a fade-in holds at 1 for its
// last 250 ms.
void WidgetFader::setDelay(int ms)
{
    QVariantAnimation::KeyValues values;
    values.append({0.0, 1.0});
    const float fraction = float(ms) / float(m_animation->duration());
    if (fraction > 0)
        values.append({double(fraction), 1.0});
    values.append({1.0, 0.0});
    m_animation->setKeyValues(values);
}

// This does not start a stopped timer, so set the time before turning Idle on if the countdown is
// to begin at once.
void WidgetFader::setIdleTimeout(int ms)
{
    m_idleTimer->setInterval(ms);
}

void WidgetFader::setFadeOption(FadeOption option, bool on)
{
    FadeOptions newOptions = options;
    newOptions.setFlag(option, on);
    setFadeOptions(newOptions);
}

void WidgetFader::setFadeOptions(FadeOptions newOptions)
{
    options = newOptions;
    if (idleTimerUsable())
        m_idleTimer->start();
    else
        m_idleTimer->stop();

    if (options & ApplicationInactive)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &WidgetFader::onApplicationStateChanged,
                Qt::UniqueConnection);
    else
        disconnect(qGuiApp, nullptr, this, nullptr);

    QWidget* window = widget->window();
    if (watchedWindow && watchedWindow != window)
        watchedWindow->removeEventFilter(this);
    // The application's filter already sees the events of the widget and its window. Leaving
    // filters on those too would handle the same event twice.
    if (options & Input) {
        qApp->installEventFilter(this);
        widget->removeEventFilter(this);
        if (window)
            window->removeEventFilter(this);
        watchedWindow = nullptr;
    } else {
        qApp->removeEventFilter(this);
        if (options & Hover)
            widget->installEventFilter(this);
        else
            widget->removeEventFilter(this);
        // When the widget is its own window, removing the window's filter here would undo the one
        // just installed for Hover.
        if (window && window != widget) {
            if (options & WindowLeave) {
                window->installEventFilter(this);
                watchedWindow = window;
            } else {
                window->removeEventFilter(this);
                watchedWindow = nullptr;
            }
        }
    }
}

void WidgetFader::addNoFadeHoverWidget(QWidget* hoverWidget)
{
    noFadeHoverWidgets.append(hoverWidget);
}

void WidgetFader::setDropShadow(double blurRadius, QPointF offset, QColor color)
{
    m_delegate->setDropShadow(blurRadius, offset, color);
}

bool WidgetFader::idleTimerUsable() const
{
    return (options & Idle) && m_idleTimer->interval() > 0;
}

// Only the rectangle is tested, so the pointer counts as inside even where another widget covers
// the target.
bool WidgetFader::pointerInside(QWidget* target) const
{
    return target->rect().contains(target->mapFromGlobal(QCursor::pos()));
}

// Checks nothing itself: callers first make sure that fading is enabled and the widget is neither
// hidden nor at opacity 0.
void WidgetFader::startFadeOut()
{
    m_animation->setDirection(QAbstractAnimation::Forward);
    m_delegate->setEnabled(true);
    m_animation->start();
}

void WidgetFader::onAnimationFinished()
{
    m_delegate->setEnabled(false);
    const bool forwards = m_animation->direction() == QAbstractAnimation::Forward;
    if (forwards)
        widget->hide();
    emit finishedFading(forwards ? FadeOut : FadeIn);
}

void WidgetFader::onIdleTimeout()
{
    // A pointer over one of these widgets starts another full idle period instead of a fade, and
    // the test is repeated when that ends. Destroyed widgets read as null and are passed over.
    for (const QPointer<QWidget>& hoverWidget : std::as_const(noFadeHoverWidgets)) {
        if (hoverWidget && hoverWidget->isVisible() && pointerInside(hoverWidget)) {
            m_idleTimer->start();
            return;
        }
    }
    if (m_enabled && m_delegate->opacity() > 0 && !widget->isHidden())
        startFadeOut();
}

void WidgetFader::onApplicationStateChanged(Qt::ApplicationState state)
{
    if ((state & Qt::ApplicationInactive) && m_enabled && m_delegate->opacity() > 0 && !widget->isHidden())
        startFadeOut();
}

// Returns false on every path, so events are only observed and still reach their receivers.
bool WidgetFader::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_enabled)
        return false;
    const QEvent::Type type = event->type();
    if (watched == widget && (options & Hover)) {
        if (type == QEvent::Leave) {
            if (idleTimerUsable())
                m_idleTimer->start();
        } else if (type == QEvent::Enter) {
            showInstantly();
            // showInstantly() has just started the countdown, which must not run while the pointer
            // is inside; Leave starts it again.
            if (idleTimerUsable())
                m_idleTimer->stop();
        }
        return false;
    }

    auto* receiver = qobject_cast<QWidget*>(watched);
    // The application's filter also brings events of other windows and of objects that are not
    // widgets.
    if (!receiver || receiver->window() != widget->window())
        return false;

    if (ignoreInputWidget && ignoreInputWidget->isVisible() && pointerInside(ignoreInputWidget)) {
        if (widget->isVisible() && !pointerInside(widget))
            fade(FadeOut);
        return false;
    }
    // A gesture event is not a QInputEvent, so it is matched by type. HoverLeave is one, but would
    // bring the widget back as the pointer leaves.
    const bool inputEvent = event->type() == QEvent::Gesture
        || (dynamic_cast<QInputEvent*>(event) && type != QEvent::HoverLeave);
    if ((options & Input) && inputEvent) {
        showInstantly();
        return false;
    }
    if ((options & WindowLeave) && receiver->isWindow() && type == QEvent::Leave && widget->isVisible()
        && (QGuiApplication::applicationState() & Qt::ApplicationInactive))
        fade(FadeOut);
    return false;
}
