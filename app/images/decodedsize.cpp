#include "app/images/decodedsize.h"

#include "app/images/imageheader.h"
#include "app/images/imageutils.h"
#include "app/images/svgutils.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtNumeric>

#include <webp/decode.h>

namespace {
// Two sides of 2^31 pixels make 2^64 bytes: the product saturates, so that a
// run's sum of them cannot wrap around to a small or negative size.
qint64 bytesOf(QSize size)
{
    if (!size.isValid() || size.isEmpty())
        return -1;
    qint64 pixels = 0;
    qint64 bytes = 0;
    if (qMulOverflow(qint64(size.width()), qint64(size.height()), &pixels) || qMulOverflow(pixels, qint64(4), &bytes)
        || bytes > UnboundedDecodedBytes)
        return UnboundedDecodedBytes;
    return bytes;
}
} // namespace

qint64 decodedBytesFromHeader(const QString& path, QSize bound)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Qt's reader allocates what a chunk ahead of the image data claims; a
    // refused file is refused by the decode too, before it allocates.
    if (checkImageHeader(file).isError())
        return 0;
    // WebP has no reader of Qt's here; its first chunk names the size.
    const QByteArray head = file.peek(64);
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        int width = 0;
        int height = 0;
        if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()), &width, &height))
            return -1;
        return bytesOf(QSize(width, height));
    }
    // Only the header is read: the format's own reader stops there.
    QImageReader reader(&file);
    if (reader.format().startsWith("svg")) {
        // A drawing's size is only known from the whole document, which Qt's
        // reader would read with every file its <image> elements name (a
        // pipe among them would hold the import up): it is asked about the
        // document as the decode will see it, without them.
        file.seek(0);
        const Result<QByteArray> clean = removeSvgExternalReferences(file.readAll());
        if (clean.isError())
            return -1;
        QBuffer buffer;
        buffer.setData(clean.value());
        buffer.open(QIODevice::ReadOnly);
        QImageReader svg(&buffer, "svg");
        return bytesOf(boundedSize(svg.size(), bound));
    }
    return bytesOf(reader.size());
}
