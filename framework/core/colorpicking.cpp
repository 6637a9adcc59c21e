#include "framework/core/colorpicking.h"

#include "framework/core/colorutils.h"
#include "framework/core/platformutils.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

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
    if (!window || !window->isVisible() || !window->geometry().contains(globalPos))
        return QColor();
    const QPoint local = window->mapFromGlobal(globalPos);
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

void setScreenReader(std::function<QColor(const QPoint&)> reader)
{
    screenReader() = std::move(reader);
}

} // namespace ColorPicking
