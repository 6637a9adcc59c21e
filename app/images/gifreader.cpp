#include "gifreader.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr qint64 ScanChunkSize = 40960;
constexpr qint64 DecodeChunkSize = 4096;
// Qt refuses images above this many pixels, whatever our own limit says.
constexpr qint64 QtMaxPixels = 0xfffffff;
constexpr int MaxLzwCodes = 4096;
constexpr int LzwStackSize = 8192;
constexpr QRgb TransparentWhite = 0x00ffffff;

std::atomic<quint64> stillPictures{0};

bool canvasSizeAllowed(qint64 width, qint64 height)
{
    qint64 const pixels = width * height;
    return width > 0 && height > 0 && pixels <= QtMaxPixels && pixels <= GifReader::MaxPixels;
}

// Reads a device in fixed chunks and keeps count of the device position, so
// that the scan can note where each frame's data starts.
class ChunkReader
{
public:
    ChunkReader(QIODevice* device, qint64 chunkSize)
        : m_device(device)
        , m_chunkSize(chunkSize)
        , m_pos(device->pos())
    {
    }

    bool byte(quint8& out)
    {
        if (m_at >= m_buffer.size() && !fill())
            return false;
        out = quint8(m_buffer.at(m_at++));
        ++m_pos;
        return true;
    }

    bool bytes(quint8* out, qint64 count)
    {
        while (count > 0) {
            if (m_at >= m_buffer.size() && !fill())
                return false;
            qint64 const take = std::min<qint64>(count, m_buffer.size() - m_at);
            std::memcpy(out, m_buffer.constData() + m_at, size_t(take));
            out += take;
            m_at += take;
            m_pos += take;
            count -= take;
        }
        return true;
    }

    // Skips whole sub-blocks inside the buffered chunk in one step.
    bool skip(qint64 count)
    {
        while (count > 0) {
            if (m_at >= m_buffer.size() && !fill())
                return false;
            qint64 const take = std::min<qint64>(count, m_buffer.size() - m_at);
            m_at += take;
            m_pos += take;
            count -= take;
        }
        return true;
    }

    qint64 pos() const { return m_pos; }

private:
    bool fill()
    {
        m_buffer = m_device->read(m_chunkSize);
        m_at = 0;
        return !m_buffer.isEmpty();
    }

    QIODevice* m_device;
    qint64 m_chunkSize;
    QByteArray m_buffer;
    qint64 m_at = 0;
    qint64 m_pos = 0;
};

enum class BlockEnd { Terminated, OutOfData };

BlockEnd skipSubBlocks(ChunkReader& reader)
{
    for (;;) {
        quint8 size = 0;
        if (!reader.byte(size))
            return BlockEnd::OutOfData;
        if (size == 0)
            return BlockEnd::Terminated;
        if (!reader.skip(size))
            return BlockEnd::OutOfData;
    }
}

std::unique_ptr<QRgb[]> readColorTable(ChunkReader& reader, int count, bool& ok)
{
    std::unique_ptr<QRgb[]> table(new QRgb[size_t(count) + 1]);
    std::vector<quint8> raw(size_t(count) * 3);
    ok = reader.bytes(raw.data(), qint64(raw.size()));
    for (int i = 0; i < count; ++i)
        table[i] = 0xff000000u | (QRgb(raw[3 * i]) << 16) | (QRgb(raw[3 * i + 1]) << 8) | raw[3 * i + 2];
    table[count] = TransparentWhite;
    return table;
}

// Maps the pages of a large canvas that will be written whole in one call:
// on this kind of machine a fault per 4 KiB page, taken as the decode
// reaches it, cost a third of a still picture's decode.
void prefault(QImage& image)
{
#ifdef MADV_POPULATE_WRITE
    quintptr const pageSize = quintptr(sysconf(_SC_PAGESIZE));
    quintptr const begin = (quintptr(image.bits()) + pageSize - 1) & ~(pageSize - 1);
    quintptr const end = (quintptr(image.bits()) + quintptr(image.sizeInBytes())) & ~(pageSize - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(image);
#endif
}

int le16(quint8 const* p)
{
    return p[0] | (p[1] << 8);
}

// The LZW stream of one frame without its sub-block lengths, read ahead in
// whole sub-blocks so that codes are taken from a 64-bit word refilled 8
// bytes at a time rather than a byte at a time. A sub-block that the data
// ends inside is not used, as on the general way.
class CodeStream
{
public:
    explicit CodeStream(ChunkReader& reader)
        : m_reader(reader)
    {
    }

    // The next code of `width` bits (`mask` holds as many ones); false
    // when the data holds no more.
    bool next(int width, quint32 mask, int& code)
    {
        if (m_bits < width && !refill(width))
            return false;
        code = int(m_word & mask);
        m_word >>= width;
        m_bits -= width;
        return true;
    }

    // Whether the data ran to its terminator, reading past the end code.
    bool reachTerminator()
    {
        if (m_terminated || m_failed)
            return m_terminated;
        return skipSubBlocks(m_reader) == BlockEnd::Terminated;
    }

private:
    // The bits of m_word above m_bits are either zero or the very bits that
    // follow in the stream, so loading bytes again over them changes nothing.
    bool refill(int width)
    {
        if (m_have - m_at < 8 && !m_terminated && !m_failed)
            topUp();
        if (m_have - m_at >= 8) {
            quint64 word;
            std::memcpy(&word, m_buffer + m_at, sizeof word);
            m_word |= qFromLittleEndian(word) << m_bits;
            int const taken = (63 - m_bits) >> 3;
            m_at += taken;
            m_bits += 8 * taken;
            return true;
        }
        while (m_bits < width && m_at < m_have) {
            m_word |= quint64(m_buffer[m_at++]) << m_bits;
            m_bits += 8;
        }
        return m_bits >= width;
    }

    void topUp()
    {
        std::memmove(m_buffer, m_buffer + m_at, size_t(m_have - m_at));
        m_have -= m_at;
        m_at = 0;
        while (m_have + 255 <= Capacity) {
            quint8 size = 0;
            if (!m_reader.byte(size)) {
                m_failed = true;
                return;
            }
            if (size == 0) {
                m_terminated = true;
                return;
            }
            if (!m_reader.bytes(m_buffer + m_have, size)) {
                m_failed = true;
                return;
            }
            m_have += size;
        }
    }

    static constexpr int Capacity = 4096;
    ChunkReader& m_reader;
    quint8 m_buffer[Capacity];
    int m_have = 0;
    int m_at = 0;
    quint64 m_word = 0;
    int m_bits = 0;
    bool m_terminated = false;
    bool m_failed = false;
};

// Copies a run that ends before the place it goes to. Most runs are a few
// pixels long, shorter than a call to memcpy costs.
inline void copyRun(QRgb* to, QRgb const* from, int count)
{
    for (; count >= 4; count -= 4, to += 4, from += 4)
        std::memcpy(to, from, 4 * sizeof(QRgb));
    if (count >= 2) {
        std::memcpy(to, from, 2 * sizeof(QRgb));
        to += 2;
        from += 2;
        count -= 2;
    }
    if (count > 0)
        *to = *from;
}

// Decodes the LZW codes of one frame into `total` consecutive pixels, mapped
// through `palette`, where the frame is laid out in the canvas row after row
// with nothing between rows and nothing left unwritten. Every table entry is
// then a run of pixels already in the canvas: its string is an earlier run
// plus the first pixel of the run after it. So a code costs one copy of
// 32-bit pixels instead of a walk down its prefix chain and a palette
// look-up for every pixel, which took most of a decode. The codes are
// checked as strictly as on the general way, including those after the
// last pixel. Gives whether the data was well formed up to its terminator,
// the pixels decoded (at least `total` when the data covers them all) and
// the largest colour index placed.
struct RunOutcome
{
    bool wellFormed = false;
    qint64 decoded = 0;
    int largestIndex = -1;
};

RunOutcome decodeRuns(ChunkReader& reader, int codeSize, QRgb const* palette, QRgb* out, qint64 total)
{
    RunOutcome outcome;
    int const clearCode = 1 << codeSize;
    int const endCode = clearCode + 1;

    // Where each entry's run starts in the canvas, and its length.
    std::unique_ptr<int[]> table(new int[2 * MaxLzwCodes]);
    int* const starts = table.get();
    int* const lengths = starts + MaxLzwCodes;

    std::unique_ptr<CodeStream> stream(new CodeStream(reader));
    int width = codeSize + 1;
    int limit = 1 << width;
    quint32 mask = quint32(limit - 1);
    int nextCode = clearCode + 2;
    int previousCode = -1;
    int previousStart = 0;
    int previousLength = 0;
    qint64 pos = 0;
    int largestIndex = -1;
    bool ended = false;
    int code = 0;

    auto grow = [&] {
        ++nextCode;
        if (nextCode >= limit && width < 12) {
            ++width;
            limit <<= 1;
            mask = quint32(limit - 1);
        }
    };
    auto restart = [&] {
        width = codeSize + 1;
        limit = 1 << width;
        mask = quint32(limit - 1);
        nextCode = clearCode + 2;
        previousCode = -1;
    };

    // Every pixel of a literal code is a root, and every other pixel a copy
    // of one placed before it: the largest index is the largest root.
    while (pos < total && stream->next(width, mask, code)) {
        if (code == clearCode) {
            restart();
            continue;
        }
        if (code == endCode) {
            ended = true;
            break;
        }
        int const runStart = int(pos);
        int runLength = 1;
        if (previousCode < 0 || code < clearCode) {
            if (code >= clearCode)
                return outcome; // a string before any entry exists
            out[pos] = palette[code];
            largestIndex = std::max(largestIndex, code);
        } else {
            if (code > nextCode || code >= MaxLzwCodes)
                return outcome;
            // The entry being made is the previous run and its own first
            // pixel.
            bool const making = code == nextCode;
            int const from = making ? previousStart : starts[code];
            int const copied = making ? previousLength : lengths[code];
            runLength = copied + (making ? 1 : 0);
            if (pos + runLength <= total) {
                copyRun(out + pos, out + from, copied);
                if (making)
                    out[pos + copied] = out[from];
            } else {
                // The last run of the frame, cut at its last pixel.
                int const room = int(total - pos);
                copyRun(out + pos, out + from, std::min(copied, room));
                if (making && room > copied)
                    out[pos + copied] = out[from];
            }
        }
        pos += runLength;
        if (previousCode >= 0 && nextCode < MaxLzwCodes) {
            starts[nextCode] = previousStart;
            lengths[nextCode] = previousLength + 1;
            grow();
        }
        previousCode = code;
        previousStart = runStart;
        previousLength = runLength;
    }

    // Past the last pixel the codes are only checked.
    while (!ended && pos >= total && stream->next(width, mask, code)) {
        if (code == clearCode) {
            restart();
            continue;
        }
        if (code == endCode) {
            ended = true;
            break;
        }
        if (previousCode < 0 ? code >= clearCode : (code > nextCode || code >= MaxLzwCodes))
            return outcome;
        if (previousCode >= 0 && nextCode < MaxLzwCodes)
            grow();
        previousCode = code;
    }

    if (!stream->reachTerminator())
        return outcome;
    outcome.wellFormed = true;
    outcome.decoded = pos;
    outcome.largestIndex = largestIndex;
    return outcome;
}

} // namespace

GifReader::GifReader(QIODevice* device)
    : m_device(device)
{
    if (!m_device)
        return;
    if (!m_device->isOpen() && !m_device->open(QIODevice::ReadOnly))
        return;
    scan();
}

GifReader::~GifReader() = default;

bool GifReader::canRead(QIODevice* device)
{
    if (!device)
        return false;
    QByteArray const head = device->peek(6);
    return head == "GIF87a" || head == "GIF89a";
}

void GifReader::scan()
{
    ChunkReader reader(m_device, ScanChunkSize);

    // Header and logical screen: running out of data here means this is no
    // usable GIF at all.
    quint8 header[6];
    quint8 screen[7];
    if (!reader.bytes(header, 6) || !reader.bytes(screen, 7))
        return;
    m_screenWidth = le16(screen);
    m_screenHeight = le16(screen + 2);
    m_globalTableFlag = (screen[4] & 0x80) != 0;
    m_globalCount = 2 << (screen[4] & 7);
    m_backgroundIndex = m_globalTableFlag ? screen[5] : -1;
    if (m_globalTableFlag) {
        bool ok = false;
        m_globalTable = readColorTable(reader, m_globalCount, ok);
        if (!ok)
            return;
    }

    m_frames.emplace_back();
    bool imageDone = false;
    // The header part ends at the first graphic control extension or image;
    // a file that ends or stops before either holds no animation at all.
    bool blockSeen = false;
    auto openRecord = [&] {
        blockSeen = true;
        if (imageDone) {
            m_frames.emplace_back();
            imageDone = false;
        }
    };

    bool valid = false;
    for (;;) {
        quint8 introducer = 0;
        if (!reader.byte(introducer)) {
            valid = true; // a truncated file is usable up to where it ends
            break;
        }
        if (introducer == 0x3B) {
            valid = true;
            break;
        }
        if (introducer == 0x21) {
            quint8 label = 0;
            if (!reader.byte(label)) {
                valid = true;
                break;
            }
            if (label == 0xFF) {
                // Only the looping blocks are known to change nothing in a
                // still picture; the first sub-block names the application.
                quint8 idSize = 0;
                if (!reader.byte(idSize)) {
                    valid = true;
                    break;
                }
                if (idSize == 0)
                    continue;
                quint8 id[255];
                if (!reader.bytes(id, idSize)) {
                    valid = true;
                    break;
                }
                QByteArray const name(reinterpret_cast<char const*>(id), idSize);
                if (name != "NETSCAPE2.0" && name != "ANIMEXTS1.0")
                    m_unsureBlock = true;
            }
            if (label != 0xF9) {
                if (skipSubBlocks(reader) == BlockEnd::OutOfData) {
                    valid = true;
                    break;
                }
                continue;
            }
            openRecord();
            quint8 blockSize = 0;
            if (!reader.byte(blockSize)) {
                valid = true;
                break;
            }
            if (blockSize == 0)
                continue; // an empty block is its own terminator
            quint8 block[4] = {0, 0, 0, 0};
            int const kept = std::min<int>(blockSize, 4);
            if (!reader.bytes(block, kept) || !reader.skip(blockSize - kept)) {
                valid = true;
                break;
            }
            FrameData& record = m_frames.back();
            record.disposal = (block[0] >> 2) & 7;
            if (record.disposal > 3)
                record.disposal = 0;
            int const delayField = le16(block + 1);
            record.delay = (blockSize < 3 || delayField < 2) ? 100 : delayField * 10;
            record.transparentIndex = ((block[0] & 1) && blockSize >= 4) ? block[3] : -1;
            if ((block[0] & 1) && blockSize < 4)
                m_unsureBlock = true;
            if (skipSubBlocks(reader) == BlockEnd::OutOfData) {
                valid = true;
                break;
            }
            continue;
        }
        if (introducer != 0x2C)
            break; // format error

        openRecord();
        quint8 descriptor[9];
        if (!reader.bytes(descriptor, 9)) {
            valid = true;
            break;
        }
        FrameData& record = m_frames.back();
        record.left = le16(descriptor);
        record.top = le16(descriptor + 2);
        record.width = le16(descriptor + 4);
        record.height = le16(descriptor + 6);
        if (qint64(record.width) * record.height > MaxPixels)
            break; // refused rather than allocated later

        // Some encoders write nonsense logical screens; trust the frames then.
        if (std::max(record.width, 200) * 10 < m_screenWidth)
            m_screenWidth = -1;
        if (std::max(record.height, 200) * 10 < m_screenHeight)
            m_screenHeight = -1;
        if (m_screenWidth < 1)
            m_screenWidth = record.left + record.width;
        if (m_screenHeight < 1)
            m_screenHeight = record.top + record.height;
        record.right = std::max(1, std::min(record.left + record.width, m_screenWidth)) - 1;
        record.bottom = std::max(1, std::min(record.top + record.height, m_screenHeight)) - 1;

        quint8 const packed = descriptor[8];
        record.localTableFlag = (packed & 0x80) != 0;
        record.interlaced = (packed & 0x40) != 0;
        record.localCount = record.localTableFlag ? (2 << (packed & 7)) : 0;
        if (record.localTableFlag) {
            bool ok = false;
            record.localTable = readColorTable(reader, record.localCount, ok);
            if (!ok) {
                valid = true;
                break;
            }
        }
        quint8 codeSize = 0;
        if (!reader.byte(codeSize)) {
            valid = true;
            break;
        }
        if (codeSize > 12)
            break; // format error
        record.codeSize = codeSize;
        if (record.dataOffset < 0)
            record.dataOffset = reader.pos();
        if (skipSubBlocks(reader) == BlockEnd::OutOfData) {
            valid = true;
            break;
        }
        imageDone = true;
    }

    if (!blockSeen)
        valid = false;
    if (valid && !canvasSizeAllowed(m_screenWidth, m_screenHeight))
        valid = false;
    m_valid = valid;
}

QRgb GifReader::color(FrameData const& data, int index, bool grayscale) const
{
    QRgb const* table = data.localTableFlag ? data.localTable.get() : m_globalTable.get();
    int const count = data.localTableFlag ? data.localCount : m_globalCount;
    if (index > count)
        return TransparentWhite;
    QRgb c = table ? table[index] : 0;
    if (grayscale) {
        int const g = (11 * qRed(c) + 16 * qGreen(c) + 5 * qBlue(c)) / 32;
        c = qRgb(g, g, g);
    }
    if (index == data.transparentIndex)
        c &= 0x00ffffff;
    return c;
}

bool GifReader::jumpToFrame(Frame& frame, int n) const
{
    int const count = frameCount();
    if (count == 0)
        return false;
    int const target = n < 0 ? count - 1 : (n < count ? n : 0);
    if (target == frame.index)
        return true;

    int start = frame.index + 1;
    if (target < frame.index) {
        // Going back: a restore-to-background disposal of the whole screen
        // wipes everything later frames drew, so composition can restart
        // right after it instead of at frame 0. A smaller region would leave
        // the later frames' pixels around it.
        start = 0;
        for (int i = target; i > 0; --i) {
            FrameData const& before = m_frames[size_t(i) - 1];
            if (before.disposal == 2 && before.left == 0 && before.top == 0
                && before.right >= m_screenWidth - 1 && before.bottom >= m_screenHeight - 1) {
                start = i;
                break;
            }
        }
        if (start == 0 && !frame.image.isNull()) {
            // From the first frame the canvas starts as it did when it was made.
            frame.image.fill(0);
            frame.previous = QImage();
        }
    }

    for (int i = start; i <= target; ++i) {
        frame.index = i;
        if (m_frames[size_t(i)].disposal == 3 && i != target) {
            // Its own pixels would be undone right away; only the disposal of
            // the frame before it still shapes the canvas.
            disposePrevious(frame, m_frames[size_t(i)]);
            frame.previous = QImage();
            continue;
        }
        if (!decodeFrame(frame))
            return false;
    }
    return true;
}

QImage GifReader::stillPicture() const
{
    if (!m_valid || frameCount() != 1 || m_unsureBlock)
        return QImage();
    FrameData const& data = m_frames.front();
    if (data.left != 0 || data.top != 0 || data.width != m_screenWidth || data.height != m_screenHeight)
        return QImage();
    if (!data.localTableFlag && !m_globalTableFlag)
        return QImage();
    int const count = data.localTableFlag ? data.localCount : m_globalCount;
    Frame frame;
    frame.index = 0;
    DataOutcome outcome;
    if (!decodeFrame(frame, &outcome) || !outcome.complete || outcome.largestIndex >= count)
        return QImage();
    stillPictures.fetch_add(1, std::memory_order_relaxed);
    return frame.image;
}

quint64 GifReader::stillPictureCount()
{
    return stillPictures.load(std::memory_order_relaxed);
}

bool GifReader::setGrayscale(Frame& frame, bool grayscale) const
{
    frame.grayscale = grayscale;
    if (frame.image.isNull())
        return true;
    int const index = frame.index;
    frame.index = -1;
    return jumpToFrame(frame, index);
}

template<typename Data>
void clipRegion(Data const& d, int lastColumn, int lastRow, int& l, int& t, int& r, int& b)
{
    l = std::min(d.left, lastColumn + 1);
    t = std::min(d.top, lastRow + 1);
    r = std::min(d.right, lastColumn);
    b = std::min(d.bottom, lastRow);
}

void GifReader::disposePrevious(Frame& frame, FrameData const& data) const
{
    int const i = frame.index;
    if (i <= 0 || frame.image.isNull())
        return;
    QImage& canvas = frame.image;
    int const lastColumn = canvas.width() - 1;
    int const lastRow = canvas.height() - 1;
    int l, t, r, b;
    FrameData const& before = m_frames[size_t(i) - 1];
    clipRegion(before, lastColumn, lastRow, l, t, r, b);
    if (before.disposal == 3 && !frame.previous.isNull()) {
        int const right = std::min(r, l + frame.previous.width() - 1);
        int const bottom = std::min(b, t + frame.previous.height() - 1);
        for (int y = t; y <= bottom; ++y) {
            auto const* src = reinterpret_cast<QRgb const*>(frame.previous.constScanLine(y - t));
            auto* dst = reinterpret_cast<QRgb*>(canvas.scanLine(y));
            for (int x = l; x <= right; ++x)
                dst[x] = src[x - l];
        }
    } else if (before.disposal == 2) {
        QRgb fill;
        if (data.transparentIndex >= 0)
            fill = TransparentWhite;
        else if (m_backgroundIndex >= 0)
            fill = color(data, m_backgroundIndex, frame.grayscale);
        else
            fill = reinterpret_cast<QRgb const*>(canvas.constScanLine(0))[0];
        for (int y = t; y <= b; ++y) {
            auto* dst = reinterpret_cast<QRgb*>(canvas.scanLine(y));
            for (int x = l; x <= r; ++x)
                dst[x] = fill;
        }
    }
}

bool GifReader::decodeFrame(Frame& frame, DataOutcome* outcome) const
{
    int const i = frame.index;
    if (i < 0 || i >= frameCount())
        return false;
    FrameData const& data = m_frames[size_t(i)];
    frame.delay = data.delay;

    if (frame.image.isNull()) {
        if (!canvasSizeAllowed(m_screenWidth, m_screenHeight))
            return false;
        frame.image = QImage(m_screenWidth, m_screenHeight,
                             data.transparentIndex >= 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (frame.image.isNull())
            return false;
        // A still picture is only kept when its one frame wrote every pixel:
        // clearing it first would write every pixel twice.
        if (!outcome)
            frame.image.fill(0);
        else
            prefault(frame.image);
    }
    QImage& canvas = frame.image;
    int const lastColumn = canvas.width() - 1;
    int const lastRow = canvas.height() - 1;

    disposePrevious(frame, data);

    if (data.disposal == 3) {
        int l, t, r, b;
        clipRegion(data, lastColumn, lastRow, l, t, r, b);
        int const w = std::max(0, r - l + 1);
        int const h = std::max(0, b - t + 1);
        if (qint64(w) * h > QtMaxPixels)
            return false;
        if (w > 0 && h > 0) {
            if (frame.previous.width() < w || frame.previous.height() < h) {
                QImage grown(std::max(frame.previous.width(), w), std::max(frame.previous.height(), h),
                             QImage::Format_RGB32);
                if (grown.isNull())
                    return false;
                grown.fill(0);
                frame.previous = grown;
            }
            for (int y = 0; y < h; ++y) {
                auto const* src = reinterpret_cast<QRgb const*>(canvas.constScanLine(t + y));
                auto* dst = reinterpret_cast<QRgb*>(frame.previous.scanLine(y));
                std::memcpy(dst, src + l, size_t(w) * sizeof(QRgb));
            }
        }
    }

    if (i == 0 && (data.left != 0 || data.top != 0 || data.width < m_screenWidth || data.height < m_screenHeight)) {
        if (data.transparentIndex >= 0)
            canvas.fill(color(data, data.transparentIndex, frame.grayscale));
        else if (m_backgroundIndex >= 0)
            canvas.fill(color(data, m_backgroundIndex, frame.grayscale));
    }

    return decodeImageData(frame, data, outcome);
}

bool GifReader::decodeImageData(Frame& frame, FrameData const& data, DataOutcome* outcome) const
{
    if (data.dataOffset < 0 || data.dataOffset > m_device->size())
        return false;
    if (!m_device->seek(data.dataOffset))
        return false;

    QImage& canvas = frame.image;
    int const screenWidth = canvas.width();
    int const screenHeight = canvas.height();
    // Rows are addressed directly: scanLine() checks for sharing on every
    // call, which cost a third of a decode when done per pixel.
    uchar* const pixels = canvas.bits();
    qsizetype const stride = canvas.bytesPerLine();
    auto rowAt = [pixels, stride](int row) { return reinterpret_cast<QRgb*>(pixels + row * stride); };
    bool const firstFrame = frame.index == 0;
    int const transparent = data.transparentIndex;

    int const codeSize = data.codeSize;
    int const clearCode = 1 << codeSize;
    int const endCode = clearCode + 1;

    // The palette for every literal code, looked up once per decode.
    std::vector<QRgb> palette(static_cast<size_t>(clearCode));
    for (int c = 0; c < clearCode; ++c)
        palette[size_t(c)] = color(data, c, frame.grayscale);

    // A frame that covers the whole canvas, is stored row after row and
    // writes every pixel it has (no transparent index skipped) lands in
    // the canvas as one run of pixels: the common still picture and many
    // animation frames.
    if (!data.interlaced && data.left == 0 && data.top == 0 && data.width == screenWidth
        && data.height == screenHeight && stride == qsizetype(screenWidth) * qsizetype(sizeof(QRgb))
        && (firstFrame || transparent < 0)) {
        ChunkReader reader(m_device, DecodeChunkSize);
        qint64 const total = qint64(screenWidth) * screenHeight;
        RunOutcome const run = decodeRuns(reader, codeSize, palette.data(), rowAt(0), total);
        if (run.wellFormed && outcome) {
            outcome->complete = run.decoded >= total;
            outcome->largestIndex = run.largestIndex;
        }
        return run.wellFormed;
    }

    // One working area for the table and the expansion stack.
    std::unique_ptr<quint16[]> work(new quint16[2 * MaxLzwCodes + LzwStackSize]);
    quint16* prefix = work.get();
    quint16* suffix = prefix + MaxLzwCodes;
    quint16* stack = suffix + MaxLzwCodes;
    for (int c = 0; c < clearCode && c < MaxLzwCodes; ++c) {
        prefix[c] = 0;
        suffix[c] = quint16(c);
    }

    int width = codeSize + 1;
    int limit = 1 << width;
    int nextCode = clearCode + 2;
    int previousCode = -1;
    int firstByte = 0;

    // Pixel placement state.
    int const frameLeft = data.left;
    int const frameRight = data.left + data.width - 1;
    int const frameBottom = data.top + data.height - 1;
    int const copyRight = std::min(data.right, screenWidth - 1);
    int x = frameLeft;
    int y = data.top;
    int pass = 0;
    bool placing = data.width > 0 && data.height > 0;
    static constexpr int passStart[4] = {0, 4, 2, 1};
    static constexpr int passStep[4] = {8, 8, 4, 2};
    static constexpr int passCopies[3] = {7, 3, 1};

    auto finishRow = [&] {
        // Fill the rows that later passes will overwrite, so that a partly
        // decoded interlaced frame shows no gaps.
        if (data.interlaced && pass < 3 && transparent < 0 && y >= 0 && y < screenHeight && frameLeft <= copyRight) {
            QRgb const* src = rowAt(y);
            for (int k = 1; k <= passCopies[pass]; ++k) {
                int const row = y + k;
                if (row > frameBottom || row >= screenHeight)
                    break;
                std::memcpy(rowAt(row) + frameLeft, src + frameLeft,
                            size_t(copyRight - frameLeft + 1) * sizeof(QRgb));
            }
        }
        if (!data.interlaced) {
            ++y;
            if (y > frameBottom)
                placing = false;
            return;
        }
        y += passStep[pass];
        while (y > frameBottom) {
            if (++pass > 3) {
                placing = false;
                return;
            }
            y = data.top + passStart[pass];
        }
    };

    int largestIndex = -1;
    auto place = [&](int index) {
        if (!placing)
            return;
        largestIndex = std::max(largestIndex, index);
        if (x < screenWidth && y < screenHeight && (firstFrame || index != transparent))
            rowAt(y)[x] = palette[size_t(index)];
        if (++x > frameRight) {
            x = frameLeft;
            finishRow();
        }
    };

    ChunkReader reader(m_device, DecodeChunkSize);
    quint32 accumulator = 0;
    int bits = 0;
    bool ended = false;

    for (;;) {
        quint8 blockSize = 0;
        if (!reader.byte(blockSize))
            return false;
        if (blockSize == 0) {
            if (outcome) {
                outcome->complete = !placing && data.width > 0 && data.height > 0;
                outcome->largestIndex = largestIndex;
            }
            return true;
        }
        quint8 block[255];
        if (!reader.bytes(block, blockSize))
            return false;
        if (ended)
            continue; // read through to the terminator
        for (int b = 0; b < blockSize && !ended; ++b) {
            accumulator |= quint32(block[b]) << bits;
            bits += 8;
            while (bits >= width) {
                int code = int(accumulator & ((1u << width) - 1));
                accumulator >>= width;
                bits -= width;

                if (code == clearCode) {
                    width = codeSize + 1;
                    limit = 1 << width;
                    nextCode = clearCode + 2;
                    previousCode = -1;
                    continue;
                }
                if (code == endCode) {
                    ended = true;
                    break;
                }
                if (previousCode < 0) {
                    if (code >= clearCode)
                        return false;
                    firstByte = code;
                    place(code);
                    previousCode = code;
                    continue;
                }
                int const incoming = code;
                int depth = 0;
                if (code > nextCode || code >= MaxLzwCodes)
                    return false;
                if (code == nextCode) {
                    stack[depth++] = quint16(firstByte);
                    code = previousCode;
                }
                while (code >= clearCode) {
                    if (depth >= LzwStackSize || prefix[code] == code)
                        return false;
                    stack[depth++] = suffix[code];
                    code = prefix[code];
                }
                if (depth >= LzwStackSize)
                    return false;
                firstByte = code;
                stack[depth++] = quint16(code);
                while (depth > 0)
                    place(stack[--depth]);

                if (nextCode < MaxLzwCodes) {
                    prefix[nextCode] = quint16(previousCode);
                    suffix[nextCode] = quint16(firstByte);
                    ++nextCode;
                    if (nextCode >= limit && width < 12) {
                        ++width;
                        limit <<= 1;
                    }
                }
                previousCode = incoming;
            }
        }
    }
}
