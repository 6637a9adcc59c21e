/*
 * Builds small GIF files in memory, byte by byte, and checks what GifReader makes of them: pixels,
 * delays, frame order, canvas size and the refusal of broken data. A FrameSpec describes a frame,
 * makeGif turns a list of them into a file with literal codes or real LZW, and Decoded puts a
 * reader on the result. The expected pictures come from the palette indices the test chose, from
 * the same file played from the start, or from ImageMagick and Qt reading the same bytes.
 * ImageMagick has to be set up before the tests that encode or load with it, which initTestCase
 * does.
 */
#include "app/images/gifreader.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "testutil_bands.h"
#include "testutil_gif.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QHash>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <Magick++.h>

namespace {

using testgif::lzwLiteral;
using testgif::put16;

// A frame for the little GIF writer below: palette indices, row by row.
struct FrameSpec
{
    // Position and size as the image descriptor states them. Nothing ties them to the screen or to
    // the number of pixels, so a test can place a frame outside the canvas or give it too little
    // data.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // In display order, top row first, also for an interlaced frame: makeGif reorders the rows
    // when it writes. The list may be shorter or longer than width * height to make data that ends
    // early or runs on.
    QList<quint8> pixels;
    // When false, makeGif writes no control block, and disposal, transparent, delayField and
    // controlBlockSize have no effect.
    bool graphicControl = true;
    // Goes into the control block's flags as it is: 2 restores the background, 3 the previous
    // canvas, and higher values are reserved.
    int disposal = 0;
    // A value of 0 or more sets the transparency flag and names the index; -1 leaves the flag
    // clear.
    int transparent = -1;
    // In hundredths of a second, the unit of the format, while GifReader reports milliseconds: 10
    // here is a delay of 100.
    int delayField = 10;
    // Both the length written for the control block and the number of its four bytes kept. With 2,
    // only the flags and the low byte of the delay remain.
    int controlBlockSize = 4;
    bool interlaced = false;
    // Empty means that the frame uses the global table. Otherwise its size also decides the code
    // size, unless codeSize is set.
    QList<QRgb> localTable;
    // Set it to 3 to store the indices 4 to 7 in a frame with a four-colour table, whose own code
    // size of 2 has literals for 0 to 3 only.
    int codeSize = 0; // 0: from the table size
    // Literal codes only, or real LZW that clears a full table or keeps it.
    enum Coding { Literal, Lzw, LzwKeepingFullTable } coding = Literal;
    // The most data bytes in one sub-block. Small values make codes straddle sub-blocks; 255 is
    // the largest length the one-byte count can state.
    int subBlockSize = 255;
    // Only lzwCompress looks at this, so it does nothing while coding is Literal.
    bool badCodeAtEnd = false; // a code beyond the table before the end code
};

// A real LZW encoder, as GIF writers compress: strings as long as the table
// allows, codes growing to 12 bits, a full table cleared or kept (the
// decoder must then add nothing to it).
QByteArray lzwCompress(QList<quint8> const& indices, int codeSize, bool clearWhenFull, bool badCodeAtEnd)
{
    // Codes below this are the indices themselves, this one clears the table, the next one ends
    // the data, and strings start at clear + 2. With a codeSize of 2 that is 0 to 3, 4, 5 and 6
    // onwards, first written 3 bits wide.
    int const clear = 1 << codeSize;
    int width = codeSize + 1;
    int next = clear + 2;
    // Maps a known string followed by one more index to the code of the longer string.
    QHash<quint32, int> table;
    testgif::CodePacker packer;
    // Takes width by reference, so each code is written at the width in force when it is emitted.
    auto emitCode = [&](int code) { packer.put(code, width); };
    emitCode(clear);
    // The code of the string matched so far. value(0) yields 0 for an empty list, so no indices at
    // all are encoded as a single index 0.
    int string = indices.value(0);
    for (qsizetype i = 1; i < indices.size(); ++i) {
        // The prefix code above the low eight bits, the new index in them. Codes stay below 4096,
        // so the key fits in 20 bits and two different pairs cannot share one.
        quint32 const key = (quint32(string) << 8) | indices[i];
        if (auto const found = table.constFind(key); found != table.constEnd()) {
            string = *found;
            continue;
        }
        // The string cannot grow further: its code goes out first, and only then does the longer
        // string get an entry, in the order in which a decoder can rebuild it.
        emitCode(string);
        // Codes are at most 12 bits wide, so 4095 is the last entry. Once next reaches 4096 the
        // table is either cleared or used as it stands.
        if (next < 4096) {
            // next is compared with the width before it is counted up. With a codeSize of 2,
            // entries 6 and 7 leave the width at 3 bits, and adding entry 8 makes the following
            // code 4 bits wide.
            table.insert(key, next);
            // The decoder learns this entry only with the next code, and
            // widens its codes then.
            if (next >= (1 << width) && width < 12)
                ++width;
            ++next;
        } else if (clearWhenFull) {
            // The clear code still goes out at the old width; the decoder returns to the short
            // codes only after reading it, so width may be reset only after this call.
            emitCode(clear);
            table.clear();
            next = clear + 2;
            width = codeSize + 1;
        }
        // The index that did not fit starts the next string, as its own literal code. This also
        // holds right after a clear, so no index is lost.
        string = indices[i];
    }
    // The loop emits a string only when the following index breaks it, so the last one is still
    // pending here.
    emitCode(string);
    // The decoder adds an entry on reading the last string too and may widen its codes then. The
    // end code has to follow the same step, although nothing is inserted here any more.
    if (next < 4096 && next >= (1 << width) && width < 12)
        ++width;
    // A decoder has entries up to next - 1 at this point and could still accept next as the one it
    // is about to add, so next + 1 is the first code it cannot resolve.
    if (badCodeAtEnd)
        emitCode(next + 1);
    emitCode(clear + 1);
    return packer.finish();
}

// The number of bits, at least 1, whose power of two holds count colours: 1 and 2 give 1, 4 gives
// 2, 5 gives 3, 200 gives 8. Callers store bits - 1 in a three-bit field, so a table may have 256
// colours at most.
int tableBits(int count)
{
    int bits = 1;
    while ((1 << bits) < count)
        ++bits;
    return bits;
}

// Writes red, green and blue for each entry and pads with black up to the power of two that the
// header can express: three colours become four entries, 12 bytes. Alpha is dropped.
void putTable(QByteArray& out, QList<QRgb> const& table)
{
    int const size = 1 << tableBits(int(table.size()));
    for (int i = 0; i < size; ++i) {
        QRgb const c = i < table.size() ? table[i] : 0;
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
}

// Puts whole rows in the order of the four GIF passes: for a height of 9 that is 0, 8, then 4,
// then 2, 6, then 1, 3, 5, 7. Rows from height onwards are left out, so surplus indices have to be
// appended afterwards.
QList<quint8> interlaceOrder(QList<quint8> const& pixels, int width, int height)
{
    QList<quint8> out;
    int const starts[4] = {0, 4, 2, 1};
    int const steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass])
            out += pixels.mid(y * width, width);
    return out;
}

// Writes signature, screen and global table, then for each frame the control block, descriptor,
// local table, code size and data. It does not check that the values fit together, since many
// tests need files that do not.
QByteArray makeGif(int screenWidth, int screenHeight, QList<QRgb> const& global, int background,
                   QList<FrameSpec> const& frames, bool trailer = true)
{
    QByteArray out("GIF89a");
    put16(out, screenWidth);
    put16(out, screenHeight);
    // Without a global table this is 1, so that the size field below becomes 0 and the code size
    // falls back to its minimum of 2.
    int const globalBits = global.isEmpty() ? 1 : tableBits(int(global.size()));
    // The high bit announces the global table and the low three bits hold its size as bits - 1:
    // four colours give 0x81.
    out.append(char((global.isEmpty() ? 0 : 0x80) | (globalBits - 1)));
    out.append(char(background));
    out.append(char(0));
    if (!global.isEmpty())
        putTable(out, global);
    for (FrameSpec const& f : frames) {
        if (f.graphicControl) {
            out.append("\x21\xF9", 2);
            out.append(char(f.controlBlockSize));
            QByteArray block;
            // Disposal sits above the two lowest bits, the transparency flag in the lowest one:
            // restoring the background with a transparent colour gives 0x09.
            block.append(char((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
            put16(block, f.delayField);
            block.append(char(f.transparent >= 0 ? f.transparent : 0));
            // Cut to the length stated above, so that a short block is still well formed and the
            // terminator follows where a reader looks for it.
            out.append(block.left(f.controlBlockSize));
            out.append(char(0));
        }
        out.append(char(0x2C));
        put16(out, f.left);
        put16(out, f.top);
        put16(out, f.width);
        put16(out, f.height);
        int const localBits = f.localTable.isEmpty() ? 0 : tableBits(int(f.localTable.size()));
        // 0x80 announces a local table with its size in the low bits, and 0x40 marks interlaced
        // rows. An interlaced frame with four local colours has 0xC1.
        out.append(char((f.localTable.isEmpty() ? 0 : 0x80 | (localBits - 1)) | (f.interlaced ? 0x40 : 0)));
        if (!f.localTable.isEmpty())
            putTable(out, f.localTable);
        // The format's minimum is 2 even where one bit would do: a two-colour table has one table
        // bit but is coded with 2.
        int const codeSize = f.codeSize ? f.codeSize : std::max(2, f.localTable.isEmpty() ? globalBits : localBits);
        out.append(char(codeSize));
        QList<quint8> const ordered = f.interlaced ? interlaceOrder(f.pixels, f.width, f.height) : f.pixels;
        // Only Lzw passes true for clearing a full table; LzwKeepingFullTable goes on with the
        // entries it has.
        QByteArray const data = f.coding == FrameSpec::Literal
                                    ? lzwLiteral(ordered, codeSize)
                                    : lzwCompress(ordered, codeSize, f.coding == FrameSpec::Lzw, f.badCodeAtEnd);
        testgif::putSubBlocks(out, data, f.subBlockSize);
    }
    // A caller that appends further blocks leaves the trailer out, since the file ends there for a
    // reader.
    if (trailer)
        out.append(char(0x3B));
    return out;
}

// A frame with exactly width * height indices of one value and defaults for the rest; tests then
// change single fields.
FrameSpec solid(int left, int top, int width, int height, quint8 index)
{
    FrameSpec f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.pixels = QList<quint8>(width * height, index);
    return f;
}

// Four clearly different colours, so a wrong index shows as a wrong colour. The test code relies
// on this order: red, green, blue, white.
const QList<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};

// Reads the stored 32-bit value without conversion, so the colour under a zero alpha can be
// checked too. The image has to be in a 32-bit format and x inside the row, as neither is checked.
QRgb pixel(QImage const& image, int x, int y)
{
    return reinterpret_cast<QRgb const*>(image.constScanLine(y))[x];
}

// `bytes` with an application block put in front of the first frame's
// blocks (after the header, the screen and a global table of `tableSize`).
QByteArray withApplicationBlock(QByteArray bytes, int tableSize, QByteArray const& name, QByteArray const& payload)
{
    // An application extension: introducer and label, the length of the name, the name, then the
    // payload in sub-blocks.
    QByteArray block("\x21\xFF", 2);
    block.append(char(name.size()));
    block.append(name);
    testgif::putSubBlocks(block, payload);
    // The signature takes 6 bytes, the screen 7 and each colour 3, so with four colours the block
    // lands at offset 25. tableSize has to be the padded size that putTable wrote, not the number
    // of colours given to it.
    return bytes.insert(13 + 3 * tableSize, block);
}

// A still picture compressed by ImageMagick's own encoder (real LZW with
// growing codes), of `colours` colours.
QByteArray magickStill(int width, int height, int colours, bool interlaced)
{
    // Three bytes per pixel, the layout that the "RGB" map with CharPixel reads below.
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 11) & 0xff, ((x ^ y) * 3) & 0xff));
    Magick::Image m(Magick::Geometry(size_t(width), size_t(height)), Magick::Color("black"));
    m.read(size_t(width), size_t(height), "RGB", Magick::CharPixel, image.constBits());
    // This sets only the limit; quantize() then reduces the picture to it. The reduction changes
    // colours, so the test code compares two decodes of the resulting file, not a decode with this
    // pattern.
    m.quantizeColors(size_t(colours));
    m.quantize();
    if (interlaced)
        m.interlaceType(Magick::LineInterlace);
    m.magick("GIF");
    Magick::Blob blob;
    m.write(&blob);
    // The constructor copies the bytes, which is needed because the blob goes away on return.
    return QByteArray(static_cast<char const*>(blob.data()), int(blob.length()));
}

// Keeps a buffer and the reader that points at it together. The reader is declared last and so
// destroyed first, while its buffer still exists. A temporary lives to the end of the full
// expression, which is enough for Decoded(bytes).reader->isValid().
struct Decoded
{
    explicit Decoded(QByteArray bytes) : buffer(new QBuffer), reader(nullptr)
    {
        // The data has to be in place before the reader gets the buffer, because setData() has no
        // effect on an open QBuffer.
        buffer->setData(bytes);
        reader.reset(new GifReader(buffer.get()));
    }
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<GifReader> reader;
};

} // namespace

// Each test builds its own files and readers. The state shared between tests is ImageMagick's
// set-up and the process-wide counter of still pictures, which is why that counter is compared as
// a difference.
class TestGifReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // QtTest runs this before the first test and before the _data functions, some of which already
    // encode with ImageMagick. If the check fails, no test runs.
    void initTestCase()
    {
        QString const temp = m_dir.filePath(QStringLiteral("magick"));
        QDir().mkpath(temp);
        QVERIFY(imagemagicksetup::initialize(2, temp));
    }

    // Runs after the last test. m_dir still exists then, as it goes only with the test object.
    void cleanupTestCase() { imagemagicksetup::terminate(); }

    // The six signature bytes decide: "GIF89a" alone is enough, five bytes are not, and bytes
    // after it do not matter. The explicit length of 8 keeps the two zero bytes, at which a plain
    // literal would be cut.
    void canRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("expected");
        QTest::newRow("87a") << QByteArray("GIF87a\0\0", 8) << true;
        QTest::newRow("89a") << QByteArray("GIF89a") << true;
        QTest::newRow("88a") << QByteArray("GIF88a") << false;
        QTest::newRow("short") << QByteArray("GIF89") << false;
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n") << false;
    }

    void canRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, expected);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QCOMPARE(GifReader::canRead(&buffer), expected);
        QCOMPARE(buffer.pos(), 0); // peeked, not consumed
        // A null device is answered with false.
        QVERIFY(!GifReader::canRead(nullptr));
    }

    // Fields of 0 and 1 are raised to 100 ms, while 2 is taken at its word as 20 ms. In the short
    // block the delay has lost its high byte, so the default of 100 applies although its low byte
    // still says 50.
    void delaysAndDisposalField_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("delay");
        QTest::newRow("0") << 0 << 4 << 100;
        QTest::newRow("1") << 1 << 4 << 100;
        QTest::newRow("2") << 2 << 4 << 20;
        QTest::newRow("50") << 50 << 4 << 500;
        QTest::newRow("short block") << 50 << 2 << 100;
    }

    void delaysAndDisposalField()
    {
        QFETCH(int, field);
        QFETCH(int, blockSize);
        QFETCH(int, delay);
        FrameSpec f = solid(0, 0, 2, 2, 1);
        f.delayField = field;
        f.controlBlockSize = blockSize;
        Decoded d(makeGif(2, 2, palette, 0, {f}));
        QVERIFY(d.reader->isValid());
        GifReader::Frame frame;
        QVERIFY(d.reader->jumpToFrame(frame, 0));
        QCOMPARE(frame.delay, delay);
        // The picture has to decode as well, which shows that the reader found the image
        // descriptor after a short control block.
        QCOMPARE(pixel(frame.image, 1, 1), palette[1]);
    }

    // The small heights leave passes empty: a height of 1 has only row 0 of the first pass, 2
    // skips the second and third pass, and 3 and 4 skip the second. With 9 and 17 the first pass
    // has two and three rows.
    void interlacedRowsLandInPlace_data()
    {
        QTest::addColumn<int>("height");
        for (int h : {1, 2, 3, 4, 9, 17})
            QTest::newRow(qPrintable(QString::number(h))) << h;
    }

    void interlacedRowsLandInPlace()
    {
        QFETCH(int, height);
        FrameSpec f;
        f.width = 3;
        f.height = height;
        f.interlaced = true;
        // The colour follows the row number modulo 4, so a row that lands on a neighbour's place
        // shows the wrong colour.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x)
                f.pixels.append(quint8(y % 4));
        Decoded d(makeGif(3, height, palette, 0, {f}));
        GifReader::Frame frame;
        QVERIFY(d.reader->jumpToFrame(frame, 0));
        for (int y = 0; y < height; ++y)
            QCOMPARE(pixel(frame.image, 2, y), palette[y % 4]);
    }

    // Plays six frames and checks the canvas after each step that matters. A frame's disposal
    // takes effect only when the next one is drawn, so frame 1's green patch is still visible
    // while frame 1 is shown.
    void disposalAndTransparency()
    {
        // Frame 0 fills a 4x4 screen red; frame 1 (restore to background)
        // paints a green 2x2 patch; frame 2 (restore to previous) paints
        // blue over everything; frame 3 has a transparent hole.
        FrameSpec f0 = solid(0, 0, 4, 4, 0);
        FrameSpec f1 = solid(1, 1, 2, 2, 1);
        f1.disposal = 2;
        FrameSpec f2 = solid(0, 0, 4, 4, 2);
        f2.disposal = 3;
        FrameSpec f3 = solid(0, 0, 2, 1, 1);
        f3.transparent = 1;
        // Index 1 is the transparent one, so the first pixel keeps the canvas and only the second
        // is painted, white.
        f3.pixels = {1, 3};
        FrameSpec f4 = solid(0, 0, 1, 1, 3);
        f4.disposal = 5; // reserved values act as "do not dispose"
        // Paints the far corner, so that the pixel at 0,0 shows what disposing frame 4 left there.
        FrameSpec f5 = solid(3, 3, 1, 1, 1);
        // The background is index 2, blue, to tell a region restored to the background from the
        // red of frame 0.
        Decoded d(makeGif(4, 4, palette, 2, {f0, f1, f2, f3, f4, f5}));
        QVERIFY(d.reader->isValid());
        QCOMPARE(d.reader->frameCount(), 6);

        GifReader::Frame frame;
        QVERIFY(d.reader->next(frame));
        // An opaque first frame gives a canvas without alpha; a transparent one gives ARGB32, see
        // transparentFirstFrameAndOutOfRangeIndex.
        QCOMPARE(frame.image.format(), QImage::Format_RGB32);
        QCOMPARE(pixel(frame.image, 1, 1), palette[0]);
        QVERIFY(d.reader->next(frame));
        QCOMPARE(pixel(frame.image, 1, 1), palette[1]);
        QCOMPARE(pixel(frame.image, 0, 0), palette[0]);
        QVERIFY(d.reader->next(frame));
        QCOMPARE(pixel(frame.image, 0, 0), palette[2]);
        QVERIFY(d.reader->next(frame));
        // Frame 2's region is restored: frame 1's patch was disposed to the
        // background colour (index 2, blue), the rest is red again.
        QCOMPARE(pixel(frame.image, 3, 3), palette[0]);
        // Blue here is the background left by frame 1, not a remainder of frame 2, which was blue
        // as well: the red at 3,3 shows that frame 2 was taken back.
        QCOMPARE(pixel(frame.image, 1, 1), palette[2]);
        QCOMPARE(pixel(frame.image, 0, 0), palette[0]); // transparent: unchanged
        QCOMPARE(pixel(frame.image, 1, 0), palette[3]);
        QVERIFY(d.reader->next(frame));
        QVERIFY(d.reader->next(frame));
        QCOMPARE(pixel(frame.image, 0, 0), palette[3]); // disposal 5 kept it
        QCOMPARE(pixel(frame.image, 3, 3), palette[1]);

        // Random access back and forth gives the same canvas as playing.
        QImage const last = frame.image.copy();
        // Moves away from the last frame first, so the jump to -1 has to build the canvas again.
        // The copy taken before cannot change when frame.image is drawn on.
        QVERIFY(d.reader->jumpToFrame(frame, 1));
        QCOMPARE(frame.index, 1);
        // A negative index counts as the last frame and, further down, an index equal to
        // frameCount() as the first.
        QVERIFY(d.reader->jumpToFrame(frame, -1));
        QCOMPARE(frame.index, 5);
        QCOMPARE(frame.image, last);
        QVERIFY(d.reader->next(frame)); // wraps to the first frame
        QCOMPARE(frame.index, 0);
        // Stepping back from frame 0 wraps to the last one, the counterpart of next() above.
        QVERIFY(d.reader->prev(frame));
        QCOMPARE(frame.index, 5);
        QVERIFY(d.reader->jumpToFrame(frame, d.reader->frameCount()));
        QCOMPARE(frame.index, 0);
    }

    void jumpingBackMatchesPlaying_data()
    {
        QTest::addColumn<bool>("fullScreenClear");
        QTest::newRow("restart after a full-screen clear") << true;
        QTest::newRow("partial clear restarts at the first frame") << false;
    }

    // A frame that covers the screen and is disposed to the background leaves nothing of the
    // earlier ones, so later frames can be built from there. A partial clear leaves the rest of
    // frames 0 to 2 visible, so they have to be drawn again. Both must give the canvases seen in
    // playing.
    void jumpingBackMatchesPlaying()
    {
        // Ten frames, each drawing a pixel of its own; frame 3 restores its
        // region to the background.
        QFETCH(bool, fullScreenClear);
        QList<FrameSpec> frames;
        frames.append(solid(0, 0, 10, 2, 0));
        for (int i = 1; i < 10; ++i) {
            // Column i, alternating rows, with an index from 1 to 3 that differs from the 0 of
            // frame 0: frame 4 paints column 4 of row 0 with index 2. A frame that is skipped or
            // drawn too much therefore shows.
            FrameSpec f = solid(i, i % 2, 1, 1, quint8(1 + i % 3));
            if (i == 3) {
                f = fullScreenClear ? solid(0, 0, 10, 2, 3) : solid(3, 0, 2, 2, 3);
                f.disposal = 2;
            }
            frames.append(f);
        }
        Decoded d(makeGif(10, 2, palette, 0, frames));
        QVERIFY(d.reader->isValid());
        QList<QImage> played;
        GifReader::Frame frame;
        for (int i = 0; i < 10; ++i) {
            QVERIFY(d.reader->next(frame));
            // A deep copy, because the same Frame is handed to the reader again for the following
            // pictures.
            played.append(frame.image.copy());
        }
        // The order mixes jumps back and forward, to the clearing frame 3 itself, to frames after
        // it, and to the first one. The reader stands at frame 9 when it starts.
        for (int target : {5, 3, 8, 0, 4}) {
            QVERIFY(d.reader->jumpToFrame(frame, target));
            QCOMPARE(frame.index, target);
            QCOMPARE(frame.image, played[target]);
        }
    }

    // The frame starts at column 1, so column 0 shows the untouched canvas, column 1 the
    // transparent index and column 2 an index without a colour.
    void transparentFirstFrameAndOutOfRangeIndex()
    {
        FrameSpec f = solid(1, 0, 2, 1, 0);
        f.transparent = 0;
        f.pixels = {0, 7}; // 7 lies beyond the four-colour table
        // The four-colour table alone would give a code size of 2, in which 7 is not a literal.
        f.codeSize = 3;
        Decoded d(makeGif(4, 1, palette, 1, {f}));
        GifReader::Frame frame;
        QVERIFY(d.reader->jumpToFrame(frame, 0));
        QCOMPARE(frame.image.format(), QImage::Format_ARGB32);
        QCOMPARE(qAlpha(pixel(frame.image, 0, 0)), 0); // canvas filled transparent
        QCOMPARE(qAlpha(pixel(frame.image, 1, 0)), 0);
        // Compared with the whole stored value: an index beyond the table becomes white with zero
        // alpha, not just anything transparent.
        QCOMPARE(pixel(frame.image, 2, 0), 0x00ffffffu);
    }

    // Grey mode can be set before a frame exists and is applied to the frame decoded next. Turning
    // it off has to bring the colour back, which the grey value alone could not supply.
    void grayscale()
    {
        Decoded d(makeGif(1, 1, palette, 0, {solid(0, 0, 1, 1, 1)}));
        GifReader::Frame frame;
        QVERIFY(d.reader->setGrayscale(frame, true)); // nothing decoded yet
        QVERIFY(frame.image.isNull());
        QVERIFY(d.reader->jumpToFrame(frame, 0));
        // The weight of green in qGray(): 16 * 255 / 32 is 127 in whole numbers.
        int const g = 16 * 255 / 32;
        QCOMPARE(pixel(frame.image, 0, 0), qRgb(g, g, g));
        QVERIFY(d.reader->setGrayscale(frame, false));
        QCOMPARE(pixel(frame.image, 0, 0), palette[1]);
    }

    void truncatedFile()
    {
        QByteArray const full = makeGif(4, 4, palette, 0, {solid(0, 0, 4, 4, 1), solid(0, 0, 4, 4, 2)});
        // The six bytes take away the trailer and the end of the second frame's data, but leave
        // its descriptor.
        QByteArray const cut = full.left(full.size() - 6);
        Decoded d(cut);
        QVERIFY(d.reader->isValid());
        // The cut frame is still counted. It fails only when it is decoded, and frame.index names
        // it even then.
        QCOMPARE(d.reader->frameCount(), 2);
        GifReader::Frame frame;
        QVERIFY(d.reader->jumpToFrame(frame, 0));
        QVERIFY(!d.reader->jumpToFrame(frame, 1));
        QCOMPARE(frame.index, 1);

        // Ten bytes are the signature and four of the seven screen bytes.
        Decoded headerOnly(full.left(10));
        QVERIFY(!headerOnly.reader->isValid());

        // A screen and a colour table, then the trailer or the end of the
        // data (also after another extension): no animation at all.
        QByteArray const head = full.left(13 + 3 * 4);
        // ';' is 0x3B, the trailer, straight after the 25 bytes of header and table.
        QVERIFY(!Decoded(head + ';').reader->isValid());
        QVERIFY(!Decoded(head).reader->isValid());
        QVERIFY(!Decoded(head + QByteArray("\x21\xFE\x02hi\x00;", 7)).reader->isValid());

        QByteArray bad = full;
        // The search starts after the 13 header bytes. The palette consists of 0x00 and 0xFF only
        // and the control block holds no 0x2C either, so this finds the first frame's descriptor.
        bad[full.indexOf(char(0x2C), 13)] = char(0x55); // not a block introducer
        QVERIFY(!Decoded(bad).reader->isValid());
    }

    // A control block announces a frame, and the reader counts it even when the trailer follows
    // instead of an image. Asking for that frame has to fail.
    void trailingControlBlockHasNoImage()
    {
        QByteArray gif = makeGif(2, 2, palette, 0, {solid(0, 0, 2, 2, 1)}, false);
        gif.append("\x21\xF9\x04\x00\x0a\x00\x00\x00\x3B", 9);
        Decoded d(gif);
        QVERIFY(d.reader->isValid());
        QCOMPARE(d.reader->frameCount(), 2);
        GifReader::Frame frame;
        QVERIFY(!d.reader->jumpToFrame(frame, 1));
    }

    // Both files hold one 100 x 100 frame. A screen of 3000 is too far from that to be believed
    // and the frame's size is used; 1500 is still accepted.
    void screenSize_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("expected");
        QTest::newRow("implausible") << 3000 << 100;
        QTest::newRow("plausible") << 1500 << 1500;
    }

    void screenSize()
    {
        QFETCH(int, screen);
        QFETCH(int, expected);
        Decoded d(makeGif(screen, screen, palette, 0, {solid(0, 0, 100, 100, 1)}));
        QCOMPARE(d.reader->size(), QSize(expected, expected));
    }

    // Frame 1 begins at column 2 of a screen two pixels wide. Written without clipping, its first
    // row would land on row 1 in memory, which is why the pixel at 1,1 is looked at. The jump
    // itself has to succeed.
    void offscreenFrameWritesNothing()
    {
        FrameSpec f0 = solid(0, 0, 2, 2, 0);
        FrameSpec f1 = solid(2, 0, 2, 2, 1);
        Decoded d(makeGif(2, 2, palette, 0, {f0, f1}));
        GifReader::Frame frame;
        QVERIFY(d.reader->jumpToFrame(frame, 1));
        QCOMPARE(pixel(frame.image, 1, 1), palette[0]);
    }

    void oversizedScreenIsRefused()
    {
        // 10000 x 10000 with a frame large enough to keep the screen plausible.
        FrameSpec f;
        f.width = 2000;
        f.height = 2000;
        // One index instead of four million: the screen is to be refused before there is a canvas,
        // so frame.image has to stay null.
        f.pixels = {0};
        Decoded d(makeGif(10000, 10000, palette, 0, {f}));
        QVERIFY(!d.reader->isValid());
        GifReader::Frame frame;
        QVERIFY(!d.reader->jumpToFrame(frame, 0));
        QVERIFY(frame.image.isNull());
    }

    // A still GIF decodes through this reader only where the picture is the
    // one ImageMagick reads, pixel for pixel; everything else still goes to
    // ImageMagick. The reference is the ImageMagick way itself, which the
    // hint GIF87 (the same coder) takes.
    void stillPictureIsWhatImageMagickReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Whether GifReader is to deliver the picture itself; false means that the file is left to
        // ImageMagick.
        QTest::addColumn<bool>("ours");

        // Adding the row number shifts the pattern from row to row, so exchanged rows are noticed:
        // with width 7 and four colours row 0 starts with 0 and row 1 with (49 + 1) % 4 = 2.
        auto pattern = [](int width, int height, int colours) {
            QList<quint8> pixels;
            for (int i = 0; i < width * height; ++i)
                pixels << quint8((i * 7 + i / width) % colours);
            return pixels;
        };
        FrameSpec opaque = solid(0, 0, 7, 5, 0);
        opaque.pixels = pattern(7, 5, 4);
        QTest::newRow("opaque") << makeGif(7, 5, palette, 0, {opaque}) << true;
        FrameSpec transparent = opaque;
        transparent.transparent = 2;
        QTest::newRow("transparent colour") << makeGif(7, 5, palette, 1, {transparent}) << true;
        FrameSpec interlaced = solid(0, 0, 5, 11, 0);
        interlaced.pixels = pattern(5, 11, 4);
        interlaced.interlaced = true;
        QTest::newRow("interlaced") << makeGif(5, 11, palette, 0, {interlaced}) << true;
        FrameSpec both = interlaced;
        both.transparent = 0;
        QTest::newRow("interlaced and transparent") << makeGif(5, 11, palette, 0, {both}) << true;
        FrameSpec local = opaque;
        local.localTable = {qRgb(10, 20, 30), qRgb(40, 50, 60), qRgb(70, 80, 90), qRgb(1, 2, 3)};
        QTest::newRow("local table") << makeGif(7, 5, palette, 0, {local}) << true;
        QList<QRgb> const greys = {qRgb(0, 0, 0), qRgb(60, 60, 60), qRgb(128, 128, 128), qRgb(255, 255, 255)};
        QTest::newRow("grey table") << makeGif(7, 5, greys, 0, {opaque}) << true;
        // The smallest table, where the code size is raised from one bit to 2.
        FrameSpec twoColours = opaque;
        twoColours.pixels = pattern(7, 5, 2);
        QTest::newRow("two colours") << makeGif(7, 5, {qRgb(255, 0, 0), qRgb(0, 0, 9)}, 0, {twoColours}) << true;
        QTest::newRow("compressed by ImageMagick") << magickStill(97, 61, 256, false) << true;
        QTest::newRow("compressed and interlaced") << magickStill(64, 33, 200, true) << true;
        QTest::newRow("looping block") << withApplicationBlock(makeGif(7, 5, palette, 0, {opaque}), 4,
                                                                "NETSCAPE2.0", QByteArray("\x01\x00\x00", 3))
                                       << true;

        // A frame on part of the screen: both ways give the whole screen,
        // the rest of it as the animation's first frame shows it.
        QTest::newRow("frame smaller than the screen") << makeGif(9, 6, palette, 1, {opaque}) << true;
        // Seven columns from column 2 on reach exactly to the right edge of the nine, so the first
        // two columns are left to the canvas.
        FrameSpec shifted = opaque;
        shifted.left = 2;
        QTest::newRow("frame off the corner") << makeGif(9, 5, palette, 1, {shifted}) << true;
        FrameSpec keyed = shifted;
        keyed.transparent = 3;
        QTest::newRow("frame off the corner, transparent colour") << makeGif(9, 7, palette, 1, {keyed}) << true;
        // ImageMagick turns an index beyond the table into 0, ours into
        // transparent white.
        FrameSpec beyond = opaque;
        beyond.pixels[3] = 6;
        beyond.codeSize = 3;
        QTest::newRow("index beyond the table") << makeGif(7, 5, palette, 0, {beyond}) << false;
        FrameSpec cut = opaque;
        // 20 of the 35 indices, then a proper end code: the file is well formed but the picture
        // incomplete.
        cut.pixels = cut.pixels.mid(0, 20);
        QTest::newRow("data ends early") << makeGif(7, 5, palette, 0, {cut}) << false;
        // The profile makes ImageMagick convert the colours.
        QTest::newRow("colour profile") << withApplicationBlock(makeGif(7, 5, palette, 0, {opaque}), 4, "ICCRGBG1012",
                                                                QColorSpace(QColorSpace::AdobeRgb).iccProfile())
                                        << false;
        QTest::newRow("two frames") << makeGif(7, 5, palette, 0, {opaque, transparent}) << false;
    }

    // Loads the same bytes twice, once as "gif" and once by way of ImageMagick, and compares
    // success, sizes and pixels. The counter shows which way each load took.
    void stillPictureIsWhatImageMagickReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ours);
        Decoded d(bytes);
        QCOMPARE(!d.reader->stillPicture().isNull(), ours);

        QString format = QStringLiteral("gif");
        QSize size(-1, -1);
        QSize original;
        // The count goes on over all rows and loads of the process, so only its growth means
        // something.
        quint64 const before = GifReader::stillPictureCount();
        Result<QImage> const decoded = loadImageFromData(bytes, format, size, original);
        QCOMPARE(GifReader::stillPictureCount() - before, quint64(ours ? 1 : 0));
        QString magickFormat = QStringLiteral("GIF87");
        QSize magickSize(-1, -1);
        QSize magickOriginal;
        Result<QImage> const magick = loadImageFromData(bytes, magickFormat, magickSize, magickOriginal);
        // Still the same difference: the second load did not go through GifReader, so the
        // reference is independent of it.
        QCOMPARE(GifReader::stillPictureCount() - before, quint64(ours ? 1 : 0));
        QCOMPARE(decoded.isSuccess(), magick.isSuccess());
        // Both ways refused the file, so there are no pixels to compare.
        if (!magick.isSuccess())
            return;
        // The format is handed in as "gif" and comes back as the name of the format that was read.
        QCOMPARE(format, QStringLiteral("GIF"));
        QCOMPARE(original, magickOriginal);
        QCOMPARE(decoded.value().format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(decoded.value().size(), magick.value().size());
        QCOMPARE(decoded.value(), magick.value());
    }

    // Without a picture, a still file's codes are only walked through, for a
    // picture too large to be held whole: that walk must refuse exactly the
    // files the decode refuses, where the frame is one run of the screen
    // (elsewhere it leaves the file to the decode), and tell the same size.
    void checkWithoutAPictureAgreesWithTheDecode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Whether the walk through the codes vouches for the file. False does not mean that the
        // file is broken, see the last two rows.
        QTest::addColumn<bool>("checked");

        FrameSpec lzw = solid(0, 0, 64, 48, 0);
        quint32 seed = 7;
        // Noise from a fixed start, so the file is the same in each run. The upper bits are used
        // because the low ones of such a generator repeat quickly.
        for (quint8& index : lzw.pixels) {
            seed = seed * 1103515245u + 12345u;
            index = quint8((seed >> 16) % 4);
        }
        lzw.coding = FrameSpec::Lzw;
        QTest::newRow("compressed") << makeGif(64, 48, palette, 0, {lzw}) << true;
        FrameSpec keeping = lzw;
        keeping.coding = FrameSpec::LzwKeepingFullTable;
        QTest::newRow("full table kept") << makeGif(64, 48, palette, 0, {keeping}) << true;
        FrameSpec transparent = lzw;
        transparent.transparent = 2;
        QTest::newRow("transparent colour") << makeGif(64, 48, palette, 1, {transparent}) << true;
        FrameSpec local = lzw;
        local.localTable = {qRgb(10, 20, 30), qRgb(40, 50, 60), qRgb(70, 80, 90), qRgb(1, 2, 3)};
        QTest::newRow("local table") << makeGif(64, 48, palette, 0, {local}) << true;
        QTest::newRow("compressed by ImageMagick") << magickStill(97, 61, 256, false) << true;
        FrameSpec longer = lzw;
        // 500 more indices than the frame has pixels; surplus codes alone do not spoil a file.
        longer.pixels += QList<quint8>(500, 2);
        QTest::newRow("codes beyond the last pixel") << makeGif(64, 48, palette, 0, {longer}) << true;

        FrameSpec beyond = lzw;
        beyond.pixels[3] = 6;
        beyond.codeSize = 3;
        QTest::newRow("index beyond the table") << makeGif(64, 48, palette, 0, {beyond}) << false;
        FrameSpec cut = lzw;
        cut.pixels = cut.pixels.mid(0, 2000);
        QTest::newRow("data ends early") << makeGif(64, 48, palette, 0, {cut}) << false;
        FrameSpec spoiled = lzw;
        spoiled.badCodeAtEnd = true;
        QTest::newRow("bad code after the last pixel") << makeGif(64, 48, palette, 0, {spoiled}) << false;
        QByteArray const whole = makeGif(64, 48, palette, 0, {lzw});
        QTest::newRow("file ends inside the data") << whole.left(whole.size() / 2) << false;
        QTest::newRow("two frames") << makeGif(64, 48, palette, 0, {lzw, transparent}) << false;
        // Decoded whole, though the decode gives their pictures.
        FrameSpec interlaced = lzw;
        // Interlaced rows do not follow each other on the screen, and a 64-pixel frame on a
        // 70-pixel screen leaves gaps between its rows, so neither is one run.
        interlaced.interlaced = true;
        QTest::newRow("interlaced") << makeGif(64, 48, palette, 0, {interlaced}) << false;
        QTest::newRow("frame smaller than the screen") << makeGif(70, 48, palette, 1, {lzw}) << false;
    }

    // Asks the reader and then checkLoadedImageDataInBands the same question, and has
    // compareWithDecode hold the answer against the decode.
    void checkWithoutAPictureAgreesWithTheDecode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, checked);
        Decoded d(bytes);
        QCOMPARE(d.reader->checkStillPicture(), checked);
        QImage const still = d.reader->stillPicture();
        // Checked in one direction only: an interlaced or smaller frame is not vouched for here
        // and yet has a still picture.
        if (checked)
            QVERIFY(!still.isNull());

        ImageData data;
        data.data = bytes;
        data.format = QStringLiteral("gif");
        // Copied before the check, so the comparison has the data as it was, whatever the check
        // does to its argument.
        ImageData const whole = data;
        std::optional<QSize> const size = checkLoadedImageDataInBands(data);
        QCOMPARE(size.has_value(), checked);
        testbands::compareWithDecode(data, whole, size);
    }

    // Real LZW through both ways of decoding: a frame that covers the canvas
    // row after row lands as copies of runs, an interlaced one through the
    // table's prefix chains. Both must give the indices' colours exactly,
    // and Qt's reader the same.
    void compressedFrameGivesItsIndices_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("colours");
        QTest::addColumn<QString>("pattern");
        // Carried as an int and cast back to FrameSpec::Coding in the test.
        QTest::addColumn<int>("coding");
        QTest::addColumn<int>("subBlockSize");
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<int>("transparent");
        QTest::addColumn<bool>("localTable");

        int const lzw = FrameSpec::Lzw;
        int const keep = FrameSpec::LzwKeepingFullTable;
        // With 256 colours a cleared table has room for 4096 - 258 = 3838 strings. Noise rarely
        // repeats, so the nearly 60000 pixels fill it many times over.
        QTest::newRow("noise, full table cleared") << 301 << 199 << 256 << "noise" << lzw << 255 << false << -1 << false;
        QTest::newRow("noise, full table kept") << 301 << 199 << 256 << "noise" << keep << 255 << false << -1 << false;
        QTest::newRow("long runs of one colour") << 640 << 90 << 4 << "bands" << lzw << 255 << false << -1 << false;
        QTest::newRow("long runs, full table kept") << 640 << 90 << 4 << "bands" << keep << 255 << false << -1 << false;
        // The same strings again once the table is full: its last entries
        // are used too.
        QTest::newRow("repeats, full table kept") << 400 << 120 << 64 << "repeats" << keep << 255 << false << -1 << false;
        QTest::newRow("smooth, 64 colours") << 257 << 130 << 64 << "gradient" << lzw << 255 << false << -1 << false;
        QTest::newRow("two colours") << 97 << 61 << 2 << "noise" << lzw << 255 << false << -1 << false;
        // Codes are at least 9 bits wide here, so each one crosses from one sub-block into the
        // next.
        QTest::newRow("one-byte sub-blocks") << 131 << 47 << 256 << "noise" << lzw << 1 << false << -1 << false;
        QTest::newRow("seven-byte sub-blocks") << 131 << 47 << 16 << "bands" << lzw << 7 << false << -1 << false;
        QTest::newRow("transparent index") << 150 << 70 << 16 << "noise" << lzw << 255 << false << 5 << false;
        QTest::newRow("local table") << 150 << 70 << 16 << "gradient" << lzw << 255 << false << -1 << true;
        QTest::newRow("interlaced") << 301 << 199 << 256 << "noise" << lzw << 255 << true << -1 << false;
        QTest::newRow("interlaced, long runs") << 640 << 90 << 4 << "bands" << keep << 255 << true << -1 << false;
    }

    // Computes the expected picture straight from the indices and compares it with the frame, the
    // still picture and, without transparency, Qt's own reader.
    void compressedFrameGivesItsIndices()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, colours);
        QFETCH(QString, pattern);
        QFETCH(int, coding);
        QFETCH(int, subBlockSize);
        QFETCH(bool, interlaced);
        QFETCH(int, transparent);
        QFETCH(bool, localTable);

        QList<QRgb> table;
        // 37 is odd, so the red values of up to 256 entries all differ and a wrong index cannot
        // pass for the right one.
        for (int i = 0; i < colours; ++i)
            table << qRgb((i * 37) & 0xff, (i * 91 + 7) & 0xff, (255 - i * 13) & 0xff);
        FrameSpec f = solid(0, 0, width, height, 0);
        quint32 seed = 12345;
        for (int i = 0; i < width * height; ++i) {
            int const x = i % width;
            int const y = i / width;
            if (pattern == QLatin1String("repeats")) {
                // The same 1500 indices over and over, 32 times in the 48000 pixels, so strings
                // learned early are met again after the table is full.
                quint32 const at = quint32(i % 1500) * 2654435761u;
                f.pixels[i] = quint8((at >> 20) % quint32(colours));
            } else if (pattern == QLatin1String("noise")) {
                seed = seed * 1103515245u + 12345u;
                f.pixels[i] = quint8((seed >> 16) % quint32(colours));
            } else if (pattern == QLatin1String("bands")) {
                // Bands of seven rows in one colour, except for the last four columns, which have
                // the next colour and break the runs at the end of each row.
                f.pixels[i] = quint8((y / 7 + (x > width - 5 ? 1 : 0)) % colours);
            } else {
                f.pixels[i] = quint8((x * colours / width + y / 40) % colours);
            }
        }
        f.coding = FrameSpec::Coding(coding);
        f.subBlockSize = subBlockSize;
        f.interlaced = interlaced;
        f.transparent = transparent;
        // With a local table the global one holds the four palette colours, so colours taken from
        // the wrong table show up.
        QList<QRgb> const global = localTable ? palette : table;
        if (localTable)
            f.localTable = table;
        QByteArray const bytes = makeGif(width, height, global, 0, {f});

        QImage expected(width, height, transparent >= 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int const index = f.pixels[y * width + x];
                // A transparent pixel keeps the colour of its table entry and only loses its
                // alpha.
                expected.setPixel(x, y, index == transparent ? table[index] & 0x00ffffffu : table[index]);
            }
        }

        Decoded d(bytes);
        GifReader::Frame frame;
        QVERIFY(d.reader->jumpToFrame(frame, 0));
        QCOMPARE(frame.image, expected);
        QCOMPARE(d.reader->stillPicture(), expected);
        if (transparent < 0) {
            // Converted because QImage compares unequal when the formats differ.
            QImage const qt = QImage::fromData(bytes, "gif").convertToFormat(QImage::Format_RGB32);
            QCOMPARE(qt, expected);
        }
    }

    // Data that stops inside the frame, goes on after its last pixel or
    // holds a code beyond the table there, coded as real LZW.
    void compressedDataEndsOrGoesOn_data()
    {
        QTest::addColumn<bool>("interlaced");
        QTest::newRow("whole canvas") << false;
        QTest::newRow("interlaced") << true;
    }

    // Makes four variants of one noise picture and tells apart what is kept, what fails, and
    // whether a still picture is given.
    void compressedDataEndsOrGoesOn()
    {
        QFETCH(bool, interlaced);
        int const width = 64;
        int const height = 48;
        FrameSpec f = solid(0, 0, width, height, 0);
        quint32 seed = 99;
        for (int i = 0; i < width * height; ++i) {
            seed = seed * 1103515245u + 12345u;
            f.pixels[i] = quint8((seed >> 16) % 4);
        }
        f.coding = FrameSpec::Lzw;
        f.interlaced = interlaced;
        QImage expected(width, height, QImage::Format_RGB32);
        for (int i = 0; i < width * height; ++i)
            expected.setPixel(i % width, i / width, palette[f.pixels[i]]);

        // Sub-blocks missing before the terminator: the pixels decoded so far,
        // the canvas's cleared black after them, and no still picture.
        QByteArray const whole = makeGif(width, height, palette, 0, {f});
        // From the introducer, 10 bytes for it and the descriptor and 1 for the code size lead to
        // the length byte of the first sub-block. There is no local table in between.
        qsizetype const dataStart = whole.indexOf(char(0x2C), 13) + 10 + 1;
        // One length byte and its 255 data bytes. With the terminator and trailer appended the
        // file is well formed, but its codes stop too early.
        QByteArray shortened = whole.left(dataStart + 256);
        shortened.append(char(0));
        shortened.append(char(0x3B));
        Decoded cut(shortened);
        GifReader::Frame frame;
        QVERIFY(cut.reader->jumpToFrame(frame, 0));
        QVERIFY(cut.reader->stillPicture().isNull());
        // Counts the rows that are complete. Without interlacing they form one block at the top,
        // so the first difference ends the count; interlaced ones are spread over the height.
        int decodedRows = 0;
        for (int y = 0; y < height; ++y) {
            QImage const row = frame.image.copy(0, y, width, 1);
            if (row == expected.copy(0, y, width, 1))
                ++decodedRows;
            else if (!interlaced)
                break;
        }
        QVERIFY(decodedRows > 0);
        QVERIFY(decodedRows < height);
        // Interlaced rows are repeated over the rows later passes would fill.
        if (!interlaced)
            QCOMPARE(pixel(frame.image, width - 1, height - 1), qRgb(0, 0, 0));

        // The file ends inside the data: what was decoded stays, the decode
        // fails.
        Decoded ended(whole.left(dataStart + 600));
        GifReader::Frame endedFrame;
        QVERIFY(!ended.reader->jumpToFrame(endedFrame, 0));
        QVERIFY(ended.reader->stillPicture().isNull());
        // Although the jump fails, the rows decoded before the end are in the frame.
        QCOMPARE(endedFrame.image.copy(0, 0, width, 1), expected.copy(0, 0, width, 1));
        if (!interlaced)
            QCOMPARE(pixel(endedFrame.image, width - 1, height - 1), qRgb(0, 0, 0));
        // Only whole sub-blocks count: the same pixels as a file that ends
        // after the last whole one.
        Decoded endedAtBlock(whole.left(dataStart + 512));
        GifReader::Frame atBlockFrame;
        QVERIFY(!endedAtBlock.reader->jumpToFrame(atBlockFrame, 0));
        // 600 bytes are two sub-blocks of 256 with their length bytes and 88 bytes of a third, and
        // that unfinished third must not add a pixel.
        QCOMPARE(endedFrame.image, atBlockFrame.image);

        // Codes for pixels beyond the last one are decoded and dropped.
        FrameSpec longer = f;
        longer.pixels += QList<quint8>(500, 2);
        if (interlaced) {
            // The writer interlaces the frame's own rows only.
            longer.interlaced = false;
            // interlaceOrder would drop the surplus, so the rows are put in order here and the 500
            // indices added after them. The frame is then written as if it were not interlaced.
            longer.pixels = interlaceOrder(f.pixels, width, height) + QList<quint8>(500, 2);
        }
        QByteArray longerBytes = makeGif(width, height, palette, 0, {longer});
        // The flags are the tenth byte of the descriptor, after the introducer and four 16-bit
        // numbers. Setting 0x40 there tells the reader that the rows, already in pass order, are
        // interlaced.
        if (interlaced)
            longerBytes[longerBytes.indexOf(char(0x2C), 13) + 9] = char(0x40 | 0);
        Decoded more(longerBytes);
        QCOMPARE(more.reader->stillPicture(), expected);

        // A code beyond the table after the last pixel spoils the data.
        FrameSpec spoiled = f;
        spoiled.badCodeAtEnd = true;
        Decoded bad(makeGif(width, height, palette, 0, {spoiled}));
        GifReader::Frame badFrame;
        QVERIFY(!bad.reader->jumpToFrame(badFrame, 0));
        // The bad code comes after the last pixel, so the picture is complete although the decode
        // fails, and only the still picture is withheld.
        QCOMPARE(badFrame.image, expected);
        QVERIFY(bad.reader->stillPicture().isNull());
    }

    void compressedAnimationMatchesImageMagick()
    {
        // Real LZW (table growth, clear codes, 8-bit codes) from another encoder.
        Magick::InitializeMagick(nullptr);
        std::vector<Magick::Image> frames;
        for (int i = 0; i < 3; ++i) {
            QImage image(97, 61, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb((x * 7 + i * 40) & 0xff, (y * 11) & 0xff, ((x ^ y) * 3) & 0xff));
            Magick::Image m(Magick::Geometry(image.width(), image.height()), Magick::Color("black"));
            image = image.convertToFormat(QImage::Format_RGB888);
            m.read(image.width(), image.height(), "RGB", Magick::CharPixel, image.constBits());
            m.quantizeColors(256);
            m.quantize();
            // In hundredths of a second, so GifReader has to report 50 ms below.
            m.animationDelay(5);
            frames.push_back(m);
        }
        for (Magick::Image& m : frames)
            m.magick("GIF");
        Magick::Blob blob;
        // The last argument joins the images into a single file with three frames.
        Magick::writeImages(frames.begin(), frames.end(), &blob, true);
        QByteArray const bytes(static_cast<char const*>(blob.data()), int(blob.length()));

        // ImageMagick's own reading is the reference, since reducing the pictures to 256 colours
        // changed the values drawn above.
        std::vector<Magick::Image> expected;
        Magick::readImages(&expected, Magick::Blob(bytes.constData(), size_t(bytes.size())));
        // Turns each frame into the full canvas as shown at that moment, which is what GifReader
        // delivers.
        Magick::coalesceImages(&expected, expected.begin(), expected.end());

        Decoded d(bytes);
        QVERIFY(d.reader->isValid());
        QCOMPARE(d.reader->frameCount(), 3);
        GifReader::Frame frame;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(d.reader->next(frame));
            QCOMPARE(frame.delay, 50);
            Magick::Image& e = expected[size_t(i)];
            // A grid of every fifth row and third column, enough to notice a shift without
            // comparing each pixel.
            for (int y = 0; y < 61; y += 5) {
                for (int x = 0; x < 97; x += 3) {
                    Magick::ColorRGB c = e.pixelColor(size_t(x), size_t(y));
                    // ColorRGB has channels from 0 to 1, which are rounded to the 0 to 255 of a
                    // QRgb.
                    QRgb const want = qRgb(qRound(c.red() * 255), qRound(c.green() * 255), qRound(c.blue() * 255));
                    // Alpha is forced to opaque on our side, because qRgb() makes the expected
                    // value opaque and only the colour is compared.
                    QCOMPARE(pixel(frame.image, x, y) | 0xff000000u, want);
                }
            }
        }
    }
};

// QImage needs no GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestGifReader)
#include "tst_gifreader.moc"
