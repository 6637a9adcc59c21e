/*
 * Sorts format names by the reader that may take them and supplies the sRGB space pictures are
 * converted to. Each value is built once, on the first call, and shared by reference.
 */
#include "imageformats.h"

QStringList const& qtImageFormats()
{
    static QStringList const formats = {QStringLiteral("SVG"), QStringLiteral("SVGZ"), QStringLiteral("PNG")};
    return formats;
}

QStringList const& excludedImageFormats()
{
    // SVG and SVGZ are in Qt's list too: decodeBytes tries Qt first, so a drawing it cannot read
    // stops here, while a failed PNG goes on to ImageMagick.
    static QStringList const formats = {
        QStringLiteral("EPI"),  QStringLiteral("EPS"),  QStringLiteral("EPSF"), QStringLiteral("EPSI"),
        QStringLiteral("PS"),   QStringLiteral("AI"),   QStringLiteral("EPDF"), QStringLiteral("PDF"),
        QStringLiteral("PDFA"), QStringLiteral("WMV"),  QStringLiteral("WEBM"), QStringLiteral("MOV"),
        QStringLiteral("M4V"),  QStringLiteral("M2V"),  QStringLiteral("MP4"),  QStringLiteral("MPG"),
        QStringLiteral("MPEG"), QStringLiteral("MKV"),  QStringLiteral("AVI"),  QStringLiteral("APNG"),
        QStringLiteral("3G2"),  QStringLiteral("3GP"),  QStringLiteral("XPS"),  QStringLiteral("PCL"),
        QStringLiteral("SVGZ"), QStringLiteral("SVG"),  QStringLiteral("RSVG"), QStringLiteral("MSVG"),
    };
    return formats;
}

// The literals join before the split, so each line but the last needs its closing space: without
// it CUR and TIF would become CURTIF.
QStringList const& magickHintFormats()
{
    // Raster coders only, with the names their files are usually given.
    static QStringList const formats = QStringLiteral(
        "JPG JPEG JPE JFIF PJPEG PNG PNG8 PNG24 PNG32 PNG48 PNG64 GIF GIF87 BMP BMP2 BMP3 DIB ICO ICON CUR "
        "TIF TIFF TIFF64 PTIF WEBP HEIC HEIF AVIF JXL QOI PSD PSB TGA ICB VDA VST PCX DCX PPM PGM PBM PNM "
        "PAM PFM XBM XPM DDS DXT1 DXT5 EXR HDR JP2 J2K J2C JPC JPM JPX JNG MNG DCM DICOM SGI SUN RAS WBMP "
        "PICT PCT PCD PCDS FITS FTS MIFF XCF PALM VIFF OTB CIN DPX "
        "CR2 CR3 CRW NEF NRW DNG ARW ORF RW2 RAF PEF SR2 SRF 3FR ERF KDC MRW X3F MEF MOS DCR")
                                            .split(QLatin1Char(' '));
    return formats;
}

bool containsFormat(QStringList const& list, QString const& format)
{
    // Whole names are compared: "svg" finds SVG, "sv" finds nothing.
    return !format.isEmpty() && list.contains(format, Qt::CaseInsensitive);
}

QColorSpace const& srgbColorSpace()
{
    static QColorSpace const space(QColorSpace::SRgb);
    return space;
}

QByteArray const& srgbColorSpaceData()
{
    // Taken from the shared space, so profile and pictures agree.
    static QByteArray const data = srgbColorSpace().iccProfile();
    return data;
}
