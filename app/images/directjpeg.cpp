#include "directjpeg.h"

#include "app/images/imageformats.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/magickutils.h"
#include "app/images/turbojpegdecoder.h"

#include <QColorSpace>

#include <optional>

namespace {

// Whether the short way may decode a JPEG: ImageMagick, reading the header
// the way it would read the file, would do nothing but decode (its JPEG coder
// chosen, sRGB or grey without a profile other than sRGB, any orientation).
// Gives the codec's header, the EXIF orientation and the format name
// ImageMagick resolves for the hint `format`.
struct DirectJpeg
{
    TurboJpegDecoder::Header header;
    int orientation = 0;
    QString format;
};

std::optional<DirectJpeg> directJpeg(QByteArray const& data, QString const& format)
{
    if (!TurboJpegDecoder::isEnabled())
        return std::nullopt;
    std::optional<TurboJpegDecoder::Header> const header = TurboJpegDecoder::readHeader(data);
    if (!header || qint64(header->size.width()) * header->size.height() > imagemagicksetup::MaxPixels)
        return std::nullopt;

    // ImageMagick's reading of the header, with the hint exactly as the
    // ImageMagick way takes it first: the format name it resolves, the colour
    // space, the profile and the orientation it would act on. Anything it
    // says, even a warning, leaves the file to the ImageMagick way.
    QString resolved = containsFormat(magickHintFormats(), format) ? format : QString();
    MagickFrames frames;
    if (frames.read(data, resolved, true).isError() || frames.spokeUp())
        return std::nullopt;
    QList<MagickModuleFrameInfo> const read = frames.info();
    if (read.size() != 1)
        return std::nullopt;
    MagickModuleFrameInfo const& frame = read.first();
    if (!frame.jpegCoder)
        return std::nullopt;
    if (QSize(int(frame.columns), int(frame.rows)) != header->size || frame.offset != 0)
        return std::nullopt;
    int const orientation = frame.orientation;
    if (orientation < 0 || orientation > 8)
        return std::nullopt;
    MagickModuleFrameInfo::ColorSpace const expected =
        header->grey ? MagickModuleFrameInfo::GraySpace : MagickModuleFrameInfo::SrgbSpace;
    if (frame.colorSpace != expected)
        return std::nullopt;
    if (frame.hasIccProfile) {
        // Kept only when ImageMagick would keep the pixels as they are.
        QColorSpace const space = QColorSpace::fromIccProfile(frame.iccProfile);
        if (header->grey || !space.isValid() || space != srgbColorSpace())
            return std::nullopt;
    }
    return DirectJpeg{*header, orientation, resolved};
}

} // namespace

QImage decodeJpegDirectly(QByteArray const& data, QString& format)
{
    const std::optional<DirectJpeg> jpeg = directJpeg(data, format);
    if (!jpeg)
        return {};
    // The codec could also scale by 1/2, 1/4 or 1/8 while decoding, but its
    // reduced transform is not the smooth scaling a bound asks for: on
    // photographs it differs by up to 17 levels at edges, so every picture is
    // decoded whole and scaled as the ImageMagick way scales it.
    QImage image = TurboJpegDecoder::decode(data, jpeg->orientation);
    if (!image.isNull())
        format = jpeg->format;
    return image;
}

QSize checkJpegDirectly(QByteArray const& data, QString& format, std::function<bool(QSize)> const& decodes)
{
    const std::optional<DirectJpeg> jpeg = directJpeg(data, format);
    if (!jpeg)
        return {};
    const QSize size = jpeg->orientation >= 5 ? jpeg->header.size.transposed() : jpeg->header.size;
    if (!decodes(size) || !TurboJpegDecoder::checkInBands(data))
        return {};
    format = jpeg->format;
    return size;
}

QImage decodeJpegReduced(QByteArray const& data, QString const& format, QSize atLeast)
{
    if (atLeast.width() < 1 || atLeast.height() < 1)
        return {};
    const std::optional<DirectJpeg> jpeg = directJpeg(data, format);
    if (!jpeg)
        return {};
    const QSize unturned = jpeg->orientation >= 5 ? atLeast.transposed() : atLeast;
    const int reduction = TurboJpegDecoder::reductionFor(jpeg->header.size, unturned);
    if (reduction == 1)
        return {};
    return TurboJpegDecoder::decode(data, jpeg->orientation, reduction);
}
