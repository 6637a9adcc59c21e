#include "framework/core/colorpicking.h"

#include "framework/core/colorutils.h"
#include "framework/core/platformutils.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

namespace {

std::function<QColor(const QPoint&)>& screenReader()
{
    static std::function<QColor(const QPoint&)> reader;
    return reader;
}

} // namespace

namespace ColorPicking {

QColor colorAt(const QPoint& globalPos, const QWidget* picker)
{
    const auto& reader = screenReader();
    const QColor onScreen = reader ? reader(globalPos) : colorAtScreenPos(globalPos);
    if (onScreen.isValid())
        return onScreen;

    const bool nativeWayland = PlatformUtils::platformName() == QLatin1String("wayland");
    QWidget* window = nativeWayland ? (picker ? picker->window() : nullptr) : QApplication::topLevelAt(globalPos);
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle || !window->isVisible())
        return QColor();
    // Through the native window, which made the pointer's global position:
    // on Wayland that is not the widget's idea of where the window is.
    const QPoint local = handle->mapFromGlobal(globalPos);
    if (!window->rect().contains(local))
        return QColor();
    const QImage pixel = window->grab(QRect(local, QSize(1, 1))).toImage();
    if (pixel.isNull())
        return QColor();
    const QColor color = pixel.pixelColor(0, 0);
    // A translucent frame's corner or a see-through theme shows what lies
    // behind the window, which is not the program's to know.
    if (color.alpha() != 255)
        return QColor();
    return color;
}

QPoint pointerPosition(const QPointF& latestEventPos)
{
    if (PlatformUtils::platformName() == QLatin1String("wayland"))
        return latestEventPos.toPoint();
    return QCursor::pos();
}

void setScreenReader(std::function<QColor(const QPoint&)> reader)
{
    screenReader() = std::move(reader);
}

} // namespace ColorPicking
