/*
 * Shows a small frameless window holding one word-wrapped label, places it beside a point within
 * one screen, and takes it away when the user does something else. The constructor registers the
 * tip as an event filter on the application, so input to other widgets also reaches it. Showing
 * and ordinary hiding go through the fader, while clicks, the wheel, focus changes and typing
 * remove the tip at once. setText sizes the window and setPos reads that size, so the text has to
 * be set before the position.
 */
#include "framework/widgets/tooltip.h"

#include "framework/core/screenutils.h"
#include "framework/widgets/widgetfader.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QTextDocument>

#include <algorithm>

ToolTip::ToolTip(QWidget* parent, const QString& text)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget
                          | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(text, this);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    qApp->installEventFilter(this);
    m_fader = new WidgetFader(this);
}

QString ToolTip::plainText(const QString& text)
{
    if (text.isEmpty())
        return QString();
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void ToolTip::setText(const QString& text)
{
    m_label->setText(text);
    resize(m_label->sizeHint());
}

QString ToolTip::getText() const
{
    return m_label->text();
}

void ToolTip::setWrap(bool wrap)
{
    m_label->setWordWrap(wrap);
}

void ToolTip::show()
{
    m_fader->showInstantly();
}

void ToolTip::hide()
{
    m_fader->fade(WidgetFader::FadeOut);
}

void ToolTip::hideInstantly()
{
    QWidget::hide();
}

void ToolTip::setPos(const QPoint& p)
{
    lastPos = p;
    // The tip goes right of and below the cursor and flips over when it would cross an edge.
    // QRect::right() is the last pixel inside, hence the + 1. On a 1920 pixel wide screen starting
    // at 0, a 100 wide tip at x 1900 would end at 2002, so it moves to 1798.
    QScreen* screen = screenForPos(p, this->screen());
    if (!screen) {
        move(p);
        return;
    }
    const QRect g = screen->geometry();
    const int w = width();
    const int h = height();
    const int c = cursorSizeOnScreen(screen).height();
    int x = p.x() + 2;
    int y = p.y() + c;
    if (p.x() + w + 2 > g.right() + 1)
        x = p.x() - w - 2;
    if (y + h > g.bottom() + 1)
        y = std::max(p.y() + c - h - 24, g.top());
    else if (y < g.top())
        y = g.top();
    if (x + w > g.right() + 1)
        x = std::max(g.right() + 1 - w, g.left());
    else if (x < g.left())
        x = g.left();
    if (y + h > g.bottom() + 1)
        y = g.bottom() + 1 - h;
    move(x, y);
}

bool ToolTip::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    // A changed label posts a layout request; the base class handles it first, then the window
    // takes its new size.
    if (event->type() == QEvent::LayoutRequest)
        adjustSize();
    return result;
}

bool ToolTip::eventFilter(QObject*, QEvent* event)
{
    // The result is false on each path, so the filter only watches and the event still reaches its
    // receiver.
    if (!isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Wheel:
        hideInstantly();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        // Modifier and lock keys pressed alone leave the tip open.
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
            break;
        default:
            hideInstantly();
        }
        break;
    }
    case QEvent::Leave:
        hide();
        break;
    default:
        break;
    }
    return false;
}

void ToolTip::paintEvent(QPaintEvent*)
{
    // A plain QWidget subclass gets its style sheet background and border only if it draws this
    // primitive itself.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
