/*
 * Opens a panel beside an anchor point and turns an arrow towards it. The popup() overloads narrow
 * down to the one in parent coordinates, which stores the anchor, the area to avoid and the
 * preferred side. reposition() reads that state, tries the four sides through calcPopupGeometry(),
 * then sets the layout and the arrow for the chosen side and shrinks the content if the panel was
 * clipped. Clicks, Escape, window deactivation and focus changes lead to close(), which starts a
 * fade-out.
 */
#include "framework/widgets/popupwidget.h"

#include "framework/widgets/widgetfader.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

PopupContentFrame::PopupContentFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("content"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    new QBoxLayout(QBoxLayout::TopToBottom, this);
}

QSize PopupContentFrame::sizeHint() const
{
    // A negative width or height switches the forced size off, so QSize(-1, -1) brings back the
    // layout's own hint.
    if (forcedSize.width() >= 0 && forcedSize.height() >= 0)
        return forcedSize;
    return QFrame::sizeHint();
}

PopupArrow::PopupArrow(PopupWidget* popup)
    : QWidget(popup)
    , popup(popup)
{
    setObjectName(QStringLiteral("arrow"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The hint follows m_direction, so a new direction needs updateGeometry() before the layout asks
// again.
QSize PopupArrow::sizeHint() const
{
    return popup->getArrowSize(m_direction);
}

void PopupArrow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette().brush(QPalette::Text));
    const bool vertical = m_direction == PopupWidget::Up || m_direction == PopupWidget::Down;
    const double length = vertical ? width() : height();
    const double base = popup->getArrowWidth();
    // The layout can stretch this widget along the popup's edge, so the triangle starts from the
    // middle: length 200 and offset -40 give centre 60, and a base of 20 spans 50 to 70.
    const double centre = length / 2.0 + m_offset;
    QPolygonF triangle;
    switch (m_direction) {
    case PopupWidget::Up: // base on the top edge, tip below
        triangle << QPointF(centre - base / 2, 0) << QPointF(centre + base / 2, 0) << QPointF(centre, height());
        break;
    case PopupWidget::Down:
        triangle << QPointF(centre - base / 2, height()) << QPointF(centre + base / 2, height())
                 << QPointF(centre, 0);
        break;
    case PopupWidget::Left:
        triangle << QPointF(0, centre - base / 2) << QPointF(0, centre + base / 2) << QPointF(width(), centre);
        break;
    default:
        triangle << QPointF(width(), centre - base / 2) << QPointF(width(), centre + base / 2)
                 << QPointF(0, centre);
        break;
    }
    painter.drawPolygon(triangle);
}

PopupWidget::PopupWidget(QWidget* parent, QWidget* tracked)
    : OverlayPanel(parent, tracked)
{
    content = new PopupContentFrame(contentFrame());
    m_arrow = new PopupArrow(this);
    m_arrow->setParent(contentFrame());
    // Content goes in first and the arrow second; reposition() relies on this order when it picks
    // a layout direction that puts the arrow on the anchor's side.
    contentLayout()->addWidget(content);
    contentLayout()->addWidget(m_arrow);
    connect(qApp, &QApplication::focusChanged, this, &PopupWidget::onFocusChanged);
    // An explicit hide keeps the popup down when its parent is shown; without it Qt would show it
    // along with the other children.
    hide();
}

void PopupWidget::popup(QWidget* anchorWidget, QWidget* avoid, PopupDirection wanted)
{
    QRect keepClear;
    if (avoid) {
        keepClear = QRect(QPoint(), avoid->size());
        keepClear.moveCenter(avoid->mapToGlobal(avoid->rect().center()));
    }
    popup(anchorWidget, keepClear, wanted);
}

void PopupWidget::popup(QWidget* anchorWidget, const QRect& keepClear, PopupDirection wanted)
{
    QWidget* parent = parentWidget();
    auto toParent = [parent](const QPoint& global) { return parent ? parent->mapFromGlobal(global) : global; };
    const QPoint anchorPoint = toParent(anchorWidget->mapToGlobal(anchorWidget->rect().center()));
    QRect avoidArea;
    if (keepClear != QRect()) {
        avoidArea = QRect(QPoint(), keepClear.size());
        avoidArea.moveCenter(toParent(keepClear.center()));
        // Another popup already open against the same bar (a bar's strip
        // and its speed choice) is avoided too: this one goes beyond it.
        if (parent) {
            constexpr int touching = 12;
            const QList<PopupWidget*> siblings = parent->findChildren<PopupWidget*>(Qt::FindDirectChildrenOnly);
            // Sibling geometry and avoidArea share the parent's coordinates, so they compare
            // directly. The area grows inside the loop, so a later sibling that touches one
            // already taken in is included too.
            for (const PopupWidget* other : siblings) {
                if (other != this && other->isVisible()
                    && other->geometry().intersects(avoidArea.adjusted(-touching, -touching, touching, touching)))
                    avoidArea |= other->geometry();
            }
        }
    }
    popup(anchorPoint, avoidArea, wanted);
}

// Acts as a toggle: a call on a visible popup fades it out, and a call during a fade is ignored.
void PopupWidget::popup(const QPoint& anchorPoint, const QRect& avoid, PopupDirection wanted)
{
    if (fader()->isFading())
        return;
    anchor = anchorPoint;
    avoidRect = avoid;
    if (!directionFixed)
        direction = wanted;
    const bool wasVisible = isVisible();
    fader()->showInstantly();
    if (wasVisible) {
        fader()->fade(WidgetFader::FadeOut);
        return;
    }
    show();
    activateWindow();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void PopupWidget::close()
{
    fader()->fade(WidgetFader::FadeOut);
}

void PopupWidget::setContentWidget(QWidget* widget)
{
    content->layout()->addWidget(widget);
}

// Pins the preferred side: later popup() calls keep it whatever direction they ask for.
// reposition() may still pick another side when the popup does not fit here.
void PopupWidget::setPopupDirection(PopupDirection newDirection)
{
    direction = newDirection;
    directionFixed = true;
}

void PopupWidget::setCloseOnFocusOut(bool on)
{
    closeOnFocusOut = on;
    if (on)
        connect(qApp, &QApplication::focusChanged, this, &PopupWidget::onFocusChanged, Qt::UniqueConnection);
    else
        disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// arrowWidth is the triangle's base and arrowHeight the distance to its tip, so they swap for a
// sideways arrow: 20 by 15 becomes 15 by 20.
QSize PopupWidget::getArrowSize(int arrowDirection) const
{
    if (arrowDirection == Up || arrowDirection == Down)
        return QSize(arrowWidth, arrowHeight);
    return QSize(arrowHeight, arrowWidth);
}

QPoint PopupWidget::getPopupOffset(PopupDirection forDirection) const
{
    switch (forDirection) {
    case Up:
        return QPoint(anchor.x(), avoidRect.top());
    case Down:
        return QPoint(anchor.x(), avoidRect.bottom());
    case Left:
        return QPoint(avoidRect.left(), anchor.y());
    case Right:
    default:
        return QPoint(avoidRect.right(), anchor.y());
    }
}

// The arrow adds height above or below the anchor and width beside it: with the default arrow,
// content of 200 by 100 needs 200 by 115 for Up and 215 by 100 for Left.
QRect PopupWidget::getContentRect(PopupDirection forDirection) const
{
    QRect rect(contentFrame()->pos(), content->sizeHint());
    if (forDirection == Up || forDirection == Down)
        rect.setHeight(rect.height() + arrowHeight);
    else
        rect.setWidth(rect.width() + arrowHeight);
    return rect;
}

// Centres the wanted size on the anchor, pushes it along the edge into the bounds and clips what
// still sticks out. A clipped result is computed once more from the clipped size, with retry set
// so that the recursion ends after one step.
PopupWidget::Geometry PopupWidget::calcPopupGeometry(PopupDirection forDirection, const QRect& wanted,
                                                     bool retry) const
{
    const QPoint at = getPopupOffset(forDirection);
    const int w = wanted.width();
    const int h = wanted.height();
    QRect rect(0, 0, w, h);
    switch (forDirection) {
    case Up:
        rect.moveTopLeft(QPoint(at.x() - w / 2, at.y() - h));
        break;
    case Down:
        rect.moveTopLeft(QPoint(at.x() - w / 2, at.y()));
        break;
    case Left:
        rect.moveTopLeft(QPoint(at.x() - w, at.y() - h / 2));
        break;
    case Right:
        rect.moveTopLeft(QPoint(at.x(), at.y() - h / 2));
        break;
    }

    const QWidget* parent = parentWidget();
    const QRect parentRect = parent ? parent->rect() : QRect();
    const QRect bounds = parentRect.adjusted(pushMargin, pushMargin, -pushMargin, -pushMargin);

    // Push along the anchored edge, but never so far that the arrow would sit
    // on a rounded corner.
    const bool horizontal = forDirection == Up || forDirection == Down;
    const QSize arrowSize = m_arrow->sizeHint();
    const int extent = horizontal ? rect.width() : rect.height();
    const int arrowExtent = horizontal ? arrowSize.width() : arrowSize.height();
    // Half the edge less the corner and half the arrow: 200 pixels with no corner radius and an
    // arrow 20 wide allow 90. A start of -30 against a bound of 10 then moves the popup by 40, and
    // the arrow by -40 to stay on the anchor.
    const int maxPush = std::max(0, extent / 2 - borderRadius - arrowExtent / 2);
    const int start = horizontal ? rect.left() : rect.top();
    const int end = horizontal ? rect.right() : rect.bottom();
    const int boundStart = horizontal ? bounds.left() : bounds.top();
    const int boundEnd = horizontal ? bounds.right() : bounds.bottom();
    int moved = 0;
    if (start < boundStart)
        moved = std::min(boundStart - start, maxPush);
    else if (end > boundEnd)
        moved = -std::min(end - boundEnd, maxPush);
    if (horizontal)
        rect.translate(moved, 0);
    else
        rect.translate(0, moved);

    Geometry result;
    result.direction = forDirection;
    result.arrowOffset = -moved;
    result.idealSize = wanted.size();
    const QRect visible = rect.intersected(bounds);
    if (visible.isEmpty() || retry || visible == rect) {
        result.rect = visible;
        return result;
    }

    QRect second(QPoint(), visible.size());
    // Wrapping content can need more height once it is narrower, so the height is worked out again
    // for the clipped width.
    if (content->hasHeightForWidth()) {
        const int extra = horizontal ? arrowHeight : arrowWidth;
        second.setHeight(std::max(visible.height(), content->heightForWidth(visible.width()) + extra));
    }
    Geometry retried = calcPopupGeometry(forDirection, second, true);
    // The retry took the clipped size as its ideal; the original is restored so that reposition()
    // can tell the popup was cut.
    retried.idealSize = wanted.size();
    return retried;
}

QRect PopupWidget::reposition(const QRect&)
{
    // A size forced by an earlier call would make the hints below describe the clipped popup
    // instead of the full one.
    content->setForcedSize(QSize(-1, -1));

    std::array<PopupDirection, 4> all = {Up, Down, Left, Right};
    QList<PopupDirection> candidates = {direction};
    QList<PopupDirection> others;
    for (PopupDirection d : all)
        if (d != direction)
            others.append(d);
    // Nearer edges come first and ties keep the order of the array. With the anchor at (100, 50)
    // and an avoided area at (0, 40) sized 200 by 20, the distances are Up 10, Down 9, Left 100
    // and Right 99, so Down comes before Up, Right and Left.
    std::stable_sort(others.begin(), others.end(), [this](PopupDirection a, PopupDirection b) {
        return (getPopupOffset(a) - anchor).manhattanLength() < (getPopupOffset(b) - anchor).manhattanLength();
    });
    candidates += others;

    Geometry best;
    bool found = false;
    for (PopupDirection candidate : std::as_const(candidates)) {
        const Geometry geometry = calcPopupGeometry(candidate, getContentRect(candidate), false);
        if (geometry.rect.size() == geometry.idealSize) {
            best = geometry;
            found = true;
            break;
        }
        // 64-bit products, since two int lengths may overflow an int. The strict comparison below
        // leaves a tie with the side tried earlier.
        const qint64 area = qint64(geometry.rect.width()) * geometry.rect.height();
        const qint64 bestArea = qint64(best.rect.width()) * best.rect.height();
        if (geometry.rect.isValid() && area > bestArea)
            best = geometry;
    }
    Q_UNUSED(found);

    // Indexed by PopupDirection, so the order must follow the enum. For Up the content lies above
    // the arrow, for Left it lies to the left of it.
    static const QBoxLayout::Direction layoutDirections[] = {QBoxLayout::TopToBottom, QBoxLayout::BottomToTop,
                                                             QBoxLayout::LeftToRight, QBoxLayout::RightToLeft};
    contentLayout()->setDirection(layoutDirections[best.direction]);
    m_arrow->setDirection(best.direction);
    m_arrow->updateGeometry();
    m_arrow->setOffset(best.arrowOffset);
    m_arrow->update();

    if (best.rect.isValid() && best.rect.size() != best.idealSize) {
        // The content gives up exactly what the popup lost: a hint of 200 by 100 in a popup cut
        // from 200 by 115 to 200 by 90 becomes 200 by 75.
        content->setForcedSize(content->sizeHint() + (best.rect.size() - best.idealSize));
        content->updateGeometry();
    }
    if (!best.rect.isValid())
        return QRect();
    return OverlayPanel::reposition(best.rect);
}

bool PopupWidget::event(QEvent* event)
{
    if (closeOnFocusOut) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint inFrame = contentFrame()->mapFrom(this, mouse->position().toPoint());
            if (!contentFrame()->childAt(inFrame))
                close();
        } else if (type == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
                close();
        } else if (type == QEvent::WindowDeactivate) {
            close();
        }
    }
    return OverlayPanel::event(event);
}

bool PopupWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == trackedWidget() && isVisible()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Hide || (type == QEvent::Resize && closeOnFocusOut)
            || (type == QEvent::Move && !closeOnFocusOut))
            close();
    }
    return OverlayPanel::eventFilter(watched, event);
}

void PopupWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

// Focus may move inside the popup, or into another popup whose tracked widget lies inside this
// one, without closing it. A null now, as when the application loses focus, skips the loop and
// closes.
void PopupWidget::onFocusChanged(QWidget*, QWidget* now)
{
    if (!isVisible())
        return;
    for (QWidget* widget = now; widget; widget = widget->parentWidget()) {
        if (widget == this)
            return;
        if (auto* other = qobject_cast<PopupWidget*>(widget)) {
            for (QWidget* up = other->trackedWidget(); up; up = up->parentWidget())
                if (up == this)
                    return;
        }
    }
    close();
}
