#include "framework/core/screenutils.h"

#include <QScreen>

#include <QtGui/private/qhighdpiscaling_p.h>
#include <qpa/qplatformcursor.h>
#include <qpa/qplatformscreen.h>

#include <algorithm>
#include <cmath>

QScreen* screenForGeometry(const QRect& rect, QScreen* screen)
{
    if (!screen)
        return nullptr;
    const QPoint centre = rect.center();
    if (screen->geometry().contains(centre))
        return screen;

    // A rectangle that still overlaps the preferred screen stays there rather
    // than jumping to another screen it merely touches.
    const bool overlapsPreferred = screen->geometry().intersects(rect);
    QScreen* candidate = screen;
    const QList<QScreen*> siblings = screen->virtualSiblings();
    for (QScreen* sibling : siblings) {
        if (sibling == screen)
            continue;
        if (sibling->geometry().contains(centre))
            return sibling;
        if (!overlapsPreferred && sibling->geometry().intersects(rect))
            candidate = sibling;
    }
    return candidate;
}

QScreen* screenForPos(const QPoint& pos, QScreen* screen)
{
    return screenForGeometry(QRect(QPoint(pos.x() - 1, pos.y() - 1), QPoint(pos.x() + 1, pos.y() + 1)), screen);
}

QSize cursorSizeOnScreen(QScreen* screen)
{
    if (!screen || !screen->handle())
        return QSize(-1, -1);
    const QPlatformScreen* platformScreen = screen->handle();
    const QPlatformCursor* cursor = platformScreen->cursor();
    const QSize nativeSize = cursor ? cursor->size() : QSize(16, 16);
    const qreal factor = QHighDpiScaling::scaleAndOrigin(platformScreen).factor;
    return QSize(int(std::lround(nativeSize.width() / factor)), int(std::lround(nativeSize.height() / factor)));
}

bool equalDpi(double a, double b)
{
    return std::abs(a - b) * 1000000000000. <= std::min(std::abs(a), std::abs(b));
}
