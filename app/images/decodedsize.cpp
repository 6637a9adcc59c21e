#include "app/images/decodedsize.h"

#include "app/images/imageutils.h"

#include <QFile>
#include <QImageReader>

#include <webp/decode.h>

namespace {
qint64 bytesOf(QSize size)
{
    if (!size.isValid() || size.isEmpty())
        return -1;
    return qint64(size.width()) * size.height() * 4;
}
} // namespace

qint64 decodedBytesFromHeader(const QString& path, QSize bound)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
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
    const QSize size = reader.size();
    if (reader.format().startsWith("svg"))
        return bytesOf(boundedSize(size, bound));
    return bytesOf(size);
}
