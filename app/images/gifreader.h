#pragma once

#include <QImage>
#include <QSize>

#include <memory>
#include <vector>

class QIODevice;

// Reads GIF87a/GIF89a animations with random access to frames.
//
// The constructor scans the whole file once and remembers, per frame, where
// its compressed data starts and how it is composed. Decoded pixels live in a
// caller-owned Frame, so one reader can serve several independent canvases.
// A reader and its device are used by one thread at a time.
class GifReader
{
public:
    // Largest logical screen or frame (in pixels) that is accepted. GIF sides
    // go up to 65535, which would be a 16 GiB canvas; real animations stay far
    // below this (it allows 8192 x 8192).
    static constexpr qint64 MaxPixels = qint64(8192) * 8192;

    struct Frame
    {
        QImage image;      // the canvas, the size of the logical screen
        int index = -1;    // the frame the canvas shows; -1 before the first decode
        int delay = 100;   // delay of the frame last decoded, in milliseconds
        bool grayscale = false;
        QImage previous;   // region saved for a restore-to-previous disposal
    };

    explicit GifReader(QIODevice* device);
    ~GifReader();
    GifReader(GifReader const&) = delete;
    GifReader& operator=(GifReader const&) = delete;

    // True when the device starts with "GIF87a" or "GIF89a"; consumes nothing.
    static bool canRead(QIODevice* device);

    bool isValid() const { return m_valid; }
    int frameCount() const { return int(m_frames.size()); }
    QSize size() const { return QSize(m_screenWidth, m_screenHeight); }
    // How long frame n shows, in milliseconds, known without decoding it.
    int frameDelay(int n) const { return n >= 0 && n < frameCount() ? m_frames[size_t(n)].delay : 0; }

    bool jumpToFrame(Frame& frame, int n) const;
    bool next(Frame& frame) const { return jumpToFrame(frame, frame.index + 1); }
    bool prev(Frame& frame) const { return jumpToFrame(frame, frame.index - 1); }
    bool setGrayscale(Frame& frame, bool grayscale) const;

    // The picture of a still file, in 32-bit RGB, or ARGB when it has a
    // transparent colour: its one frame on the logical screen, the rest of
    // the screen as the animation's first frame shows it (screenFill), the
    // pixels the decoder gets from ImageMagick without its 16-bit pixel
    // cache. Null for every file where ImageMagick could read something
    // else: more than one frame, image data that ends before the last pixel
    // or is damaged, an index beyond the colour table (which ImageMagick
    // turns into index 0), or an application block other than the looping
    // ones (a colour profile or other metadata it acts on), or a transparent
    // flag in a control block too short to name the colour.
    QImage stillPicture() const;
    // Whether stillPicture gives a picture, found without one: its frame's
    // codes are walked through and no pixel is written. For a picture too
    // large to be held whole. False too where the frame is not one run of
    // the screen's pixels row after row (interlaced, or not the whole
    // screen), which stillPicture alone can tell.
    bool checkStillPicture() const;
    // What the first frame's canvas shows where that frame does not reach:
    // its transparent colour (alpha 0), else the screen's background colour,
    // else opaque black.
    QRgb screenFill() const;
    // How many pictures stillPicture made, in this process.
    static quint64 stillPictureCount();

private:
    struct FrameData
    {
        qint64 dataOffset = -1;
        int disposal = 0;
        int transparentIndex = -1;
        int delay = 100;
        int width = 0;
        int height = 0;
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool localTableFlag = false;
        std::unique_ptr<QRgb[]> localTable;
        int localCount = 0;
        bool interlaced = false;
        int codeSize = 0;
    };

    class ScanReader;

    // The size of the colour table of a still file's one frame, -1 for a
    // file stillPicture refuses before it decodes anything.
    int stillColourCount() const;

    // What a decode of image data met, for stillPicture.
    struct DataOutcome
    {
        bool complete = false; // every pixel of the frame was placed
        int largestIndex = -1;
    };

    void scan();
    bool decodeFrame(Frame& frame, DataOutcome* outcome = nullptr) const;
    void disposePrevious(Frame& frame, FrameData const& current) const;
    bool decodeImageData(Frame& frame, FrameData const& data, DataOutcome* outcome) const;
    QRgb color(FrameData const& data, int index, bool grayscale) const;

    QIODevice* m_device = nullptr;
    bool m_valid = false;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    bool m_globalTableFlag = false;
    std::unique_ptr<QRgb[]> m_globalTable;
    int m_globalCount = 0;
    int m_backgroundIndex = -1;
    // A block ImageMagick may read otherwise than this reader: an
    // application block other than NETSCAPE2.0 or ANIMEXTS1.0, or a
    // transparent colour flag in a control block too short to name it.
    bool m_unsureBlock = false;
    std::vector<FrameData> m_frames;
};
