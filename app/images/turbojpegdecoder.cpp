#include "turbojpegdecoder.h"

#include "app/images/magickmemorypool.h"

#include <turbojpeg.h>

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <jpeglib.h>

namespace {

std::atomic<bool> enabled{true};
std::atomic<quint64> decoded{0};
std::atomic<quint64> reducedDecoded{0};
std::atomic<quint64> rewritten{0};
std::atomic<quint64> checked{0};

struct HandleDeleter
{
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

struct BufferDeleter
{
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using Buffer = std::unique_ptr<unsigned char, BufferDeleter>;

quint16 read16(uchar const* p)
{
    return quint16((p[0] << 8) | p[1]);
}

// Walks the markers up to the first scan. Only the frame type and the frame
// header matter here; ImageMagick reads the rest (profiles, orientation).
std::optional<TurboJpegDecoder::Header> scanFrameHeader(QByteArray const& data)
{
    auto const* p = reinterpret_cast<uchar const*>(data.constData());
    qsizetype const size = data.size();
    if (size < 4 || p[0] != 0xff || p[1] != 0xd8)
        return std::nullopt;
    std::optional<TurboJpegDecoder::Header> header;
    qsizetype i = 2;
    while (i < size) {
        if (p[i] != 0xff)
            return std::nullopt; // garbage between segments: libjpeg would warn
        while (i < size && p[i] == 0xff)
            ++i;
        if (i >= size)
            return std::nullopt;
        uchar const marker = p[i++];
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // no length
        if (marker == 0xd8 || marker == 0xd9 || i + 2 > size)
            return std::nullopt;
        qsizetype const length = read16(p + i);
        if (length < 2 || i + length > size)
            return std::nullopt;
        uchar const* segment = p + i + 2;
        qsizetype const segmentLength = length - 2;
        switch (marker) {
        case 0xc0: // baseline
        case 0xc1: // extended sequential, Huffman
        case 0xc2: { // progressive, Huffman
            if (header || segmentLength < 6)
                return std::nullopt;
            int const precision = segment[0];
            int const height = read16(segment + 1);
            int const width = read16(segment + 3);
            int const components = segment[5];
            if (precision != 8 || width == 0 || height == 0 || (components != 1 && components != 3)
                || segmentLength != 6 + 3 * components)
                return std::nullopt;
            header = TurboJpegDecoder::Header{QSize(width, height), components == 1};
            if (marker == 0xc2) {
                // Each component's blocks, at its sampling against the
                // largest, 64 coefficients of 2 bytes each.
                int maxH = 1;
                int maxV = 1;
                for (int c = 0; c < components; ++c) {
                    maxH = std::max(maxH, segment[7 + 3 * c] >> 4);
                    maxV = std::max(maxV, segment[7 + 3 * c] & 0x0f);
                }
                for (int c = 0; c < components; ++c) {
                    int const h = std::max(1, segment[7 + 3 * c] >> 4);
                    int const v = std::max(1, segment[7 + 3 * c] & 0x0f);
                    qint64 const columns = (qint64(width) * h / maxH + 7) / 8;
                    qint64 const rows = (qint64(height) * v / maxV + 7) / 8;
                    header->coefficientBytes += columns * rows * 64 * 2;
                }
            }
            break;
        }
        case 0xc3: // lossless
        case 0xc5: case 0xc6: case 0xc7: // differential
        case 0xc8: case 0xc9: case 0xca: case 0xcb: case 0xcc: // arithmetic (and its tables)
        case 0xcd: case 0xce: case 0xcf:
            return std::nullopt;
        case 0xda: // start of scan: the header is complete
            return header;
        default:
            break;
        }
        i += length;
    }
    return std::nullopt;
}

// Whether every coefficient of every component of a progressive stream is
// refined to its last bit (some scan with Al = 0 covers it). Only then does
// the codec decode it exactly as a sequential stream of the same
// coefficients: with coefficients left short it smooths the blocks instead.
bool fullyRefined(QByteArray const& data)
{
    auto const* p = reinterpret_cast<uchar const*>(data.constData());
    qsizetype const size = data.size();
    quint64 refined[256] = {};
    uchar ids[4] = {};
    int idCount = 0;
    qsizetype i = 2;
    while (i < size) {
        if (p[i] != 0xff)
            return false;
        while (i < size && p[i] == 0xff)
            ++i;
        if (i >= size)
            return false;
        uchar const marker = p[i++];
        if (marker == 0xd9)
            break;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        if (i + 2 > size)
            return false;
        qsizetype const length = read16(p + i);
        if (length < 2 || i + length > size)
            return false;
        uchar const* segment = p + i + 2;
        if (marker == 0xc2) {
            if (length < 2 + 6)
                return false;
            idCount = std::min<int>(segment[5], 4);
            if (length < 2 + 6 + 3 * idCount)
                return false;
            for (int c = 0; c < idCount; ++c)
                ids[c] = segment[6 + 3 * c];
        } else if (marker == 0xda) {
            int const count = segment[0];
            if (length < 2 + 1 + 2 * count + 3)
                return false;
            int const first = segment[1 + 2 * count];
            int const last = segment[2 + 2 * count];
            int const lowBit = segment[3 + 2 * count] & 0x0f;
            if (first > last || last > 63)
                return false;
            if (lowBit == 0) {
                quint64 const span = last - first == 63 ? ~quint64(0) : ((quint64(1) << (last - first + 1)) - 1);
                for (int c = 0; c < count; ++c)
                    refined[segment[1 + 2 * c]] |= span << first;
            }
            // The entropy-coded data runs to the next marker: a 0xff that is
            // neither a stuffed zero nor a restart.
            i += length;
            for (;;) {
                auto const* next = static_cast<uchar const*>(std::memchr(p + i, 0xff, std::size_t(size - i)));
                if (!next || next + 1 >= p + size)
                    return false;
                i = next - p;
                uchar const after = p[i + 1];
                if (after != 0 && after != 0xff && !(after >= 0xd0 && after <= 0xd7))
                    break;
                i += after == 0xff ? 1 : 2;
            }
            continue;
        }
        i += length;
    }
    if (idCount == 0)
        return false;
    for (int c = 0; c < idCount; ++c) {
        if (refined[ids[c]] != ~quint64(0))
            return false;
    }
    return true;
}

// The same coefficients as a sequential stream, in a buffer of the codec's;
// null on any error or warning.
Buffer sequentialCopy(QByteArray const& data, unsigned long& length)
{
    Handle handle(tjInitTransform());
    if (!handle)
        return {};
    auto const* jpeg = reinterpret_cast<unsigned char const*>(data.constData());
    auto const size = static_cast<unsigned long>(data.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg, size, &width, &height, &subsampling, &colorspace) != 0)
        return {};
    // The worst case, allocated but not touched beyond what is written, so
    // that the output never grows by copying.
    unsigned long const capacity = tjBufSize(width, height, subsampling);
    if (capacity == static_cast<unsigned long>(-1))
        return {};
    Buffer output(tjAlloc(int(std::min<unsigned long>(capacity, INT_MAX))));
    if (!output)
        return {};
    unsigned char* out = output.get();
    length = capacity;
    tjtransform transform{};
    transform.op = TJXOP_NONE;
    transform.options = TJXOPT_COPYNONE;
    int const flags = TJFLAG_NOREALLOC | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjTransform(handle.get(), jpeg, size, 1, &out, &length, &transform, flags) != 0 || out != output.get())
        return {};
    return output;
}

// Writes the rows `top` to `top + count` of a w x h picture, given in `band`
// (w pixels a row, one row after another), into `target` turned as the EXIF
// orientation says (2 to 8).
void orientBand(quint32 const* band, int top, int count, int w, int h, int orientation, QImage& target)
{
    auto* const out = reinterpret_cast<quint32*>(target.bits());
    qsizetype const outStride = target.bytesPerLine() / 4;
    if (orientation >= 2 && orientation <= 4) {
        bool const mirrorX = orientation != 4;
        bool const mirrorY = orientation != 2;
        for (int i = 0; i < count; ++i) {
            int const y = top + i;
            quint32 const* in = band + qsizetype(i) * w;
            quint32* row = out + qsizetype(mirrorY ? h - 1 - y : y) * outStride;
            if (mirrorX)
                std::reverse_copy(in, in + w, row);
            else
                std::copy(in, in + w, row);
        }
        return;
    }
    // The target is h wide and w tall: the band's rows become a strip of its
    // columns. Target pixel (tx, ty) comes from source pixel (sx, sy).
    bool const sxFromTop = orientation == 5 || orientation == 6;
    bool const txFromTop = orientation == 5 || orientation == 8;
    for (int ty = 0; ty < w; ++ty) {
        int const sx = sxFromTop ? ty : w - 1 - ty;
        quint32* row = out + qsizetype(ty) * outStride;
        for (int i = 0; i < count; ++i) {
            int const sy = top + i;
            row[txFromTop ? sy : h - 1 - sy] = band[qsizetype(i) * w + sx];
        }
    }
}

// The codec's scanline interface, set up as TurboJPEG sets it up for the
// whole-picture decode (the same defaults, any warning an error, at most 500
// scans), so that its pixels are the very same.
constexpr int MaxScans = 500;

struct BandErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void failDecode(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<BandErrors*>(info->err)->jump, 1);
}

void failOnWarning(j_common_ptr info, int level)
{
    if (level < 0)
        failDecode(info);
}

void limitScans(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > MaxScans)
        failDecode(info);
}

// Rows decoded at a time: a band of a wide photo stays within the caches.
constexpr int BandRows = 64;

// Decodes `jpeg`, reduced by `reduction`, band by band into `band` (room for
// BandRows rows of `width` pixels), handing each band to `take` as (first
// row, row count, width, height). False on any error or warning, and when
// the codec's picture is not `width` x `height`.
// Nothing with a destructor lives in this frame: an error jumps out of the
// codec straight back here.
bool decodeInBands(unsigned char const* jpeg, unsigned long length, int reduction, int width, int height,
                   quint32* band,
                   void (*take)(void* context, quint32 const* band, int top, int count, int width, int height),
                   void* context)
{
    jpeg_decompress_struct info{};
    BandErrors errors{};
    jpeg_progress_mgr progress{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = failDecode;
    errors.manager.emit_message = failOnWarning;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    progress.progress_monitor = limitScans;
    info.progress = &progress;
    jpeg_mem_src(&info, jpeg, length);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    info.scale_num = 1;
    info.scale_denom = unsigned(reduction);
    jpeg_calc_output_dimensions(&info);
    if (info.output_width != JDIMENSION(width) || info.output_height != JDIMENSION(height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    JSAMPROW rows[BandRows];
    for (int i = 0; i < BandRows; ++i)
        rows[i] = reinterpret_cast<JSAMPROW>(band + qsizetype(i) * width);
    while (info.output_scanline < info.output_height) {
        int const top = int(info.output_scanline);
        int const wanted = std::min(BandRows, height - top);
        int count = 0;
        while (count < wanted)
            count += int(jpeg_read_scanlines(&info, rows + count, JDIMENSION(wanted - count)));
        take(context, band, top, count, width, height);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

std::optional<TurboJpegDecoder::Header> TurboJpegDecoder::readHeader(QByteArray const& data)
{
    std::optional<Header> header = scanFrameHeader(data);
    if (!header)
        return std::nullopt;
    // The codec's own reading decides between YCbCr and RGB (markers and
    // component ids), exactly as it will when ImageMagick runs it.
    Handle handle(tjInitDecompress());
    if (!handle)
        return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), reinterpret_cast<unsigned char const*>(data.constData()),
                            static_cast<unsigned long>(data.size()), &width, &height, &subsampling, &colorspace)
        != 0)
        return std::nullopt;
    if (QSize(width, height) != header->size)
        return std::nullopt;
    if (colorspace != (header->grey ? TJCS_GRAY : TJCS_YCbCr))
        return std::nullopt;
    return header;
}

QImage TurboJpegDecoder::decode(QByteArray const& data, int orientation)
{
    return decode(data, orientation, 1);
}

bool TurboJpegDecoder::checkInBands(QByteArray const& data)
{
    // A progressive stream is decoded as it is: the sequential copy that
    // decode() makes of a large one would be held beside its coefficients,
    // which only a picture held too makes worth it.
    Handle handle(tjInitDecompress());
    if (!handle)
        return false;
    auto const* jpeg = reinterpret_cast<unsigned char const*>(data.constData());
    auto const length = static_cast<unsigned long>(data.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg, length, &width, &height, &subsampling, &colorspace) != 0)
        return false;
    handle.reset();
    std::unique_ptr<quint32[]> band(new (std::nothrow) quint32[std::size_t(width) * BandRows]);
    if (!band)
        return false;
    auto const letGo = [](void*, quint32 const*, int, int, int, int) {};
    if (!decodeInBands(jpeg, length, 1, width, height, band.get(), letGo, nullptr))
        return false;
    ++checked;
    return true;
}

qint64 TurboJpegDecoder::bytesInBands(Header const& header)
{
    return qint64(header.size.width()) * BandRows * 4 + header.coefficientBytes;
}

int TurboJpegDecoder::reductionFor(QSize size, QSize atLeast)
{
    int reduction = 1;
    while (reduction < MaxReduction) {
        int const next = reduction * 2;
        // The codec rounds a reduced side up.
        if ((size.width() + next - 1) / next < atLeast.width() || (size.height() + next - 1) / next < atLeast.height())
            break;
        reduction = next;
    }
    return reduction;
}

QImage TurboJpegDecoder::decode(QByteArray const& data, int orientation, int reduction)
{
    if (orientation < 0 || orientation > 8)
        return {};
    if (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8)
        return {};
    if (reduction == 1) {
        const std::optional<Header> header = scanFrameHeader(data);
        if (header && header->coefficientBytes >= SequentialFromBytes && fullyRefined(data)) {
            unsigned long length = 0;
            const Buffer sequential = sequentialCopy(data, length);
            if (sequential && length <= static_cast<unsigned long>(std::numeric_limits<qsizetype>::max())) {
                const QByteArray bytes =
                    QByteArray::fromRawData(reinterpret_cast<const char*>(sequential.get()), qsizetype(length));
                QImage image = decode(bytes, orientation, 1);
                if (!image.isNull()) {
                    ++rewritten;
                    return image;
                }
            }
        }
    }
    Handle handle(tjInitDecompress());
    if (!handle)
        return {};
    auto const* jpeg = reinterpret_cast<unsigned char const*>(data.constData());
    auto const length = static_cast<unsigned long>(data.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg, length, &width, &height, &subsampling, &colorspace) != 0)
        return {};
    if (reduction > 1) {
        tjscalingfactor const factor{1, reduction};
        width = TJSCALED(width, factor);
        height = TJSCALED(height, factor);
    }
    bool const turned = orientation >= 5;
    QImage image = MagickMemoryPool::newPicture(turned ? height : width, turned ? width : height,
                                                QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};

    // Opaque pixels: premultiplied and straight are the same bytes.
    int const pixelFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRA : TJPF_ARGB;
    // Any warning (a damaged stream) hands the file back to ImageMagick; the
    // scan limit keeps crafted progressive files from taking minutes.
    int const flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (orientation <= 1) {
        if (tjDecompress2(handle.get(), jpeg, length, image.bits(), width, int(image.bytesPerLine()),
                          height, pixelFormat, flags)
            != 0)
            return {};
        ++(reduction > 1 ? reducedDecoded : decoded);
        return image;
    }

    // Turned or mirrored: decoded a band of rows at a time, each turned into
    // the picture as it comes, so that the picture is the only large buffer.
    std::unique_ptr<quint32[]> band(new (std::nothrow) quint32[std::size_t(width) * BandRows]);
    if (!band)
        return {};
    struct Target
    {
        QImage* image;
        int orientation;
    } target{&image, orientation};
    auto const take = [](void* context, quint32 const* rows, int top, int count, int w, int h) {
        auto const* into = static_cast<Target*>(context);
        orientBand(rows, top, count, w, h, into->orientation, *into->image);
    };
    if (!decodeInBands(jpeg, length, reduction, width, height, band.get(), take, &target))
        return {};
    ++(reduction > 1 ? reducedDecoded : decoded);
    return image;
}

void TurboJpegDecoder::setEnabled(bool on)
{
    enabled = on;
}

bool TurboJpegDecoder::isEnabled()
{
    return enabled.load();
}

quint64 TurboJpegDecoder::decodedCount()
{
    return decoded.load();
}

quint64 TurboJpegDecoder::checkedCount()
{
    return checked.load();
}

quint64 TurboJpegDecoder::sequentialCount()
{
    return rewritten.load();
}

quint64 TurboJpegDecoder::reducedCount()
{
    return reducedDecoded.load();
}
