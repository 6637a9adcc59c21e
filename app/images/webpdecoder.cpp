/*
 * Judges from a stream's first bytes whether libwebp may take it, then decodes it straight into
 * the rows of a new picture. canDecode() applies the on/off switch, the flags and the pixel limit;
 * decode() reads the header again for the size but repeats none of these checks, so ask
 * canDecode() first. The switch and the counter are atomics shared by the whole process.
 */
#include "webpdecoder.h"

#include "app/images/imagemagicksetup.h"
#include "app/images/magickmemorypool.h"

#include <QtEndian>

#include <webp/decode.h>

#include <atomic>

namespace {

std::atomic<bool> enabled{true};
std::atomic<quint64> decoded{0};

// VP8X flags of what ImageMagick would act on or what is not one still
// picture: a colour profile, EXIF data, animation.
constexpr quint8 IccFlag = 0x20;
constexpr quint8 ExifFlag = 0x08;
constexpr quint8 AnimationFlag = 0x02;

} // namespace

bool WebpDecoder::canDecode(QByteArray const& data)
{
    // The length test comes first, so the flags byte at offset 20 exists when it is read below.
    if (!enabled.load() || data.size() < 30 || !data.startsWith("RIFF") || data.mid(8, 4) != "WEBP")
        return false;
    // The mask is 0x2A: a flags byte of 0x10 passes, 0x18 is refused for its EXIF bit.
    if (data.mid(12, 4) == "VP8X" && (quint8(data.at(20)) & (IccFlag | ExifFlag | AnimationFlag)))
        return false;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<uint8_t const*>(data.constData()), size_t(data.size()), &features)
        != VP8_STATUS_OK)
        return false;
    if (features.has_animation || features.width < 1 || features.height < 1)
        return false;
    return qint64(features.width) * features.height <= imagemagicksetup::MaxPixels;
}

QImage WebpDecoder::decode(QByteArray const& data)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return {};
    auto const* bytes = reinterpret_cast<uint8_t const*>(data.constData());
    if (WebPGetFeatures(bytes, size_t(data.size()), &config.input) != VP8_STATUS_OK)
        return {};
    QImage image = MagickMemoryPool::newPicture(config.input.width, config.input.height,
                                                QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Premultiplied BGRA is ARGB32_Premultiplied's byte order on a
    // little-endian machine, ARGB on a big-endian one.
    config.output.colorspace = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? MODE_bgrA : MODE_Argb;
    // The picture owns the pixels; libwebp neither allocates nor frees them, so they outlive
    // WebPFreeDecBuffer().
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    // Lossy pictures filter and decode on two threads.
    config.options.use_threads = 1;
    const VP8StatusCode status = WebPDecode(bytes, size_t(data.size()), &config);
    // Runs before the status is looked at, so a failed decode releases libwebp's buffers too.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return {};
    ++decoded;
    return image;
}

void WebpDecoder::setEnabled(bool on)
{
    enabled = on;
}

bool WebpDecoder::isEnabled()
{
    return enabled.load();
}

quint64 WebpDecoder::decodedCount()
{
    return decoded.load();
}
