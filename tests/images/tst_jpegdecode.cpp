/*
 * Builds JPEG fixtures in memory, decodes them directly through TurboJpegDecoder and by way of
 * ImageMagick, and compares pixels, formats, sizes and errors. The helpers at the top make the
 * bytes: Qt's writer, ImageMagick or cjpeg encodes a seeded picture, and further segments are
 * spliced in by hand. The `_data` slots turn these into rows, and the test slots run the loader or
 * the decoder on them. Equal pixels do not tell which way was taken, so the tests also read the
 * decoder's counters around a call. The decoder's switch, its counters and the ImageMagick setup
 * are shared by the tests, so a test that changes the switch or the setup has to put it back.
 */
#include "tests/images/testutil_bands.h"
#include "tests/images/testutil_pixels.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "app/images/magickmemorypool.h"
#include "app/images/turbojpegdecoder.h"

#include <Magick++.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

// The short way for JPEG must give exactly what the ImageMagick way gives:
// every fixture is decoded both ways from the same bytes.

namespace {

// Passed to both the first initialize and the one after the restart, so ImageMagick comes back
// with the same setting.
constexpr int Threads = 4;

// Photo-like: gradients, hard edges and grain, at a size that is not a
// multiple of the codec's blocks.
QImage photo(int width, int height, quint32 seed)
{
    // The seed drives the colours, the rectangles and the grain, so equal arguments give an equal
    // picture. turnedDecodeIsTheUprightOneTurned_data relies on this when it asks for photo(301,
    // 203, 9) more than once.
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv(int(random.bounded(360)), 200, 240));
    gradient.setColorAt(1, QColor::fromHsv(int(random.bounded(360)), 220, 40));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 255, 255));
        painter.setPen(Qt::NoPen);
        painter.drawRect(int(random.bounded(width)), int(random.bounded(height)), width / 5, height / 7);
    }
    // The painter has to be done with the image before the loop below writes to its rows directly.
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // bounded(21) gives 0 to 20, so n runs from -10 to 10. The same n goes to the three
            // channels, which makes the grain one of brightness; qBound stops a wrap, as 250 + 10
            // becomes 255 and not 260.
            int const n = int(random.bounded(21)) - 10;
            QRgb const c = row[x];
            row[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
        }
    }
    return image;
}

// Encodes into memory. A colour space set on the image goes into the file as a profile, which the
// profile rows of sameAsImageMagick_data build on.
QByteArray qtJpeg(QImage const& image, int quality = 90,
                  QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setTransformation(transformation);
    writer.write(image);
    return bytes;
}

// `upright` turned as the EXIF orientation says.
QImage turnedAsExifSays(QImage const& upright, int orientation)
{
    // QTransform turns clockwise and mirrored() takes horizontal first, then vertical. Orientation
    // 5 is thus a swap of x and y: the quarter turn takes (x, y) to (h-1-y, x), and the mirroring
    // takes that to (y, x). From 5 to 8 width and height change places; 1 and values out of range
    // return the picture as it is.
    switch (orientation) {
    case 2: return upright.mirrored(true, false);
    case 3: return upright.mirrored(true, true);
    case 4: return upright.mirrored(false, true);
    case 5: return upright.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return upright.transformed(QTransform().rotate(90));
    case 7: return upright.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8: return upright.transformed(QTransform().rotate(270));
    default: return upright;
    }
}

// `jpeg` with an EXIF segment that holds only the orientation: Qt's writer
// turns the pixels instead of writing one.
QByteArray withExifOrientation(QByteArray const& jpeg, int orientation)
{
    // Big-endian TIFF header whose last four bytes say that the directory starts at offset 8,
    // right behind it. The lengths are given explicitly here and below because the literals hold
    // zero bytes, at which a plain C string would end.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                             // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // orientation, one SHORT
    // A SHORT sits at the front of the four-byte value field, high byte first: orientation 6
    // becomes 00 06, and the two bytes after it are padding.
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next directory
    QByteArray const payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // The segment length is big-endian and counts its own two bytes but not the marker. The
    // payload is 6 + 26 = 32 bytes, so 34 is written, as 00 22 in hex.
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xff);
    segment += payload;
    // The first two bytes of `jpeg` are its start marker; the segment goes between them and
    // whatever followed.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// Encodes with ImageMagick, which lets the caller choose chroma sampling, progressive scans and
// CMYK. `sampling` is the factor of the first component, such as "2x2" for 4:2:0; null leaves the
// choice to the coder.
QByteArray magickJpeg(QImage const& image, char const* sampling, bool progressive = false, bool cmyk = false)
{
    // Rows are copied one at a time because QImage pads them to four bytes while ImageMagick is
    // given them packed: at a width of 203 a row has 609 bytes of pixels but takes 612 in the
    // image.
    QImage const rgb = image.convertToFormat(QImage::Format_RGB888);
    Magick::Image magick;
    QByteArray packed;
    for (int y = 0; y < rgb.height(); ++y)
        packed.append(reinterpret_cast<char const*>(rgb.constScanLine(y)), rgb.width() * 3);
    magick.read(size_t(rgb.width()), size_t(rgb.height()), "RGB", Magick::CharPixel, packed.constData());
    if (cmyk)
        magick.colorSpace(MagickCore::CMYKColorspace);
    magick.magick("JPEG");
    magick.quality(88);
    if (sampling)
        magick.defineValue("jpeg", "sampling-factor", sampling);
    // Any plane or line interlacing makes the JPEG coder write a progressive file.
    if (progressive)
        magick.interlaceType(Magick::PlaneInterlace);
    Magick::Blob blob;
    magick.write(&blob);
    // Copies the bytes, since the blob frees its own when it goes out of scope.
    return QByteArray(static_cast<char const*>(blob.data()), qsizetype(blob.length()));
}

// `jpeg` with `profile` in one APP2 segment right after the start marker.
QByteArray withIccProfile(QByteArray const& jpeg, QByteArray const& profile)
{
    QByteArray segment("\xff\xe2", 2);
    // The 2 are the length field itself, the 14 are the twelve bytes of "ICC_PROFILE" with its
    // ending zero plus the two numbering bytes, which say chunk 1 of 1. The field has 16 bits, so
    // a profile of more than 65519 bytes would not fit in one segment.
    int const length = 2 + 14 + int(profile.size());
    segment.append(char(length >> 8)).append(char(length & 0xff));
    segment.append("ICC_PROFILE", 12).append(char(1)).append(char(1)).append(profile);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// libjpeg-turbo's own encoder, for what neither Qt nor ImageMagick write
// (restart markers, arithmetic coding). Empty when cjpeg is not there.
QByteArray cjpeg(QImage const& image, QStringList const& arguments)
{
    // An empty result is what the test slots take as the sign to skip a row, so a machine without
    // the tool loses just those rows.
    QString const program = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (program.isEmpty())
        return {};
    QByteArray ppm;
    QBuffer buffer(&ppm);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PPM");
    QProcess process;
    process.start(program, arguments);
    process.write(ppm);
    // cjpeg reads its standard input to the end, so without closing the channel it would wait for
    // more and the unlimited wait below would not return.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

struct Decoded
{
    // The loader is handed `format` and `size` as the hint and the bound, and the tests then
    // compare what they hold after the call. `originalSize` starts out invalid.
    Result<QImage> result;
    QString format;
    QSize size;
    QSize originalSize;
};

// Loads `bytes` with the short way switched on or off. The switch belongs to the decoder and not
// to one call, so it is turned on again before returning: other tests call the loader without
// setting it. For the same reason this must not run in several threads at once.
Decoded decode(QByteArray const& bytes, QString const& hint, QSize bound, bool direct)
{
    TurboJpegDecoder::setEnabled(direct);
    Decoded d;
    d.format = hint;
    d.size = bound;
    d.result = loadImageFromData(bytes, d.format, d.size, d.originalSize);
    TurboJpegDecoder::setEnabled(true);
    return d;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a `_data` partner
// once for each row that partner adds. The temporary directory lives as long as the test object,
// so its path still holds when shortWayAfterRestart initializes ImageMagick a second time.
class TestJpegDecode : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Runs before the other slots, and a failure here keeps them from running. The pool has to be
    // in place from the start because concurrentDecodes reads its statistics.
    void initTestCase()
    {
        QVERIFY(imagemagicksetup::initialize(Threads, m_dir.path()));
        QVERIFY(MagickMemoryPool::isInstalled());
    }

    // Ends whichever initialization is the current one: the first, or the one made by
    // shortWayAfterRestart.
    void cleanupTestCase() { imagemagicksetup::terminate(); }

    void sameAsImageMagick_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<bool>("direct"); // whether the short way must take it

        // Both sides are odd and leave partly filled blocks at the right and bottom edges: 203 is
        // 12 * 16 + 11, and 141 is 8 * 16 + 13.
        QImage const picture = photo(203, 141, 7);
        QByteArray const plain = qtJpeg(picture);
        QTest::newRow("4:2:0, hint jpg") << plain << "jpg" << QSize() << true;
        QTest::newRow("4:2:0, hint JPEG") << plain << "JPEG" << QSize() << true;
        QTest::newRow("4:2:0, no hint") << plain << "" << QSize() << true;
        // A hint that names no format must not keep a JPEG from the short way, but the name of
        // another real format, as in the next row, must.
        QTest::newRow("4:2:0, unknown hint") << plain << "notaformat" << QSize() << true;
        QTest::newRow("4:2:0, wrong hint png") << plain << "png" << QSize() << false;
        QTest::newRow("4:4:4") << magickJpeg(picture, "1x1") << "jpg" << QSize() << true;
        QTest::newRow("4:2:2") << magickJpeg(picture, "2x1") << "jpg" << QSize() << true;
        QTest::newRow("4:4:0") << magickJpeg(picture, "1x2") << "jpg" << QSize() << true;
        QTest::newRow("progressive") << magickJpeg(picture, "2x2", true) << "jpg" << QSize() << true;
        QTest::newRow("grey") << qtJpeg(picture.convertToFormat(QImage::Format_Grayscale8)) << "jpg" << QSize()
                              << true;
        QTest::newRow("grey progressive") << cjpeg(picture.convertToFormat(QImage::Format_Grayscale8),
                                                   {QStringLiteral("-grayscale"), QStringLiteral("-progressive")})
                                          << "jpg" << QSize() << true;
        QTest::newRow("restart markers") << cjpeg(picture, {QStringLiteral("-restart"), QStringLiteral("2")})
                                         << "jpg" << QSize() << true;
        QTest::newRow("arithmetic coding") << cjpeg(picture, {QStringLiteral("-arithmetic")}) << "jpg" << QSize()
                                           << false;
        QTest::newRow("rgb components") << cjpeg(picture, {QStringLiteral("-rgb")}) << "jpg" << QSize() << false;

        // t runs through the combinations of Qt's mirror (1), flip (2) and quarter turn (4) bits.
        // The number in the row name is t + 1 and not the EXIF value: t = 2 is a flip, which EXIF
        // numbers 4.
        for (int t = 0; t < 8; ++t) {
            auto const transformation = QImageIOHandler::Transformations(t);
            QTest::addRow("orientation %d", t + 1) << qtJpeg(picture, 90, transformation) << "jpg" << QSize() << true;
            QTest::addRow("orientation %d, bound", t + 1)
                << qtJpeg(photo(640, 400, 3), 90, transformation) << "jpg" << QSize(150, 150) << true;
        }

        // Qt's writer turns the pixels themselves; these say it in EXIF.
        for (int orientation = 1; orientation <= 8; ++orientation)
            QTest::addRow("EXIF orientation %d", orientation)
                << withExifOrientation(plain, orientation) << "jpg" << QSize() << true;

        QImage srgb = picture;
        // Only labels the pixels with the colour space and converts nothing, so the profile is
        // what sets this row apart from the plain one.
        srgb.setColorSpace(QColorSpace(QColorSpace::SRgb));
        QTest::newRow("sRGB profile") << qtJpeg(srgb) << "jpg" << QSize() << true;
        QImage adobe = picture;
        adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        QTest::newRow("Adobe RGB profile") << qtJpeg(adobe) << "jpg" << QSize() << false;
        // The profile describes RGB while the picture has a single component, so the two do not
        // fit and the short way must leave it alone.
        QTest::newRow("grey with sRGB profile")
            << withIccProfile(qtJpeg(picture.convertToFormat(QImage::Format_Grayscale8)),
                              QColorSpace(QColorSpace::SRgb).iccProfile())
            << "jpg" << QSize() << false;
        // The same helper on a colour picture: the short way must accept it, so the grey row above
        // is not refused merely for its added segment.
        QTest::newRow("sRGB profile, added segment")
            << withIccProfile(plain, QColorSpace(QColorSpace::SRgb).iccProfile()) << "jpg" << QSize() << true;
        QTest::newRow("CMYK") << magickJpeg(picture, nullptr, false, true) << "jpg" << QSize() << false;

        QByteArray const large = qtJpeg(photo(1600, 1200, 11));
        // Here the headers are complete and the picture data stops early; the next row already
        // breaks off within the first 150 bytes. `false` asks only that the decoder counts no
        // decode: whether the outcome is an error or a picture, it has to match ImageMagick's.
        QTest::newRow("truncated") << large.left(large.size() * 6 / 10) << "jpg" << QSize() << false;
        QTest::newRow("truncated header") << plain.left(150) << "jpg" << QSize() << false;
        QTest::newRow("garbage after signature") << QByteArray("\xff\xd8\xff").append(200, 'x') << "jpg" << QSize()
                                                 << false;
        QTest::newRow("bound 300x300") << large << "jpg" << QSize(300, 300) << true;
        // Against 1600x1200 this bound limits the height alone, 1000x2000 the width alone and
        // 4000x4000 neither. 1601x1 is wider than the picture but leaves a single row of height.
        QTest::newRow("bound 2000x100") << large << "jpg" << QSize(2000, 100) << true;
        QTest::newRow("bound 1000x2000") << large << "jpg" << QSize(1000, 2000) << true;
        QTest::newRow("bound larger than picture") << large << "jpg" << QSize(4000, 4000) << true;
        QTest::newRow("bound 1601x1") << large << "jpg" << QSize(1601, 1) << true;
    }

    void sameAsImageMagick()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hint);
        QFETCH(QSize, bound);
        QFETCH(bool, direct);
        if (bytes.isEmpty())
            QSKIP("cjpeg (libjpeg-turbo-progs) is not installed");

        Decoded const magick = decode(bytes, hint, bound, false);
        // Read between the two decodes, so that only the second one can move the count.
        quint64 const before = TurboJpegDecoder::decodedCount();
        Decoded const fast = decode(bytes, hint, bound, true);
        QCOMPARE(TurboJpegDecoder::decodedCount() > before, direct);

        QCOMPARE(fast.result.isError(), magick.result.isError());
        // A failed decode does not end the test: format, sizes and the image values below have to
        // agree after an error as well.
        if (magick.result.isError()) {
            QCOMPARE(fast.result.error().errorString(), magick.result.error().errorString());
            QCOMPARE(fast.result.error().type(), magick.result.error().type());
        }
        QCOMPARE(fast.format, magick.format);
        QCOMPARE(fast.size, magick.size);
        QCOMPARE(fast.originalSize, magick.originalSize);
        QImage const a = fast.result.value();
        QImage const b = magick.result.value();
        // Format, size and colour space are compared one by one before the pixels, so a failure
        // names the property that differs.
        QCOMPARE(a.format(), b.format());
        QCOMPARE(a.size(), b.size());
        QCOMPARE(a.colorSpace(), b.colorSpace());
        QVERIFY2(a == b, qPrintable(QStringLiteral("largest difference %1").arg(largestDifference(a, b))));
    }

    // A large progressive photo is decoded from a sequential copy of its
    // coefficients, so that they and the picture are not held together: the
    // pixels must be the very ones of the progressive decode.
    void largeProgressiveDecodesFromASequentialCopy_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("rewritten");
        // 4:2:0 keeps 3 bytes a pixel of coefficients.
        QImage const picture = photo(4200, 2700, 11);
        // 4200 * 2700 pixels at 3 bytes make about 34 MB of coefficients, while the small picture
        // needs 640 * 400 * 3 = 768,000 bytes. SequentialFromBytes has to lie between the two for
        // these rows to hold.
        QByteArray const progressive = magickJpeg(picture, "2x2", true);
        QTest::newRow("progressive") << progressive << true;
        QTest::newRow("progressive, turned") << withExifOrientation(progressive, 6) << true;
        // Same size as the progressive picture, yet its header must report fewer coefficient bytes
        // than the limit, so no copy is made.
        QTest::newRow("sequential") << magickJpeg(picture, "2x2", false) << false;
        QTest::newRow("small progressive") << magickJpeg(photo(640, 400, 11), "2x2", true) << false;
    }

    void largeProgressiveDecodesFromASequentialCopy()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, rewritten);
        std::optional<TurboJpegDecoder::Header> const header = TurboJpegDecoder::readHeader(bytes);
        QVERIFY(header);
        // Checks that the fixture falls on the intended side of the limit. If the limit moves, the
        // row fails here and not with a puzzling count further down.
        QCOMPARE(header->coefficientBytes >= TurboJpegDecoder::SequentialFromBytes, rewritten);

        Decoded const magick = decode(bytes, QStringLiteral("jpg"), QSize(), false);
        quint64 const before = TurboJpegDecoder::sequentialCount();
        Decoded const fast = decode(bytes, QStringLiteral("jpg"), QSize(), true);
        // The difference must be exact: one rewrite for a large progressive file, none for the
        // others.
        QCOMPARE(TurboJpegDecoder::sequentialCount() - before, quint64(rewritten ? 1 : 0));
        QVERIFY(magick.result.isSuccess());
        QVERIFY(fast.result.isSuccess());
        QImage const a = fast.result.value();
        QImage const b = magick.result.value();
        QCOMPARE(a.size(), b.size());
        QVERIFY2(a == b, qPrintable(QStringLiteral("largest difference %1").arg(largestDifference(a, b))));
    }

    // The codec's reduced decode, for pictures scaled down further: turned as
    // the whole picture is, as small as it may be, and refused where it would
    // not serve.
    void reducedDecode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("atLeast");
        QTest::addColumn<QSize>("expected"); // invalid: refused

        QImage const picture = photo(640, 400, 5);
        QByteArray const plain = qtJpeg(picture);
        // An eighth of 640x400 is 80x50, which still holds 60x40. Orientations 5 to 8 lay the
        // picture on its side, and both the wanted and the expected size are meant after the turn,
        // so both are swapped.
        for (int orientation = 1; orientation <= 8; ++orientation) {
            bool const turned = orientation >= 5;
            QTest::addRow("EXIF orientation %d, an eighth", orientation)
                << withExifOrientation(plain, orientation) << (turned ? QSize(40, 60) : QSize(60, 40))
                << (turned ? QSize(50, 80) : QSize(80, 50));
        }
        // A half gives 320x200 and holds 300x190; a quarter, 160x100, would be too small.
        QTest::newRow("a half") << plain << QSize(300, 190) << QSize(320, 200);
        // 641 / 2 rounds up to 321, which still holds 321.
        QTest::newRow("odd sides round up") << qtJpeg(photo(641, 401, 5)) << QSize(321, 201) << QSize(321, 201);
        // Both sides have to be held: a half is tall enough with 200 rows, but its 320 columns
        // fall short of 400.
        QTest::newRow("nothing smaller holds it") << plain << QSize(400, 100) << QSize();
        QTest::newRow("arithmetic coding") << cjpeg(picture, {QStringLiteral("-arithmetic")}) << QSize(60, 40)
                                           << QSize();
        QTest::newRow("not a JPEG") << QByteArray("no picture") << QSize(60, 40) << QSize();
    }

    void reducedDecode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, atLeast);
        QFETCH(QSize, expected);
        if (bytes.isEmpty())
            QSKIP("cjpeg (libjpeg-turbo-progs) is not installed");

        QImage const reduced = decodeJpegReduced(bytes, QStringLiteral("jpg"), atLeast);
        // A refusal shows as a null image, and there is nothing more to compare.
        if (!expected.isValid()) {
            QVERIFY(reduced.isNull());
            return;
        }
        QCOMPARE(reduced.size(), expected);
        // Block averages of the same picture, the same way up: close to the
        // whole picture scaled to that size.
        Decoded const whole = decode(bytes, QStringLiteral("jpg"), QSize(), true);
        QVERIFY(whole.result.isSuccess());
        QImage const scaled = whole.result.value().scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        qint64 total = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                QRgb const p = reduced.pixel(x, y);
                QRgb const q = scaled.pixel(x, y);
                total += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
            }
        }
        // Mean difference per channel on the scale of 0 to 255. For 80x50 the sum is divided by
        // 12,000, so it has to stay below 48,000.
        double const mean = double(total) / (3.0 * expected.width() * expected.height());
        QVERIFY2(mean < 4.0, qPrintable(QString::number(mean)));
    }

    // A turned or mirrored picture is decoded a band of rows at a time and
    // each band turned into place: the pixels of the codec's whole-picture
    // decode turned, whole or reduced, with a short last band.
    void turnedDecodeIsTheUprightOneTurned_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("reduction");
        // Neither side is a multiple of 8, so reduced sizes are rounded up: 151x102 for a half and
        // 38x26 for an eighth.
        QByteArray const plain = qtJpeg(photo(301, 203, 9));
        QByteArray const progressive = magickJpeg(photo(301, 203, 9), "2x1", true);
        // Starts at 2 because orientation 1 is the reference the test turns by itself.
        for (int orientation = 2; orientation <= 8; ++orientation) {
            for (int reduction : {1, 2, 8})
                QTest::addRow("orientation %d, 1/%d", orientation, reduction) << plain << orientation << reduction;
            QTest::addRow("orientation %d, progressive", orientation) << progressive << orientation << 1;
        }
        QTest::newRow("grey, orientation 6") << qtJpeg(photo(301, 203, 9).convertToFormat(QImage::Format_Grayscale8))
                                             << 6 << 1;
    }

    void turnedDecodeIsTheUprightOneTurned()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, orientation);
        QFETCH(int, reduction);
        // The orientation is an argument here and not read from the file. The reference uses the
        // same reduction, so both go through the same codec arithmetic and can be compared for
        // equality.
        QImage const upright = TurboJpegDecoder::decode(bytes, 1, reduction);
        QVERIFY(!upright.isNull());
        QImage const turned = TurboJpegDecoder::decode(bytes, orientation, reduction);
        QCOMPARE(turned.format(), upright.format());
        QImage const expected = turnedAsExifSays(upright, orientation);
        QCOMPARE(turned.size(), expected.size());
        QVERIFY2(turned == expected,
                 qPrintable(QStringLiteral("largest difference %1").arg(largestDifference(turned, expected))));
    }

    // A turned photo's decode holds its picture and a band of rows, never a
    // second whole picture to turn from.
    void turnedDecodeHoldsOnlyItsPicture()
    {
        QByteArray const bytes = qtJpeg(photo(3000, 2000, 13));
        // The fixture is made before the peak is reset, so the memory for drawing and encoding it
        // does not count. A negative value means the peak cannot be reset and the measurement
        // would mean nothing.
        qint64 const before = testbands::startPeak();
        if (before < 0)
            QSKIP("the kernel does not reset the peak memory");
        QImage const turned = TurboJpegDecoder::decode(bytes, 6);
        QVERIFY(!turned.isNull());
        qint64 const rise = testbands::processMemory("VmHWM") - before;
        // At four bytes a pixel the picture takes 24 million bytes and the limit is 36 million. A
        // second whole picture would bring it to 48 million and fail.
        QVERIFY2(rise < turned.sizeInBytes() * 3 / 2,
                 qPrintable(QStringLiteral("%1 MB held for a %2 MB picture").arg(rise >> 20).arg(turned.sizeInBytes() >> 20)));
    }

    // A picture too large to be held whole is checked band by band: what
    // the check tells (format, sizes, success) is what the whole decode
    // tells, and it holds a band of the picture, never the picture.
    void checkInBandsTellsWhatTheDecodeTells_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<double>("mostHeld"); // of the picture's bytes
        // At four bytes a pixel this is 45,360,000 bytes, so a share of 0.1 allows about 4.5 MB.
        // The share of 0.0 in the refused rows is not used, as the test returns before it.
        QImage const picture = photo(4200, 2700, 17);
        QByteArray const sequential = qtJpeg(picture);
        QTest::newRow("sequential") << sequential << QSize(-1, -1) << true << 0.1;
        QTest::newRow("turned") << withExifOrientation(sequential, 6) << QSize(-1, -1) << true << 0.1;
        // Its coefficients alone are three quarters of the picture.
        QTest::newRow("progressive") << magickJpeg(picture, "2x2", true) << QSize(-1, -1) << true << 0.9;
        // The picture already fits this bound and needs no scaling, so it can be checked in bands.
        // The next bound would shrink it, and there the check has to decline.
        QTest::newRow("within the bound") << sequential << QSize(5000, 5000) << true << 0.1;
        QTest::newRow("scaled by the bound") << sequential << QSize(2000, 2000) << false << 0.0;
        QTest::newRow("cut short") << sequential.left(sequential.size() / 2) << QSize(-1, -1) << false << 0.0;
        QTest::newRow("not a JPEG") << QByteArray("no picture here") << QSize(-1, -1) << false << 0.0;
    }

    void checkInBandsTellsWhatTheDecodeTells()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, bound);
        QFETCH(bool, checked);
        QFETCH(double, mostHeld);
        ImageData data;
        data.data = bytes;
        data.format = QStringLiteral("jpg");
        data.size = bound;
        // Copied before the check, so that changes made to `data` do not reach it.
        ImageData const whole = data;

        qint64 const before = testbands::startPeak();
        if (before < 0)
            QSKIP("the kernel does not reset the peak memory");
        quint64 const checksBefore = TurboJpegDecoder::checkedCount();
        std::optional<QSize> const size = checkLoadedImageDataInBands(data);
        // Read before the comparison below, so that the peak covers the check alone.
        qint64 const rise = testbands::processMemory("VmHWM") - before;
        QCOMPARE(size.has_value(), checked);
        QCOMPARE(TurboJpegDecoder::checkedCount() - checksBefore, quint64(checked ? 1 : 0));
        testbands::compareWithDecode(data, whole, size);
        // A failed check inside the helper returns only from the helper, so the failure has to be
        // asked for here. An unchecked row has no size to read.
        if (QTest::currentTestFailed() || !checked)
            return;
        // Widened before multiplying, so that the product is worked out in 64 bits.
        qint64 const pictureBytes = qint64(size->width()) * size->height() * 4;
        QVERIFY2(rise < qint64(double(pictureBytes) * mostHeld),
                 qPrintable(QStringLiteral("%1 MB held for a %2 MB picture").arg(rise >> 20).arg(pictureBytes >> 20)));
    }

    // Worker threads decode at once, through the codec and through
    // ImageMagick's pooled pixel caches, and get what one thread gets.
    void concurrentDecodes()
    {
        // Holds three files for each of four pictures: a JPEG from Qt, a progressive one from
        // ImageMagick and a PNG. `hints` runs parallel to it, index by index.
        QList<QByteArray> files;
        QList<QString> hints;
        for (int i = 0; i < 4; ++i) {
            QImage const picture = photo(900 + 37 * i, 700, quint32(20 + i));
            files << qtJpeg(picture, 90, QImageIOHandler::Transformations(i)) << magickJpeg(picture, "1x1", true);
            hints << QStringLiteral("jpg") << QStringLiteral("jpg");
            QByteArray tiff;
            QBuffer buffer(&tiff);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            files << tiff;
            hints << QString(); // ImageMagick reads it
        }
        QList<QImage> expected;
        // The expected images are decoded on this thread first, with nothing running beside it.
        for (int i = 0; i < files.size(); ++i)
            expected << decode(files[i], hints[i], QSize(), true).result.value();

        MagickMemoryPool& pool = MagickMemoryPool::instance();
        // Taken after the single-threaded decodes, so that the reuses checked at the end come from
        // the workers.
        long long const reusesBefore = pool.statistics().reuses;
        std::atomic<int> next{0};
        std::atomic<int> wrong{0};
        // Twelve files make 72 jobs, so each file is decoded six times.
        int const jobs = 6 * int(files.size());
        std::vector<std::thread> workers;
        for (int t = 0; t < 6; ++t) {
            workers.emplace_back([&] {
                // The atomic counter hands out each job number once, and a worker stops when it
                // draws one past the end. Jobs that follow one another take different files, so
                // different formats are decoded side by side.
                for (int job = next++; job < jobs; job = next++) {
                    int const i = job % int(files.size());
                    // Local to the job, because the loader gets these as variables and the shared
                    // hints must stay as they are.
                    QString format = hints[i];
                    QSize size, originalSize;
                    Result<QImage> const result = loadImageFromData(files[i], format, size, originalSize);
                    if (!result.isSuccess() || result.value() != expected[i])
                        ++wrong;
                }
            });
        }
        // The workers hold references to locals of this function and use the pool, so they must
        // have ended before the results are read.
        for (std::thread& worker : workers)
            worker.join();
        QCOMPARE(wrong.load(), 0);
        MagickMemoryPool::Statistics const statistics = pool.statistics();
        // The expected images are still alive here, so a count of zero also tells that finished
        // pictures keep no pool block.
        QCOMPARE(statistics.blocksInUse, 0);
        QVERIFY(statistics.mappedBytes <= pool.bound());
        QVERIFY(statistics.reuses > reusesBefore);
    }

    // A second window ends ImageMagick and starts it again, which loads its
    // coders anew: JPEGs, whatever their hint, must still take the short way.
    void shortWayAfterRestart()
    {
        QByteArray const bytes = qtJpeg(photo(640, 480, 7));
        // The load stands left of `&&` and so runs before the counter is read again. A picture
        // that loaded through ImageMagick leaves the count as it was and gives false.
        auto decodedDirectly = [&](QString const& hint) {
            quint64 const before = TurboJpegDecoder::decodedCount();
            QString format = hint;
            QSize size, originalSize;
            return loadImageFromData(bytes, format, size, originalSize).isSuccess()
                   && TurboJpegDecoder::decodedCount() > before;
        };
        // Shows that the short way works before the restart, so a failure after it can be put down
        // to the restart.
        QVERIFY(decodedDirectly(QStringLiteral("JPEG")));
        imagemagicksetup::terminate();
        // Starts ImageMagick again with the same settings, and leaves it running for
        // cleanupTestCase to end.
        QVERIFY(imagemagicksetup::initialize(Threads, m_dir.path()));
        for (QString const& hint : {QStringLiteral("jpg"), QStringLiteral("JPEG"), QString()})
            QVERIFY2(decodedDirectly(hint), qPrintable(hint));
    }
};

// Runs without a GUI application, which is enough for drawing shapes into a QImage; drawing text
// would need one.
QTEST_GUILESS_MAIN(TestJpegDecode)
#include "tst_jpegdecode.moc"
