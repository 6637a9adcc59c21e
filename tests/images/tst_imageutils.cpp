/*
 * Checks how pictures are decoded, vetted, turned grey, written and named, and that scripts,
 * documents and headers claiming huge sizes are refused. Input is mostly built in memory with Qt
 * or Magick++ and passed through decode(), which keeps the result together with the format and
 * sizes that loading reports back. The set-up runs first, since ImageMagick's limits and policy
 * apply to the whole process and to the direct Magick++ calls made here. Many tests are fed by a
 * data function, where an empty error or message column stands for success or for a check left
 * out.
 */
#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"

#include "app/images/imageerrors.h"
#include "app/images/magickmodule/magickexceptions.h"

#include <Magick++.h>

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>
#include <QtTest>

#include <unistd.h>

#include <omp.h>
#include <sys/resource.h>

namespace {

// Handed to the set-up and expected back from OpenMP. ImageMagick's own limit can be lower on a
// machine with fewer processors.
constexpr int Threads = 3;

QString codeOf(Error const& error)
{
    return error.code().toString();
}

// A quality of -1 leaves the choice to the writer. A failed write is logged and returns whatever
// was written so far, so the test then fails when it decodes the bytes.
QByteArray encodeWithQt(QImage const& image, char const* format, int quality = -1,
                        QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(transformation);
    if (!writer.write(image))
        qWarning() << writer.errorString();
    return bytes;
}

// Red grows to the right and green downwards, so a shifted, mirrored or wrongly scaled picture
// shows in single pixels. With a width of 16, column 8 has red 8 * 255 / 15 = 136. The divisor is
// at least 1, so a side of one pixel does not divide by zero.
QImage gradient(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1), 80));
    return image;
}

// One call's result with its in-out arguments. `format` and `size` start as the hint and the bound
// and hold what loading made of them; `originalSize` is filled by loading.
struct Decode
{
    Result<QImage> result;
    QString format;
    QSize size;
    QSize originalSize;
};

// The default bound is an invalid size, which means that the picture is not scaled down.
Decode decode(QByteArray const& bytes, QString const& hint, QSize bound = QSize())
{
    Decode d;
    d.format = hint;
    d.size = bound;
    d.result = loadImageFromData(bytes, d.format, d.size, d.originalSize);
    return d;
}

// Compares alpha as well as the colours, each channel for itself, and a difference equal to the
// tolerance still passes.
bool near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance && qAbs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// For formats the tests have ImageMagick write, such as TGA and ICO. The bytes are copied, because
// the blob that owns them ends with this function.
QByteArray magickEncode(char const* format)
{
    Magick::Image image(Magick::Geometry(8, 6), Magick::ColorRGB(0.0, 0.0, 1.0));
    image.magick(format);
    Magick::Blob blob;
    image.write(&blob);
    return QByteArray(static_cast<char const*>(blob.data()), qsizetype(blob.length()));
}

// A GIF that claims a picture of `side` x `side` pixels and holds one pixel
// of data.
QByteArray hugeGif(int side)
{
    // GIF stores its sizes as 16-bit numbers with the low byte first: 30000 is 0x7530 and becomes
    // 0x30, 0x75. A side above 65535 would be cut off.
    auto put16 = [](QByteArray& out, int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    QByteArray out("GIF89a");
    put16(out, side);
    put16(out, side);
    // The length is given because the bytes contain zeros, at which a plain string append would
    // stop.
    out.append("\x80\0\0\0\0\0\xff\xff\xff,\0\0\0\0", 14); // black and white; frame at 0, 0
    put16(out, side);
    put16(out, side);
    out.append("\0\x02\x02\x44\x01\0;", 7); // clear, index 0, end
    return out;
}

// A PNG of one pixel whose chunk of the given type claims `length` bytes,
// with a few bytes behind it.
QByteArray pngClaiming(QByteArray const& type, quint32 length)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    // A real PNG supplies a valid signature and header chunk: 4 bytes of length, 4 of type, 13 of
    // data and 4 of checksum make 25. A decoder thus gets past the header and reaches the chunk
    // with the false length.
    QByteArray const png = encodeWithQt(pixel, "png");
    // The signature and the 25 bytes of the header chunk.
    QByteArray out = png.left(8 + 25);
    char bytes[4];
    // A PNG chunk starts with its length as a big-endian number, followed by the four letters of
    // its type.
    qToBigEndian<quint32>(length, bytes);
    out.append(bytes, 4).append(type).append(QByteArray(86 - out.size() - 8, 'x'));
    return out;
}

// Small documents that begin with the marks by which PostScript and PDF are recognised. The
// refusal tests give them false names and hints to show that the content decides.
const QByteArray postScript = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 10 10\nnewpath 0 0 moveto 10 10 lineto stroke\nshowpage\n";
const QByteArray pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";

} // namespace

namespace {

// An ImageMagick exception as the module describes it, worded as the program words it.
Error gatherErrorsRecursive(Magick::Exception const& exception)
{
    // First the exception, nested ones included, is turned into a plain description, then the
    // description into an Error. The error tests below thus cover both steps at once.
    return errorFromMagick(magickmodule::describeException(exception));
}

} // namespace

class TestImageUtils : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kept as a field because the set-up test compares it with the temporary path ImageMagick has
    // registered.
    QString m_magickTemp;

private slots:
    void initTestCase()
    {
        m_magickTemp = m_dir.filePath(QStringLiteral("magick"));
        QDir().mkpath(m_magickTemp);
        QVERIFY(imagemagicksetup::initialize(Threads, m_magickTemp));
        // The set-up is applied when the module opens; these tests look at it.
        QVERIFY(magickmodule::functions());
    }

    // Ends what initTestCase() began. Tests that use Magick++ types have to be done by then.
    void cleanupTestCase() { imagemagicksetup::terminate(); }

    // --- set-up ------------------------------------------------------------

    void setupAppliesLimitsAndPolicy()
    {
        // ImageMagick never goes above the number of processors.
        QCOMPARE(qint64(MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource)),
                 qint64(qMin(int(Threads), omp_get_num_procs())));
        // The OpenMP count is the full number handed to the set-up, even where ImageMagick's own
        // limit is lower.
        QCOMPARE(omp_get_max_threads(), Threads);
        // Debian's system policy caps sides at 16000 pixels; ours does not.
        QVERIFY(MagickCore::GetMagickResourceLimit(MagickCore::WidthResource) > 1000000);
        QCOMPARE(qint64(MagickCore::GetMagickResourceLimit(MagickCore::AreaResource)), imagemagicksetup::MaxPixels);
        // With no disk allowed, a picture whose pixels do not fit in memory fails instead of being
        // moved to a file.
        QCOMPARE(qint64(MagickCore::GetMagickResourceLimit(MagickCore::DiskResource)), qint64(0));
        // Heap and mapped caches together fit in the machine's memory; no
        // time limit, which would end the process itself once it ran out.
        const quint64 machine = quint64(sysconf(_SC_PHYS_PAGES)) * quint64(sysconf(_SC_PAGESIZE));
        // The two limits are separate budgets that can be used up side by side, so their sum is
        // what has to fit, not each alone.
        const quint64 memory = MagickCore::GetMagickResourceLimit(MagickCore::MemoryResource);
        const quint64 map = MagickCore::GetMagickResourceLimit(MagickCore::MapResource);
        QVERIFY(memory > 0 && map > 0);
        QVERIFY2(memory + map <= machine, qPrintable(QStringLiteral("%1 + %2 > %3").arg(memory).arg(map).arg(machine)));
        // The largest signed 64-bit number, 9223372036854775807.
        QVERIFY(MagickCore::GetMagickResourceLimit(MagickCore::TimeResource) == (~0ULL >> 1));
        QVERIFY(QFile::exists(imagemagicksetup::configurationPath() + QStringLiteral("/policy.xml")));
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        auto* path = static_cast<char*>(
            MagickCore::GetImageRegistry(MagickCore::StringRegistryType, "temporary-path", exception));
        QVERIFY(path);
        QCOMPARE(QString::fromLocal8Bit(path), m_magickTemp);
        // For the string type the registry returns a copy made for the caller, which has to be
        // freed with ImageMagick's own function.
        MagickCore::RelinquishMagickMemory(path);
        MagickCore::DestroyExceptionInfo(exception);
        // Another count than the one in use, which shows that the text follows its argument.
        QVERIFY(imagemagicksetup::policyText(6).contains("name=\"thread\" value=\"6\""));
    }

    // %1 becomes the path of a real file. "@" makes ImageMagick read the file as a list of names,
    // and a prefix such as "ps:" picks the coder whatever the file is called.
    void policyRefusesIndirectionAndScripts_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::newRow("@ list") << QStringLiteral("@%1");
        QTest::newRow("ps coder") << QStringLiteral("ps:%1");
        QTest::newRow("mvg coder") << QStringLiteral("mvg:%1");
        QTest::newRow("text coder") << QStringLiteral("text:%1");
        QTest::newRow("url") << QStringLiteral("http://127.0.0.1:9/%1");
    }

    void policyRefusesIndirectionAndScripts()
    {
        QFETCH(QString, spec);
        // Content each of these coders would accept: a list naming a real
        // picture, and a drawing script.
        QString const png = m_dir.filePath(QStringLiteral("listed.png"));
        // The listed picture has to exist and be readable. If the list were followed, the read
        // would succeed, the message would stay empty and the test would fail.
        QVERIFY(gradient(4, 4).save(png));
        QString const list = m_dir.filePath(QStringLiteral("list.txt"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(spec.startsWith(QLatin1Char('@')) ? png.toUtf8() + "\n" : QByteArray("viewbox 0 0 4 4\n"));
        file.close();
        // Stays empty when nothing is thrown, so a read that succeeds fails the check below.
        QString message;
        try {
            Magick::Image image;
            image.read(spec.arg(list).toStdString());
        } catch (Magick::Exception const& exception) {
            message = QString::fromLocal8Bit(exception.what());
        }
        // ImageMagick words a policy refusal either as a sentence or as a bare tag, and both are
        // accepted. Some other error, such as a missing file, does not pass as a refusal.
        QVERIFY2(message.contains(QLatin1String("not allowed by the security policy"))
                     || message.contains(QLatin1String("NotAuthorized")),
                 qPrintable(message));
    }

    void wideImageDecodes()
    {
        QImage const wide = gradient(20000, 100);
        // Without a hint the bytes go to ImageMagick and not to Qt, which is the point here, as
        // the side limit is ImageMagick's. The format then comes back in capitals.
        Decode d = decode(encodeWithQt(wide, "png"), QString()); // through ImageMagick
        QVERIFY2(d.result.isSuccess(), qPrintable(d.result.error().errorString()));
        QCOMPARE(d.result.value().size(), QSize(20000, 100));
        QCOMPARE(d.format, QStringLiteral("PNG"));
    }

    // --- import check --------------------------------------------------------

    void canLoadImage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("error"); // the inner error code, empty for success
        QTest::addColumn<QString>("argument");
        QByteArray const jpeg = encodeWithQt(gradient(8, 8), "jpeg");
        // Empty bytes mean that the file is not created. A PNG suffix in any mix of cases is
        // accepted without the file being opened, so even a missing one passes.
        QTest::newRow("png unopened") << "missing.png" << QByteArray() << "png" << "" << "";
        QTest::newRow("Png") << "missing.Png" << QByteArray() << "Png" << "" << "";
        QTest::newRow("PNG") << "missing.PNG" << QByteArray() << "PNG" << "" << "";
        // Refused by its suffix, and the error names the suffix as it was written, here "pdf" and
        // in the next row "MP4".
        QTest::newRow("pdf") << "doc.pdf" << pdf << "pdf" << "imgloadunsupportederr" << "pdf";
        QTest::newRow("MP4") << "clip.MP4" << QByteArray("....ftypisom") << "MP4" << "imgloadunsupportederr"
                             << "MP4";
        QTest::newRow("gif") << "anim.gif" << QByteArray("GIF89a\1\0\1\0\0\0\0;", 14) << "gif" << "" << "";
        // Content that is a picture of another kind than its name says is no error.
        QTest::newRow("gif that is a jpeg") << "photo.gif" << jpeg << "gif" << "" << "";
        QTest::newRow("jpeg") << "photo.jpg" << jpeg << "jpg" << "" << "";
        // Unlike a PNG, a file named jpg is opened for the check, so one that does not exist gives
        // a file error.
        QTest::newRow("missing jpg") << "missing.jpg" << QByteArray() << "jpg" << "filerr" << "";
        QTest::newRow("garbage") << "noise.jpg" << QByteArray(64, 'z') << "jpg" << "imgdataerr" << "";
        // Here the content gives it away, so the error names the detected format in capitals and
        // not the harmless suffix.
        QTest::newRow("postscript named jpg") << "trap.jpg" << postScript << "jpg" << "imgloadunsupportederr"
                                              << "PS";
        QTest::newRow("pdf named bmp") << "trap.bmp" << pdf << "bmp" << "imgloadunsupportederr" << "PDF";
        // Formats without a signature are known by their suffix only.
        QTest::newRow("tga") << "pic.tga" << magickEncode("TGA") << "tga" << "" << "";
        QTest::newRow("ico") << "pic.ico" << magickEncode("ICO") << "ICO" << "" << "";
        QTest::newRow("jpeg named tga") << "photo.tga" << jpeg << "tga" << "" << "";
    }

    void canLoadImage()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, format);
        QFETCH(QString, error);
        QFETCH(QString, argument);
        QString const path = m_dir.filePath(file);
        // Rows without bytes leave no file behind, which is what the "missing" rows need. Rows
        // share the folder, so their file names have to differ.
        if (!bytes.isEmpty()) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        // The leading colons reach the function under test; without them the name would mean this
        // test method.
        Result<EmptyResultType> const result = ::canLoadImage(path, format);
        if (error.isEmpty()) {
            QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));
            return;
        }
        QVERIFY(result.isError());
        QCOMPARE(codeOf(result.error()), QStringLiteral("imgdataloaderr"));
        QCOMPARE(result.error().arguments(), QList<QString>{path});
        // value(0) gives a default error when there is no inner one, so the comparison below fails
        // instead of the program ending.
        Error const inner = result.error().subErrors().value(0);
        QCOMPARE(codeOf(inner), error);
        if (!argument.isEmpty())
            QCOMPARE(inner.arguments(), QList<QString>{argument});
    }

    // --- decoding ------------------------------------------------------------

    void decodeFormats_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("format"); // after decoding
        QImage const image = gradient(16, 8);
        QByteArray const jpeg = encodeWithQt(image, "jpeg", 95);
        QByteArray const png = encodeWithQt(image, "png");
        // The returned format tells which reader did the work: Qt leaves the hint as it was,
        // ImageMagick reports in capitals.
        QTest::newRow("png by qt") << png << "png" << "png";
        // The content wins over a wrong hint: the picture is still decoded and the format names
        // what was really found.
        QTest::newRow("jpeg named png") << jpeg << "png" << "JPEG";
        QTest::newRow("jpeg named bmp") << jpeg << "BMP" << "JPEG";
        QTest::newRow("png named jpg") << png << "jpg" << "PNG";
        // A hint that fits is kept but put in capitals: "JPG", not the "JPEG" that detection
        // gives.
        QTest::newRow("jpeg with hint") << jpeg << "jpg" << "JPG";
        QTest::newRow("no hint") << png << "" << "PNG";
        // A hint that names no picture format, or that contains ImageMagick's prefix syntax, is
        // dropped, and the format is found from the content.
        QTest::newRow("hint not an image coder") << png << "mvg" << "PNG";
        QTest::newRow("hint with prefix syntax") << png << "ps:x" << "PNG";
        QTest::newRow("bmp") << encodeWithQt(image, "bmp") << "bmp" << "BMP";
    }

    void decodeFormats()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hint);
        QFETCH(QString, format);
        Decode d = decode(bytes, hint);
        QVERIFY2(d.result.isSuccess(), qPrintable(d.result.error().errorString()));
        QImage const image = d.result.value();
        // Whichever reader did the work, the pixel format is the same, so later code need not tell
        // them apart.
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(image.size(), QSize(16, 8));
        QCOMPARE(d.format, format);
        // The tolerance of 12 is for the JPEG rows, whose compression changes the colours
        // slightly.
        QVERIFY(near(image.pixel(8, 4), gradient(16, 8).pixel(8, 4), 12));
    }

    void svgReadByQt()
    {
        Decode d = decode("<svg xmlns='http://www.w3.org/2000/svg' width='12' height='6'>"
                          "<rect width='12' height='6' fill='#ff0000' fill-opacity='0.5'/></svg>",
                          QStringLiteral("Svg"));
        QVERIFY2(d.result.isSuccess(), qPrintable(d.result.error().errorString()));
        QCOMPARE(d.result.value().format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(d.result.value().size(), QSize(12, 6));
        QCOMPARE(d.format, QStringLiteral("Svg"));
        // Half-opaque red in premultiplied form is about 128 in both red and alpha. pixel()
        // returns this format as stored, so the expected colour is premultiplied as well.
        QVERIFY(near(d.result.value().pixel(6, 3), qPremultiply(qRgba(255, 0, 0, 128)), 2));
    }

    // A drawing is rasterised at the size the bound gives it, with the sizes
    // scaling its own rendering gave before, and keeps its own size as the
    // original one.
    void svgRasterisedAtTheBound_data()
    {
        QTest::addColumn<QSize>("own");
        QTest::addColumn<QSize>("bound");
        QTest::newRow("wide, bound square") << QSize(1000, 600) << QSize(150, 150);
        QTest::newRow("tall, bound square") << QSize(600, 1000) << QSize(150, 150);
        QTest::newRow("odd sides") << QSize(333, 777) << QSize(100, 100);
        // The bound is not a box. The width is the longer side and goes from 1001 to 500, which
        // leaves a height of about 499, far above the 50 of the bound.
        QTest::newRow("wide, bound flat") << QSize(1001, 999) << QSize(500, 50);
        QTest::newRow("bound larger") << QSize(120, 80) << QSize(500, 500);
        QTest::newRow("bound equal") << QSize(120, 80) << QSize(120, 80);
        QTest::newRow("no bound") << QSize(640, 480) << QSize();
    }

    void svgRasterisedAtTheBound()
    {
        QFETCH(QSize, own);
        QFETCH(QSize, bound);
        QByteArray const svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2'>"
                                              "<rect width='%1' height='%2' fill='#3366aa'/></svg>")
                                   .arg(own.width())
                                   .arg(own.height())
                                   .toUtf8();
        // What scaling the drawing at its own size gives, by the same rule.
        QImage expected(own, QImage::Format_ARGB32_Premultiplied);
        // The width counts when it is over its bound and not the shorter side; otherwise the
        // height does. 1000 x 600 in 150 x 150 becomes 150 x 90, and 120 x 80 in 500 x 500 stays
        // as it is. The pixels of `expected` are never set, as its size is all that is used.
        if (bound.isValid() && own.width() > bound.width() && own.width() >= own.height())
            expected = expected.scaledToWidth(bound.width());
        else if (bound.isValid() && own.height() > bound.height())
            expected = expected.scaledToHeight(bound.height());

        Decode d = decode(svg, QStringLiteral("svg"), bound);
        QVERIFY2(d.result.isSuccess(), qPrintable(d.result.error().errorString()));
        QCOMPARE(d.result.value().size(), expected.size());
        QCOMPARE(d.originalSize, own);
        if (bound.isValid())
            QCOMPARE(d.size, expected.size());
        QImage const image = d.result.value();
        QVERIFY(near(image.pixel(image.width() / 2, image.height() / 2), qRgb(0x33, 0x66, 0xaa), 2));
        // The last pixel has to carry the colour too. A drawing made at a slightly different size
        // than the picture would leave the edge empty.
        QVERIFY(near(image.pixel(image.width() - 1, image.height() - 1), qRgb(0x33, 0x66, 0xaa), 2));
    }

    // Too large to be drawn whole (1.6 GB), yet drawn at once at the bound.
    void hugeSvgDecodesAtTheBound()
    {
        QByteArray const svg = "<svg xmlns='http://www.w3.org/2000/svg' width='20000' height='20000'>"
                               "<rect width='20000' height='20000' fill='#3366aa'/></svg>";
        Decode d = decode(svg, QStringLiteral("svg"), QSize(1000, 1000));
        QVERIFY2(d.result.isSuccess(), qPrintable(d.result.error().errorString()));
        QCOMPARE(d.result.value().size(), QSize(1000, 1000));
        // The size the drawing states for itself, although it is not rendered at that size.
        QCOMPARE(d.originalSize, QSize(20000, 20000));
        QVERIFY(near(d.result.value().pixel(500, 500), qRgb(0x33, 0x66, 0xaa), 2));
    }

    void refusedContent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("detected");
        // Runs both documents without a hint, with hints of ordinary picture formats and with
        // hints that may be refused themselves. None of them may lead to a decoded picture.
        for (char const* hint : {"", "jpg", "png", "ps", "eps", "tiff"}) {
            // A refused hint is named as given; otherwise the detected format.
            bool const refusedHint = excludedImageFormats().contains(QString::fromLatin1(hint), Qt::CaseInsensitive);
            QTest::newRow(qPrintable(QStringLiteral("ps as '%1'").arg(hint)))
                << postScript << hint << (refusedHint ? hint : "PS");
            QTest::newRow(qPrintable(QStringLiteral("pdf as '%1'").arg(hint)))
                << pdf << hint << (refusedHint ? hint : "PDF");
        }
        // Cut off in the middle of its tag, so that Qt cannot read it. An empty `detected` means
        // that any error will do.
        QTest::newRow("svg named svg, unreadable by qt") << QByteArray("<svg") << "svg" << "";
    }

    void refusedContent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hint);
        QFETCH(QString, detected);
        Decode d = decode(bytes, hint);
        QVERIFY(d.result.isError());
        // A failed result holds a null picture, so a caller that reads the value regardless gets
        // no pixels.
        QVERIFY(d.result.value().isNull());
        if (!detected.isEmpty()) {
            QCOMPARE(codeOf(d.result.error()), QStringLiteral("imgloadunsupportederr"));
            QCOMPARE(d.result.error().message(), QStringLiteral("Unrecognized image format. (%1)").arg(detected));
        }
    }

    void refusedFormatHints_data()
    {
        QTest::addColumn<QString>("hint");
        // Formats on the refused list that Qt reads itself are left out, as such a hint leads to
        // Qt's reader and not to a refusal.
        for (QString const& format : excludedImageFormats())
            if (!qtImageFormats().contains(format))
                QTest::newRow(qPrintable(format)) << format.toLower();
    }

    void refusedFormatHints()
    {
        QFETCH(QString, hint);
        // The bytes are a valid PNG that would decode without trouble, so the refusal can come
        // from the hint alone.
        Decode d = decode(encodeWithQt(gradient(4, 4), "png"), hint);
        QCOMPARE(codeOf(d.result.error()), QStringLiteral("imgloadunsupportederr"));
        QCOMPARE(d.result.error().arguments(), QList<QString>{hint});
    }

    void interpretedContentIsRefused_data()
    {
        // These inputs are text that ImageMagick would carry out or convert, not pixels it would
        // read.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("message"); // empty: any error
        // MVG has no refused-list entry; the policy keeps its coder off.
        QTest::newRow("drawing script")
            << QByteArray("push graphic-context\nviewbox 0 0 8 8\nfill red\nrectangle 0 0 8 8\npop graphic-context\n")
            << "" << "";
        // Recognised from content and handed to external programs (Graphviz,
        // html2ps) when installed: refused by the policy before that.
        QTest::newRow("graph") << QByteArray("digraph G { a -> b }\n") << "" << "Unrecognized image format.";
        QTest::newRow("html") << QByteArray("<HTML><body>x</body></HTML>\n") << "" << "Unrecognized image format.";
        // With a hint, the hinted reader's error is the one reported.
        QTest::newRow("graph named jpg") << QByteArray("digraph G { a -> b }\n") << "jpg" << "";
    }

    void interpretedContentIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hint);
        QFETCH(QString, message);
        Decode d = decode(bytes, hint);
        // Where a message is given, the refusal must have the general wording for an unknown
        // format; the coder and the policy behind it are not named to the user.
        QVERIFY(d.result.isError());
        if (!message.isEmpty())
            QCOMPARE(d.result.error().arguments(), QList<QString>{message});
    }

    void hugeHeaderIsRefusedBeforeAllocating_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hint");
        // 30000 x 30000 would take 7.2 GB of pixel cache, allocated and
        // filled before the missing data is noticed.
        QTest::newRow("gif") << hugeGif(30000) << "gif";
        QTest::newRow("gif, no hint") << hugeGif(30000) << "";
        // An icon whose 60 directory entries all name one 3000 x 3000 PNG:
        // a small file that decodes to 60 pictures of 72 MB each.
        QImage black(3000, 3000, QImage::Format_RGB888);
        black.fill(Qt::black);
        QByteArray const png = encodeWithQt(black, "png");
        int const count = 60;
        // An icon file starts with a zero word and the type 1, followed by the number of entries
        // with the low byte first: 60 and 0.
        QByteArray ico("\0\0\1\0", 4);
        ico.append(char(count)).append('\0');
        for (int i = 0; i < count; ++i) {
            QByteArray entry(16, '\0');
            // The fields of an entry: planes at 4, bits per pixel at 6, data size at 8 and data
            // offset at 12. The side bytes stay 0, which stands for 256.
            qToLittleEndian<quint16>(1, entry.data() + 4);
            qToLittleEndian<quint16>(32, entry.data() + 6);
            qToLittleEndian<quint32>(quint32(png.size()), entry.data() + 8);
            // Every entry points to the same place, right behind the directory: 6 + 16 * 60 = 966.
            // The PNG is stored once and would be decoded 60 times.
            qToLittleEndian<quint32>(quint32(6 + 16 * count), entry.data() + 12);
            ico += entry;
        }
        QTest::newRow("icon") << ico + png << "ico";
        // 86 bytes whose chunk claims 2^31 - 1 bytes: decoders allocated the
        // claimed length before reading it.
        for (char const* type : {"tEXt", "zTXt", "iCCP", "prVt", "IDAT"}) {
            QTest::addRow("png %s claiming 2^31 - 1 bytes", type) << pngClaiming(type, 0x7FFFFFFFu) << "png";
            QTest::addRow("png %s claiming 2^31 - 1 bytes, no hint", type) << pngClaiming(type, 0x7FFFFFFFu) << "";
        }
        // MNG uses the same chunk layout as PNG, so changing the first four bytes of the signature
        // is enough to send the data to the other decoder.
        QByteArray mng = pngClaiming("MHDR", 0x7FFFFFF0u);
        mng.replace(0, 4, "\x8aMNG");
        QTest::newRow("mng chunk claiming 2 GB") << mng << "";
    }

    void hugeHeaderIsRefusedBeforeAllocating()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hint);
        Decode d = decode(bytes, hint);
        QVERIFY(d.result.isError());
        // Linux reports the peak in kB, so the limit is 1 GiB. The peak belongs to the whole
        // process and does not fall again, so tests that run before this one have to stay below it
        // as well.
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        QVERIFY2(usage.ru_maxrss < 1024 * 1024, qPrintable(QStringLiteral("peak %1 kB").arg(usage.ru_maxrss)));
    }

    void concurrentDecodes()
    {
        // The loader thread and the worker pool decode at the same time.
        QByteArray const jpeg = encodeWithQt(gradient(300, 200), "jpeg", 90);
        QByteArray const png = encodeWithQt(gradient(300, 200), "png");
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        QAtomicInt failures = 0;
        for (int i = 0; i < 24; ++i) {
            // The lambda uses local variables by reference, so waitForDone() has to come before
            // they go out of scope. `i` is copied, because the loop changes it while tasks run.
            pool.start([&, i] {
                // Remainders by 2 and 3 mix all four cases: picture 0 is a PNG with a wrong hint,
                // 1 a JPEG without one, 2 a PNG without one and 3 a JPEG with a fitting hint.
                Decode d = decode(i % 2 ? jpeg : png, i % 3 ? QString() : QStringLiteral("jpg"));
                if (d.result.isError() || d.result.value().size() != QSize(300, 200)) {
                    qWarning().noquote() << i << d.result.error().errorString();
                    ++failures;
                }
                // Encoding runs at the same time as other threads decode, so both directions share
                // ImageMagick here.
                if (writeImage(d.result.value(), QStringLiteral("PNG")).isError())
                    ++failures;
            });
        }
        pool.waitForDone();
        QCOMPARE(failures.loadRelaxed(), 0);
    }

    void decodeFailures()
    {
        // No data at all has an error code of its own, apart from data that cannot be read.
        Decode empty = decode(QByteArray(), QStringLiteral("png"));
        QCOMPARE(codeOf(empty.result.error()), QStringLiteral("imgdataemptyerr"));

        Decode garbage = decode(QByteArray(100, 'q'), QStringLiteral("png"));
        QVERIFY(garbage.result.isError());
        QCOMPARE(codeOf(garbage.result.error()), QStringLiteral("imgdataerr"));
        // A failed decode leaves the original size invalid, so it cannot be taken for a real one.
        QVERIFY(garbage.originalSize == QSize());

        ImageData data;
        data.data = QByteArray(10, 'q');
        data.format = QStringLiteral("png");
        // The wrapper puts the decoding error inside a loading error. With neither source nor
        // origin set, the argument that names the picture falls back to "data".
        Result<QImage> const result = loadImageFromLoadedImageData(data);
        QCOMPARE(codeOf(result.error()), QStringLiteral("imgdataloaderr"));
        QCOMPARE(result.error().arguments(), QList<QString>{QStringLiteral("data")});
    }

    void downscale_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QSize>("result");
        QTest::addColumn<QSize>("sizeAfter");
        // Without a hint the same picture goes through ImageMagick in the next row, and both
        // readers have to arrive at the same size.
        QTest::newRow("wide") << QSize(4000, 3000) << QSize(2000, 2000) << "png" << QSize(2000, 1500)
                              << QSize(2000, 1500);
        QTest::newRow("wide, magick") << QSize(4000, 3000) << QSize(2000, 2000) << "" << QSize(2000, 1500)
                                      << QSize(2000, 1500);
        // The width of 300 is within its bound, so the height decides: 4000 to 2000 halves both
        // sides.
        QTest::newRow("tall") << QSize(300, 4000) << QSize(2000, 2000) << "png" << QSize(150, 2000)
                              << QSize(150, 2000);
        QTest::newRow("small") << QSize(1000, 800) << QSize(2000, 2000) << "png" << QSize(1000, 800)
                               << QSize(1000, 800);
        // The width is over its bound and is the longer side, so it alone sets the scale: 2000 *
        // 2000 / 3000 = 1333. The height bound of 100 plays no part.
        QTest::newRow("width wins") << QSize(3000, 2000) << QSize(2000, 100) << "png" << QSize(2000, 1333)
                                    << QSize(2000, 1333);
        // A bound that is invalid or has an empty side turns scaling off, and the size argument
        // then comes back unchanged instead of being set to the picture's size.
        QTest::newRow("no bound") << QSize(3000, 2000) << QSize() << "png" << QSize(3000, 2000) << QSize();
        QTest::newRow("empty bound") << QSize(300, 200) << QSize(0, 100) << "png" << QSize(300, 200)
                                     << QSize(0, 100);
    }

    void downscale()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, bound);
        QFETCH(QString, hint);
        QFETCH(QSize, result);
        QFETCH(QSize, sizeAfter);
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        Decode d = decode(encodeWithQt(image, "png"), hint, bound);
        QVERIFY(d.result.isSuccess());
        QCOMPARE(d.result.value().size(), result);
        QCOMPARE(d.size, sizeAfter);
        // The size before scaling, also where the picture was made smaller.
        QCOMPARE(d.originalSize, picture);
    }

    void iccProfileConvertedToSrgb_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("hint");
        QTest::newRow("png by qt") << QByteArray("png") << "png";
        QTest::newRow("png by magick") << QByteArray("png") << "";
        QTest::newRow("jpeg by magick") << QByteArray("jpeg") << "jpg";
    }

    void iccProfileConvertedToSrgb()
    {
        QFETCH(QByteArray, format);
        QFETCH(QString, hint);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(qRgb(20, 200, 60));
        // Only labels the pixels; their numbers stay the same. The conversion on the next line is
        // what changes them and gives the colour to expect.
        image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        QImage const expected = image.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));
        // If the two colour spaces gave nearly the same numbers, the test would pass even with the
        // profile ignored.
        QVERIFY(!near(expected.pixel(0, 0), image.pixel(0, 0), 10)); // the profiles differ enough
        // Quality 100 keeps the JPEG loss small enough for the tolerance of 6.
        Decode d = decode(encodeWithQt(image, format.constData(), 100), hint);
        QVERIFY2(d.result.isSuccess(), qPrintable(d.result.error().errorString()));
        QRgb const got = d.result.value().pixel(4, 4);
        QVERIFY2(near(got, expected.pixel(4, 4), 6),
                 qPrintable(QStringLiteral("%1 vs %2").arg(got, 0, 16).arg(expected.pixel(4, 4), 0, 16)));
    }

    void cmykConvertedToSrgb()
    {
        Magick::Image cmyk(Magick::Geometry(8, 8), Magick::ColorRGB(1.0, 0.0, 0.0));
        // Converts the pixels, so that the JPEG is written with four ink channels. Read as if they
        // were plain RGB, they would not come out red.
        cmyk.colorSpace(MagickCore::CMYKColorspace);
        cmyk.magick("JPEG");
        cmyk.quality(100);
        Magick::Blob blob;
        cmyk.write(&blob);
        Decode d = decode(QByteArray(static_cast<char const*>(blob.data()), int(blob.length())), "jpg");
        QVERIFY2(d.result.isSuccess(), qPrintable(d.result.error().errorString()));
        QVERIFY(near(d.result.value().pixel(3, 3), qRgb(255, 0, 0), 12));
    }

    void exifOrientationApplied_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::newRow("magick") << "jpg";
        QTest::newRow("magick, no hint") << "";
    }

    void exifOrientationApplied()
    {
        QFETCH(QString, hint);
        // 40 x 20, left half red, right half blue, stored with "rotate 90°".
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        // The pixels are stored unturned as 40 x 20, with the rotation as a note in the file. A
        // reader that ignores the note returns the wrong shape.
        QByteArray const jpeg = encodeWithQt(image, "jpeg", 100, QImageIOHandler::TransformationRotate90);
        Decode d = decode(jpeg, hint);
        QVERIFY2(d.result.isSuccess(), qPrintable(d.result.error().errorString()));
        QImage const decoded = d.result.value();
        QCOMPARE(decoded.size(), QSize(20, 40));
        // The original size counts after the rotation, so it agrees with the picture the user
        // sees.
        QCOMPARE(d.originalSize, QSize(20, 40));
        // Rotated clockwise, the left half ends up on top.
        QVERIFY(near(decoded.pixel(10, 5), qRgb(255, 0, 0), 30));
        // The checked points lie well away from the border between the colours, where JPEG blurs
        // them; the tolerance of 30 covers the rest.
        QVERIFY(near(decoded.pixel(10, 35), qRgb(0, 0, 255), 30));
    }

    void multiFrameFiles()
    {
        std::vector<Magick::Image> pages;
        // The largest side is neither first nor last, so taking the largest picture cannot be
        // confused with taking the first or last one.
        for (int side : {16, 48, 32}) {
            Magick::Image page(Magick::Geometry(static_cast<size_t>(side), static_cast<size_t>(side)), Magick::ColorRGB(0, 1, 0));
            page.magick("ICO");
            pages.push_back(page);
        }
        Magick::Blob ico;
        // The last argument joins the pictures into one file; otherwise each would be written by
        // itself.
        Magick::writeImages(pages.begin(), pages.end(), &ico, true);
        Decode icon = decode(QByteArray(static_cast<char const*>(ico.data()), int(ico.length())), "ico");
        QVERIFY2(icon.result.isSuccess(), qPrintable(icon.result.error().errorString()));
        // The pictures of an icon are the same motif in several sizes, so the largest is chosen.
        // The pages of a TIFF below are separate pictures, and there the first one counts.
        QCOMPARE(icon.result.value().size(), QSize(48, 48));

        for (Magick::Image& page : pages)
            page.magick("TIFF");
        Magick::Blob tiff;
        Magick::writeImages(pages.begin(), pages.end(), &tiff, true);
        Decode first = decode(QByteArray(static_cast<char const*>(tiff.data()), int(tiff.length())), "tif");
        QVERIFY2(first.result.isSuccess(), qPrintable(first.result.error().errorString()));
        QCOMPARE(first.result.value().size(), QSize(16, 16));
    }

    void transparencyIsPremultiplied()
    {
        QImage image(2, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(200, 100, 50, 128));
        image.setPixel(1, 0, qRgba(10, 20, 30, 0));
        Decode d = decode(encodeWithQt(image, "png"), "");
        QVERIFY(d.result.isSuccess());
        // Reads the stored 32 bits directly, because the point is how the pixel lies in memory.
        QRgb const p = reinterpret_cast<QRgb const*>(d.result.value().constScanLine(0))[0];
        QCOMPARE(p, qPremultiply(qRgba(200, 100, 50, 128)));
        // A fully transparent pixel loses its colour: 10, 20, 30 with alpha 0 must be stored as
        // zero, the only valid premultiplied value.
        QCOMPARE(reinterpret_cast<QRgb const*>(d.result.value().constScanLine(0))[1], 0u);

        QImage grey(4, 4, QImage::Format_Grayscale8);
        grey.fill(100);
        // With the hint the picture is read by Qt, without it by ImageMagick. Both have to spread
        // the single grey channel evenly over red, green and blue.
        Decode g = decode(encodeWithQt(grey, "png"), "png");
        QCOMPARE(g.result.value().format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(g.result.value().pixel(1, 1), qRgb(100, 100, 100));
        Decode gm = decode(encodeWithQt(grey, "png"), "");
        QCOMPARE(gm.result.value().pixel(1, 1), qRgb(100, 100, 100));
    }

    // --- errors --------------------------------------------------------------

    void gatherErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The program name in front and the source position behind "@" are dropped. A tag of
        // joined words is taken apart, and the quoted name follows after a colon.
        QTest::newRow("tag and file") << "tst: CorruptImageProfile `x.jpg' @ error/profile.c/SetImageProfile/1"
                                      << "Corrupt image profile: x.jpg";
        QTest::newRow("reason, file, detail")
            << "tst: unable to open image 'x.png': No such file or directory @ error/blob.c/OpenBlob/2924"
            << "Unable to open image: x.png No such file or directory";
        // A refusal by the policy is replaced as a whole by the general wording, so neither the
        // tag nor the coder's name gets through.
        QTest::newRow("policy") << "tst: NotAuthorized `PS' @ error/constitute.c/IsCoderAuthorized/426"
                                << "Unrecognized image format.";
        QTest::newRow("plain") << "plain text" << "Plain text";
    }

    void gatherErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        Error const error = gatherErrorsRecursive(Magick::ErrorCoder(text.toStdString()));
        QCOMPARE(codeOf(error), QStringLiteral("imgdataerr"));
        QCOMPARE(error.arguments(), QList<QString>{message});
        // A coder error has type 4, while errors of opening or reading a file have type 2, as the
        // next test shows.
        QCOMPARE(int(error.type()), 4);
    }

    void gatherErrorsTypesAndNesting()
    {
        QCOMPARE(int(gatherErrorsRecursive(Magick::ErrorFileOpen("a: b")).type()), 2);
        QCOMPARE(int(gatherErrorsRecursive(Magick::ErrorBlob("a: b")).type()), 2);
        // A warning does not make the operation fail: it becomes an Error that counts as success.
        QVERIFY(gatherErrorsRecursive(Magick::WarningCoder("a: b")).isSuccess());
        Magick::ErrorPolicy const policy(
            "a: attempt to perform an operation not allowed by the security policy `PS' @ error/constitute.c/x/1");
        // The long sentence of a policy refusal has to end in the same wording as the short tag
        // NotAuthorized.
        QCOMPARE(gatherErrorsRecursive(policy).arguments(), QList<QString>{QStringLiteral("Unrecognized image format.")});
        // The outer exception takes over the inner one and deletes it, so the inner one has to be
        // created with new.
        Magick::ErrorCorruptImage outer("a: outer", new Magick::ErrorCoder("a: inner"));
        Error const error = gatherErrorsRecursive(outer);
        QCOMPARE(error.subErrors().size(), 1);
        QCOMPARE(error.subErrors()[0].arguments(), QList<QString>{QStringLiteral("Inner")});
    }

    // --- grey ----------------------------------------------------------------

    void grayscaleConversion()
    {
        QImage source(4, 3, QImage::Format_ARGB32);
        source.fill(qRgba(100, 150, 200, 90));
        QImage target(4, 3, QImage::Format_ARGB32);
        // An empty rectangle stands for the whole picture.
        grayscale(source, target, QRect());
        // Weights of 11, 16 and 5 add up to 32, so white stays white. Here (1100 + 2400 + 1000) /
        // 32 gives 140 after the fraction is cut off. Alpha is carried over unchanged.
        int const g = (11 * 100 + 16 * 150 + 5 * 200) / 32;
        QCOMPARE(target.pixel(3, 2), qRgba(g, g, g, 90));

        QImage inPlace = source.copy();
        // Source and target may be the same picture. The rectangle covers columns 1 and 2 of row
        // 1, and the neighbours to the left and above must keep their colour.
        grayscale(inPlace, inPlace, QRect(1, 1, 2, 1));
        QCOMPARE(inPlace.pixel(1, 1), qRgba(g, g, g, 90));
        QCOMPARE(inPlace.pixel(2, 1), qRgba(g, g, g, 90));
        QCOMPARE(inPlace.pixel(0, 1), source.pixel(0, 1));
        QCOMPARE(inPlace.pixel(1, 0), source.pixel(1, 0));

        QImage odd(5, 3, QImage::Format_ARGB32); // not a multiple of four pixels
        odd.fill(qRgba(100, 150, 200, 90));
        grayscale(odd, odd, QRect());
        // The fifth pixel of the last row, which remains after a group of four.
        QCOMPARE(odd.pixel(4, 2), qRgba(g, g, g, 90));
        QCOMPARE(odd.pixel(0, 0), qRgba(g, g, g, 90));

        QImage region(2, 2, QImage::Format_ARGB32);
        // Starts as zero, so a pixel that the conversion leaves out cannot pass for a grey one.
        region.fill(0);
        // Columns 2 and 3 of rows 1 and 2 are left after clipping, exactly the 2 x 2 pixels the
        // target holds. Without the clipping, both pictures would be overrun.
        grayscale(source, region, QRect(2, 1, 5, 5)); // clipped to the source
        QCOMPARE(region.pixel(1, 1), qRgba(g, g, g, 90));
    }

    // --- writing -------------------------------------------------------------

    void writeProgressRuns()
    {
        QImage const image = gradient(50, 40);
        QList<QPair<int, int>> calls;
        QMutex mutex;
        Result<QByteArray> const result = writeImage(
            image, QStringLiteral("PNG"),
            [&](int done, int total) {
                // The callback may be called from more than one thread, and the list cannot be
                // extended by two at once.
                QMutexLocker locker(&mutex);
                calls.append({done, total});
                return true;
            },
            78);
        QVERIFY(result.isSuccess());
        QVERIFY(result.value().startsWith("\x89PNG"));
        QVERIFY(calls.size() >= 40);
        // Preparing the 40 rows is the first third of the work: one call for each row, in order,
        // from 1 to 40 of 120.
        for (int i = 0; i < 40; ++i)
            QCOMPARE(calls[i], qMakePair(i + 1, 120));
        for (int i = 40; i < calls.size(); ++i) {
            // Encoding reports on from there. Its steps are not fixed, but progress may not fall
            // back into the first third or go past the total.
            QVERIFY(calls[i].first >= 40);
            QVERIFY(calls[i].first <= calls[i].second);
        }
        Decode d = decode(result.value(), QStringLiteral("png"));
        // PNG loses nothing, so the last pixel must match exactly.
        QVERIFY(near(d.result.value().pixel(49, 39), image.pixel(49, 39), 0));
    }

    void cancelledWriteLeavesNoFile_data()
    {
        // The picture has 30 rows, and each takes one call while it is prepared. Call 45 therefore
        // comes when the encoder is at work.
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("first row") << 1;
        QTest::newRow("while encoding") << 45;
    }

    void cancelledWriteLeavesNoFile()
    {
        QFETCH(int, cancelAt);
        QString const path = m_dir.filePath(QStringLiteral("cancelled%1.png").arg(cancelAt));
        QAtomicInt calls = 0;
        Result<EmptyResultType> const result =
            saveImage(gradient(30, 30), path, [&](int, int) { return ++calls < cancelAt; });
        QVERIFY(result.isError());
        // Type 3 without arguments marks a cancelled write, so a caller can tell it from a
        // failure, although the code is the same.
        QCOMPARE(int(result.error().type()), 3);
        QCOMPARE(codeOf(result.error()), QStringLiteral("imgdataerr"));
        QVERIFY(result.error().arguments().isEmpty());
        QVERIFY(!QFile::exists(path));

        // The same holds for writing to memory, where no file is involved.
        Result<QByteArray> const written = writeImage(gradient(30, 30), QStringLiteral("PNG"), [](int, int) {
            return false;
        });
        QCOMPARE(int(written.error().type()), 3);
    }

    void saveFormats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("magic");
        QTest::addColumn<int>("quality");
        // A quality of -1 leaves the encoder's default. The first bytes of the file show which
        // format was written.
        QTest::newRow("png") << "out.png" << QByteArray("\x89PNG") << 78;
        QTest::newRow("jpeg") << "out.jpg" << QByteArray("\xff\xd8") << -1;
        // The prefix is part of the file name, never a coder choice.
        QTest::newRow("prefix in name") << "png:out.jpg" << QByteArray("\xff\xd8") << -1;
    }

    void saveFormats()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, magic);
        QFETCH(int, quality);
        QString const path = m_dir.filePath(name);
        // The empty braces pass no progress callback, so saving has to work without one. The
        // format follows from the suffix of the path.
        QVERIFY(saveImage(gradient(12, 9, QImage::Format_RGB32), path, {}, quality).isSuccess());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith(magic));
    }

    void premultipliedPicturesKeepTheirColour()
    {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        // Stored as about 100, 50, 25 with alpha 128. PNG keeps colours that are not
        // premultiplied, so writing has to divide by alpha again; left out, the picture would come
        // back at half its brightness. The tolerance of 2 covers the rounding both ways.
        image.setPixel(0, 0, qPremultiply(qRgba(200, 100, 50, 128)));
        Result<QByteArray> const png = writeImage(image, QStringLiteral("PNG"));
        QImage const back = QImage::fromData(png.value(), "png").convertToFormat(QImage::Format_ARGB32);
        QVERIFY(near(back.pixel(0, 0), qRgba(200, 100, 50, 128), 2));
    }

    void writeFailures()
    {
        Result<QByteArray> const unknown = writeImage(gradient(4, 4), QStringLiteral("NOSUCHFORMAT"));
        QCOMPARE(codeOf(unknown.error()), QStringLiteral("imgwriteerr"));
        // The outer error names the requested format, and the inner one carries ImageMagick's
        // reason.
        QCOMPARE(unknown.error().arguments(), QList<QString>{QStringLiteral("NOSUCHFORMAT")});
        QCOMPARE(unknown.error().subErrors().size(), 1);
        QCOMPARE(unknown.error().subErrors()[0].arguments(),
                 QList<QString>{QStringLiteral("No encode delegate for this image format: NOSUCHFORMAT")});

        QCOMPARE(codeOf(writeImage(QImage(), QStringLiteral("PNG")).error()), QStringLiteral("imgwriteerr"));
        QVERIFY(saveImage(QImage(), m_dir.filePath(QStringLiteral("empty.png"))).isError());
        // A picture that cannot be written must not leave an empty file at the target.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("empty.png"))));

        // Missing folders are not created, and the error names the full path that was asked for.
        QString const path = m_dir.filePath(QStringLiteral("no/such/folder/x.png"));
        Result<EmptyResultType> const saved = saveImage(gradient(4, 4), path);
        QCOMPARE(codeOf(saved.error()), QStringLiteral("imgsaveerr"));
        QCOMPARE(saved.error().arguments(), QList<QString>{path});
    }

    // --- names ---------------------------------------------------------------

    void imageName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // The name is what stands between the last slash and the last dot, once a query has been
        // cut off.
        QTest::newRow("query") << "https://example.org/img/cat.jpg?w=200" << "cat";
        // Only the last suffix goes; dots before it belong to the name.
        QTest::newRow("dots") << "/Users/a/my.photo.png" << "my.photo";
        QTest::newRow("no suffix") << "/data/noext" << "noext";
        // Percent codes are decoded, for file paths as well.
        QTest::newRow("percent") << "/pics/cat%20photo.png" << "cat photo";
        // Without a file suffix in front of the query nothing usable is left, and the name is
        // empty.
        QTest::newRow("query only") << "https://example.org/get?id=5&x=1" << "";
        // The leading dot counts as the start of a suffix, so no name remains in front of it.
        QTest::newRow("hidden") << "/home/a/.hidden" << "";
        QTest::newRow("bare") << "name.png" << "name";
    }

    void imageName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(getImageName(path), name);
    }
};

// A core application is enough, as decoding, drawing SVG shapes and writing pictures here need no
// display.
QTEST_GUILESS_MAIN(TestImageUtils)
#include "tst_imageutils.moc"
