/*
 * Shows and hides a frame's header according to a stored visibility mode. The setting's callback
 * runs setFadeMode, which prepares the fader, the cursor connections and the frame's visibility
 * flags for that mode. In mouse-over mode, cursor updates and the frame's events reach
 * updateOverHeader, which shows the header at once or starts a one-second timer that fades it out.
 * In the two fading modes, updatePosition lays the header over the top of the window. Apart from
 * the mode there is an enabled flag, and clearing it stops the fading and hides the header.
 */
#include "framework/frames/titlebarhandler.h"

#include "framework/actions/action.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"
#include "framework/frames/frame.h"
#include "framework/widgets/widgetfader.h"

#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QBoxLayout>
#include <QMetaEnum>
#include <QTimer>
#include <QWindow>

namespace {

using FadeMode = TitleBarHandler::FadeMode;

TrString settingText(const char* text)
{
    return TrString(QStringLiteral("Setting"), QString::fromUtf8(text));
}

// The name must be an enumerator's, since fadeModeOf looks a stored name up among them.
QVariant option(const char* name, const char* label)
{
    return QVariantList{QString::fromUtf8(name), QVariant::fromValue(settingText(label))};
}

// A stored mode may be the enumerator, its name, or a bare number.
FadeMode fadeModeOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<FadeMode>())
        return value.value<FadeMode>();
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        bool known = false;
        const int named =
            QMetaEnum::fromType<FadeMode>().keyToValue(value.toString().toUtf8().constData(), &known);
        if (known)
            return FadeMode(named);
    }
    // Text that names no enumerator gets here too, so a string of digits counts as a number.
    // Anything else, or a number outside Unset to Never, ends as MouseOver.
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    if (isNumber && number >= int(FadeMode::Unset) && number <= int(FadeMode::Never))
        return FadeMode(number);
    return FadeMode::MouseOver;
}

// The rectangle shrunk by margin pixels on every side contains the pointer.
bool pointerWithin(const QWidget* widget, int margin)
{
    // A 100 by 32 widget with margin 2 leaves columns 2 to 97 and rows 2 to 29.
    const QRect inner = widget->rect().adjusted(margin, margin, -margin, -margin);
    return inner.contains(widget->mapFromGlobal(QCursor::pos()));
}

} // namespace

TitleBarHandler::TitleBarHandler(Frame* frame)
    : QObject(frame)
    , frame(frame)
{
    qRegisterMetaType<FadeMode>();
    header = frame->headerWidget();

    fader = new WidgetFader(header);
    fader->setDuration(200);
    fader->setIdleTimeout(2000);
    fader->setDropShadow(10, QPointF(0, 0), QColor(0, 0, 0, 100));

    frame->installEventFilter(this);

    // Without the spacer that balanced the corner widgets the title moves
    // to the left edge, where a header laid over the canvas covers least.
    if (QLayout* layout = header->layout())
        titleSpacer.reset(layout->takeAt(0));
    if (QLabel* title = frame->titleLabel()) {
        title->setAlignment(Qt::AlignLeft);
        title->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        title->setMinimumWidth(40);
    }
    frame->setAlwaysOnBottomVisibility(Frame::Hidden);
    header->installEventFilter(this);

    // A grace period: updateOverHeader starts it when the pointer leaves the header and stops it
    // when the pointer returns, so a short trip outside causes no fade.
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this] {
        // Hiding the header under a dragged window would drop what the
        // user holds.
        if (this->frame->isMoving() || this->frame->isResizing())
            timer->start();
        else
            fader->fade(WidgetFader::FadeOut);
    });

    QHash<QString, QVariant> metadata{
        {QStringLiteral("label"), QVariant::fromValue(settingText("Title bar visibility"))},
        {QStringLiteral("description"),
         QVariant::fromValue(settingText("Set when to show the application top bar; always, only on mouse over, only "
                                         "when the cursor moves or never."))},
        {QStringLiteral("options"),
         QVariantList{option("Always", "Always show"), option("MouseOver", "Show on mouse over"),
                      option("MouseMove", "Show on mouse move"), option("Never", "Never show")}},
    };
    // A stored value arrives through changed() while registering; with
    // none the default is applied the same way, so the mode is set once.
    visibility = Setting::createAndConnect(
        QStringLiteral("TitlebarVisibility"), QVariant::fromValue(FadeMode::MouseOver), Setting::UserOption,
        Setting::NotSensitive, [this](const QVariant&, const QVariant& value) { setFadeMode(fadeModeOf(value)); },
        this, QStringLiteral("General Settings"), metadata, Setting::NotifyIfDefault);
}

TitleBarHandler::~TitleBarHandler()
{
    // The corner widgets keep sizing the spacer; while the header lives it
    // goes back where it was.
    if (auto* layout = header ? qobject_cast<QBoxLayout*>(header->layout()) : nullptr; layout && titleSpacer)
        layout->insertItem(0, titleSpacer.release());
}

// Both the enabled flag and the mode decide this, so setEnabled and setFadeMode each call it after
// changing their part.
void TitleBarHandler::applyFaderEnabled()
{
    fader->setEnabled(enabled && (fadeMode == FadeMode::MouseOver || fadeMode == FadeMode::MouseMove));
}

// The first call can come while the constructor is still registering the setting, so header, fader
// and timer must exist before that. A repeated mode changes nothing and emits nothing.
void TitleBarHandler::setFadeMode(FadeMode mode)
{
    if (mode == fadeMode)
        return;
    fadeMode = mode;
    fader->setIgnoreInputWidget(nullptr);

    WidgetFader::FadeOptions options;
    if (mode == FadeMode::MouseMove) {
        fader->setIgnoreInputWidget(ignoreWidget);
        options = WidgetFader::Input | WidgetFader::Idle;
    } else if (mode == FadeMode::MouseOver) {
        options = WidgetFader::Hover;
        // Updates marked fromLeave are skipped here; the pointer leaving the frame is handled in
        // eventFilter.
        auto hovered = [this](const Action::ContinuousUpdateData& data) {
            if (!data.fromLeave)
                updateOverHeader(true);
        };
        if (!cursorConnection && frame->cursorUpdateAction())
            cursorConnection = connect(frame->cursorUpdateAction(), &Action::continuousUpdate, this, hovered);
        if (!contextMenuConnection && frame->contextMenuConditionAction())
            contextMenuConnection =
                connect(frame->contextMenuConditionAction(), &Action::continuousUpdate, this, hovered);
    }
    // A fade still pending from mouse-over mode is cancelled too, or it could hide a header that
    // the new mode shows.
    if (mode != FadeMode::MouseOver) {
        disconnect(cursorConnection);
        disconnect(contextMenuConnection);
        cursorConnection = {};
        contextMenuConnection = {};
        timer->stop();
    }
    // Always and Never arrive with no options of their own; applyFaderEnabled then switches the
    // fader off for them.
    fader->setFadeOptions(options | WidgetFader::ApplicationInactive);
    applyFaderEnabled();

    if (mode == FadeMode::Never) {
        fader->stop();
        frame->setFrameVisibility({});
    } else if (mode == FadeMode::Always) {
        fader->stop();
        frame->setFrameVisibility(BaseFrame::Header);
        if (!enabled)
            header->hide();
    } else {
        frame->setFrameVisibility(BaseFrame::Header | BaseFrame::FloatingHeader);
        if (enabled)
            fader->showInstantly();
        else
            header->hide();
        // Presuming the pointer is over the header makes the next call see a change if it is not,
        // which starts the timer in mouse-over mode. With false here, the header just shown would
        // stay until the pointer had come and gone.
        overHeader = true;
        updateOverHeader(true);
    }
    emit fadeModeChanged(mode);

    if (!positionUpdateQueued && mode != FadeMode::Always && mode != FadeMode::Never)
        updatePosition(false);
}

// The widget is remembered in every mode because updateOverHeader reads it; the fader is told only
// in mouse-move mode, and setFadeMode passes it on when that mode begins later.
void TitleBarHandler::registerIgnoreWidget(QWidget* widget)
{
    ignoreWidget = widget;
    if (fadeMode == FadeMode::MouseMove)
        fader->setIgnoreInputWidget(widget);
}

void TitleBarHandler::setEnabled(bool on)
{
    enabled = on;
    applyFaderEnabled();
    if (on) {
        if (fadeMode == FadeMode::Always)
            fader->showInstantly();
    } else {
        // Timer and fader stop before the header is hidden, so that no fade begun earlier runs on
        // afterwards.
        timer->stop();
        fader->stop();
        header->hide();
    }
}

void TitleBarHandler::updateOverHeader(bool active)
{
    // While the header is hidden, a pointer more than a few pixels inside the ignored widget does
    // not count as over the header, even where the two overlap. Once the header is visible, its
    // own area alone decides.
    const bool outsideIgnoreWidget = !ignoreWidget || !pointerWithin(ignoreWidget, 5);
    const bool over = active && (header->isVisible() || outsideIgnoreWidget) && pointerWithin(header, 2);
    // Only a change acts: repeated updates away from the header do not restart the timer and so
    // cannot postpone the fade.
    if (fadeMode == FadeMode::MouseOver && over != overHeader) {
        if (over) {
            timer->stop();
            fader->showInstantlyIfEnabled();
        } else {
            timer->start();
        }
    }
    overHeader = over;
}

// A call that is not immediate posts an immediate one to the event loop. Until that runs, further
// calls return at the first check, so a burst of resizes leads to one placement.
void TitleBarHandler::updatePosition(bool immediate)
{
    if (positionUpdateQueued || fadeMode == FadeMode::Always || fadeMode == FadeMode::Never)
        return;
    // Set during an immediate run as well, so a nested call caused by moving or raising the header
    // returns at once.
    positionUpdateQueued = true;
    if (!immediate) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared first, or the call below would return at its own check.
                positionUpdateQueued = false;
                updatePosition(true);
            },
            Qt::QueuedConnection);
        return;
    }
    // Over the top of the whole window, whatever margins the content has.
    QWidget* top = frame->QWidget::window();
    const QPoint p = frame->contentFrame()->mapTo(top, QPoint(0, 0));
    const int width = frame->parentWidget() ? frame->parentWidget()->width() : frame->width();
    // The two points are opposite corners, both inside the rectangle: with the content at (0, 0)
    // and a width of 800, the header covers 800 by 32 pixels.
    header->setGeometry(QRect(QPoint(-p.x(), -p.y()), QPoint(width - 1, 31)));
    header->raise();
    updateOverHeader(true);
    positionUpdateQueued = false;
}

bool TitleBarHandler::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == header) {
        if (type == QEvent::Show)
            header->raise();
    } else if (watched == frame) {
        if (type == QEvent::Leave || type == QEvent::HoverLeave) {
            const QWidget* top = frame->QWidget::window();
            const QWindow* handle = top ? top->windowHandle() : nullptr;
            // In an inactive window a leave counts as off the header wherever the pointer is;
            // otherwise its position decides.
            updateOverHeader(!handle || handle->isActive());
        } else if (type == QEvent::Resize) {
            updatePosition(false);
        } else if (type == QEvent::Show) {
            updatePosition(true);
        }
    }
    return QObject::eventFilter(watched, event);
}
