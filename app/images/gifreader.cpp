/*
 * Walks a GIF once to fill one record per frame (place, colour tables, delay, disposal, where the
 * image data starts), then draws frames on request by seeking back to those offsets. jumpToFrame
 * chooses which frames to replay, and decodeFrame takes each one through undoing the frame before
 * it, saving what it will cover and decoding its pixels. The canvas, the saved region and the
 * position belong to the caller's Frame, so several can share one reader. They also share its
 * device and move its position, so two decodes must not overlap. stillPicture and
 * checkStillPicture accept a single-image file only on stricter terms than playback.
 */
#include "gifreader.h"

#include "app/images/gifchunkreader.h"
#include "app/images/giflzw.h"

#include <QIODevice>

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
// Alpha 0 over white: a canvas with alpha shows nothing here, while an RGB32 canvas ignores the
// alpha and shows white.
constexpr QRgb TransparentWhite = 0x00ffffff;

// Shared by all readers; relaxed order is enough because no other data is published through the
// count.
std::atomic<quint64> stillPictures{0};

// Zero and negative sides are refused. The sides come from 16-bit fields, at most 65535 + 65535
// each, so their 64-bit product cannot overflow.
bool canvasSizeAllowed(qint64 width, qint64 height)
{
    qint64 const pixels = width * height;
    return width > 0 && height > 0 && pixels <= QtMaxPixels && pixels <= GifReader::MaxPixels;
}

// The table comes back even when the data ran short, so callers must test `ok` before relying on
// it.
std::unique_ptr<QRgb[]> readColorTable(GifChunkReader& reader, int count, bool& ok)
{
    // One entry more than the file holds: color() lets an index equal to `count` through, and it
    // lands on this extra transparent entry.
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
    // The range is rounded inward, so that only whole pages inside the pixel buffer are touched.
    // With 4096-byte pages, 20000 bytes at address 10000 give 12288 to 28672, which is four pages.
    quintptr const pageSize = quintptr(sysconf(_SC_PAGESIZE));
    quintptr const begin = (quintptr(image.bits()) + pageSize - 1) & ~(pageSize - 1);
    quintptr const end = (quintptr(image.bits()) + quintptr(image.sizeInBytes())) & ~(pageSize - 1);
    // A small image may hold no whole page, which leaves `end` at or below `begin`. The result of
    // madvise is ignored because a failure only leaves the pages to be mapped as they are written.
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(image);
#endif
}

// Low byte first, whatever the machine's own order: 0x2C 0x01 gives 0x012C, or 300.
int le16(quint8 const* p)
{
    return p[0] | (p[1] << 8);
}

} // namespace

// Opens the device if the caller has not. The pointer is kept and every later decode seeks on it,
// so the device must outlive the reader's use and allow random access.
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

// Peeking leaves the device where it was. Fewer than six bytes simply compare unequal.
bool GifReader::canRead(QIODevice* device)
{
    if (!device)
        return false;
    QByteArray const head = device->peek(6);
    return head == "GIF87a" || head == "GIF89a";
}

// Leaving the block loop with `valid` still false means a format error, which refuses the file;
// running out of data sets it to true and keeps the records read so far. No image data is decoded
// here, only stepped over.
void GifReader::scan()
{
    GifChunkReader reader(m_device, ScanChunkSize);

    // Header and logical screen: running out of data here means this is no
    // usable GIF at all.
    quint8 header[6];
    quint8 screen[7];
    if (!reader.bytes(header, 6) || !reader.bytes(screen, 7))
        return;
    m_screenWidth = le16(screen);
    m_screenHeight = le16(screen + 2);
    m_globalTableFlag = (screen[4] & 0x80) != 0;
    // The three-bit field stands for 2 to 256 entries: 0 gives 2, 7 gives 256. The count is set
    // even without a table, so m_globalTableFlag has to be asked as well.
    m_globalCount = 2 << (screen[4] & 7);
    // -1 switches the background colour off wherever it is tested, since without a global table
    // the index refers to nothing.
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
    // A control extension and the image after it share one record, so a new one is opened only
    // once the current one has its image. For extension, image, extension, image, the second
    // extension is what opens record 1.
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
                // An empty first sub-block is already the terminator, so skipping on from here
                // would swallow the blocks that follow.
                if (idSize == 0)
                    continue;
                quint8 id[255];
                if (!reader.bytes(id, idSize)) {
                    valid = true;
                    break;
                }
                // Taken at the length the sub-block states, so a longer name that merely begins
                // like a known one does not match.
                QByteArray const name(reinterpret_cast<char const*>(id), idSize);
                if (name != "NETSCAPE2.0" && name != "ANIMEXTS1.0")
                    m_unsureBlock = true;
            }
            // For an application extension the first sub-block has been read by now, and this
            // skips the rest of them.
            if (label != 0xF9) {
                if (!reader.skipSubBlocks()) {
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
            // Bytes a short block lacks stay zero from the initialiser, and bytes beyond the
            // fourth are read past.
            int const kept = std::min<int>(blockSize, 4);
            if (!reader.bytes(block, kept) || !reader.skip(blockSize - kept)) {
                valid = true;
                break;
            }
            FrameData& record = m_frames.back();
            // Values 4 to 7 count as 0, leave in place. Of the others, 2 clears the frame's region
            // and 3 brings back what was under it.
            record.disposal = (block[0] >> 2) & 7;
            if (record.disposal > 3)
                record.disposal = 0;
            // The field counts hundredths of a second and is kept in milliseconds: 7 becomes 70. A
            // missing field, 0 or 1 becomes 100, so that no frame has a near-zero delay.
            int const delayField = le16(block + 1);
            record.delay = (blockSize < 3 || delayField < 2) ? 100 : delayField * 10;
            record.transparentIndex = ((block[0] & 1) && blockSize >= 4) ? block[3] : -1;
            // The transparent flag is set but the index byte is absent, so it is unclear which
            // pixels are meant; stillColourCount then turns the file down.
            if ((block[0] & 1) && blockSize < 4)
                m_unsureBlock = true;
            if (!reader.skipSubBlocks()) {
                valid = true;
                break;
            }
            continue;
        }
        // `valid` is still false here, so an unknown introducer refuses the whole file, including
        // frames already recorded.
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
        // A side is dropped when it is over ten times the frame's, with frames counted as at least
        // 200. A frame 50 high keeps a screen height up to 2000; 30000 is dropped and becomes the
        // frame's top plus 50 below.
        if (std::max(record.height, 200) * 10 < m_screenHeight)
            m_screenHeight = -1;
        // Also catches a screen declared with a zero side. The first frame to arrive while a side
        // is unset decides it.
        if (m_screenWidth < 1)
            m_screenWidth = record.left + record.width;
        if (m_screenHeight < 1)
            m_screenHeight = record.top + record.height;
        // Last column and row inside the screen, inclusive. Left 90 and width 20 on a screen 100
        // wide give min(110, 100) - 1 = 99. The inner maximum keeps the result at 0 or above for
        // an empty frame.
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
        // The bound also limits the palette decodeImageData builds, which has 1 << codeSize
        // entries, to 4096.
        if (codeSize > 12)
            break; // format error
        record.codeSize = codeSize;
        // Just past the code size byte, at the first sub-block's length, which is where both
        // decoders in giflzw expect to start.
        if (record.dataOffset < 0)
            record.dataOffset = reader.pos();
        // When the data is cut off the record keeps its offset. Decoding that frame then reports
        // failure, but the pixels read before the cut are already in the canvas.
        if (!reader.skipSubBlocks()) {
            valid = true;
            break;
        }
        imageDone = true;
    }

    if (!blockSeen)
        valid = false;
    // Tested after the loop because frames may have replaced the declared size.
    if (valid && !canvasSizeAllowed(m_screenWidth, m_screenHeight))
        valid = false;
    m_valid = valid;
}

// A local table replaces the global one entirely, even if it is shorter. Indices past the table
// give a transparent entry instead of a read outside it, so callers may pass any index from 0 up.
QRgb GifReader::color(FrameData const& data, int index, bool grayscale) const
{
    QRgb const* table = data.localTableFlag ? data.localTable.get() : m_globalTable.get();
    int const count = data.localTableFlag ? data.localCount : m_globalCount;
    if (index > count)
        return TransparentWhite;
    QRgb c = table ? table[index] : 0;
    // The weights add up to 32, so white stays 255, and pure red becomes 11 * 255 / 32 = 87.
    if (grayscale) {
        int const g = (11 * qRed(c) + 16 * qGreen(c) + 5 * qBlue(c)) / 32;
        c = qRgb(g, g, g);
    }
    // Has to follow the grey step, because qRgb returns an opaque colour and would undo the
    // cleared alpha.
    if (index == data.transparentIndex)
        c &= 0x00ffffff;
    return c;
}

bool GifReader::jumpToFrame(Frame& frame, int n) const
{
    int const count = frameCount();
    if (count == 0)
        return false;
    // Negative means the last frame and anything past the end wraps to the first: of five frames,
    // -1 gives 4 and 5 gives 0.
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
        // Looks for the nearest frame before the target that clears the whole screen. If frame 3
        // does and the target is 6, replay starts at 4, where disposePrevious does the clearing,
        // so what the canvas holds now need not be reset.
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
            // This frame's background was never saved. Dropping the older copy keeps the next
            // frame's disposePrevious from restoring a region that belongs to another frame; with
            // no copy it leaves the canvas alone, which is right as nothing was drawn.
            frame.previous = QImage();
            continue;
        }
        if (!decodeFrame(frame))
            return false;
    }
    return true;
}

// The number of colours a lone image may use, or -1 when the file is not plainly a still picture:
// more than one record, no colour table, or a block whose effect is unknown. Callers compare the
// largest index decoded against it.
int GifReader::stillColourCount() const
{
    if (!m_valid || frameCount() != 1 || m_unsureBlock)
        return -1;
    FrameData const& data = m_frames.front();
    if (!data.localTableFlag && !m_globalTableFlag)
        return -1;
    return data.localTableFlag ? data.localCount : m_globalCount;
}

// Applies stillPicture's conditions without allocating a canvas, but only to frames laid out as
// one run. False for an interlaced or offset image therefore does not mean that stillPicture would
// fail.
bool GifReader::checkStillPicture() const
{
    int const count = stillColourCount();
    if (count < 0 || !canvasSizeAllowed(m_screenWidth, m_screenHeight))
        return false;
    // The frames decodeImageData lays into the canvas as one run.
    FrameData const& data = m_frames.front();
    if (data.interlaced || data.left != 0 || data.top != 0 || data.width != m_screenWidth
        || data.height != m_screenHeight)
        return false;
    if (data.dataOffset < 0 || data.dataOffset > m_device->size() || !m_device->seek(data.dataOffset))
        return false;
    GifChunkReader reader(m_device, DecodeChunkSize);
    qint64 const total = qint64(m_screenWidth) * m_screenHeight;
    giflzw::RunOutcome const run = giflzw::checkRuns(reader, data.codeSize, total);
    // The last run is counted whole even where it is cut, so `decoded` can exceed `total`: a run
    // of 5 begun at pixel 8 of 10 gives 13.
    return run.wellFormed && run.decoded >= total && run.largestIndex < count;
}

QImage GifReader::stillPicture() const
{
    int const count = stillColourCount();
    if (count < 0)
        return QImage();
    Frame frame;
    frame.index = 0;
    DataOutcome outcome;
    // Passing an outcome lets decodeFrame leave a fully covered canvas uncleared. An incomplete
    // picture must be rejected here, or memory that was never written would be returned as pixels.
    if (!decodeFrame(frame, &outcome) || !outcome.complete || outcome.largestIndex >= count)
        return QImage();
    stillPictures.fetch_add(1, std::memory_order_relaxed);
    return frame.image;
}

// The colour around a first frame smaller than the screen, chosen in the same order as
// decodeFrame's fill: transparent entry, then background, then black.
QRgb GifReader::screenFill() const
{
    if (m_frames.empty())
        return 0xff000000u;
    FrameData const& first = m_frames.front();
    if (first.transparentIndex >= 0)
        return color(first, first.transparentIndex, false);
    if (m_backgroundIndex >= 0)
        return color(first, m_backgroundIndex, false);
    // The canvas starts cleared, which its RGB32 format shows black.
    return 0xff000000u;
}

quint64 GifReader::stillPictureCount()
{
    return stillPictures.load(std::memory_order_relaxed);
}

// Colours are already mapped in the canvas, so it has to be decoded again. Index -1 keeps
// jumpToFrame from returning early at the same frame and makes it replay from frame 0.
bool GifReader::setGrayscale(Frame& frame, bool grayscale) const
{
    frame.grayscale = grayscale;
    if (frame.image.isNull())
        return true;
    int const index = frame.index;
    frame.index = -1;
    return jumpToFrame(frame, index);
}

// Gives inclusive bounds within the canvas. A region wholly outside comes out empty: left 150 on a
// canvas 100 wide gives l = 100 and r = 99, so loops from l to r do nothing.
template<typename Data>
void clipRegion(Data const& d, int lastColumn, int lastRow, int& l, int& t, int& r, int& b)
{
    l = std::min(d.left, lastColumn + 1);
    t = std::min(d.top, lastRow + 1);
    r = std::min(d.right, lastColumn);
    b = std::min(d.bottom, lastRow);
}

// Undoes the frame before frame.index, so it must run before the current frame draws. `data` is
// the current frame, which matters only for the clearing colour.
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
    // The saved copy starts at its own (0, 0), so canvas pixel (l + 3, t + 2) comes from (3, 2).
    // It may be larger than the region, because decodeFrame reuses a big enough buffer.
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
        // The colour depends on the frame about to be drawn, not on the one being cleared away.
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

// Draws frame.index, which the caller has set, over the canvas left by the frames before it. A
// non-null `outcome` marks a decode for a still picture and changes how a new canvas is prepared.
bool GifReader::decodeFrame(Frame& frame, DataOutcome* outcome) const
{
    int const i = frame.index;
    if (i < 0 || i >= frameCount())
        return false;
    FrameData const& data = m_frames[size_t(i)];
    frame.delay = data.delay;

    bool const coversScreen =
        data.left == 0 && data.top == 0 && data.width >= m_screenWidth && data.height >= m_screenHeight;
    if (frame.image.isNull()) {
        if (!canvasSizeAllowed(m_screenWidth, m_screenHeight))
            return false;
        // The format is settled by the frame that creates the canvas and kept for all later ones.
        frame.image = QImage(m_screenWidth, m_screenHeight,
                             data.transparentIndex >= 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (frame.image.isNull())
            return false;
        // A still picture is only kept when its one frame wrote every pixel:
        // clearing a screen it covers would write every pixel twice.
        if (!outcome || !coversScreen)
            frame.image.fill(0);
        else
            prefault(frame.image);
    }
    QImage& canvas = frame.image;
    int const lastColumn = canvas.width() - 1;
    int const lastRow = canvas.height() - 1;

    // Must come before the copy below: otherwise the saved region would include pixels of the
    // previous frame that should be gone.
    disposePrevious(frame, data);

    if (data.disposal == 3) {
        int l, t, r, b;
        clipRegion(data, lastColumn, lastRow, l, t, r, b);
        int const w = std::max(0, r - l + 1);
        int const h = std::max(0, b - t + 1);
        if (qint64(w) * h > QtMaxPixels)
            return false;
        if (w > 0 && h > 0) {
            // Each side only grows: 50 x 20 followed by 30 x 40 gives 50 x 40. The old contents
            // need not be carried over, as the region is copied in right after.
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
                // Copies raw 32-bit pixels, so the alpha of an ARGB32 canvas survives in the RGB32
                // buffer and comes back on restore.
                std::memcpy(dst, src + l, size_t(w) * sizeof(QRgb));
            }
        }
    }

    // Paints the part of the screen the first frame does not reach. With neither a transparent nor
    // a background index the canvas stays as it was.
    if (i == 0 && !coversScreen) {
        if (data.transparentIndex >= 0)
            canvas.fill(color(data, data.transparentIndex, frame.grayscale));
        else if (m_backgroundIndex >= 0)
            canvas.fill(color(data, m_backgroundIndex, frame.grayscale));
    }

    return decodeImageData(frame, data, outcome);
}

bool GifReader::decodeImageData(Frame& frame, FrameData const& data, DataOutcome* outcome) const
{
    // A negative offset marks a record whose image data the scan never reached, such as a control
    // extension with no image after it.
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
    // bits() has detached the canvas once, so these row addresses hold as long as the image is not
    // copied or reassigned during the decode.
    qsizetype const stride = canvas.bytesPerLine();
    auto rowAt = [pixels, stride](int row) { return reinterpret_cast<QRgb*>(pixels + row * stride); };
    bool const firstFrame = frame.index == 0;
    int const transparent = data.transparentIndex;

    int const codeSize = data.codeSize;
    int const clearCode = 1 << codeSize;

    // The palette for every literal code, looked up once per decode.
    std::vector<QRgb> palette(static_cast<size_t>(clearCode));
    // The code size may allow more codes than the table has colours. With 4 colours and code size
    // 8, codes 4 to 255 come out as transparent white.
    for (int c = 0; c < clearCode; ++c)
        palette[size_t(c)] = color(data, c, frame.grayscale);

    // A frame that covers the whole canvas, is stored row after row and
    // writes every pixel it has (no transparent index skipped) lands in
    // the canvas as one run of pixels: the common still picture and many
    // animation frames.
    if (!data.interlaced && data.left == 0 && data.top == 0 && data.width == screenWidth
        && data.height == screenHeight && stride == qsizetype(screenWidth) * qsizetype(sizeof(QRgb))
        && (firstFrame || transparent < 0)) {
        GifChunkReader reader(m_device, DecodeChunkSize);
        qint64 const total = qint64(screenWidth) * screenHeight;
        giflzw::RunOutcome const run = giflzw::decodeRuns(reader, codeSize, palette.data(), rowAt(0), total);
        // Filled in only for well-formed data; otherwise the caller's defaults stand.
        if (run.wellFormed && outcome) {
            outcome->complete = run.decoded >= total;
            outcome->largestIndex = run.largestIndex;
        }
        return run.wellFormed;
    }

    // Pixel placement state.
    int const frameLeft = data.left;
    // Not clipped to the canvas: the position has to step through every column the data holds, or
    // the rows after a cut one would shift.
    int const frameRight = data.left + data.width - 1;
    int const frameBottom = data.top + data.height - 1;
    int const copyRight = std::min(data.right, screenWidth - 1);
    int x = frameLeft;
    int y = data.top;
    int pass = 0;
    // An empty frame places nothing, and its codes are still checked.
    bool placing = data.width > 0 && data.height > 0;
    // Rows of a frame 10 high arrive as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. passCopies is
    // the gap below each row that later passes fill; the last pass leaves none.
    static constexpr int passStart[4] = {0, 4, 2, 1};
    static constexpr int passStep[4] = {8, 8, 4, 2};
    static constexpr int passCopies[3] = {7, 3, 1};

    // Frames with a transparent index get no row copies: later passes skip their transparent
    // pixels, so the copies would remain visible there.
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
        // Loops because a low frame can have no rows in some passes. At height 2, after row 0 the
        // candidates 8, 4 and 2 are all too far, and pass 3 gives row 1; then 3 is past the end
        // and placing stops.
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
        // Counts pixels off the canvas or skipped as transparent too, so stillPicture's check
        // against the table covers them. Indices after the last pixel are not counted.
        largestIndex = std::max(largestIndex, index);
        if (x < screenWidth && y < screenHeight && (firstFrame || index != transparent))
            rowAt(y)[x] = palette[size_t(index)];
        if (++x > frameRight) {
            x = frameLeft;
            finishRow();
        }
    };

    GifChunkReader reader(m_device, DecodeChunkSize);
    // A failure leaves the pixels placed so far in the canvas.
    if (!giflzw::decodeCodes(reader, codeSize, place))
        return false;
    if (outcome) {
        // `placing` is also false for a frame with no area, so the size is tested to keep that
        // from passing as complete.
        outcome->complete = !placing && data.width > 0 && data.height > 0;
        outcome->largestIndex = largestIndex;
    }
    return true;
}
