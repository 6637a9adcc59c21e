/*
 * Encodes a picture as PNG or JPEG directly onto the caller's device, one row at a time, with
 * progress reports that can also stop the work. Each encode reads the picture twice: the first
 * pass decides whether colour and alpha channels are needed, the second converts, packs and hands
 * over the rows. Both passes get their pixels from straightRow, so the differences between image
 * formats end there. Errors inside libpng and libjpeg jump back to a setjmp in the encoder, which
 * frees the codec and builds the error from the state struct. Bytes written before a failure or a
 * stop stay on the device.
 */
#include "app/images/rowencoder.h"

#include "app/images/imageerrors.h"

#include <QIODevice>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

using namespace ImageErrors;

namespace {

enum class Kind { None, Png, Jpeg };

// The comparison ignores case, so "jpg" and "Jpeg" both give Jpeg; a name that matches none of
// those below gives None.
Kind kindOf(QString const& format)
{
    QString const name = format.toUpper();
    if (name == QLatin1String("PNG"))
        return Kind::Png;
    if (name == QLatin1String("JPG") || name == QLatin1String("JPEG") || name == QLatin1String("JPE"))
        return Kind::Jpeg;
    return Kind::None;
}


// Both flags start true and one pixel is enough to clear them. Nothing sets them again, which lets
// findShape stop reading pixels early.
struct Shape
{
    bool grey = true;
    bool opaque = true;
};

// The Cancelled type sets a stop by the progress callback apart from the failures below, which
// carry the same imgdataerr with a message.
Error cancelled()
{
    return Error(Error::Cancelled, imgdataerr, QList<QString>{});
}

// The first pass over the rows, which finds out whether every pixel is
// grey, and opaque, and the row buffer the encoding goes on with.
struct FirstPass
{
    std::vector<QRgb> row;
    Shape shape;
    bool cancelled = false;
};

// Returns false only when progress asks to stop; the shape is then incomplete. The row buffer must
// already hold a full width of pixels.
bool findShape(QImage const& image, std::vector<QRgb>& row, Shape& shape,
               std::function<bool(int, int)> const& progress)
{
    int const width = image.width();
    int const height = image.height();
    bool const mayBeTranslucent = image.hasAlphaChannel();
    for (int y = 0; y < height; ++y) {
        // Asked for skipped rows too, so the count runs on and a stop is still noticed. With 100
        // rows this pass reports 1 to 100 of 300.
        if (progress && !progress(y + 1, 3 * height))
            return false;
        // Once a coloured pixel is found, only alpha can still matter. After a red pixel in row 0,
        // an RGB32 picture has no later row read, while an ARGB32 one is read on until a row has
        // an alpha below 255.
        if (!shape.grey && !(shape.opaque && mayBeTranslucent))
            continue;
        RowEncoder::straightRow(image, y, row.data());
        for (int x = 0; x < width; ++x) {
            QRgb const p = row[size_t(x)];
            // Colour counts even where a pixel is fully transparent: 0x00ff0000 clears both flags.
            shape.grey = shape.grey && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
            shape.opaque = shape.opaque && qAlpha(p) == 255;
        }
    }
    return true;
}

// Check the cancelled flag before using the shape, which covers only the rows seen so far when the
// pass was stopped.
FirstPass firstPass(QImage const& image, std::function<bool(int, int)> const& progress)
{
    FirstPass pass;
    pass.row.resize(std::size_t(image.width()));
    pass.cancelled = !findShape(image, pass.row, pass.shape, progress);
    return pass;
}

// Packs a straight ARGB row into the channels the codec takes.
void packRow(QRgb const* row, int width, Shape shape, bool withAlpha, uchar* out)
{
    for (int x = 0; x < width; ++x) {
        QRgb const p = row[x];
        // The three channels are equal in every pixel of a grey picture, so red alone stands for
        // them.
        if (shape.grey) {
            *out++ = uchar(qRed(p));
        } else {
            *out++ = uchar(qRed(p));
            *out++ = uchar(qGreen(p));
            *out++ = uchar(qBlue(p));
        }
        if (withAlpha)
            *out++ = uchar(qAlpha(p));
    }
}

// --- PNG ---------------------------------------------------------------

struct PngState
{
    // Borrowed from the caller, as in JpegState; neither encoder closes it.
    QIODevice* device = nullptr;
    int colourType = 0;
    int level = 0;
    char message[256] = {};
    bool deviceFailed = false;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (state->device->write(reinterpret_cast<char const*>(data), qint64(length)) != qint64(length)) {
        // Set before png_error, which does not return, so that the encoder reports the device's
        // own error text instead of this message.
        state->deviceFailed = true;
        png_error(png, "write failed");
    }
}

// Empty rather than null: given no flush function, libpng falls back to one that treats the io
// pointer as a FILE.
void pngFlush(png_structp) {}

// libpng requires that an error handler never returns. The message is copied, cut to the buffer if
// need be, before the jump.
[[noreturn]] void pngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// No object with a destructor may live between the setjmp and the calls
// that can jump back to it: the jump would skip it.
Error encodePng(QImage const& image, QIODevice& device, int quality, std::function<bool(int, int)> const& progress)
{
    int const width = image.width();
    int const height = image.height();
    // Runs before the setjmp, so its buffers outlive any jump and are freed by the ordinary
    // returns.
    FirstPass pass = firstPass(image, progress);
    if (pass.cancelled)
        return cancelled();
    std::vector<QRgb>& row = pass.row;
    Shape const shape = pass.shape;
    bool const withAlpha = !shape.opaque;
    // From 1 for opaque grey to 4 for translucent colour. It must agree with what packRow writes
    // and with the colour type: a translucent colour row of 1000 pixels takes 4000 bytes.
    int const channels = (shape.grey ? 1 : 3) + (withAlpha ? 1 : 0);
    std::vector<uchar> packed(std::size_t(width) * std::size_t(channels));

    // Kept in the state, which the jump back leaves as it was.
    PngState state;
    state.device = &device;
    state.colourType = shape.grey ? (withAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                  : (withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    // Quality sets only the compression effort, as PNG loses nothing: 85 gives level 8, 100 is
    // capped at 9, below 10 gives 0 (stored uncompressed), and a negative value gives 7.
    state.level = quality < 0 ? 7 : std::min(9, quality / 10);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!png)
        return Error(imgdataerr, {QStringLiteral("Not enough memory for the PNG encoder")});
    png_infop info = png_create_info_struct(png);
    // Volatile because it changes between the setjmp and the jump; an ordinary local would have an
    // indeterminate value afterwards.
    volatile bool wasCancelled = false;
    // Entered when the info struct could not be made, or by a jump from any later libpng call or
    // from a stop in the row loop.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (wasCancelled)
            return cancelled();
        if (state.deviceFailed)
            return Error(imgdataerr, {device.errorString()});
        return Error(imgdataerr, {QString::fromLocal8Bit(info ? state.message : "Not enough memory for the PNG encoder")});
    }
    png_set_write_fn(png, &state, pngWrite, pngFlush);
    png_set_compression_level(png, state.level);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, state.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rows of this pass count double, after the first pass's third: with 100 rows it reports
        // 102, 104 and so on up to 300 of 300.
        if (progress && !progress(height + 2 * (y + 1), 3 * height)) {
            wasCancelled = true;
            png_longjmp(png, 1);
        }
        RowEncoder::straightRow(image, y, row.data());
        packRow(row.data(), width, shape, withAlpha, packed.data());
        png_write_row(png, packed.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

// --- JPEG --------------------------------------------------------------

constexpr std::size_t JpegBufferSize = 1 << 16;

// libjpeg's callbacks reach this through client_data. It must stay in place until the codec is
// destroyed, since the codec points to the error and destination managers in it.
struct JpegState
{
    jpeg_error_mgr error{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump{};
    QIODevice* device = nullptr;
    JOCTET buffer[JpegBufferSize];
    char message[JMSG_LENGTH_MAX] = {};
    bool deviceFailed = false;
};

JpegState* jpegState(j_common_ptr info)
{
    return static_cast<JpegState*>(info->client_data);
}

// The default handler would end the process; this one keeps the formatted message and jumps back
// to encodeJpeg.
[[noreturn]] void jpegError(j_common_ptr info)
{
    JpegState* state = jpegState(info);
    (*info->err->format_message)(info, state->message);
    std::longjmp(state->jump, 1);
}

void jpegOutput(j_common_ptr) {}

// Marks the whole buffer as free, both at the start and after each time jpegEmpty has written it
// out.
void jpegStart(j_compress_ptr info)
{
    JpegState* state = jpegState(reinterpret_cast<j_common_ptr>(info));
    info->dest->next_output_byte = state->buffer;
    info->dest->free_in_buffer = JpegBufferSize;
}

// A short write counts as a failure. The callers raise the libjpeg error, after the flag is set
// here.
bool jpegWrite(JpegState* state, std::size_t length)
{
    if (state->device->write(reinterpret_cast<char const*>(state->buffer), qint64(length)) == qint64(length))
        return true;
    state->deviceFailed = true;
    return false;
}

boolean jpegEmpty(j_compress_ptr info)
{
    JpegState* state = jpegState(reinterpret_cast<j_common_ptr>(info));
    // libjpeg calls this with the buffer full and does not keep free_in_buffer up to date for it,
    // so the full size is written regardless.
    if (!jpegWrite(state, JpegBufferSize))
        ERREXIT(info, JERR_FILE_WRITE);
    jpegStart(info);
    return TRUE;
}

// Writes the remainder at the end: with 60000 of the 65536 bytes still free, 5536 go out.
void jpegTerminate(j_compress_ptr info)
{
    JpegState* state = jpegState(reinterpret_cast<j_common_ptr>(info));
    if (!jpegWrite(state, JpegBufferSize - info->dest->free_in_buffer))
        ERREXIT(info, JERR_FILE_WRITE);
}

// Pictures up to this size get Huffman tables of their own, which libjpeg
// computes from all of the picture's coefficients held in memory at once
// (6 bytes a pixel at full colour resolution).
constexpr qint64 OptimizedCodingPixels = qint64(16) << 20;

Error encodeJpeg(QImage const& image, QIODevice& device, int quality, std::function<bool(int, int)> const& progress)
{
    int const width = image.width();
    int const height = image.height();
    FirstPass pass = firstPass(image, progress);
    if (pass.cancelled)
        return cancelled();
    std::vector<QRgb>& row = pass.row;
    Shape const shape = pass.shape;
    std::vector<uchar> packed(std::size_t(width) * (shape.grey ? 1 : 3));
    // Negative quality means 92, which also passes the threshold for full colour resolution below.
    int const chosen = quality < 0 ? 92 : std::min(100, quality);

    auto state = std::make_unique<JpegState>();
    state->device = &device;
    // Zeroed so that the clean-up after a jump can destroy it even when jpeg_create_compress
    // itself fails.
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&state->error);
    state->error.error_exit = jpegError;
    state->error.output_message = jpegOutput;
    info.client_data = state.get();
    volatile bool wasCancelled = false;
    if (setjmp(state->jump)) {
        jpeg_destroy_compress(&info);
        if (wasCancelled)
            return cancelled();
        if (state->deviceFailed)
            return Error(imgdataerr, {device.errorString()});
        return Error(imgdataerr, {QString::fromLocal8Bit(state->message)});
    }
    jpeg_create_compress(&info);
    state->destination.init_destination = jpegStart;
    state->destination.empty_output_buffer = jpegEmpty;
    state->destination.term_destination = jpegTerminate;
    // Set only after jpeg_create_compress, which clears the struct except for the error manager
    // and client_data.
    info.dest = &state->destination;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = shape.grey ? 1 : 3;
    info.in_color_space = shape.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, chosen, TRUE);
    // Keeps colour at full resolution, where the defaults halve it both ways. It has to follow
    // jpeg_set_defaults, which sets these factors.
    if (chosen >= 90) {
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    // Widened before multiplying, so large sizes cannot overflow. 4096 x 4096 is just within the
    // limit; 5000 x 4000 uses the standard tables.
    info.optimize_coding = qint64(width) * height <= OptimizedCodingPixels ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        if (progress && !progress(height + 2 * (y + 1), 3 * height)) {
            wasCancelled = true;
            std::longjmp(state->jump, 1);
        }
        RowEncoder::straightRow(image, y, row.data());
        packRow(row.data(), width, shape, false, packed.data());
        JSAMPROW rows[1] = {packed.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // With optimized coding, the compressed data is produced and written here, after the last
    // progress report, so a device error may first show at this point.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return {};
}

} // namespace

namespace RowEncoder {

// The out buffer must hold a full width of pixels. The result is ARGB with colours not multiplied
// by alpha, whatever the image's format.
void straightRow(QImage const& image, int y, QRgb* out)
{
    int const width = image.width();
    auto const* in = reinterpret_cast<QRgb const*>(image.constScanLine(y));
    switch (image.format()) {
    case QImage::Format_ARGB32:
        std::memcpy(out, in, std::size_t(width) * sizeof(QRgb));
        break;
    // The top byte means nothing in this format, so it is forced to 255; otherwise 0x00123456
    // would pass for a transparent pixel.
    case QImage::Format_RGB32:
        for (int x = 0; x < width; ++x)
            out[x] = in[x] | 0xff000000u;
        break;
    case QImage::Format_ARGB32_Premultiplied: {
        // Qt's own conversion, whose unpremultiplying rounds otherwise
        // than qUnpremultiply here and there; the row is wrapped, not copied.
        QImage const row = QImage(image.constScanLine(y), width, 1, image.bytesPerLine(), image.format())
                               .convertToFormat(QImage::Format_ARGB32);
        std::memcpy(out, row.constScanLine(0), std::size_t(width) * sizeof(QRgb));
        break;
    }
    default: {
        // A copy keeps what the row needs besides its bytes (a colour table).
        QImage const row = image.copy(0, y, width, 1).convertToFormat(QImage::Format_ARGB32);
        std::memcpy(out, row.constScanLine(0), std::size_t(width) * sizeof(QRgb));
        break;
    }
    }
}

bool handles(QString const& format)
{
    return kindOf(format) != Kind::None;
}

Error encode(QImage const& image, QString const& format, QIODevice& device, int quality,
             std::function<bool(int, int)> const& progress)
{
    // Checked before the format, and it guarantees the encoders at least one row and one column.
    if (image.isNull())
        return Error(imgdataerr, {QStringLiteral("Empty image")});
    switch (kindOf(format)) {
    case Kind::Png:
        return encodePng(image, device, quality, progress);
    case Kind::Jpeg:
        return encodeJpeg(image, device, quality, progress);
    case Kind::None:
        break;
    }
    return Error(imgdataerr, {QStringLiteral("No encoder of ours for %1").arg(format)});
}

} // namespace RowEncoder
