/*
 * Makes PNG files in memory and compares PngDecoder with Qt's reader on them. Files come from two
 * sources: writePng() lets libpng write valid ones of many kinds, while pngOf(), chunk() and
 * zlibStream() assemble files by hand where the test needs control over chunk sizes, row counts or
 * damage. decodeAll() runs the program's whole decode with the decoder switched on or off, and the
 * decoder's counters show which way a file really took, since equal pixels alone could not. The
 * on/off switch and the counters are shared by the process, so the tests compare counter
 * differences and decodeAll() leaves the switch on.
 */
#include "tests/images/testutil_bands.h"
#include "tests/images/testutil_pixels.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "app/images/pngdecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <vector>

// The short way for PNG must give exactly the picture Qt's reader gives:
// every fixture is decoded both ways from the same bytes, through the whole
// decode (colour conversion, premultiplying) and, where the short way takes
// it, straight from the decoder against the reader.

namespace {

// Which colour information writePng() puts in the file: none, a gAMA chunk, an sRGB chunk, an
// embedded ICC profile (sRGB or Adobe RGB), or gAMA together with cHRM.
enum class Colour { None, Gamma, Srgb, SrgbProfile, WideProfile, Chromaticities };

// What writePng() is to write. The defaults describe a plain 8-bit RGBA file without interlacing
// or colour chunks, so a test sets just the fields in which its file differs.
struct Kind
{
    int colourType = PNG_COLOR_TYPE_RGBA;
    int depth = 8;
    bool interlaced = false;
    bool transparentColour = false;
    Colour colour = Colour::None;
    int filter = PNG_ALL_FILTERS;
    // Small zlib buffers make many IDAT chunks.
    bool manyChunks = false;
};

// libpng's write callback. The io pointer is the QByteArray handed to png_set_write_fn(), which
// must therefore outlive the write struct's last output.
void writeToBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// A byte array has nothing to flush, but the function must be given: with a null pointer libpng
// would use its default flush, which treats the io pointer as a FILE.
void flushNothing(png_structp) {}

// Samples per pixel in the file, not in the decoded picture: a palette pixel is one index, hence
// 1. RGBA falls to the default.
int channelsOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// Noise over gradients, with flat runs: every filter finds rows it suits,
// and alpha goes through 0, 255 and everything between.
QByteArray writePng(const Kind& kind, int width, int height, quint32 seed)
{
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here. The empty array tells the caller that no file
    // was made.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, writeToBytes, flushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.depth, kind.colourType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // With PNG_ALL_FILTERS libpng picks a filter for each row; with a single flag every row is
    // bound to that one, so that each filter can be tested alone.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kind.filter);
    if (kind.manyChunks)
        png_set_compression_buffer_size(png, 256);
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> palette(256);
        // Entry 40, for example, is (40, 215, 24), as 40 * 7 = 280 and 280 & 255 = 24. No two
        // entries are equal, so a wrong index shows as a wrong colour.
        for (int i = 0; i < 256; ++i)
            palette[std::size_t(i)] = {png_byte(i), png_byte(255 - i), png_byte((i * 7) & 255)};
        png_set_PLTE(png, info, palette.data(), 256);
    }
    if (kind.transparentColour) {
        if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
            // Alphas for the first three entries; by the PNG rules the entries after them stay
            // opaque.
            png_byte alphas[3] = {0, 128, 200};
            png_set_tRNS(png, info, alphas, 3, nullptr);
        } else {
            // For RGB and grey files tRNS names one colour that is to be transparent instead. The
            // fields are index, red, green, blue and grey, so the same value serves both types.
            png_color_16 colour{0, 40, 40, 40, 40};
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    QByteArray profile;
    // The profile cases only fill `profile`; the iCCP chunk is written from it afterwards, and an
    // array left empty means no such chunk.
    switch (kind.colour) {
    case Colour::None:
        break;
    case Colour::Gamma:
        png_set_gAMA(png, info, 1.0 / 1.8);
        break;
    case Colour::Srgb:
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        break;
    case Colour::SrgbProfile:
        profile = QColorSpace(QColorSpace::SRgb).iccProfile();
        break;
    case Colour::WideProfile:
        profile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        break;
    case Colour::Chromaticities:
        png_set_gAMA(png, info, 1.0 / 2.2);
        png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06);
        break;
    }
    if (!profile.isEmpty())
        png_set_iCCP(png, info, "profile", 0, reinterpret_cast<png_const_bytep>(profile.constData()),
                     png_uint_32(profile.size()));
    // Writes the chunks that precede the image data, so palette, transparency and colour
    // information must all be set before this call.
    png_write_info(png, info);

    QRandomGenerator random(seed);
    const int channels = channelsOf(kind.colourType);
    const int samples = width * channels;
    // Rounded up to whole bytes for depths under 8: 61 samples of 4 bits are 244 bits, and (244 +
    // 7) / 8 gives 31 bytes.
    const std::size_t rowBytes = (std::size_t(samples) * std::size_t(kind.depth) + 7) / 8;
    const int largest = (1 << kind.depth) - 1;
    std::vector<png_byte> image(rowBytes * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        png_byte* row = image.data() + rowBytes * std::size_t(y);
        for (int i = 0; i < samples; ++i) {
            const int x = i / channels;
            const int c = i % channels;
            // A slope that differs for each channel, so swapped channels are noticed: x = 10, y =
            // 2, c = 1 gives 10 * 4 + 2 * 4 = 48.
            int value = x * (3 + c) + y * (5 - c);
            // Rows 3, 10, 17 and so on are flat, and this goes before the noise. In the other
            // rows, noise fills blocks nine pixels wide and five high where the sum of the block's
            // column and row numbers is a multiple of 3.
            if (y % 7 == 3)
                value = 200; // a flat row
            else if ((x / 9 + y / 5) % 3 == 0)
                value = int(random.bounded(1 << kind.depth));
            // PNG stores the high byte first. The low byte is made to differ from it: 48 (0x30) is
            // written as 0x30, 0x6a, so taking the wrong half of a sample changes the result.
            if (kind.depth == 16) {
                row[2 * i] = png_byte(value);
                row[2 * i + 1] = png_byte(value ^ 0x5a);
            } else {
                value &= largest;
                const int bit = i * kind.depth;
                // Packs samples from the high bits down. At 4 bits, sample 0 is shifted by 4 and
                // sample 1 by 8 - 4 - 4 = 0, both into byte 0. At 8 bits the shift is 0 and each
                // sample has its own byte. The OR relies on the image starting as zeros.
                row[bit / 8] |= png_byte(value << (8 - kind.depth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = image.data() + rowBytes * std::size_t(y);
    // Takes all the rows at once, because an interlaced file is written in several passes over the
    // whole picture, which libpng does itself here.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// The whole decode of the program, the short way on or off.
Result<QImage> decodeAll(const QByteArray& bytes, bool shortWay)
{
    // The switch is static and so shared by every user of the decoder. It is put back on before
    // returning, as the tests that call the decoder later expect it.
    PngDecoder::setEnabled(shortWay);
    QString format = QStringLiteral("PNG");
    QSize size(-1, -1);
    QSize originalSize(-1, -1);
    Result<QImage> result = loadImageFromData(bytes, format, size, originalSize);
    PngDecoder::setEnabled(true);
    return result;
}

// Qt's reader alone, without the program's conversions: the reference for PngDecoder::decode().
// The format is named, so it is not guessed from the content.
QImage readByQt(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// Compares size, format and pixel bytes, but not the colour space, which a test must compare
// itself. A null picture differs from any picture with pixels by its size.
bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    // Only the bytes that hold pixels: rows are padded to a multiple of four, and the padding may
    // hold anything. A 24-bit row 7 pixels wide uses 21 of its 24 bytes.
    const qsizetype bytes = qsizetype(a.width()) * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(bytes)) != 0)
            return false;
    }
    return true;
}

// The chunk of `type` in a PNG: its offset and its data's length.
qsizetype chunkAt(const QByteArray& png, const char* type, quint32& length)
{
    // Skips the 8-byte signature. Each chunk then takes 12 bytes besides its data: length, type
    // and CRC of 4 bytes each.
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        // Written for every chunk passed on the way, so `length` belongs to the wanted chunk only
        // when an offset is returned; after -1 it is that of the last chunk read.
        length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == type)
            return at;
        at += 12 + qsizetype(length);
    }
    return -1;
}

// A chunk of `type`, its length and CRC right.
QByteArray chunk(const char* type, const QByteArray& body)
{
    QByteArray bytes(8, '\0');
    qToBigEndian<quint32>(quint32(body.size()), bytes.data());
    std::memcpy(bytes.data() + 4, type, 4);
    bytes += body;
    // The CRC covers the type and the data but not the length, hence the start at byte 4 and the 4
    // added to the size. An empty chunk such as IEND still has a CRC, over its type alone, and is
    // 12 bytes long.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData() + 4), uInt(body.size() + 4)));
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(crc, tail.data());
    return bytes + tail;
}

// Rows of 8-bit samples, each behind its filter byte (None: the samples as
// they are).
QByteArray filteredRows(int width, int height, int channels)
{
    // A row is 1 + width * channels bytes: 700 RGB pixels make 2101. Sample 50 of row 1 is (350 +
    // 3) & 255 = 97. The content is fixed, so the streams made from it can be damaged at known
    // places.
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        rows.append(char(0));
        for (int i = 0; i < width * channels; ++i)
            rows.append(char((i * 7 + y * 3) & 0xff));
    }
    return rows;
}

// `raw` deflated as a zlib stream with a window of `windowBits`.
QByteArray zlibStream(const QByteArray& raw, int windowBits = 15)
{
    // windowBits is the base-2 logarithm of the window and is recorded in the stream's header: 15
    // means 32 KiB, 9 means 512 bytes.
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound() gives the largest size the result can have, so one call of deflate() with
    // Z_FINISH is enough. Should it not reach the end of the stream, the function returns an empty
    // array.
    QByteArray out(int(deflateBound(&stream, uLong(raw.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    stream.avail_in = uInt(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// An 8-bit PNG of `colourType` whose image data is `stream`, in chunks of
// `pieceBytes` (one chunk when not positive).
QByteArray pngOf(int width, int height, int colourType, const QByteArray& stream, qsizetype pieceBytes = 0)
{
    // IHDR's data: width and height of 4 bytes each, then depth, colour type and three bytes left
    // at 0, which mean deflate, the standard set of filters and no interlacing. Neither the sizes
    // nor the stream are checked against each other, so a test can make them disagree.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8;
    header[9] = char(colourType);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += chunk("IHDR", header);
    // A stream of 5 bytes in pieces of 2 gives chunks of 2, 2 and 1 bytes. The step is kept at 1
    // or more even for an empty stream, which gets no IDAT chunk.
    const qsizetype each = pieceBytes > 0 ? pieceBytes : std::max<qsizetype>(1, stream.size());
    for (qsizetype at = 0; at < stream.size(); at += each)
        png += chunk("IDAT", stream.mid(at, each));
    return png + chunk("IEND", QByteArray());
}

} // namespace

// Lets a Kind travel through a QTest data column. The macro specialises a Qt template and so has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TestPngDecode : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Runs before any data function or test, with the temporary directory as the place given to
    // the set-up; cleanupTestCase() ends it after the last test.
    void initTestCase() { QVERIFY(imagemagicksetup::initialize(2, m_dir.path())); }

    void cleanupTestCase() { imagemagicksetup::terminate(); }

    // `shortWay` says whether PngDecoder must take the file itself. It is true for 8-bit RGBA,
    // RGB, grey and grey with alpha, whatever the colour chunks, and false for palettes, tRNS,
    // other depths and interlacing. A kind the decoder newly learns to take has to change its flag
    // here.
    void sameAsQt_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("shortWay");
        auto kind = [](int colourType, int depth = 8) {
            Kind k;
            k.colourType = colourType;
            k.depth = depth;
            return k;
        };
        QTest::newRow("RGBA") << kind(PNG_COLOR_TYPE_RGBA) << true;
        QTest::newRow("RGB") << kind(PNG_COLOR_TYPE_RGB) << true;
        QTest::newRow("grey") << kind(PNG_COLOR_TYPE_GRAY) << true;
        QTest::newRow("grey+alpha") << kind(PNG_COLOR_TYPE_GRAY_ALPHA) << true;
        Kind chunks = kind(PNG_COLOR_TYPE_RGBA);
        chunks.manyChunks = true;
        QTest::newRow("many IDAT chunks") << chunks << true;
        for (const auto& [name, colour] : {std::pair{"gamma", Colour::Gamma}, std::pair{"sRGB chunk", Colour::Srgb},
                                           std::pair{"sRGB profile", Colour::SrgbProfile},
                                           std::pair{"wide profile", Colour::WideProfile},
                                           std::pair{"gamma+chromaticities", Colour::Chromaticities}}) {
            for (int colourType : {PNG_COLOR_TYPE_RGBA, PNG_COLOR_TYPE_RGB}) {
                Kind k = kind(colourType);
                k.colour = colour;
                QTest::addRow("%s %s", colourType == PNG_COLOR_TYPE_RGB ? "RGB" : "RGBA", name) << k << true;
            }
        }
        // Left to Qt's reader: the results must still be the reader's.
        QTest::newRow("palette") << kind(PNG_COLOR_TYPE_PALETTE) << false;
        Kind palette = kind(PNG_COLOR_TYPE_PALETTE);
        palette.transparentColour = true;
        QTest::newRow("palette with tRNS") << palette << false;
        Kind transparent = kind(PNG_COLOR_TYPE_RGB);
        transparent.transparentColour = true;
        QTest::newRow("RGB with tRNS") << transparent << false;
        // The row added above holds its own copy, so changing the variable now affects only the
        // next row.
        transparent.colourType = PNG_COLOR_TYPE_GRAY;
        QTest::newRow("grey with tRNS") << transparent << false;
        QTest::newRow("16-bit RGBA") << kind(PNG_COLOR_TYPE_RGBA, 16) << false;
        QTest::newRow("16-bit grey") << kind(PNG_COLOR_TYPE_GRAY, 16) << false;
        QTest::newRow("4-bit grey") << kind(PNG_COLOR_TYPE_GRAY, 4) << false;
        Kind interlaced = kind(PNG_COLOR_TYPE_RGBA);
        interlaced.interlaced = true;
        QTest::newRow("interlaced") << interlaced << false;
    }

    // Each filter alone, and all of them chosen row by row, at widths that
    // leave every remainder of the decoder's 16-byte steps.
    void sameAsQt()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, shortWay);
        const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                               PNG_ALL_FILTERS};
        // Every file gets other noise, 24 for each kind, yet the same on every run, so a failure
        // can be repeated.
        quint32 seed = 1;
        for (const int filter : filters) {
            // The 1x1 picture has no pixel to the left and no row above, the case in which the
            // filters must take the missing neighbours as 0.
            for (const QSize size : {QSize(1, 1), QSize(7, 5), QSize(61, 33), QSize(128, 20)}) {
                kind.filter = filter;
                const QByteArray png = writePng(kind, size.width(), size.height(), seed++);
                QVERIFY(!png.isEmpty());
                const QString where = QStringLiteral("filter %1, %2x%3").arg(filter).arg(size.width()).arg(size.height());

                const quint64 before = PngDecoder::decodedCount();
                const Result<QImage> fast = decodeAll(png, true);
                // Proves which way was taken. Without it, a decoder that declined everything would
                // pass the pixel comparison, as both results would come from Qt's reader.
                QCOMPARE(PngDecoder::decodedCount() - before, quint64(shortWay ? 1 : 0));
                const Result<QImage> reader = decodeAll(png, false);
                QVERIFY2(fast.isSuccess() && reader.isSuccess(), qPrintable(where));
                QCOMPARE(fast.value().format(), QImage::Format_ARGB32_Premultiplied);
                QVERIFY2(samePixels(fast.value(), reader.value()), qPrintable(where));

                if (shortWay) {
                    // The decoder alone: the reader's format, pixels and
                    // colour space, before anything converts them.
                    const QImage own = PngDecoder::decode(png);
                    const QImage qt = readByQt(png);
                    QCOMPARE(own.format(), qt.format());
                    QVERIFY2(samePixels(own, qt), qPrintable(where));
                    // Checked on its own because samePixels() ignores it: a lost gAMA or iCCP
                    // chunk would leave the pixels equal here and change colours only in a later
                    // conversion.
                    QCOMPARE(own.colorSpace(), qt.colorSpace());
                }
            }
        }
    }

    // Every channel value under every alpha, through the whole decode.
    void premultipliesAsQt_data()
    {
        QTest::addColumn<int>("colourType");
        QTest::newRow("RGBA") << int(PNG_COLOR_TYPE_RGBA);
        QTest::newRow("grey+alpha") << int(PNG_COLOR_TYPE_GRAY_ALPHA);
    }

    // Draws a 256x256 picture in which the row number is the alpha and the column number the
    // value, so all 65,536 pairs go through the multiplication and its rounding. It is written row
    // by row straight through libpng, as writePng() has only its own pattern.
    void premultipliesAsQt()
    {
        QFETCH(int, colourType);
        const int channels = channelsOf(colourType);
        QByteArray bytes;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &bytes, writeToBytes, flushNothing);
        png_set_IHDR(png, info, 256, 256, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(std::size_t(256 * channels));
        for (int alpha = 0; alpha < 256; ++alpha) {
            for (int value = 0; value < 256; ++value) {
                png_byte* pixel = row.data() + value * channels;
                // Stops before the last channel, which is the alpha. The colours are 85 apart, so
                // they differ within a pixel: value 200 gives 200, 29 and 114. Grey with alpha has
                // just the one value.
                for (int c = 0; c + 1 < channels; ++c)
                    pixel[c] = png_byte((value + c * 85) & 255);
                pixel[channels - 1] = png_byte(alpha);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);

        const Result<QImage> fast = decodeAll(bytes, true);
        const Result<QImage> reader = decodeAll(bytes, false);
        QVERIFY(fast.isSuccess() && reader.isSuccess());
        QVERIFY(samePixels(fast.value(), reader.value()));
    }

    // A damaged file is the reader's to judge: the short way declines it,
    // and the whole decode ends as the reader's does.
    void damagedFilesLeftToQt_data()
    {
        // The first two cases break the chunks, the next two break what is inside a chunk with a
        // right CRC, and the last drops the IEND chunk.
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut short in the image data") << "cut";
        QTest::newRow("image data CRC wrong") << "crc";
        QTest::newRow("zlib checksum wrong") << "adler";
        QTest::newRow("unknown filter") << "filter";
        QTest::newRow("no end chunk") << "end";
    }

    void damagedFilesLeftToQt()
    {
        QFETCH(QString, damage);
        Kind kind;
        // Fixes the filter, so the valid file starts from plain rows: 30 rows of 1 + 40 * 4 bytes,
        // 4830 in all before compression. That fits one IDAT chunk, which the checksum case needs,
        // as it takes the end of the first chunk for the end of the stream.
        kind.filter = PNG_FILTER_NONE;
        QByteArray png = writePng(kind, 40, 30, 7);
        quint32 length = 0;
        const qsizetype idat = chunkAt(png, "IDAT", length);
        QVERIFY(idat > 0);
        // Recomputes the image chunk's CRC after its data was changed, so that the damage inside
        // is reached instead of the chunk being refused for its CRC. It reads `png` and `length`
        // by reference: both must describe the new chunk before the call.
        auto fixCrc = [&] {
            const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + idat + 4), length + 4));
            qToBigEndian<quint32>(crc, png.data() + idat + 8 + length);
        };
        if (damage == QLatin1String("cut")) {
            // Keeps the chunk's 8-byte header and half of its data, so the length promises more
            // than the file holds.
            png.truncate(idat + 8 + length / 2);
        } else if (damage == QLatin1String("crc")) {
            png[idat + 8 + length] = char(png.at(idat + 8 + length) ^ 1);
        } else if (damage == QLatin1String("adler")) {
            // The last data byte belongs to the Adler-32 checksum that ends the zlib stream, so
            // the pixels themselves still inflate correctly.
            png[idat + 8 + length - 1] = char(png.at(idat + 8 + length - 1) ^ 1);
            fixCrc();
        } else if (damage == QLatin1String("filter")) {
            // New image data whose first row names filter 9.
            QByteArray raw;
            for (int y = 0; y < 30; ++y) {
                // PNG defines filters 0 to 4. Only row 0 is wrong; the other rows use 0.
                raw.append(char(y == 0 ? 9 : 0));
                raw.append(QByteArray(40 * 4, char(y)));
            }
            uLongf bound = compressBound(uLong(raw.size()));
            QByteArray stream(int(bound), Qt::Uninitialized);
            QCOMPARE(compress(reinterpret_cast<Bytef*>(stream.data()), &bound,
                              reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size())),
                     Z_OK);
            // compress() has changed `bound` from the space available to the bytes really used.
            stream.truncate(int(bound));
            QByteArray header(8, '\0');
            qToBigEndian<quint32>(quint32(stream.size()), header.data());
            std::memcpy(header.data() + 4, "IDAT", 4);
            // Four zero bytes hold the place of the CRC until fixCrc() writes it.
            QByteArray chunk = header + stream + QByteArray(4, '\0');
            png.replace(idat, 12 + qsizetype(length), chunk);
            // Must follow the replacement, which needs the old length, and come before fixCrc(),
            // which needs the new one.
            length = quint32(stream.size());
            fixCrc();
        } else {
            quint32 endLength = 0;
            png.truncate(chunkAt(png, "IEND", endLength));
        }
        // The decoder has to decline every kind of damage, even where Qt's reader is lenient.
        QVERIFY(PngDecoder::decode(png).isNull());
        const Result<QImage> fast = decodeAll(png, true);
        const Result<QImage> reader = decodeAll(png, false);
        // Whether a damaged file still gives a picture is left open: both ways must agree, and the
        // pixels are compared only when there are some.
        QCOMPARE(fast.isSuccess(), reader.isSuccess());
        if (fast.isSuccess())
            QVERIFY(samePixels(fast.value(), reader.value()));
    }

    // The check without a picture says what the decoder says, for files
    // it takes, files it leaves to Qt's reader and damaged ones; and the
    // import's check tells the sizes and format of the whole decode.
    void checkWithoutAPictureAgreesWithTheDecode_data()
    {
        // `checked` is the one answer expected from check(), from decode() and from the check in
        // bands: true where they take the file, false where they leave it.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("checked");
        auto written = [](int colourType, int depth, int width, int height) {
            Kind kind;
            kind.colourType = colourType;
            kind.depth = depth;
            return writePng(kind, width, height, 3);
        };
        QTest::newRow("RGBA") << written(PNG_COLOR_TYPE_RGBA, 8, 61, 33) << true;
        QTest::newRow("RGB") << written(PNG_COLOR_TYPE_RGB, 8, 61, 33) << true;
        QTest::newRow("grey") << written(PNG_COLOR_TYPE_GRAY, 8, 61, 33) << true;
        QTest::newRow("grey+alpha") << written(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 61, 33) << true;
        Kind chunks;
        chunks.manyChunks = true;
        QTest::newRow("many IDAT chunks") << writePng(chunks, 300, 200, 4) << true;
        Kind wide;
        wide.colour = Colour::WideProfile;
        QTest::newRow("wide profile") << writePng(wide, 61, 33, 5) << true;
        // 400 rows of 2801 bytes each, filter byte included. The next row of the table turns this
        // round: few rows, but each with 280,000 bytes of samples.
        QTest::newRow("rows over many bands") << written(PNG_COLOR_TYPE_RGBA, 8, 700, 400) << true;
        QTest::newRow("a row wider than a band") << written(PNG_COLOR_TYPE_RGBA, 8, 70000, 3) << true;
        const QByteArray rgba = written(PNG_COLOR_TYPE_RGBA, 8, 61, 33);
        // Bytes behind IEND do not matter, in contrast to bytes behind the zlib stream inside the
        // image data, which are refused further down.
        QTest::newRow("data after the end chunk") << rgba + QByteArray("trailing bytes") << true;
        // Rows over several bands.
        const QByteArray raw = filteredRows(700, 400, 3);
        const QByteArray stream = zlibStream(raw);
        // Two bytes are just enough for the first chunk to hold the whole zlib header. With pieces
        // of one byte the header is split over two chunks, and the file is left to Qt's reader.
        QTest::newRow("stream in chunks of two bytes") << pngOf(700, 400, PNG_COLOR_TYPE_RGB, stream, 2) << true;

        // Left to Qt's reader by both.
        QTest::newRow("first chunk of one byte") << pngOf(700, 400, PNG_COLOR_TYPE_RGB, stream, 1) << false;
        QTest::newRow("palette") << written(PNG_COLOR_TYPE_PALETTE, 8, 61, 33) << false;
        QTest::newRow("16-bit RGB") << written(PNG_COLOR_TYPE_RGB, 16, 61, 33) << false;
        QTest::newRow("2-bit grey") << written(PNG_COLOR_TYPE_GRAY, 2, 61, 33) << false;
        Kind interlaced;
        interlaced.interlaced = true;
        QTest::newRow("interlaced") << writePng(interlaced, 61, 33, 6) << false;
        Kind keyed;
        keyed.colourType = PNG_COLOR_TYPE_RGB;
        keyed.transparentColour = true;
        QTest::newRow("transparent colour") << writePng(keyed, 61, 33, 7) << false;

        // Damaged.
        quint32 length = 0;
        const qsizetype idat = chunkAt(rgba, "IDAT", length);
        QTest::newRow("cut in the image data") << rgba.left(idat + 8 + length / 2) << false;
        QByteArray badCrc = rgba;
        badCrc[idat + 8 + length] = char(badCrc.at(idat + 8 + length) ^ 1);
        QTest::newRow("bad CRC") << badCrc << false;
        // chunkAt() overwrites `length` with that of IEND, so the rows that use the length of the
        // image data have to stand above this one.
        QTest::newRow("no end chunk") << rgba.left(chunkAt(rgba, "IEND", length)) << false;
        QByteArray adler = stream;
        adler[adler.size() - 1] = char(adler.at(adler.size() - 1) ^ 1);
        QTest::newRow("zlib checksum wrong") << pngOf(700, 400, PNG_COLOR_TYPE_RGB, adler) << false;
        // Bytes 0 and 1 are the zlib header, so byte 2 starts the first block. Its lowest bit
        // marks the last block and the next two are the type; 0x06 sets both, which makes the
        // reserved type 3.
        QByteArray badData = stream;
        // A block type the format does not have, in the first block's header.
        badData[2] = char(badData.at(2) | 0x06);
        QTest::newRow("bad zlib data") << pngOf(700, 400, PNG_COLOR_TYPE_RGB, badData) << false;
        // The two header bytes, read as one number, must be a multiple of 31. 0x7802 is 30722, one
        // more than 31 * 991, so the header fails its own check.
        QTest::newRow("bad zlib header") << pngOf(700, 400, PNG_COLOR_TYPE_RGB, QByteArray("\x78\x02") + stream.mid(2))
                                         << false;
        QTest::newRow("bytes after the zlib stream") << pngOf(700, 400, PNG_COLOR_TYPE_RGB, stream + "xy") << false;
        // The stream holds exactly 400 rows: a height of 401 runs out of data, and 399 leaves a
        // row over.
        QTest::newRow("a row short") << pngOf(700, 401, PNG_COLOR_TYPE_RGB, stream) << false;
        QTest::newRow("a row more") << pngOf(700, 399, PNG_COLOR_TYPE_RGB, stream) << false;
        // The stream is valid but declares a window of 512 bytes, while a row takes 2101.
        QTest::newRow("window smaller than the rows")
            << pngOf(700, 400, PNG_COLOR_TYPE_RGB, zlibStream(raw, 9)) << false;
        // The first and the last row, so that a check which stops early or starts late is noticed.
        // Row 399 begins at 399 * 2101 = 838299. The stream is compressed again after the change,
        // so its checksum is right and only the filter is wrong, 5 being one past the last
        // defined.
        for (const int y : {0, 399}) {
            QByteArray filter = raw;
            filter[qsizetype(y) * (700 * 3 + 1)] = char(5);
            QTest::addRow("unknown filter in row %d", y) << pngOf(700, 400, PNG_COLOR_TYPE_RGB, zlibStream(filter))
                                                          << false;
        }
    }

    void checkWithoutAPictureAgreesWithTheDecode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, checked);
        const quint64 before = PngDecoder::checkedCount();
        // An invalid size means the file was declined, and the counter goes up only for a file
        // that passed.
        const QSize size = PngDecoder::check(bytes);
        QCOMPARE(size.isValid(), checked);
        QCOMPARE(PngDecoder::checkedCount() - before, quint64(checked ? 1 : 0));
        const QImage decoded = PngDecoder::decode(bytes);
        QCOMPARE(!decoded.isNull(), checked);
        if (checked)
            QCOMPARE(size, decoded.size());

        ImageData data;
        data.data = bytes;
        data.format = QStringLiteral("png");
        // Copied before the check in bands is given `data`, so the comparison has the bytes and
        // format as they were.
        const ImageData whole = data;
        // No value means declined. testbands::compareWithDecode() then sets what the check left in
        // `data` and told against a decode of the untouched copy.
        const std::optional<QSize> told = checkLoadedImageDataInBands(data);
        QCOMPARE(told.has_value(), checked);
        testbands::compareWithDecode(data, whole, told);
    }

    // A large picture stays in the mapping the decoder wrote it into through
    // the conversion to the program's format, for both colour types that
    // convert: a copy from the ordinary allocator would stay in a worker's
    // arena after the import let it go.
    void largePictureKeepsItsMapping_data()
    {
        QTest::addColumn<int>("colourType");
        QTest::newRow("RGB") << int(PNG_COLOR_TYPE_RGB);
        QTest::newRow("RGBA") << int(PNG_COLOR_TYPE_RGBA);
    }

    void largePictureKeepsItsMapping()
    {
        QFETCH(int, colourType);
        Kind kind;
        kind.colourType = colourType;
        // At four bytes a pixel the converted picture takes 1200 * 900 * 4 = 4,320,000 bytes, more
        // than the 2 MiB (2,097,152 bytes) that the address is checked against below.
        const QByteArray png = writePng(kind, 1200, 900, 5);
        const Result<QImage> decoded = decodeAll(png, true);
        QVERIFY(decoded.isSuccess());
        QCOMPARE(decoded.value().format(), QImage::Format_ARGB32_Premultiplied);
        // Mappings, of the pool or the picture's own, start at 2 MiB.
        QCOMPARE(reinterpret_cast<quintptr>(decoded.value().constBits()) % (quintptr(2) << 20), quintptr(0));
        // The address says nothing about the content, so the pixels are compared with the reader's
        // as well.
        QVERIFY(samePixels(decoded.value(), decodeAll(png, false).value()));
    }

    // Workers decode at once, each with its own inflater.
    void decodesOnManyThreads()
    {
        Kind kind;
        const QByteArray png = writePng(kind, 300, 200, 11);
        // Read once by Qt before the threads start; after that both `png` and `expected` are only
        // read.
        const QImage expected = readByQt(png);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i) {
                    // Calls the decoder directly: decodeAll() would flip the shared switch under
                    // the other threads. A declined decode is a null picture and counts as wrong
                    // too.
                    if (!samePixels(PngDecoder::decode(png), expected))
                        ++wrong;
                }
            });
        }
        // All threads must end before the count is read, and before the locals they hold by
        // reference go out of scope.
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPngDecode)
#include "tst_pngdecode.moc"
