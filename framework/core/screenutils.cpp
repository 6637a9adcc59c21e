/*
 * Picks the screen that a rectangle or point belongs to, measures the mouse cursor on a screen,
 * compares pixel densities and fits a stored window placement onto the available screens. The
 * point lookup wraps its point in a small rectangle and leaves the choice to the rectangle lookup.
 * Window placement works on plain rectangles instead of QScreen objects. Nothing is kept between
 * calls.
 */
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
        // The search goes on after an overlap, since a later sibling may hold the centre; among
        // siblings that merely overlap, the last one wins.
        if (!overlapsPreferred && sibling->geometry().intersects(rect))
            candidate = sibling;
    }
    return candidate;
}

QScreen* screenForPos(const QPoint& pos, QScreen* screen)
{
    // QRect includes both corners, so (10, 10) gives a 3 by 3 square from (9, 9) to (11, 11) whose
    // centre is exactly the point.
    return screenForGeometry(QRect(QPoint(pos.x() - 1, pos.y() - 1), QPoint(pos.x() + 1, pos.y() + 1)), screen);
}

QSize cursorSizeOnScreen(QScreen* screen)
{
    if (!screen || !screen->handle())
        return QSize(-1, -1);
    const QPlatformScreen* platformScreen = screen->handle();
    const QPlatformCursor* cursor = platformScreen->cursor();
    const QSize nativeSize = cursor ? cursor->size() : QSize(16, 16);
    // Dividing by the scale factor turns native pixels into device-independent ones: 32 pixels at
    // factor 1.5 become 21.
    const qreal factor = QHighDpiScaling::scaleAndOrigin(platformScreen).factor;
    return QSize(int(std::lround(nativeSize.width() / factor)), int(std::lround(nativeSize.height() / factor)));
}

bool equalDpi(double a, double b)
{
    // The tolerance scales with the smaller magnitude, so zero equals only zero.
    return std::abs(a - b) * 1000000000000. <= std::min(std::abs(a), std::abs(b));
}

WindowPlacement placeOnScreens(std::optional<QPoint> position, QSize size, QSize firstStartSize,
                               const QList<QRect>& screens)
{
    if (size.isEmpty())
        size = firstStartSize;
    const QRect* screen = screens.isEmpty() ? nullptr : &screens.first();
    if (position && screen) {
        // Stored numbers may be anything up to the limits of int: the
        // overlap is worked out in 64 bits.
        const qint64 left = position->x();
        const qint64 top = position->y();
        const qint64 right = left + size.width();
        const qint64 bottom = top + size.height();
        qint64 bestArea = 0;
        screen = nullptr;
        for (const QRect& candidate : screens) {
            const qint64 width = std::min<qint64>(right, qint64(candidate.x()) + candidate.width())
                                 - std::max<qint64>(left, candidate.x());
            const qint64 height = std::min<qint64>(bottom, qint64(candidate.y()) + candidate.height())
                                  - std::max<qint64>(top, candidate.y());
            // Both sides are checked because two negative ones would multiply to a positive area.
            // On equal areas the earlier screen stays.
            if (width > 0 && height > 0 && width * height > bestArea) {
                bestArea = width * height;
                screen = &candidate;
            }
        }
        if (!screen) {
            position.reset();
            size = firstStartSize;
            screen = &screens.first();
        }
    }
    // Without screens a given position is dropped and the size stays unbounded.
    if (!screen)
        return {size, std::nullopt};

    // Must come before the clamping: a window larger than the screen would put the upper limit
    // below the lower one, which std::clamp does not allow. At x 1500, a window 800 wide on a 1920
    // wide screen starting at 0 moves to 1120.
    size = size.boundedTo(screen->size());
    if (position) {
        const int x = int(std::clamp<qint64>(position->x(), screen->x(),
                                             qint64(screen->x()) + screen->width() - size.width()));
        const int y = int(std::clamp<qint64>(position->y(), screen->y(),
                                             qint64(screen->y()) + screen->height() - size.height()));
        position = QPoint(x, y);
    }
    return {size, position};
}
