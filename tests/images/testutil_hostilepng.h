#pragma once

// PNGs whose headers claim what their bytes cannot hold, each under 100
// bytes: chunks that claim up to 2^31 - 1 bytes, and pictures that claim
// more pixels than their image data inflates to. Written with zlib, which the
// user links.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <zlib.h>

#include <utility>

namespace testhostilepng {

inline void appendChunk(QByteArray& png, const char* type, const QByteArray& body, qint64 claimed = -1)
{
    uchar length[4];
    qToBigEndian<quint32>(quint32(claimed >= 0 ? claimed : body.size()), length);
    png.append(reinterpret_cast<const char*>(length), 4);
    png.append(type, 4);
    png.append(body);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
    uchar tail[4];
    qToBigEndian<quint32>(quint32(crc), tail);
    png.append(reinterpret_cast<const char*>(tail), 4);
}

inline QByteArray header(quint32 width, quint32 height, int depth, int colourType, bool interlaced = false)
{
    QByteArray fields(13, '\0');
    qToBigEndian<quint32>(width, fields.data());
    qToBigEndian<quint32>(height, fields.data() + 4);
    fields[8] = char(depth);
    fields[9] = char(colourType);
    fields[12] = char(interlaced ? 1 : 0);
    return fields;
}

inline QByteArray deflated(const QByteArray& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 9);
    out.truncate(qsizetype(size));
    return out;
}

inline QByteArray signature()
{
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n");
}

// A one-pixel RGB picture with a chunk that claims `claimed` bytes before
// its image data.
inline QByteArray pixelWithChunk(const char* type, const QByteArray& body, qint64 claimed)
{
    QByteArray png = signature();
    appendChunk(png, "IHDR", header(1, 1, 8, 2));
    appendChunk(png, type, body, claimed);
    return png;
}

// The header of a large picture followed by image data of a few zero bytes.
inline QByteArray claimedSize(quint32 width, quint32 height, int depth, int colourType, bool interlaced = false)
{
    QByteArray png = signature();
    appendChunk(png, "IHDR", header(width, height, depth, colourType, interlaced));
    appendChunk(png, "IDAT", deflated(QByteArray(4, '\0')));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// The hostile forms by name: chunks that claim too much, then pictures.
inline QList<std::pair<QString, QByteArray>> longChunks()
{
    return {
        {QStringLiteral("text-chunk-2g"), pixelWithChunk("tEXt", QByteArrayLiteral("Comment\0hostile"), 0x7FFFFFFF)},
        {QStringLiteral("profile-chunk-2g"), pixelWithChunk("iCCP", QByteArrayLiteral("icc\0\0x"), 0x7FFFFFFF)},
        {QStringLiteral("ztext-chunk-1g"), pixelWithChunk("zTXt", QByteArrayLiteral("Comment\0\0x"), 0x40000000)},
        {QStringLiteral("background-chunk-2g"), pixelWithChunk("bKGD", QByteArrayLiteral("\0\0"), 0x7FFFFFFF)},
        {QStringLiteral("image-data-over-2g"), pixelWithChunk("IDAT", deflated(QByteArray(4, '\0')), 0x80000000LL)},
    };
}

inline QList<std::pair<QString, QByteArray>> claimedSizes()
{
    return {
        {QStringLiteral("rgb-16000-squared"), claimedSize(16000, 16000, 8, 2)},
        {QStringLiteral("grey-16000-squared-interlaced"), claimedSize(16000, 16000, 8, 0, true)},
        {QStringLiteral("bits-30000-squared"), claimedSize(30000, 30000, 1, 0)},
        {QStringLiteral("rgba64-largest-square"), claimedSize(0x7FFFFFFF, 0x7FFFFFFF, 16, 6)},
    };
}

} // namespace testhostilepng
