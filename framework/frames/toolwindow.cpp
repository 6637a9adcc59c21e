/*
 * Shows a small top-level window beside the pointer and hides it when the user turns elsewhere.
 * The constructor puts the frame into the window and starts watching the parent, whose activation
 * hides the tool unless it is kept open; losing activation or pressing Escape is handled in the
 * window's own event method. Placement uses the current size and the avoid rectangle, so both must
 * be set before move is called.
 */
#include "framework/frames/toolwindow.h"

#include "framework/core/screenutils.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QScreen>

ToolWindow::ToolWindow(QWidget* parent)
    : QWidget(parent)
{
    setupUi();
    // The parent must not be null; its events arrive in eventFilter.
    parent->installEventFilter(this);
}

ToolWindow::~ToolWindow() = default;

void ToolWindow::setupUi()
{
    frame.setupUi(this, TrString(QString::fromLatin1(ToolWindow::staticMetaObject.className()),
                                 QStringLiteral("Tooltip")));
    frame.setResizable(false);
    frame.setFrameVisibility(BaseFrame::Margins);
    auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the frame a child of this window although it is a member. Members are
    // destroyed before QWidget deletes its children, so the frame is not deleted twice.
    layout->addWidget(&frame);
    // Qt::Window keeps a widget that has a parent from being embedded in it, so positions are
    // global.
    setWindowFlags(windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

bool ToolWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The user went back to the window the tool belongs to.
    if (isVisible() && !keptOpen && event->type() == QEvent::WindowActivate)
        hide();
    return QWidget::eventFilter(watched, event);
}

bool ToolWindow::event(QEvent* event)
{
    // WindowDeactivate also comes when another window of the same application becomes active. The
    // keptOpen flag has no effect here.
    if ((event->type() == QEvent::WindowDeactivate && closeOnApplicationDeactivate)
        || (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape))
        hide();
    return QWidget::event(event);
}

void ToolWindow::move(const QPoint& pos)
{
    move(pos.x(), pos.y());
}

// Hides QWidget::move, which is not virtual: a call through a QWidget pointer skips this
// placement.
void ToolWindow::move(int x, int y)
{
    struct AvailableRect
    {
        QRect rect; // inclusive corners
        int dx;
        int dy;
    };

    QScreen* screen = screenForPos(QPoint(x, y), this->screen());
    const QSize cursor = cursorSizeOnScreen(screen);
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const int w = width();
    const int h = height();
    // Room for the window, the pointer and a gap of 2 pixels.
    const int needW = w + cursor.width() + 2;
    const int needH = h + cursor.height() + 2;

    const QRect pointerRect(x, y, 1, 1);
    // The area to keep free always includes the pointer, even when that lies outside the avoid
    // rectangle.
    const QRect r = avoidRect.isNull() ? pointerRect : (avoidRect | pointerRect);
    const QPoint c = avoidRect.center();

    const AvailableRect left {QRect(QPoint(available.left(), available.top()), QPoint(r.left(), available.bottom())),
                              -1, 0};
    const AvailableRect above {QRect(QPoint(available.left(), available.top()), QPoint(available.right(), r.top())),
                               0, -1};
    const AvailableRect right {QRect(QPoint(r.right(), available.top()), QPoint(available.right(), available.bottom())),
                               1, 0};
    const AvailableRect below {QRect(QPoint(available.left(), r.bottom()), QPoint(available.right(), available.bottom())),
                               0, 1};

    // The sides nearest the pointer come first: with the avoid rectangle's centre at (200, 200)
    // and the pointer at (150, 180), the order is left, above, right, below. The last entry is
    // built from needW and needH, so it fits whatever the screen's size, at the price of covering
    // the area.
    QList<AvailableRect> candidates;
    if (x <= c.x() && y <= c.y()) {
        candidates = {left, above, right, below,
                      {QRect(QPoint(r.right() - needW, r.bottom() - needH), QPoint(r.right(), r.bottom())), 0, 0}};
    } else if (x > c.x() && y > c.y()) {
        candidates = {right, below, left, above,
                      {QRect(QPoint(r.left(), r.top()), QPoint(r.left() + needW - 1, r.top() + needH - 1)), 0, 0}};
    } else if (x <= c.x()) {
        candidates = {left, below, right, above,
                      {QRect(QPoint(r.right() - needW, r.top()), QPoint(r.right(), r.top() + needH)), 0, 0}};
    } else {
        candidates = {right, above, left, below,
                      {QRect(QPoint(r.left(), r.bottom() - needH), QPoint(r.left() + needW, r.bottom())), 0, 0}};
    }

    for (const AvailableRect& candidate : std::as_const(candidates)) {
        const QRect& area = candidate.rect;
        if (area.right() + 1 - area.left() < needW || area.bottom() + 1 - area.top() < needH)
            continue;
        y = qMax(y, area.top());
        if (y + h > area.bottom() + 1)
            y = area.bottom() + 1 - h;
        // Clamp into the area first, then step away from the pointer. With a window 200 wide, a
        // cursor 24 wide and the pointer at x = 500, the left area ends at 500: x becomes 501 -
        // 200 = 301, then 301 - 26 = 275.
        x = qMax(qMin(x, area.right() + 1 - w), area.left());
        x += (cursor.width() + 2) * candidate.dx;
        y += (cursor.height() + 2) * candidate.dy;
        break;
    }

    y = qMax(y, available.top());
    x = qMax(qMin(x, available.right() + 1 - w), available.left());
    if (y + h > available.bottom() + 1)
        y = available.bottom() + 1 - h;
    // Qualified, since a plain move would call this method again.
    QWidget::move(x, y);
}
