#include "app/view/slideshowcontrols.h"

#include "app/view/loadercircle.h"
#include "app/view/viewsettings.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"
#include "framework/customize/customizesettings.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/popupwidget.h"
#include "framework/widgets/toolbarframe.h"
#include "framework/widgets/widgetfader.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPropertyAnimation>
#include <QRandomGenerator>

#include <cmath>

namespace {

const QString playIcon = QStringLiteral(":/icons/playback_play.svg");
const QString pauseIcon = QStringLiteral(":/icons/playback_pause.svg");

QVariant settingText(const char* source)
{
    return QVariant::fromValue(TrString(QStringLiteral("Setting"), QString::fromUtf8(source)));
}

// A combo box option that stores the enumerator's name, as the window's
// registration of the same keys does.
QVariant namedOption(const char* name)
{
    return QVariantList{QString::fromUtf8(name), settingText(name)};
}

QHash<QString, QVariant> described(const char* label, const char* description)
{
    return {{QStringLiteral("label"), settingText(label)}, {QStringLiteral("description"), settingText(description)}};
}

// n × v / 2^32: uniform in [0, n) without the bias of a modulo.
int draw(int n, const SlideshowControls::RandomSource& random)
{
    return int((quint64(n) * quint64(random())) >> 32);
}

} // namespace

SlideshowControls::SlideshowControls(QWidget* parent, OverlayLayoutProvider* layoutProvider)
    : Toolbar(parent)
    , provider(layoutProvider)
    , random([] { return QRandomGenerator::global()->generate(); })
{
    QWidget::hide();
    setShrinkDirection(Qt::LeftToRight);
    setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    clearHistory();
    if (provider)
        connect(provider, &OverlayLayoutProvider::availableRectChanged, this, &OverlayWidget::updatePosition);

    circle = new LoaderCircle(this);
    timer = new QPropertyAnimation(circle, "timerProgress", this);
    timer->setStartValue(0.0);
    timer->setEndValue(1.0);
    timer->setDuration(10000);
    connect(timer, &QPropertyAnimation::finished, this, &SlideshowControls::onTimerFinished);

    intervalSetting = ViewSettings::slideshowInterval().createAndConnect(
        [this](const QVariant&, const QVariant& value) {
            // A hand-edited zero would end every interval at once and step
            // through the images as fast as the loop turns.
            timer->setDuration(std::max(1, value.toInt()) * 1000);
        },
        this,
        [] {
            auto metadata = described("Time interval", "Adjust how long every image is shown in a slideshow.");
            metadata.insert(QStringLiteral("min"), 1);
            metadata.insert(QStringLiteral("max"), 99999);
            metadata.insert(QStringLiteral("suffix"), settingText("sec"));
            return metadata;
        }());
    stepModeSetting = ViewSettings::slideshowStepMode().createAndConnect(
        [this] { clearHistory(); }, this,
        [] {
            auto metadata = described(
                "Step order",
                "Set in which order images should be shown in the slideshow.<br><br><b>Ordered</b> shows images in "
                "the order in the hierarchy view.<br><br><b>Shuffle</b> will randomize the order, but make sure "
                "every image is shown once before looping.<br><br><b>Random</b> shows images in a completely random "
                "order.");
            metadata.insert(QStringLiteral("options"),
                            QVariantList{namedOption("Ordered"), namedOption("Shuffle"), namedOption("Random")});
            return metadata;
        }());
    fadeModeSetting = ViewSettings::slideshowFadeMode().createAndConnect(
        [this](const QVariant&, const QVariant& value) { setFadeMode(value.value<FadeMode>()); }, this,
        [] {
            auto metadata = described("Fade", "Set which part of the slideshow controls UI should fade out when "
                                              "inactive. Set to <b>Controls</b> to keep the timer ring visible.");
            metadata.insert(QStringLiteral("options"),
                            QVariantList{namedOption("Controls"), namedOption("All"), namedOption("None")});
            return metadata;
        }(),
        Setting::NotifyIfDefault);

    Action* close = makeAction("Close slideshow", "Close", QStringLiteral(":/ov/icons/close.svg"), this);
    connect(close, &QAction::triggered, this, &SlideshowControls::closeRequested);
    // Held by the settings popup once that is made: its button opens the
    // popup it belongs to.
    Action* settings = makeAction("Slideshow settings", "Settings", QStringLiteral(":/ov/icons/cog.svg"), this);
    Action* previous = makeAction("Slideshow previous", "Previous", QStringLiteral(":/ov/icons/arrow_left.svg"), this);
    connect(previous, &QAction::triggered, this, &SlideshowControls::prev);
    Action* following = makeAction("Slideshow next", "Next", QStringLiteral(":/ov/icons/arrow_right.svg"), this);
    connect(following, &QAction::triggered, this, &SlideshowControls::next);
    toggleAction = makeAction("Slideshow toggle", "Play / Pause", playIcon, this);
    connect(toggleAction, &QAction::triggered, this, [this] {
        if (isPlaying())
            pause();
        else
            start();
    });

    label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    // The row and the settings popup come at the first show; the settings
    // and actions are registered by now.
    setContentBuilder([this, close, settings, previous, following] {
        popup = new PopupWidget(parentWidget(), this);
        settingsWidget = new CustomizeSettings;
        settingsWidget->setObjectName(QStringLiteral("slideshowSettings"));
        settingsWidget->addComboBox(stepModeSetting.get());
        settingsWidget->addSpinBox(intervalSetting.get());
        settingsWidget->addComboBox(fadeModeSetting.get());
        popup->setContentWidget(settingsWidget);
        fader()->addNoFadeHoverWidget(popup);
        settings->setParent(popup.data());

        addButton(close);
        addButton(settings);
        addButton(previous);
        addWidget(label);
        addButton(following);
        toggleButton = addButton(toggleAction);
    });
    // The label's text and width, without a history entry for an image
    // nobody has shown.
    setProgress(current, count);
    clearHistory();

    fader()->setEnabled(false);
}

SlideshowControls::~SlideshowControls()
{
    // The popup lives on the parent; its rows are bound to the settings
    // deleted with this object. When the parent has taken it already, the
    // pointer is null.
    delete popup.data();
    // Until the row is made, the label has no parent to take it.
    if (label && !label->parent())
        delete label;
}

Action* SlideshowControls::makeAction(const char* name, const char* text, const QString& icon, QWidget* parent)
{
    const TrString display(QStringLiteral("Slideshow"), QString::fromUtf8(text));
    const TrString category(QStringLiteral("Slideshow"), QStringLiteral("Slideshow"));
    Action* action = nullptr;
    if (ActionHandler::instance) {
        action = ActionHandler::instance->createAction(QString::fromUtf8(name), display, parent,
                                                       ActionBinding(ActionBinding::Trigger), {}, {}, category);
    } else {
        // Without the application's handler (tests, tools) the action is not
        // offered for key bindings but works the same from its button.
        action = new Action(QString::fromUtf8(name), ActionBinding(ActionBinding::Trigger), category, parent);
        action->setDisplayName(display);
    }
    action->setIconPath(icon);
    return action;
}

void SlideshowControls::setRandomSource(RandomSource source)
{
    random = std::move(source);
}

// ---------------------------------------------------------------- stepping

int SlideshowControls::pickIndex(StepMode mode, int candidate, int current, int count, QList<int>& pool,
                                 const RandomSource& random)
{
    const int n = count;
    int a = candidate;
    if (n != 0) {
        if (mode == StepMode::Random) {
            const int r = draw(n, random);
            a = r == current ? current + 1 : r;
        } else if (mode == StepMode::Shuffle) {
            if (!pool.isEmpty()) {
                a = pool.takeAt(draw(int(pool.size()), random));
            } else {
                for (int i = 0; i < n; ++i)
                    pool.append(i);
                int j = draw(n, random);
                // A new cycle never starts with the image just shown.
                if (j == current && n > 1)
                    j = j < n - 1 ? j + 1 : j - 1;
                a = pool.takeAt(j);
            }
        }
    }
    if (a < 0)
        return n - 1;
    if (a >= n)
        return 0;
    return a;
}

int SlideshowControls::getNextIndex(bool backwards)
{
    const auto mode = stepModeSetting->get<StepMode>();
    if (backwards) {
        stepDirection = 2;
        if (historyPosition > 0)
            return history.at(historyPosition - 1);
        return pickIndex(mode, current - 1, current, count, shufflePool, random);
    }
    stepDirection = 1;
    if (historyPosition < history.size() - 1)
        return history.at(historyPosition + 1);
    return pickIndex(mode, current + 1, current, count, shufflePool, random);
}

void SlideshowControls::next()
{
    current = getNextIndex(false);
    emit imageRequested(current);
}

void SlideshowControls::prev()
{
    current = getNextIndex(true);
    emit imageRequested(current);
}

void SlideshowControls::onTimerFinished()
{
    // The ring fills again before the next image is asked for, so that the
    // view's answer (which rewinds the timer) finds it running.
    current = getNextIndex(false);
    timer->start();
    emit imageRequested(current);
}

void SlideshowControls::setProgress(int index, int total)
{
    current = index;
    count = total;

    label->setText(QStringLiteral("%1/%2").arg(index + 1).arg(total));
    const int chars = total <= 0 ? 3 : 2 * int(std::floor(std::log10(total))) + 3;
    label->setFixedWidth(chars * label->fontMetrics().horizontalAdvance(QLatin1Char('X')));
    updatePosition();

    if (stepDirection == 1) {
        if (historyPosition < history.size() - 1) {
            ++historyPosition;
        } else {
            history.append(index);
            historyPosition = int(history.size()) - 1;
        }
    } else if (stepDirection == 2) {
        if (historyPosition > 0) {
            --historyPosition;
        } else {
            history.prepend(index);
            historyPosition = 0;
        }
    } else {
        // A jump no step caused: it replaces the entry shown and forgets the
        // way forward.
        history.erase(history.begin() + std::min<qsizetype>(historyPosition, history.size()), history.end());
        history.append(index);
        historyPosition = int(history.size()) - 1;
    }
    stepDirection = 0;
}

void SlideshowControls::clearHistory()
{
    shufflePool.clear();
    history.clear();
    historyPosition = 0;
}

// ---------------------------------------------------------------- timer

bool SlideshowControls::isPlaying() const
{
    return timer && timer->state() == QAbstractAnimation::Running;
}

void SlideshowControls::start()
{
    const bool wasPaused = timer->state() == QAbstractAnimation::Paused;
    if (wasPaused)
        timer->resume();
    else
        timer->start();
    toggleAction->setIconPath(pauseIcon);
    fader()->setEnabled(true);
    setEnabledState(true);
    QWidget::show();
    fader()->showInstantly();
    if (!wasPaused) {
        emit started();
        next();
    }
}

void SlideshowControls::pause()
{
    if (timer->state() != QAbstractAnimation::Running)
        return;
    timer->pause();
    toggleAction->setIconPath(playIcon);
}

void SlideshowControls::stop()
{
    pause();
    timer->stop();
    timer->setCurrentTime(0);
    circle->setTimerProgress(0);
    fader()->setEnabled(false);
    setEnabledState(false);
    current = 0;
    clearHistory();
    QWidget::hide();
}

void SlideshowControls::reset()
{
    timer->setCurrentTime(0);
}

void SlideshowControls::setEnabledState(bool on)
{
    if (on == enabled)
        return;
    enabled = on;
    // The window measures the controls for their room: their row is needed
    // before they show.
    if (on)
        ensureContent();
    // The window shares the bottom bar among the bars shown; the others make
    // room while a slideshow is active.
    if (provider)
        emit provider->availableRectChanged();
}

// ---------------------------------------------------------------- look

void SlideshowControls::setFadeMode(FadeMode mode)
{
    fadeMode = mode;
    constexpr WidgetFader::FadeOptions whenIdle(WidgetFader::Input | WidgetFader::Idle
                                                | WidgetFader::ApplicationInactive | WidgetFader::WindowLeave);
    switch (mode) {
    case FadeMode::Controls:
        fader()->setFadeOptions(whenIdle);
        setHideOnContentHide(false);
        // Outside the fading content, the ring stays when the buttons go.
        circle->setParent(this);
        break;
    case FadeMode::All:
        fader()->setFadeOptions(whenIdle);
        setHideOnContentHide(true);
        circle->setParent(contentFrame());
        break;
    case FadeMode::None:
        fader()->setFadeOptions({});
        setHideOnContentHide(false);
        circle->setParent(contentFrame());
        break;
    }
    if (enabled)
        fader()->showInstantly();
    circle->show();
    circle->raise();
    updatePosition();
}

QRect SlideshowControls::parentBounds() const
{
    return provider ? provider->availableBottomBarRect(2) : Toolbar::parentBounds();
}

QRect SlideshowControls::reposition(const QRect& currentRect)
{
    const QRect rect = Toolbar::reposition(currentRect);
    updateLoaderCircle();
    return rect;
}

void SlideshowControls::resizeEvent(QResizeEvent* event)
{
    updateLoaderCircle();
    Toolbar::resizeEvent(event);
}

bool SlideshowControls::eventFilter(QObject* watched, QEvent* event)
{
    // The content and the button settle only when their layouts run, after
    // the controls were placed: the ring follows them there.
    if ((watched == contentFrame() || watched == toggleButton)
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        updateLoaderCircle();
    return Toolbar::eventFilter(watched, event);
}

void SlideshowControls::updateLoaderCircle()
{
    if (!circle)
        return;
    QFrame* content = contentFrame();
    const int d = std::max(0, content->height() - 2 * circlePadding);
    circle->resize(d, d);
    QPoint centre(circlePadding + d / 2, circlePadding + d / 2);
    if (toggleButton && frame()->isAncestorOf(toggleButton))
        centre = toggleButton->mapTo(content, toggleButton->rect().center());
    if (circle->parentWidget() == this)
        centre = content->mapTo(this, centre);
    circle->move(centre - QPoint(d / 2, d / 2));
}
