#pragma once

// Pictures that hold other pictures (an icon its PNGs, a TIFF its JPEG
// strips, a JNG its JPEG), coded data that ends long before the picture its
// header claims (a JPEG, a run-length BMP, a PNG whose image data is noise),
// each in a sound form and in one whose header lies, a few hundred bytes
// claiming gigabytes. Written with Qt's writers and zlib, which the user
// links.

#include "tests/images/testutil_hostilepng.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRandomGenerator>
#include <QSize>
#include <QString>
#include <QtEndian>

#include <utility>

namespace testhostilecontainers {

inline void putLe16(QByteArray& bytes, quint32 value)
{
    uchar out[2];
    qToLittleEndian<quint16>(quint16(value), out);
    bytes.append(reinterpret_cast<const char*>(out), 2);
}

inline void putLe32(QByteArray& bytes, quint32 value)
{
    uchar out[4];
    qToLittleEndian<quint32>(value, out);
    bytes.append(reinterpret_cast<const char*>(out), 4);
}

// A grey JPEG of Qt's writer (baseline, Huffman-coded): a gentle slope,
// which codes in few bytes.
inline QByteArray greyJpeg(QSize size)
{
    QImage image(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            line[x] = uchar((x + y) & 0xff);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// The same JPEG with its frame header claiming `claimed`.
inline QByteArray claimingJpeg(QSize size, QSize claimed)
{
    QByteArray jpeg = greyJpeg(size);
    const qsizetype frame = jpeg.indexOf(QByteArrayLiteral("\xff\xc0"));
    if (frame < 0)
        return QByteArray();
    qToBigEndian<quint16>(quint16(claimed.height()), jpeg.data() + frame + 5);
    qToBigEndian<quint16>(quint16(claimed.width()), jpeg.data() + frame + 7);
    return jpeg;
}

// An icon (type 1) or cursor (type 2) of one entry holding `entry`.
inline QByteArray icon(const QByteArray& entry, int type = 1)
{
    QByteArray bytes;
    putLe16(bytes, 0);
    putLe16(bytes, quint32(type));
    putLe16(bytes, 1);
    bytes.append(char(0)).append(char(0)).append(char(0)).append(char(0)); // 256 x 256, no palette
    putLe16(bytes, 1);
    putLe16(bytes, 32);
    putLe32(bytes, quint32(entry.size()));
    putLe32(bytes, 22);
    return bytes + entry;
}

// A sound PNG of Qt's writer.
inline QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A grey TIFF whose first page claims `claimed` pixels in strips of
// `rowsPerStrip` rows, each strip one of `strips`, JPEG-compressed.
inline QByteArray tiffOfJpegStrips(QSize claimed, quint32 rowsPerStrip, const QList<QByteArray>& strips)
{
    constexpr int Entries = 9;
    const quint32 directory = 8;
    const quint32 arrays = directory + 2 + Entries * 12 + 4;
    const auto count = quint32(strips.size());
    const quint32 offsetsAt = arrays;
    const quint32 countsAt = arrays + 4 * count;
    // One strip's offset and length stand in the entries themselves.
    quint32 dataAt = count > 1 ? countsAt + 4 * count : arrays;

    QByteArray bytes("II*\0", 4);
    putLe32(bytes, directory);
    putLe16(bytes, Entries);
    const auto entry = [&bytes](quint16 tag, quint16 type, quint32 values, quint32 value) {
        putLe16(bytes, tag);
        putLe16(bytes, type);
        putLe32(bytes, values);
        if (type == 3 && values == 1) {
            putLe16(bytes, value);
            putLe16(bytes, 0);
        } else {
            putLe32(bytes, value);
        }
    };
    const quint16 shortType = 3;
    const quint16 longType = 4;
    entry(256, longType, 1, quint32(claimed.width()));
    entry(257, longType, 1, quint32(claimed.height()));
    entry(258, shortType, 1, 8);
    entry(259, shortType, 1, 7);
    entry(262, shortType, 1, 1);
    entry(273, longType, count, count == 1 ? dataAt : offsetsAt);
    entry(277, shortType, 1, 1);
    entry(278, longType, 1, rowsPerStrip);
    entry(279, longType, count, count == 1 ? quint32(strips.value(0).size()) : countsAt);
    putLe32(bytes, 0);
    if (count > 1) {
        for (const QByteArray& strip : strips) {
            putLe32(bytes, dataAt);
            dataAt += quint32(strip.size());
        }
        for (const QByteArray& strip : strips)
            putLe32(bytes, quint32(strip.size()));
    }
    for (const QByteArray& strip : strips)
        bytes += strip;
    return bytes;
}

// A JNG of a grey JPEG whose header (and the JPEG's own) claims `claimed`.
inline QByteArray jng(const QByteArray& jpeg, QSize claimed)
{
    QByteArray bytes = QByteArrayLiteral("\x8bJNG\r\n\x1a\n");
    QByteArray header(16, '\0');
    qToBigEndian<quint32>(quint32(claimed.width()), header.data());
    qToBigEndian<quint32>(quint32(claimed.height()), header.data() + 4);
    header[8] = 8;  // grey
    header[9] = 8;  // sample depth
    header[10] = 8; // JPEG, Huffman-coded
    testhostilepng::appendChunk(bytes, "JHDR", header);
    testhostilepng::appendChunk(bytes, "JDAT", jpeg);
    testhostilepng::appendChunk(bytes, "IEND", QByteArray());
    return bytes;
}

// A BMP of 8-bit run lengths with a palette of two colours claiming
// `claimed`, its codes as given.
inline QByteArray rle8Bmp(QSize claimed, const QByteArray& codes)
{
    const quint32 dataOffset = 14 + 40 + 8;
    QByteArray bytes("BM");
    putLe32(bytes, dataOffset + quint32(codes.size()));
    putLe32(bytes, 0);
    putLe32(bytes, dataOffset);
    putLe32(bytes, 40);
    putLe32(bytes, quint32(claimed.width()));
    putLe32(bytes, quint32(claimed.height()));
    putLe16(bytes, 1);
    putLe16(bytes, 8);
    putLe32(bytes, 1); // run lengths of 8 bits
    putLe32(bytes, quint32(codes.size()));
    putLe32(bytes, 2835);
    putLe32(bytes, 2835);
    putLe32(bytes, 2);
    putLe32(bytes, 0);
    putLe32(bytes, 0x00000000);
    putLe32(bytes, 0x00ff8000);
    return bytes + codes;
}

// The codes of a picture of `size` in colour 1, a run per row, each row
// ended, and the end of the picture.
inline QByteArray rle8Rows(QSize size)
{
    QByteArray codes;
    for (int y = 0; y < size.height(); ++y) {
        for (int left = size.width(); left > 0; left -= 255)
            codes.append(char(qMin(left, 255))).append(char(1));
        codes.append(char(0)).append(char(0));
    }
    codes.append(char(0)).append(char(1));
    return codes;
}

// The header of a large RGB PNG followed by `dataBytes` of noise as its
// image data: it passes deflate's ratio and fails at its first byte.
inline QByteArray pngOfNoise(quint32 side, int dataBytes)
{
    QByteArray noise(dataBytes, Qt::Uninitialized);
    QRandomGenerator random(91);
    for (char& byte : noise)
        byte = char(random.generate());
    QByteArray bytes = testhostilepng::signature();
    testhostilepng::appendChunk(bytes, "IHDR", testhostilepng::header(side, side, 8, 2));
    testhostilepng::appendChunk(bytes, "IDAT", noise);
    testhostilepng::appendChunk(bytes, "IEND", QByteArray());
    return bytes;
}

// The lying forms by name, each of a few kilobytes at most but the noise,
// which needs a megabyte and more to pass deflate's ratio.
inline QList<std::pair<QString, QByteArray>> lyingContainers()
{
    const QByteArray lyingPng = testhostilepng::claimedSize(16000, 16000, 8, 2);
    return {
        {QStringLiteral("icon-of-png-16000-squared"), icon(lyingPng)},
        {QStringLiteral("cursor-of-png-16000-squared"), icon(lyingPng, 2)},
        {QStringLiteral("icon-of-png-with-2g-chunk"), icon(testhostilepng::longChunks().first().second)},
        {QStringLiteral("tiff-of-jpeg-16-for-16000-squared"),
         tiffOfJpegStrips(QSize(16000, 16000), 16000, {greyJpeg(QSize(16, 16))})},
        {QStringLiteral("tiff-listing-1-strip-of-1000"),
         tiffOfJpegStrips(QSize(16000, 16000), 16, {greyJpeg(QSize(16000, 16))})},
        {QStringLiteral("tiff-of-jpeg-claiming-16000-squared"),
         tiffOfJpegStrips(QSize(16000, 16000), 16000, {claimingJpeg(QSize(16, 16), QSize(16000, 16000))})},
        {QStringLiteral("jng-of-jpeg-claiming-16000-squared"),
         jng(claimingJpeg(QSize(16, 16), QSize(16000, 16000)), QSize(16000, 16000))},
    };
}

inline QList<std::pair<QString, QByteArray>> lyingCodedData()
{
    return {
        {QStringLiteral("jpeg-claiming-16000-squared"), claimingJpeg(QSize(16, 16), QSize(16000, 16000))},
        {QStringLiteral("rle8-bmp-claiming-5000-squared"), rle8Bmp(QSize(5000, 5000), QByteArray("\x05\x01\x05\x02", 4))},
        // Its only code is the end of the picture, which ImageMagick takes,
        // and then finds the file too short.
        {QStringLiteral("rle8-bmp-ending-at-once-claiming-5000-squared"),
         rle8Bmp(QSize(5000, 5000), QByteArray("\x00\x01", 2))},
        {QStringLiteral("png-16000-squared-of-noise"), pngOfNoise(16000, 1300 * 1000)},
    };
}

// Sound forms by name, with the format name a file of theirs has and the
// size they decode to.
struct SoundPicture
{
    QString name;
    QByteArray bytes;
    QString format;
    QSize size;
};

inline QList<SoundPicture> soundContainers()
{
    return {
        {QStringLiteral("icon of a PNG"), icon(png(QSize(64, 48))), QStringLiteral("ico"), QSize(64, 48)},
        {QStringLiteral("TIFF of one JPEG strip"),
         tiffOfJpegStrips(QSize(64, 48), 48, {greyJpeg(QSize(64, 48))}), QStringLiteral("tif"), QSize(64, 48)},
        {QStringLiteral("TIFF of three JPEG strips"),
         tiffOfJpegStrips(QSize(64, 40), 16, {greyJpeg(QSize(64, 16)), greyJpeg(QSize(64, 16)), greyJpeg(QSize(64, 8))}),
         QStringLiteral("tif"), QSize(64, 40)},
        {QStringLiteral("JPEG"), greyJpeg(QSize(640, 480)), QStringLiteral("jpg"), QSize(640, 480)},
        {QStringLiteral("run-length BMP"), rle8Bmp(QSize(300, 20), rle8Rows(QSize(300, 20))), QStringLiteral("bmp"),
         QSize(300, 20)},
    };
}

} // namespace testhostilecontainers
