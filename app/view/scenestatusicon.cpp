/*
 * Draws a padlock and a spinner in a corner of the canvas and fades them as the locked and busy
 * states change. Changes of the settings or the busy state lead to updateVisible, which positions
 * the widget, picks the fade direction and requests a repaint; paintEvent then asks the same state
 * queries again to choose what to draw. The spinner's renderer exists only from the first paint
 * that finds loading under way to the first that finds it over. A separate timer delays the unlock
 * tip on hover.
 */
#include "app/view/scenestatusicon.h"

#include "app/startup/applicationutils.h"
#include "app/view/viewsettings.h"
#include "framework/actions/actionstate.h"
#include "framework/core/colorutils.h"
#include "framework/core/setting.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/widgetfader.h"

#include <QCursor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>

SceneStatusIcon::SceneStatusIcon(QWidget* parent, ToolTipHandler& toolTipHandler,
                                 OverlayLayoutProvider* layoutProvider, ActionState* busyState)
    : OverlayWidget(parent)
    , toolTipHandler(toolTipHandler)
    , layoutProvider(layoutProvider)
    , padlock(QStringLiteral(":/icons/padlock.svg"))
    , busyState(busyState)
{
    if (layoutProvider)
        connect(layoutProvider, &OverlayLayoutProvider::availableRectChanged, this, &OverlayWidget::updatePosition);
    m_fader = new WidgetFader(this);
    // The window registers the placement first, for its settings page.
    placementSetting = ViewSettings::sceneStatusIconPlacement().createAndConnect([this] { updateVisible(); }, this);
    canvasLockedSetting = ViewSettings::canvasLocked().createAndConnect([this] { updateVisible(); }, this);
    tipTimer = new QTimer(this);
    tipTimer->setSingleShot(true);
    tipTimer->setInterval(300);
    connect(tipTimer, &QTimer::timeout, this, &SceneStatusIcon::showToolTip);

    // Hidden outright first, so that updateVisible below starts from an invisible widget; the size
    // is set before it because placement uses the size.
    hide();
    setFocusPolicy(Qt::NoFocus);
    updateSize();
    updateVisible();
    if (busyState)
        connect(busyState, &ActionState::stateChanged, this, &SceneStatusIcon::updateVisible);
}

// Defined here because the unique_ptr members need Setting and QSvgRenderer complete to delete
// them.
SceneStatusIcon::~SceneStatusIcon() = default;

SceneStatusIcon::Placement SceneStatusIcon::defaultPlacement()
{
    return isTabletMode() ? Hidden : BottomRight;
}

void SceneStatusIcon::setUnlockToolTip(const QString& toolTip)
{
    unlockTip = toolTip;
}

bool SceneStatusIcon::isLocked() const
{
    return canvasLockedSetting && canvasLockedSetting->get<bool>();
}

bool SceneStatusIcon::isLoading() const
{
    return busyState && busyState->compare(true);
}

void SceneStatusIcon::updateVisible()
{
    // The constructor creates the two settings one after the other with this method as their
    // callback, so a call in between would find one still null.
    if (!placementSetting || !canvasLockedSetting)
        return;
    WidgetFader::FadeDirection direction = WidgetFader::FadeOut;
    if (placementSetting->get<int>() != Hidden && (isLocked() || isLoading())) {
        updatePosition();
        direction = WidgetFader::FadeIn;
    }
    m_fader->fade(direction);
    // The fade direction can stay the same while the content changes, as when the canvas is
    // unlocked during loading, so a repaint is requested too.
    update();
}

void SceneStatusIcon::updateSize()
{
    // With the defaults this is 2 * 10 + 20 + 2 * 5 = 50 pixels a side.
    const int side = 2 * iconPadding + iconSize + 2 * padding;
    setFixedSize(side, side);
}

void SceneStatusIcon::setIconSize(int value)
{
    iconSize = value;
    updateSize();
}

void SceneStatusIcon::setIconPadding(int value)
{
    iconPadding = value;
    updateSize();
}

void SceneStatusIcon::setPadding(int value)
{
    padding = value;
    updateSize();
}

// Only the size of the given rectangle is used, and it is returned unchanged at the new corner.
// Hidden or an unknown value leaves the corner at 0, 0.
QRect SceneStatusIcon::reposition(const QRect& rect)
{
    if (!placementSetting || !layoutProvider)
        return QRect();
    const QRect area = layoutProvider->availableOverlayRect();
    const int w = rect.width();
    const int h = rect.height();
    QPoint corner(0, 0);
    switch (placementSetting->get<int>()) {
    case TopLeft:
        corner = area.topLeft();
        break;
    case TopRight:
        corner = QPoint(area.right() - w, area.top());
        break;
    case BottomLeft:
        corner = QPoint(area.left(), area.bottom() - h);
        break;
    case BottomRight:
        corner = QPoint(area.right() - w, area.bottom() - h);
        break;
    default:
        break;
    }
    return QRect(corner, rect.size());
}

void SceneStatusIcon::enterEvent(QEnterEvent* event)
{
    tipTimer->start();
    OverlayWidget::enterEvent(event);
}

void SceneStatusIcon::leaveEvent(QEvent* event)
{
    // Leaving within the 300 ms cancels the tip before it shows.
    tipTimer->stop();
    OverlayWidget::leaveEvent(event);
}

void SceneStatusIcon::showToolTip()
{
    // The tip is the widget's own tool tip too: the tool tip event that
    // the pointer's rest brings a moment later shows the same text instead
    // of hiding the tip again for a widget without one.
    setToolTip(isLocked() ? unlockTip : QString());
    if (isLocked())
        toolTipHandler.showTip(this, unlockTip, mapFromGlobal(QCursor::pos()), ToolTipHandler::WrapText);
}

void SceneStatusIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect drawRect(padding, padding, width() - 2 * padding, height() - 2 * padding);
    const QColor text = palette().color(QPalette::Text);

    if (isLoading()) {
        // Built on demand and kept, in the text colour of that moment, while loading lasts.
        if (!spinner) {
            QFile file(QStringLiteral(":/icons/spinner.svg"));
            file.open(QIODevice::ReadOnly);
            QString svg = QString::fromUtf8(file.readAll());
            // The arc takes the text colour, keeping the fade its stops have;
            // the track is not drawn.
            svg = replaceSvgColor(svg, QStringLiteral("stop-color"), text, AlphaFromGray);
            svg = replaceSvgColor(svg, QStringLiteral("stroke"), QColor(0, 0, 0, 0), AlphaFromColor);
            spinner = std::make_unique<QSvgRenderer>(svg.toUtf8());
            // The renderer's animation drives the repaints; qOverload picks the update() without
            // arguments among its overloads.
            connect(spinner.get(), &QSvgRenderer::repaintNeeded, this, qOverload<>(&QWidget::update));
        }
        spinner->render(&painter, drawRect);
    } else if (spinner) {
        // Dropping the renderer also ends its repaint requests.
        spinner.reset();
    }
    // Drawn last, so the padlock lies over the spinner when both hold.
    if (isLocked())
        padlock.draw(&painter, text, drawRect, iconPadding, true);
}
