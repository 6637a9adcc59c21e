#include "app/images/svgraster.h"

#include "app/images/magickmemorypool.h"

#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTransform>

namespace {

// Whether the reader refuses to allocate a picture of `size`, as
// QImageIOHandler::allocateImage decides.
bool beyondAllocationLimit(QSize size)
{
    int const megabytes = QImageReader::allocationLimit();
    return megabytes > 0 && qint64(size.width()) * 4 * size.height() > (qint64(megabytes) << 20);
}

} // namespace

SvgRaster::SvgRaster(QByteArray const& svg)
    : renderer(std::make_unique<QSvgRenderer>(svg))
{
}

SvgRaster::~SvgRaster() = default;

bool SvgRaster::isValid() const
{
    return renderer->isValid();
}

QSize SvgRaster::size() const
{
    return renderer->defaultSize();
}

QImage SvgRaster::render(QSize size) const
{
    QSize const own = this->size();
    if (!isValid() || own.isEmpty() || size.isEmpty() || beyondAllocationLimit(size))
        return {};
    QImage picture = MagickMemoryPool::newPicture(size.width(), size.height(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return {};
    // The reader's background colour, transparent; a reused block of the
    // pool holds an earlier picture.
    picture.fill(0);
    // The reader's bounds for a scaled size: the document's own rectangle
    // mapped by the scale. At its own size it passes none, and the renderer
    // fills the picture.
    QRectF bounds;
    if (size != own) {
        QTransform scale;
        scale.scale(qreal(size.width()) / own.width(), qreal(size.height()) / own.height());
        bounds = scale.mapRect(QRectF(QPointF(0, 0), QSizeF(own)));
    }
    QPainter painter(&picture);
    renderer->render(&painter, bounds);
    painter.end();
    return picture;
}
