#include "pngdecoder.h"

#include "app/images/imagemagicksetup.h"
#include "app/images/magickmemorypool.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QList>
#include <QScopeGuard>
#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::atomic<bool> enabled{true};
std::atomic<quint64> decoded{0};
std::atomic<quint64> checked{0};

constexpr char Signature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype SignatureLength = 8;
// libpng refuses wider or taller pictures by default; Qt's reader then
// fails, and so must the short way leave them to it.
constexpr quint32 LibpngSideLimit = 1000000;
// Pictures from this size up get memory of their own, populated at once.
constexpr std::size_t MappedFrom = std::size_t(2) << 20;
// The rows check inflates at once, at least one.
constexpr std::size_t CheckBandBytes = std::size_t(256) << 10;
// What zlib's inflater holds besides: its state and its 32 KB window.
constexpr qint64 InflaterBytes = qint64(48) << 10;

enum ColourType { Grey = 0, Rgb = 2, GreyAlpha = 4, Rgba = 6 };

int channelsOf(int colourType)
{
    switch (colourType) {
    case Grey:
        return 1;
    case Rgb:
        return 3;
    case GreyAlpha:
        return 2;
    case Rgba:
        return 4;
    default:
        return 0;
    }
}

bool isChunk(const uchar* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

// What the walk over the chunks found: the picture's header, its image data
// (one piece per IDAT) and the chunks Qt reads its colour space from.
struct Layout
{
    quint32 width = 0;
    quint32 height = 0;
    int colourType = 0;
    QList<QByteArrayView> idat;
    qsizetype idatBytes = 0;
    QByteArray colourChunks;
};

// Walks the chunks as libpng would read them and says whether the short
// way takes the file: every chunk whole with a right CRC and a name of
// letters, the header one of the kinds above, the image data in one run,
// no palette, transparent colour or EXIF (which Qt would act on), no
// unknown critical chunk, and an end chunk.
bool readLayout(const QByteArray& data, Layout& layout)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype size = data.size();
    if (size < SignatureLength || std::memcmp(bytes, Signature, SignatureLength) != 0)
        return false;
    qsizetype at = SignatureLength;
    bool first = true;
    bool inIdat = false;
    bool idatEnded = false;
    while (true) {
        if (size - at < 12)
            return false;
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        if (length > 0x7FFFFFFFu || qint64(length) > qint64(size - at - 12))
            return false;
        const uchar* type = bytes + at + 4;
        for (int i = 0; i < 4; ++i) {
            const uchar c = type[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return false;
        }
        const uchar* body = type + 4;
        const quint32 crc = qFromBigEndian<quint32>(body + length);
        if (libdeflate_crc32(0, type, std::size_t(length) + 4) != crc)
            return false;
        const qsizetype whole = qsizetype(length) + 12;

        if (first) {
            if (!isChunk(type, "IHDR") || length != 13)
                return false;
            layout.width = qFromBigEndian<quint32>(body);
            layout.height = qFromBigEndian<quint32>(body + 4);
            const int depth = body[8];
            layout.colourType = body[9];
            // Compression, filter and interlace methods: only the plain ones.
            if (depth != 8 || channelsOf(layout.colourType) == 0 || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return false;
            if (layout.width < 1 || layout.height < 1 || layout.width > LibpngSideLimit
                || layout.height > LibpngSideLimit
                || qint64(layout.width) * layout.height > imagemagicksetup::MaxPixels)
                return false;
            first = false;
        } else if (isChunk(type, "IDAT")) {
            if (idatEnded)
                return false;
            inIdat = true;
            layout.idat.append(QByteArrayView(body, qsizetype(length)));
            layout.idatBytes += qsizetype(length);
        } else if (isChunk(type, "IEND")) {
            return inIdat || idatEnded;
        } else if (isChunk(type, "iCCP") || isChunk(type, "sRGB") || isChunk(type, "gAMA")
                   || isChunk(type, "cHRM")) {
            // Read by Qt only before the image data.
            if (inIdat || idatEnded)
                return false;
            layout.colourChunks.append(reinterpret_cast<const char*>(bytes + at), whole);
        } else if (isChunk(type, "tRNS") || isChunk(type, "eXIf") || isChunk(type, "acTL")
                   || (type[0] & 0x20) == 0) {
            // A transparent colour or an orientation changes what Qt gives,
            // an animation is not ours, and any other critical chunk
            // (a palette, a second header) is for libpng to judge.
            return false;
        } else if (inIdat) {
            inIdat = false;
            idatEnded = true;
        }
        at += whole;
    }
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& body)
{
    uchar header[8];
    qToBigEndian<quint32>(quint32(body.size()), header);
    std::memcpy(header + 4, type, 4);
    png.append(reinterpret_cast<const char*>(header), 8);
    png.append(body);
    quint32 crc = libdeflate_crc32(0, header + 4, 4);
    crc = libdeflate_crc32(crc, body.constData(), std::size_t(body.size()));
    uchar tail[4];
    qToBigEndian<quint32>(crc, tail);
    png.append(reinterpret_cast<const char*>(tail), 4);
}

// The colour space Qt's reader gives the file, read by Qt itself from a
// one-pixel picture with the same kind of header and the same colour chunks
// in the same order: whatever libpng and Qt make of an odd profile, a
// gamma without primaries or chunks that disagree, the short way makes the
// same of it. False when Qt's reader fails on it.
bool colourSpaceOf(const Layout& layout, QColorSpace& space)
{
    if (layout.colourChunks.isEmpty())
        return true;
    QByteArray png(Signature, SignatureLength);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(1, header.data());
    qToBigEndian<quint32>(1, header.data() + 4);
    header[8] = 8;
    header[9] = char(layout.colourType);
    appendChunk(png, "IHDR", header);
    png.append(layout.colourChunks);
    // One row of zeros, its filter byte included, as a stored zlib block.
    const int rowBytes = 1 + channelsOf(layout.colourType);
    QByteArray stream;
    stream.append(char(0x78)).append(char(0x01)).append(char(0x01));
    stream.append(char(rowBytes)).append(char(0)).append(char(~rowBytes & 0xff)).append(char(0xff));
    stream.append(QByteArray(rowBytes, '\0'));
    uchar adler[4];
    // Adler-32 of zeros: 1 in the low half, the count in the high half.
    qToBigEndian<quint32>((quint32(rowBytes) << 16) | 1u, adler);
    stream.append(reinterpret_cast<const char*>(adler), 4);
    appendChunk(png, "IDAT", stream);
    appendChunk(png, "IEND", QByteArray());

    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage pixel;
    if (!reader.read(&pixel))
        return false;
    space = pixel.colorSpace();
    return true;
}

// The row filters, undone from `src` (the filtered row without its filter
// byte) into `cur`, with `prev` the row above undone already (zeros above
// the first). `Bpp` is the distance to the pixel on the left.

void unfilterUp(const uchar* src, const uchar* prev, uchar* cur, std::size_t rowBytes)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= rowBytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), _mm_add_epi8(x, b));
    }
#endif
    for (; i < rowBytes; ++i)
        cur[i] = uchar(src[i] + prev[i]);
}

#if defined(__SSE2__)
// One pixel of up to four bytes in the low lane of a vector.
template<int Bpp>
__m128i loadPixel(const uchar* p)
{
    quint32 v = 0;
    std::memcpy(&v, p, Bpp);
    return _mm_cvtsi32_si128(int(v));
}

template<int Bpp>
void storePixel(uchar* p, __m128i v)
{
    const quint32 x = quint32(_mm_cvtsi128_si32(v));
    std::memcpy(p, &x, Bpp);
}

template<int Bpp>
void unfilterSub(const uchar* src, uchar* cur, std::size_t rowBytes)
{
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < rowBytes; i += Bpp) {
        a = _mm_add_epi8(loadPixel<Bpp>(src + i), a);
        storePixel<Bpp>(cur + i, a);
    }
}

template<int Bpp>
void unfilterAverage(const uchar* src, const uchar* prev, uchar* cur, std::size_t rowBytes)
{
    const __m128i ones = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < rowBytes; i += Bpp) {
        const __m128i b = loadPixel<Bpp>(prev + i);
        // The rounded-up average less the rounding: (a + b) >> 1.
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), ones));
        a = _mm_add_epi8(loadPixel<Bpp>(src + i), average);
        storePixel<Bpp>(cur + i, a);
    }
}

__m128i absolute(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

__m128i select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template<int Bpp>
void unfilterPaeth(const uchar* src, const uchar* prev, uchar* cur, std::size_t rowBytes)
{
    const __m128i zero = _mm_setzero_si128();
    // Left, above and upper left, one 16-bit lane a byte.
    __m128i a = zero;
    __m128i c = zero;
    for (std::size_t i = 0; i < rowBytes; i += Bpp) {
        const __m128i b = _mm_unpacklo_epi8(loadPixel<Bpp>(prev + i), zero);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pa = absolute(bc);
        const __m128i pb = absolute(ac);
        const __m128i pc = absolute(_mm_add_epi16(bc, ac));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        // Ties go to the left, then to the one above.
        const __m128i predicted =
            select(_mm_cmpeq_epi16(smallest, pa), a, select(_mm_cmpeq_epi16(smallest, pb), b, c));
        const __m128i x = _mm_add_epi8(_mm_packus_epi16(predicted, predicted), loadPixel<Bpp>(src + i));
        storePixel<Bpp>(cur + i, x);
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
    }
}
#else
template<int Bpp>
void unfilterSub(const uchar* src, uchar* cur, std::size_t rowBytes)
{
    for (std::size_t i = 0; i < rowBytes; ++i)
        cur[i] = uchar(src[i] + (i >= Bpp ? cur[i - Bpp] : 0));
}

template<int Bpp>
void unfilterAverage(const uchar* src, const uchar* prev, uchar* cur, std::size_t rowBytes)
{
    for (std::size_t i = 0; i < rowBytes; ++i)
        cur[i] = uchar(src[i] + ((int(i >= Bpp ? cur[i - Bpp] : 0) + prev[i]) >> 1));
}

template<int Bpp>
void unfilterPaeth(const uchar* src, const uchar* prev, uchar* cur, std::size_t rowBytes)
{
    for (std::size_t i = 0; i < rowBytes; ++i) {
        const int a = i >= Bpp ? cur[i - Bpp] : 0;
        const int b = prev[i];
        const int c = i >= Bpp ? prev[i - Bpp] : 0;
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        cur[i] = uchar(src[i] + predicted);
    }
}
#endif

template<int Bpp>
bool unfilter(int filter, const uchar* src, const uchar* prev, uchar* cur, std::size_t rowBytes)
{
    switch (filter) {
    case 0:
        std::memcpy(cur, src, rowBytes);
        return true;
    case 1:
        unfilterSub<Bpp>(src, cur, rowBytes);
        return true;
    case 2:
        unfilterUp(src, prev, cur, rowBytes);
        return true;
    case 3:
        unfilterAverage<Bpp>(src, prev, cur, rowBytes);
        return true;
    case 4:
        unfilterPaeth<Bpp>(src, prev, cur, rowBytes);
        return true;
    default:
        // libpng stops at a filter it does not know.
        return false;
    }
}

// One undone row into the picture's row, in the layout Qt's reader gives.
template<int ColourType>
void convertRow(const uchar* row, uchar* out, int width)
{
    auto* pixels = reinterpret_cast<QRgb*>(out);
    if constexpr (ColourType == Grey) {
        std::memcpy(out, row, std::size_t(width));
    } else if constexpr (ColourType == Rgb) {
        for (int x = 0; x < width; ++x, row += 3)
            pixels[x] = qRgb(row[0], row[1], row[2]);
    } else if constexpr (ColourType == GreyAlpha) {
        for (int x = 0; x < width; ++x, row += 2)
            pixels[x] = qRgba(row[0], row[0], row[0], row[1]);
    } else {
        int x = 0;
#if defined(__SSE2__)
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            // RGBA bytes are ABGR words; ARGB32 wants red and blue swapped.
            const __m128i keep = _mm_set1_epi32(int(0xff00ff00u));
            const __m128i low = _mm_set1_epi32(0xff);
            for (; x + 4 <= width; x += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
                const __m128i swapped = _mm_or_si128(
                    _mm_and_si128(v, keep),
                    _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_slli_epi32(_mm_and_si128(v, low), 16)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), swapped);
            }
        }
#endif
        for (const uchar* p = row + 4 * x; x < width; ++x, p += 4)
            pixels[x] = qRgba(p[0], p[1], p[2], p[3]);
    }
}

// Undoes the filters of the rows that sit, filter bytes included, at the end
// of the picture's memory from `filtered` on, writing each row's pixels in
// front of them. A row's pixels never reach the filtered rows after it (see
// decode), and its own filtered bytes are read whole before it is written.
template<int ColourType>
bool unfilterInto(QImage& image, const uchar* filtered)
{
    constexpr int Bpp = ColourType == Grey ? 1 : ColourType == GreyAlpha ? 2 : ColourType == Rgb ? 3 : 4;
    const int width = image.width();
    const std::size_t rowBytes = std::size_t(width) * Bpp;
    std::vector<uchar> rows(2 * rowBytes, 0);
    uchar* prev = rows.data();
    uchar* cur = prev + rowBytes;
    uchar* const pixels = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = filtered + std::size_t(y) * (rowBytes + 1);
        if (!unfilter<Bpp>(row[0], row + 1, prev, cur, rowBytes))
            return false;
        convertRow<ColourType>(cur, pixels + y * stride, width);
        std::swap(prev, cur);
    }
    return true;
}

// The bytes of one row of the image data: its filter byte and its samples.
std::size_t filteredRowOf(const Layout& layout)
{
    return std::size_t(layout.width) * std::size_t(channelsOf(layout.colourType)) + 1;
}

// Whether the short way takes the bytes, as far as anything but the image
// data's content tells: their chunks, the window their stream names and a
// colour space Qt reads from their colour chunks.
bool takes(const QByteArray& data, Layout& layout, QColorSpace& space)
{
    if (!enabled.load() || !readLayout(data, layout) || layout.idat.isEmpty())
        return false;
    // The window the stream names: libpng keeps to it and fails where the
    // data reaches further back, which the whole-buffer inflater allows. A
    // smaller one (writers choose it for small pictures) is only safe where
    // it spans the whole output.
    const auto& first = layout.idat.first();
    if (first.size() < 2)
        return false;
    const int windowBits = (uchar(first.at(0)) >> 4) + 8;
    const std::size_t filteredSize = filteredRowOf(layout) * std::size_t(layout.height);
    if (windowBits > 15 || (windowBits < 15 && filteredSize > (std::size_t(1) << windowBits)))
        return false;
    return colourSpaceOf(layout, space);
}

struct Decompressor
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
};

} // namespace

QImage PngDecoder::decode(QByteArray const& data)
{
    Layout layout;
    QColorSpace space;
    if (!takes(data, layout, space))
        return {};
    const int colourType = layout.colourType;
    const QImage::Format format =
        colourType == Grey ? QImage::Format_Grayscale8 : colourType == Rgb ? QImage::Format_RGB32 : QImage::Format_ARGB32;
    const int width = int(layout.width);
    const int height = int(layout.height);
    const std::size_t filteredRow = filteredRowOf(layout);
    const std::size_t filteredSize = filteredRow * std::size_t(height);
    const auto& first = layout.idat.first();
    const std::size_t stride = (std::size_t(width) * (format == QImage::Format_Grayscale8 ? 1 : 4) + 3) / 4 * 4;
    // Filtered rows longer than the picture's rows (by a filter byte at
    // most) need that much more memory behind the picture, so that no row's
    // pixels overtake the filtered rows still to be read.
    const std::size_t slack = filteredRow > stride ? (filteredRow - stride) * std::size_t(height) : 0;
    QImage image = MagickMemoryPool::newPicture(width, height, format, MappedFrom, slack);
    if (image.isNull() || std::size_t(image.bytesPerLine()) != stride)
        return {};
    uchar* const filtered = image.bits() + stride * std::size_t(height) + slack - filteredSize;

    QByteArray joined;
    const void* stream = first.data();
    if (layout.idat.size() > 1) {
        joined.reserve(layout.idatBytes);
        for (const QByteArrayView& piece : std::as_const(layout.idat))
            joined.append(piece.data(), piece.size());
        stream = joined.constData();
    }
    thread_local Decompressor decompressor;
    if (!decompressor.d)
        return {};
    std::size_t consumed = 0;
    // Exactly the filtered rows from exactly the image data, its checksum
    // right; more or less of either is libpng's to report.
    if (libdeflate_zlib_decompress_ex(decompressor.d, stream, std::size_t(layout.idatBytes), filtered, filteredSize,
                                      &consumed, nullptr)
            != LIBDEFLATE_SUCCESS
        || consumed != std::size_t(layout.idatBytes))
        return {};
    joined = QByteArray();

    bool done = false;
    switch (colourType) {
    case Grey:
        done = unfilterInto<Grey>(image, filtered);
        break;
    case Rgb:
        done = unfilterInto<Rgb>(image, filtered);
        break;
    case GreyAlpha:
        done = unfilterInto<GreyAlpha>(image, filtered);
        break;
    default:
        done = unfilterInto<Rgba>(image, filtered);
        break;
    }
    if (!done)
        return {};
    if (space.isValid())
        image.setColorSpace(space);
    ++decoded;
    return image;
}

QSize PngDecoder::check(QByteArray const& data)
{
    Layout layout;
    QColorSpace space;
    if (!takes(data, layout, space))
        return {};
    const std::size_t filteredRow = filteredRowOf(layout);
    const std::size_t filteredSize = filteredRow * std::size_t(layout.height);
    const std::size_t bandRows = std::max<std::size_t>(1, CheckBandBytes / filteredRow);
    std::vector<uchar> band(bandRows * filteredRow);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    const auto ended = qScopeGuard([&stream] { inflateEnd(&stream); });
    std::size_t produced = 0;
    std::size_t filled = 0;
    int result = Z_OK;
    // Inflates what the input at hand and the band's room allow and checks
    // every row the band completes; false where the decode would fail.
    // `full` tells that the inflater may hold more output for the room.
    bool full = false;
    const auto inflateSome = [&] {
        // Past the last row, room for one byte more, which the stream must
        // not fill: the decode refuses a stream that gives more.
        const std::size_t room = produced == filteredSize ? 1 : std::min(band.size() - filled, filteredSize - produced);
        stream.next_out = band.data() + filled;
        stream.avail_out = uInt(room);
        result = inflate(&stream, Z_NO_FLUSH);
        // No way on (Z_BUF_ERROR) is only right for input that ran out.
        if (result != Z_OK && result != Z_STREAM_END && (result != Z_BUF_ERROR || stream.avail_in > 0))
            return false;
        const std::size_t made = room - stream.avail_out;
        full = stream.avail_out == 0;
        produced += made;
        filled += made;
        if (produced > filteredSize)
            return false;
        if (filled == band.size() || produced == filteredSize) {
            // Whole rows: the decode stops at a filter it does not know.
            for (std::size_t at = 0; at < filled; at += filteredRow) {
                if (band[at] > 4)
                    return false;
            }
            filled = 0;
        }
        return true;
    };
    // Every stream zlib inflates, the whole-buffer inflater inflates to the
    // same bytes: both follow the format, and zlib keeps to it the more
    // strictly, so that a stream it refuses is left to the whole decode.
    for (const QByteArrayView& piece : std::as_const(layout.idat)) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = uInt(piece.size());
        while (result != Z_STREAM_END && stream.avail_in > 0) {
            if (!inflateSome())
                return {};
        }
    }
    // What the inflater still holds for a band that was full.
    while (result != Z_STREAM_END && full) {
        if (!inflateSome())
            return {};
    }
    // Exactly the filtered rows from exactly the image data, its checksum
    // right, as the whole decode asks.
    if (result != Z_STREAM_END || produced != filteredSize || stream.total_in != uLong(layout.idatBytes))
        return {};
    ++checked;
    return QSize(int(layout.width), int(layout.height));
}

qint64 PngDecoder::bytesInCheck(QByteArray const& head)
{
    // The signature and the header chunk, which comes first.
    if (head.size() < SignatureLength + 8 + 13 || std::memcmp(head.constData(), Signature, SignatureLength) != 0
        || std::memcmp(head.constData() + SignatureLength + 4, "IHDR", 4) != 0)
        return -1;
    const auto* header = reinterpret_cast<const uchar*>(head.constData()) + SignatureLength + 8;
    const quint32 width = qFromBigEndian<quint32>(header);
    const int channels = channelsOf(header[9]);
    if (width < 1 || width > LibpngSideLimit || header[8] != 8 || channels == 0 || header[12] != 0)
        return -1;
    const std::size_t filteredRow = std::size_t(width) * std::size_t(channels) + 1;
    const std::size_t bandRows = std::max<std::size_t>(1, CheckBandBytes / filteredRow);
    return qint64(bandRows * filteredRow) + InflaterBytes;
}

void PngDecoder::setEnabled(bool on)
{
    enabled = on;
}

bool PngDecoder::isEnabled()
{
    return enabled.load();
}

quint64 PngDecoder::decodedCount()
{
    return decoded.load();
}

quint64 PngDecoder::checkedCount()
{
    return checked.load();
}
