// Valid pictures that came out wrong: each row a kind of picture that a
// decoder misread, with its size and pixels as the formats define them.
// The PngSuite pictures come from the libpng1.6 source package
// (contrib/pngsuite, free for any use), the old-style JPEG TIFF from the
// tiff source package (test/images, libtiff's licence).

#include "testutil_gif.h"
#include "testutil_hostilepng.h"
#include "testutil_pixels.h"

#include "app/images/imageencoding.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"

#include <Magick++.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

using testhostilepng::appendChunk;

QByteArray png(quint32 width, quint32 height, int depth, int colourType, QByteArray const& rows,
               QList<QPair<QByteArray, QByteArray>> const& before = {})
{
    QByteArray out = testhostilepng::signature();
    appendChunk(out, "IHDR", testhostilepng::header(width, height, depth, colourType));
    for (auto const& [type, body] : before)
        appendChunk(out, type.constData(), body);
    appendChunk(out, "IDAT", testhostilepng::deflated(rows));
    appendChunk(out, "IEND", QByteArray());
    return out;
}

// 16-bit RGB whose left half is the transparent colour and whose right
// half is (0, 0x8000, 0xFFFF).
QByteArray keyedDeepRgb(int width, int height)
{
    quint16 const key[3] = {0x1234, 0x5678, 0x9abc};
    quint16 const other[3] = {0, 0x8000, 0xffff};
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        rows.append(char(0));
        for (int x = 0; x < width; ++x) {
            quint16 const* colour = x < width / 2 ? key : other;
            for (int c = 0; c < 3; ++c) {
                uchar sample[2];
                qToBigEndian<quint16>(colour[c], sample);
                rows.append(reinterpret_cast<char const*>(sample), 2);
            }
        }
    }
    QByteArray trns;
    for (quint16 sample : key) {
        uchar bytes[2];
        qToBigEndian<quint16>(sample, bytes);
        trns.append(reinterpret_cast<char const*>(bytes), 2);
    }
    return png(quint32(width), quint32(height), 16, 2, rows, {{"tRNS", trns}});
}

// EXIF data with one entry, the orientation, in either byte order.
QByteArray exif(int orientation, bool bigEndian)
{
    QByteArray out(bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4));
    auto put16 = [&](int v) {
        uchar b[2];
        bigEndian ? qToBigEndian<quint16>(quint16(v), b) : qToLittleEndian<quint16>(quint16(v), b);
        out.append(reinterpret_cast<char const*>(b), 2);
    };
    auto put32 = [&](quint32 v) {
        uchar b[4];
        bigEndian ? qToBigEndian<quint32>(v, b) : qToLittleEndian<quint32>(v, b);
        out.append(reinterpret_cast<char const*>(b), 4);
    };
    put32(8);
    put16(1);
    put16(0x0112);
    put16(3);
    put32(1);
    put16(orientation);
    put16(0);
    put32(0);
    return out;
}

// 4 x 2 RGB, red on the left half, blue on the right, turned as
// `orientation` says.
QByteArray orientedPng(int orientation, bool bigEndian)
{
    QByteArray rows;
    for (int y = 0; y < 2; ++y) {
        rows.append(char(0));
        for (int x = 0; x < 4; ++x)
            rows.append(x < 2 ? QByteArray("\xff\x00\x00", 3) : QByteArray("\x00\x00\xff", 3));
    }
    return png(4, 2, 8, 2, rows, {{"eXIf", exif(orientation, bigEndian)}});
}

// One image of `frame` at its offset on a screen of `screen`: red rows and
// blue rows by turns; the global table is black, white, red, blue, and the
// background is white. `transparent` names the index of blue as the
// transparent colour; `xmp` puts an XMP block before the image, which
// leaves the picture to ImageMagick.
QByteArray partialGif(QSize screen, QRect frame, bool transparent = false, bool xmp = false)
{
    QByteArray out("GIF89a");
    testgif::put16(out, screen.width());
    testgif::put16(out, screen.height());
    out.append(char(0x80 | 1)).append(char(1)).append(char(0));
    out.append(QByteArray::fromHex("000000ffffffff00000000ff"));
    if (xmp) {
        out.append("\x21\xff\x0b", 3).append("XMP DataXMP");
        testgif::putSubBlocks(out, QByteArray("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"));
    }
    if (transparent)
        out.append(QByteArray::fromHex("21f90401000003") + QByteArray(1, '\0'));
    out.append(char(0x2C));
    testgif::put16(out, frame.x());
    testgif::put16(out, frame.y());
    testgif::put16(out, frame.width());
    testgif::put16(out, frame.height());
    out.append(char(0));
    QList<quint8> indices;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            indices << quint8(y % 2 == 0 ? 2 : 3);
    out.append(char(2));
    testgif::putSubBlocks(out, testgif::lzwLiteral(indices, 2));
    out.append(char(0x3B));
    return out;
}

// A 1-bit grey picture of zeros, one pixel a side beyond the largest
// picture there may be.
QByteArray beyondTheLimit()
{
    int const width = 20001;
    int const height = 20000;
    qsizetype const rowBytes = (width + 7) / 8 + 1;
    QByteArray rows(rowBytes * height, '\0');
    QByteArray out = testhostilepng::signature();
    appendChunk(out, "IHDR", testhostilepng::header(width, height, 1, 0));
    appendChunk(out, "IDAT", testhostilepng::deflated(rows));
    appendChunk(out, "IEND", QByteArray());
    return out;
}

// The same as a bitmap of another format, which ImageMagick reads.
QByteArray bitmapBeyondTheLimit()
{
    return QByteArray("P4\n20001 20000\n") + QByteArray(qsizetype(2501) * 20000, '\0');
}

// A 2 x 1 DDS of uncompressed 32-bit pixels in the byte order its masks
// give: red, green, blue and alpha, or blue, green, red and alpha.
QByteArray dds(bool redFirst)
{
    QByteArray out("DDS ");
    QByteArray header(124, '\0');
    auto put = [&header](int at, quint32 value) { qToLittleEndian<quint32>(value, header.data() + at); };
    put(0, 124);
    put(4, 0x100f); // caps, height, width, pitch, pixel format
    put(8, 1);      // height
    put(12, 2);     // width
    put(16, 8);     // pitch
    put(72, 32);    // the pixel format's size
    put(76, 0x41);  // RGB with alpha
    put(84, 32);
    put(88, redFirst ? 0xff : 0xff0000);
    put(92, 0xff00);
    put(96, redFirst ? 0xff0000 : 0xff);
    put(100, 0xff000000u);
    put(104, 0x1000); // texture
    out.append(header);
    // A red pixel, then a blue one.
    out.append(redFirst ? QByteArray::fromHex("ff0000ff0000ffff") : QByteArray::fromHex("0000ffffff0000ff"));
    return out;
}

QByteArray fixture(QString const& name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qWarning() << "Missing fixture" << name;
    return file.readAll();
}

QByteArray pngSuite(char const* name)
{
    return fixture(QStringLiteral("pngsuite/") + QLatin1String(name));
}

// A 10 x 10 RGB picture of one colour in `magick`'s format (WebP lossless),
// carrying a 14-byte colour profile that no colour management can use.
QByteArray withUnusableProfile(char const* magick, QRgb colour)
{
    QByteArray const unusable("not a profile!");
    if (qstrcmp(magick, "PNG") == 0) {
        // libpng writes no profile this short: the chunk is put in by hand.
        QByteArray rows;
        for (int y = 0; y < 10; ++y) {
            rows.append(char(0));
            for (int x = 0; x < 10; ++x)
                rows.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
        }
        return png(10, 10, 8, 2, rows, {{"iCCP", QByteArray("icc\0\0", 5) + testhostilepng::deflated(unusable)}});
    }
    Magick::Image image(Magick::Geometry(10, 10),
                        Magick::ColorRGB(qRed(colour) / 255.0, qGreen(colour) / 255.0, qBlue(colour) / 255.0));
    image.quiet(true);
    image.type(Magick::TrueColorType);
    image.magick(magick);
    image.quality(100);
    image.defineValue("webp", "lossless", "true");
    // Stored as it is: Magick++ would apply it, and fail.
    image.modifyImage();
    MagickCore::StringInfo* profile = MagickCore::StringToStringInfo(unusable.constData());
#if MagickLibVersion >= 0x700
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    MagickCore::SetImageProfile(image.image(), "icc", profile, exception);
    MagickCore::DestroyExceptionInfo(exception);
#else
    MagickCore::SetImageProfile(image.image(), "icc", profile);
#endif
    MagickCore::DestroyStringInfo(profile);
    Magick::Blob blob;
    image.write(&blob);
    return QByteArray(static_cast<char const*>(blob.data()), qsizetype(blob.length()));
}

// A 4 x 2 TGA of 16-bit grey and alpha (image type 3, or 11 with run
// lengths), stored from its top or its bottom row (and from the right):
// as shown, its top row holds greys 10, 90, 170 and 250 with alpha 0, 128,
// 255 and 255, its bottom row grey 60, opaque.
QByteArray greyAlphaTga(bool runLengths, bool topToBottom, bool rightToLeft = false)
{
    QByteArray out(18, '\0');
    out[2] = char(runLengths ? 11 : 3);
    out[12] = 4;
    out[14] = 2;
    out[16] = 16;
    out[17] = char(8 | (topToBottom ? 0x20 : 0) | (rightToLeft ? 0x10 : 0));
    QByteArray top = QByteArray::fromHex("0a005a80aafffaff");
    if (rightToLeft) {
        QByteArray const shown = top;
        for (int x = 0; x < 4; ++x)
            top.replace(2 * x, 2, shown.mid(2 * (3 - x), 2));
    }
    // The top row as one raw packet, the bottom one as a run.
    QByteArray const first = runLengths ? QByteArray(1, char(3)) + top : top;
    QByteArray const second = runLengths ? QByteArray::fromHex("833cff") : QByteArray::fromHex("3cff3cff3cff3cff");
    out.append(topToBottom ? first + second : second + first);
    return out;
}

// A BMP of `info` (the information header), `palette` and `pixels`, the
// pixels said to start at `offset`, or right after the palette.
QByteArray bmp(QByteArray const& info, QByteArray const& palette, QByteArray const& pixels, int offset = -1)
{
    QByteArray out("BM");
    int const start = offset < 0 ? int(14 + info.size() + palette.size()) : offset;
    qsizetype const size = 14 + info.size() + palette.size() + pixels.size();
    out.append(QByteArray(12, '\0'));
    qToLittleEndian<quint32>(quint32(size), out.data() + 2);
    qToLittleEndian<quint32>(quint32(start), out.data() + 10);
    return out + info + palette + pixels;
}

// An information header of `size` bytes (40, 64 for OS/2 2.x, 108 for
// version 4), with `colours` in its palette and `masks` after its first
// 40 bytes (within a header of version 4, after a header of 40).
QByteArray bmpInfo(int width, int height, int bits, int compression, int colours = 0, int size = 40,
                   QList<quint32> const& masks = {})
{
    QByteArray info(std::max<qsizetype>(size, 40 + 4 * masks.size()), '\0');
    auto put32 = [&info](int at, quint32 value) { qToLittleEndian<quint32>(value, info.data() + at); };
    put32(0, quint32(size));
    put32(4, quint32(width));
    put32(8, quint32(height));
    qToLittleEndian<quint16>(1, info.data() + 12);
    qToLittleEndian<quint16>(quint16(bits), info.data() + 14);
    put32(16, quint32(compression));
    put32(32, quint32(colours));
    for (int i = 0; i < masks.size(); ++i)
        put32(40 + 4 * i, masks.at(i));
    return info;
}

// An 8 x 8 JPEG whose frame says its samples are 12 bits deep.
QByteArray twelveBitJpeg()
{
    QImage grey(8, 8, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    grey.save(&buffer, "jpg");
    qsizetype const frame = bytes.indexOf("\xff\xc0");
    if (frame > 0) {
        bytes[frame + 1] = char(0xc1);
        bytes[frame + 4] = 12;
    }
    return bytes;
}

using Samples = QList<QPair<QPoint, QRgb>>;

// A picture with every shape of pixel: translucent colour, grey, opaque.
QImage sampler(QSize size, bool grey, bool opaque)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            int const r = (x * 255) / std::max(1, size.width() - 1);
            int const g = grey ? r : (y * 255) / std::max(1, size.height() - 1);
            int const b = grey ? r : (x * 3 + y * 2) & 0xff;
            int const a = opaque ? 255 : (x + 2 * y) % 256;
            image.setPixel(x, y, qRgba(r, g, b, a));
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

Q_DECLARE_METATYPE(Samples)

class TestValidPictures : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QString const temp = m_dir.filePath(QStringLiteral("magick"));
        QDir().mkpath(temp);
        QVERIFY(imagemagicksetup::initialize(2, temp));
        // As the program allows.
        QImageReader::setAllocationLimit(int(imagemagicksetup::MaxPixels * 4 / (1024 * 1024)) + 1);
    }

    void cleanupTestCase() { imagemagicksetup::terminate(); }

    void decodesAsTheFormatSays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<QString>("error");

        QRgb const none = 0;
        QRgb const azure = qRgb(0, 128, 255);
        QTest::newRow("16-bit RGB, transparent colour")
            << keyedDeepRgb(16, 12) << "png" << QSize(16, 12)
            << Samples{{{0, 0}, none}, {{7, 11}, none}, {{8, 0}, azure}, {{15, 11}, azure}} << QString();
        QTest::newRow("16-bit RGB, transparent colour, 300 x 200")
            << keyedDeepRgb(300, 200) << "png" << QSize(300, 200)
            << Samples{{{0, 0}, none}, {{149, 199}, none}, {{150, 0}, azure}, {{299, 199}, azure}} << QString();
        Samples const suite = {{{0, 0}, none},
                               {{31, 31}, none},
                               {{25, 5}, qRgb(207, 207, 207)},
                               {{12, 11}, qRgb(135, 135, 135)},
                               {{8, 19}, qRgb(0, 193, 0)}};
        QTest::newRow("PngSuite iftbgn2c16, interlaced")
            << pngSuite("iftbgn2c16.png") << "png" << QSize(32, 32) << suite << QString();
        // The same pixels, said by a gAMA chunk to be linear light: shown
        // in sRGB.
        QTest::newRow("PngSuite ftbbn2c16, linear")
            << pngSuite("ftbbn2c16.png") << "png" << QSize(32, 32)
            << Samples{{{0, 0}, none},
                       {{31, 31}, none},
                       {{25, 5}, qRgb(233, 233, 233)},
                       {{12, 11}, qRgb(192, 192, 192)},
                       {{8, 19}, qRgb(0, 226, 0)}}
            << QString();

        QRgb const red = qRgb(255, 0, 0);
        QRgb const blue = qRgb(0, 0, 255);
        QRgb const white = qRgb(255, 255, 255);
        QTest::newRow("GIF, 4 x 3 at (2, 1) on 8 x 6")
            << partialGif(QSize(8, 6), QRect(2, 1, 4, 3)) << "gif" << QSize(8, 6)
            << Samples{{{0, 0}, white}, {{2, 1}, red}, {{5, 2}, blue}, {{5, 3}, red}, {{6, 3}, white}, {{7, 5}, white}}
            << QString();
        QTest::newRow("GIF, 100 x 80 at (50, 40) on 301 x 203")
            << partialGif(QSize(301, 203), QRect(50, 40, 100, 80)) << "gif" << QSize(301, 203)
            << Samples{{{49, 40}, white}, {{50, 40}, red}, {{149, 119}, blue}, {{150, 119}, white}, {{300, 202}, white}}
            << QString();
        QTest::newRow("GIF, transparent colour, part of the screen")
            << partialGif(QSize(8, 6), QRect(2, 1, 4, 3), true) << "gif" << QSize(8, 6)
            << Samples{{{0, 0}, none}, {{2, 1}, red}, {{5, 2}, none}, {{7, 5}, none}} << QString();
        QTest::newRow("GIF read by ImageMagick, part of the screen")
            << partialGif(QSize(8, 6), QRect(2, 1, 4, 3), false, true) << "gif" << QSize(8, 6)
            << Samples{{{0, 0}, white}, {{2, 1}, red}, {{5, 2}, blue}, {{7, 5}, white}} << QString();

        // 96 pixels to the inch; a rectangle half the drawing's width.
        QTest::newRow("SVG in millimetres")
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='50mm' height='30mm'>"
                          "<rect width='25mm' height='30mm' fill='red'/></svg>")
            << "svg" << QSize(189, 113) << Samples{{{0, 0}, red}, {{93, 112}, red}, {{95, 0}, none}} << QString();
        QTest::newRow("SVG in inches, points and picas")
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='2in' height='72pt'>"
                          "<rect width='6pc' height='1in' style='fill: blue'/></svg>")
            << "svg" << QSize(192, 96) << Samples{{{0, 0}, blue}, {{95, 95}, blue}, {{96, 0}, none}} << QString();

        // Drawn to the edge: the size is rounded, not cut.
        auto const filled = [](char const* size) {
            return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' ") + size
                   + " viewBox='0 0 1 1'><rect width='1' height='1' fill='red'/></svg>";
        };
        QTest::newRow("SVG 15.999999 wide")
            << filled("width='15.999999' height='16'") << "svg" << QSize(16, 16)
            << Samples{{{15, 15}, red}} << QString();
        QTest::newRow("SVG 16.6px wide") << filled("width='16.6px' height='16.6px'") << "svg" << QSize(17, 17)
                                         << Samples{{{16, 16}, red}} << QString();
        QTest::newRow("SVG 16.4 wide") << filled("width='16.4' height='16.4'") << "svg" << QSize(16, 16)
                                       << Samples{{{15, 15}, red}} << QString();
        QTest::newRow("SVG with a view box alone")
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 12'>"
                          "<rect width='24' height='12' fill='red'/></svg>")
            << "svg" << QSize(24, 12) << Samples{{{23, 11}, red}} << QString();

        // A profile that cannot be used leaves the pixels as decoded.
        QRgb const grey = qRgb(128, 128, 128);
        Samples const allGrey{{{0, 0}, grey}, {{9, 9}, grey}};
        QTest::newRow("JPEG, unusable profile") << withUnusableProfile("JPEG", grey) << "jpg" << QSize(10, 10)
                                                << allGrey << QString();
        QTest::newRow("TIFF, unusable profile") << withUnusableProfile("TIFF", grey) << "tif" << QSize(10, 10)
                                                << allGrey << QString();
        QTest::newRow("WebP lossless, unusable profile")
            << withUnusableProfile("WEBP", grey) << "webp" << QSize(10, 10) << allGrey << QString();
        QTest::newRow("PNG, unusable profile") << withUnusableProfile("PNG", grey) << "png" << QSize(10, 10)
                                               << allGrey << QString();

        // Its pixels as libtiff's RGBA interface gives them.
        QTest::newRow("TIFF, old-style JPEG")
            << fixture(QStringLiteral("libtiff/ojpeg_zackthecat_subsamp22_single_strip.tiff")) << "tiff"
            << QSize(234, 213)
            << Samples{{{0, 0}, qRgb(134, 155, 176)},
                       {{233, 0}, qRgb(3, 2, 8)},
                       {{117, 106}, qRgb(80, 91, 97)},
                       {{50, 150}, qRgb(185, 142, 89)},
                       {{233, 212}, qRgb(36, 67, 85)}}
            << QString();

        Samples const greyAlpha{{{0, 0}, qRgba(0, 0, 0, 0)},    {{1, 0}, qRgba(90, 90, 90, 128)},
                                {{2, 0}, qRgb(170, 170, 170)},  {{3, 0}, qRgb(250, 250, 250)},
                                {{0, 1}, qRgb(60, 60, 60)},     {{3, 1}, qRgb(60, 60, 60)}};
        QTest::newRow("TGA, 16-bit grey and alpha, from the bottom")
            << greyAlphaTga(false, false) << "tga" << QSize(4, 2) << greyAlpha << QString();
        QTest::newRow("TGA, 16-bit grey and alpha, from the top")
            << greyAlphaTga(false, true) << "tga" << QSize(4, 2) << greyAlpha << QString();
        QTest::newRow("TGA, 16-bit grey and alpha, run lengths, from the bottom")
            << greyAlphaTga(true, false) << "tga" << QSize(4, 2) << greyAlpha << QString();
        QTest::newRow("TGA, 16-bit grey and alpha, run lengths, from the top")
            << greyAlphaTga(true, true) << "tga" << QSize(4, 2) << greyAlpha << QString();
        QTest::newRow("TGA, 16-bit grey and alpha, run lengths, from the top right")
            << greyAlphaTga(true, true, true) << "tga" << QSize(4, 2) << greyAlpha << QString();

        // Blue, green, red, 0: red, green, blue, white.
        QByteArray const palette = QByteArray::fromHex("0000ff0000ff0000ff000000ffffff00");
        QByteArray const indices = QByteArray::fromHex("0001020303020100");
        QRgb const green = qRgb(0, 255, 0);
        Samples const indexed{{{0, 0}, white}, {{1, 0}, blue}, {{2, 0}, green}, {{3, 0}, red},
                              {{0, 1}, red},   {{3, 1}, white}};
        QTest::newRow("BMP, 32-bit without bit fields, a fourth byte not 0")
            << bmp(bmpInfo(2, 1, 32, 0), {}, QByteArray::fromHex("0000ff40ff000040")) << "bmp" << QSize(2, 1)
            << Samples{{{0, 0}, red}, {{1, 0}, blue}} << QString();
        QTest::newRow("BMP, OS/2 2.x header") << bmp(bmpInfo(4, 2, 8, 0, 4, 64), palette, indices) << "bmp"
                                              << QSize(4, 2) << indexed << QString();
        QTest::newRow("BMP, pixels said to start where the palette does")
            << bmp(bmpInfo(4, 2, 8, 0, 4), palette, indices, 54) << "bmp" << QSize(4, 2) << indexed << QString();
        // As ImageMagick reads them, and as they are.
        QTest::newRow("BMP, palette") << bmp(bmpInfo(4, 2, 8, 0, 4), palette, indices) << "bmp" << QSize(4, 2)
                                      << indexed << QString();
        QTest::newRow("BMP, 16-bit 5-6-5")
            << bmp(bmpInfo(2, 1, 16, 3, 0, 40, {0xf800, 0x7e0, 0x1f}), {}, QByteArray::fromHex("ffff9ef7"))
            << "bmp" << QSize(2, 1) << Samples{{{0, 0}, white}, {{1, 0}, qRgb(247, 243, 247)}} << QString();
        QTest::newRow("BMP, 16-bit 5-5-5") << bmp(bmpInfo(2, 1, 16, 0), {}, QByteArray::fromHex("ff7fde7b")) << "bmp"
                                           << QSize(2, 1) << Samples{{{0, 0}, white}, {{1, 0}, qRgb(247, 247, 247)}}
                                           << QString();
        QTest::newRow("BMP, 24-bit") << bmp(bmpInfo(2, 1, 24, 0), {}, QByteArray::fromHex("0000ffff00000000"))
                                     << "bmp" << QSize(2, 1) << Samples{{{0, 0}, red}, {{1, 0}, blue}} << QString();
        QTest::newRow("BMP, 32-bit bit fields with alpha")
            << bmp(bmpInfo(2, 1, 32, 3, 0, 108, {0xff0000, 0xff00, 0xff, 0xff000000u}), {},
                   QByteArray::fromHex("0000ff80ff0000ff"))
            << "bmp" << QSize(2, 1) << Samples{{{0, 0}, qRgba(255, 0, 0, 128)}, {{1, 0}, blue}} << QString();
        QTest::newRow("BMP, 32-bit bit fields without alpha")
            << bmp(bmpInfo(2, 1, 32, 3, 0, 40, {0xff0000, 0xff00, 0xff}), {}, QByteArray::fromHex("0000ff40ff000040"))
            << "bmp" << QSize(2, 1) << Samples{{{0, 0}, red}, {{1, 0}, blue}} << QString();

        QTest::newRow("JPEG, 12-bit") << twelveBitJpeg() << "jpg" << QSize() << Samples{}
                                      << "12-bit JPEG is not supported";

        QTest::newRow("PNG, eXIf orientation 6")
            << orientedPng(6, false) << "png" << QSize(2, 4)
            << Samples{{{0, 0}, red}, {{1, 1}, red}, {{0, 2}, blue}, {{1, 3}, blue}} << QString();
        QTest::newRow("PNG, eXIf orientation 3, big-endian")
            << orientedPng(3, true) << "png" << QSize(4, 2)
            << Samples{{{0, 0}, blue}, {{1, 1}, blue}, {{2, 0}, red}, {{3, 1}, red}} << QString();
        QTest::newRow("PNG, eXIf orientation 5")
            << orientedPng(5, false) << "png" << QSize(2, 4)
            << Samples{{{0, 0}, red}, {{1, 1}, red}, {{0, 2}, blue}, {{1, 3}, blue}} << QString();

        QTest::newRow("DDS, red first") << dds(true) << "dds" << QSize(2, 1)
                                        << Samples{{{0, 0}, red}, {{1, 0}, blue}} << QString();
        QTest::newRow("DDS, blue first") << dds(false) << "dds" << QSize(2, 1)
                                         << Samples{{{0, 0}, red}, {{1, 0}, blue}} << QString();

        QTest::newRow("PNG beyond the size limit")
            << beyondTheLimit() << "png" << QSize() << Samples{}
            << "The image is 20001 x 20000 pixels; images of up to 400 million pixels (20000 x 20000) can be opened.";
        QTest::newRow("bitmap beyond the size limit")
            << bitmapBeyondTheLimit() << "pbm" << QSize() << Samples{}
            << "The image is 20001 x 20000 pixels; images of up to 400 million pixels (20000 x 20000) can be opened.";
    }

    void decodesAsTheFormatSays()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, format);
        QFETCH(QSize, size);
        QFETCH(Samples, samples);
        QFETCH(QString, error);
        QVERIFY(!bytes.isEmpty());

        QSize bound(-1, -1);
        QSize original;
        Result<QImage> const decoded = loadImageFromData(bytes, format, bound, original);
        if (!error.isEmpty()) {
            QVERIFY(decoded.isError());
            QVERIFY2(decoded.error().errorString().contains(error), qPrintable(decoded.error().errorString()));
            return;
        }
        QVERIFY2(decoded.isSuccess(), qPrintable(decoded.error().errorString()));
        QImage const image = decoded.value().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), size);
        QCOMPARE(original, size);
        // Within one level: colour management rounds.
        auto near = [](QRgb a, QRgb b) {
            return qAbs(qRed(a) - qRed(b)) <= 1 && qAbs(qGreen(a) - qGreen(b)) <= 1
                   && qAbs(qBlue(a) - qBlue(b)) <= 1 && qAlpha(a) == qAlpha(b);
        };
        for (auto const& [point, colour] : samples) {
            QRgb const got = image.pixel(point);
            QVERIFY2(near(got, colour), qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                                                   .arg(point.x())
                                                   .arg(point.y())
                                                   .arg(got, 8, 16, QLatin1Char('0'))
                                                   .arg(colour, 8, 16, QLatin1Char('0'))));
        }
    }

    // With so little memory for ImageMagick that its copy of the picture
    // does not fit, PNG and JPEG are still written (without one), and any
    // other format says what ran out.
    void writesWithoutImageMagicksCopy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("png") << "big.png" << QString();
        QTest::newRow("jpeg") << "big.jpg" << QString();
        QTest::newRow("tiff") << "big.tif"
                              << "Not enough memory to encode the 2048 x 2048 image as TIF: ImageMagick needs 33.6 MB";
    }

    void writesWithoutImageMagicksCopy()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QImage const picture = sampler(QSize(2048, 2048), false, name.endsWith(QLatin1String(".jpg")));
        QString const path = m_dir.filePath(name);

        MagickCore::MagickSizeType const memory = MagickCore::GetMagickResourceLimit(MagickCore::MemoryResource);
        MagickCore::MagickSizeType const map = MagickCore::GetMagickResourceLimit(MagickCore::MapResource);
        Magick::ResourceLimits::memory(8 << 20);
        Magick::ResourceLimits::map(8 << 20);
        Result<EmptyResultType> const saved = saveImage(picture, path);
        Magick::ResourceLimits::memory(memory);
        Magick::ResourceLimits::map(map);

        if (!error.isEmpty()) {
            QVERIFY(saved.isError());
            QVERIFY(!QFile::exists(path));
            QString const text = saved.error().errorString();
            QVERIFY2(text.contains(error.left(error.indexOf(QLatin1String("needs")))), qPrintable(text));
            return;
        }
        QVERIFY2(saved.isSuccess(), qPrintable(saved.error().errorString()));
        QImage const back = QImage(path).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(back.size(), picture.size());
        QImage const expected = picture.convertToFormat(QImage::Format_ARGB32);
        if (name.endsWith(QLatin1String(".png")))
            QCOMPARE(largestDifference(back, expected), 0);
        else
            QVERIFY(qAbs(qGreen(back.pixel(1000, 1000)) - qGreen(expected.pixel(1000, 1000))) <= 3);
    }

    // PNG keeps every pixel exactly in the smallest of its kinds that holds
    // them; JPEG keeps grey pictures grey.
    void rowEncodingKeepsThePixels_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("opaque");
        QTest::addColumn<int>("colourType"); // PNG's, or JPEG's number of components
        QTest::newRow("png grey") << "PNG" << true << true << 0;
        QTest::newRow("png grey and alpha") << "PNG" << true << false << 4;
        QTest::newRow("png colour") << "PNG" << false << true << 2;
        QTest::newRow("png colour and alpha") << "PNG" << false << false << 6;
        QTest::newRow("jpeg grey") << "JPEG" << true << true << 1;
        QTest::newRow("jpeg colour") << "JPEG" << false << true << 3;
    }

    void rowEncodingKeepsThePixels()
    {
        QFETCH(QString, format);
        QFETCH(bool, grey);
        QFETCH(bool, opaque);
        QFETCH(int, colourType);
        QImage const picture = sampler(QSize(61, 37), grey, opaque);
        Result<QByteArray> const written = writeImage(picture, format);
        QVERIFY2(written.isSuccess(), qPrintable(written.error().errorString()));
        QByteArray const bytes = written.value();
        QImage const back = QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
        QImage const expected = picture.convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(back.size(), expected.size());
        if (format == QLatin1String("PNG")) {
            QCOMPARE(int(uchar(bytes.at(25))), colourType);
            QCOMPARE(largestDifference(back, expected), 0);
            return;
        }
        // The number of components of the frame header.
        qsizetype const frame = bytes.indexOf("\xff\xc0");
        QVERIFY(frame > 0);
        QCOMPARE(int(uchar(bytes.at(frame + 9))), colourType);
        QVERIFY2(largestDifference(back, expected) <= 6, qPrintable(QString::number(largestDifference(back, expected))));
    }
};

QTEST_GUILESS_MAIN(TestValidPictures)
#include "tst_validpictures.moc"
