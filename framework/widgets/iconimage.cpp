/*
 * Loads an icon file, recolours it for each requested drawing colour and paints or measures the
 * result. Painting and measuring both go through renderer(), which returns the ready picture for a
 * colour or builds it from the file and keeps it in a small cache. A new part colour or an
 * assignment drops the cached pictures, so the next use builds them again. Sizes of built-in files
 * are also kept in a table shared between icons.
 */
#include "framework/widgets/iconimage.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

namespace {
// Each colour costs a read and a parse of the file, so a few are kept; an icon
// rarely shows more than normal, hover, pressed, checked and disabled.
constexpr int MaxCachedColors = 5;
} // namespace

// Only one of the two is filled: a null image tells draw() to use the SVG.
struct IconImage::IconRenderer
{
    QSvgRenderer svg;
    QImage image;
};

IconImage::IconImage() = default;

IconImage::IconImage(QString path)
    : iconPath(std::move(path))
{
}

// The renderers are owned raw pointers, so a copy starts with an empty cache; sharing them would
// delete each one twice.
IconImage::IconImage(const IconImage& other)
    : iconPath(other.iconPath)
    , svgAlphaSource(other.svgAlphaSource)
    , partColors(other.partColors)
{
}

IconImage& IconImage::operator=(const IconImage& other)
{
    if (this == &other)
        return *this;
    releaseRenderers();
    cacheOrder.clear();
    iconPath = other.iconPath;
    svgAlphaSource = other.svgAlphaSource;
    partColors = other.partColors;
    return *this;
}

IconImage::~IconImage()
{
    releaseRenderers();
}

bool IconImage::isValid() const
{
    return !iconPath.isEmpty();
}

QString IconImage::getIconPath() const
{
    return iconPath;
}

void IconImage::setSvgAlphaSource(SVGAlphaSource alphaSource)
{
    svgAlphaSource = alphaSource;
}

bool IconImage::setIconPartColor(int part, const QColor& color)
{
    const auto current = partColors.constFind(part);
    const bool had = current != partColors.constEnd();
    // Nothing changes when a valid colour equals the stored one, or when an invalid colour meets a
    // part that has none. Giving part 2 red twice returns true, then false.
    if (color.isValid() ? had && *current == color : !had)
        return false;
    if (color.isValid())
        partColors.insert(part, color);
    else
        partColors.remove(part);
    // Part colours are written into the SVG text when a renderer is built, so the built ones are
    // now out of date.
    releaseRenderers();
    return true;
}

QSize IconImage::getSize(const QColor& color) const
{
    // Colours change no geometry, and a built-in file never changes: its
    // size, once known, spares every other icon of it a parse only to be
    // measured (many are measured at start and never drawn).
    const bool builtIn = iconPath.startsWith(QLatin1Char(':')) && !renderers.contains(color);
    static QMutex sizesLock;
    static QHash<QString, QSize> builtInSizes;
    if (builtIn) {
        QMutexLocker locker(&sizesLock);
        const auto known = builtInSizes.constFind(iconPath);
        if (known != builtInSizes.constEnd())
            return *known;
    }
    QSize size(-1, -1);
    if (const IconRenderer* r = renderer(color)) {
        if (r->svg.isValid())
            size = r->svg.defaultSize();
        else if (!r->image.isNull())
            size = r->image.size();
    }
    // A size of -1 x -1 is remembered too, so an unreadable built-in file is not tried again only
    // to be measured.
    if (builtIn) {
        QMutexLocker locker(&sizesLock);
        builtInSizes.insert(iconPath, size);
    }
    return size;
}

void IconImage::draw(QPainter* painter, const QColor& color, const QRectF& rect, int padding,
                     bool keepSquare) const
{
    QRectF target = rect;
    if (padding != 0) {
        if (keepSquare) {
            // A 40 x 20 rectangle with padding 2 gives a side of 20 - 4 = 16, centred at x 12 to
            // 28 and y 2 to 18.
            const double side = std::min(rect.width(), rect.height()) - 2.0 * padding;
            target = QRectF(0, 0, side, side);
            target.moveCenter(rect.center());
        } else {
            target = rect.adjusted(padding, padding, -padding, -padding);
        }
    }
    IconRenderer* r = renderer(color);
    if (!r || !painter)
        return;
    if (r->image.isNull())
        r->svg.render(painter, target);
    else
        painter->drawImage(target, r->image);
}

QPixmap IconImage::drawToPixmap(const QString& path, const QColor& color)
{
    const IconImage icon(path);
    const QSize size = icon.getSize(color);
    if (size.isEmpty())
        return QPixmap();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const IconRenderer* r = icon.renderer(color);
    // Only an SVG fills the pixmap: its renderer takes a null rectangle as the
    // whole device.
    if (r && r->image.isNull())
        icon.draw(&painter, color, QRectF(), 0, true);
    return pixmap;
}

int IconImage::cachedRendererCount() const
{
    return int(renderers.size());
}

bool IconImage::hasCachedRenderer(const QColor& color) const
{
    return renderers.contains(color);
}

IconImage::IconRenderer* IconImage::renderer(const QColor& color) const
{
    if (IconRenderer* cached = renderers.value(color))
        return cached;

    // First in, first out: a hit does not refresh a colour's place.
    if (cacheOrder.size() >= MaxCachedColors) {
        // Room is made before the new colour is added, so a sixth colour drops the first. A colour
        // without a renderer yields null here, which delete accepts.
        const QColor oldest = cacheOrder.takeFirst();
        delete renderers.take(oldest);
    }
    cacheOrder.append(color);
    if (iconPath.isEmpty())
        return nullptr;

    auto* r = new IconRenderer;
    if (iconPath.endsWith(QLatin1String("svg"))) {
        QString text;
        QFile file(iconPath);
        // A file that cannot be opened leaves the text empty; the renderer is then invalid and
        // paints nothing, but is cached all the same.
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            text = QString::fromUtf8(file.readAll());
        text = replaceSvgColor(text, QStringLiteral("fill"), color, svgAlphaSource, partColors);
        text = replaceSvgColor(text, QStringLiteral("stroke"), color, svgAlphaSource, partColors);
        r->svg.load(text.toUtf8());
        r->svg.setAspectRatioMode(Qt::KeepAspectRatio);
    } else {
        r->image = QImage(iconPath);
        // Entry 1 exists only in a palette of two or more colours. rgb() drops the drawing
        // colour's alpha.
        if (r->image.colorCount() > 1)
            r->image.setColor(1, color.rgb());
    }
    renderers.insert(color, r);
    return r;
}

void IconImage::releaseRenderers() const
{
    qDeleteAll(renderers);
    renderers.clear();
}
