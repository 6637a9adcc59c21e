/*
 * Paints test pictures, has Magick++ encode them as WebP, and loads each byte array twice through
 * loadImageFromData, with WebpDecoder switched off and then on, to compare the two outcomes. Each
 * data row also states whether the decoder's counter must move in the second load. That switch and
 * counter are static and shared by the whole program, so the two loads must run one after the
 * other. ImageMagick has to be initialised before the rows are built, because building them
 * already encodes; Qt Test runs initTestCase ahead of the data function.
 */
#include "tests/images/testutil_pixels.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "app/images/webpdecoder.h"

#include <Magick++.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

// The short way for WebP must give what the ImageMagick way gives for the
// same bytes: the same sizes and format name, and the same pixels but for
// the rounding of premultiplying (ImageMagick premultiplies 16-bit samples).

namespace {

// Gradients and hard edges, half transparent where `alpha`.
QImage picture(int width, int height, bool alpha)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, and the translucent gradient is blended over what
    // is there, so without this fill the pixels would vary between runs.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(250, 40, 90, alpha ? 60 : 255));
    gradient.setColorAt(1, QColor(20, 200, 120, alpha ? 230 : 255));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(30, 60, 240, alpha ? 128 : 255));
    painter.setPen(Qt::NoPen);
    // Source mode replaces the gradient instead of blending with it, so the rectangle keeps alpha
    // 128 exactly and alpha gets a hard edge too. For 203 by 141 it starts at (50, 28) and is 67
    // wide and 70 high.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawRect(width / 4, height / 5, width / 3, height / 2);
    return image;
}

QByteArray png(QImage const& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// Written by ImageMagick: lossless or lossy, optionally with a colour profile
// or a second frame.
QByteArray webp(QImage const& image, bool lossless, QByteArray const& profile = {}, bool animated = false)
{
    // PNG carries the pixels from Qt to ImageMagick without loss, alpha included.
    QByteArray const source = png(image);
    std::vector<Magick::Image> frames(1);
    frames[0].read(Magick::Blob(source.constData(), size_t(source.size())));
    if (!profile.isEmpty())
        frames[0].iccColorProfile(Magick::Blob(profile.constData(), size_t(profile.size())));
    if (animated) {
        frames.push_back(frames[0]);
        // Flipping changes the copy only, so the two frames differ.
        frames[1].flip();
    }
    for (Magick::Image& frame : frames) {
        frame.magick("WEBP");
        frame.quality(80);
        if (lossless)
            frame.defineValue("webp", "lossless", "true");
    }
    Magick::Blob blob;
    // The last argument joins all frames into one blob; a single frame gives a still picture.
    Magick::writeImages(frames.begin(), frames.end(), &blob, true);
    // Copies the bytes, since the blob's memory goes away with this function.
    return QByteArray(static_cast<char const*>(blob.data()), qsizetype(blob.length()));
}

struct Decoded
{
    Result<QImage> result;
    QString format;
    QSize size;
    QSize originalSize;
};

Decoded decode(QByteArray const& bytes, QString const& hint, QSize bound, bool direct)
{
    WebpDecoder::setEnabled(direct);
    Decoded d;
    // Format and size go in as the hint and the bound, and the test later compares what the loader
    // left in them.
    d.format = hint;
    d.size = bound;
    d.result = loadImageFromData(bytes, d.format, d.size, d.originalSize);
    // Switched back on whatever was asked, so a load without the decoder does not affect later
    // ones.
    WebpDecoder::setEnabled(true);
    return d;
}


} // namespace

class TestWebpDecode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(imagemagicksetup::initialize(4, m_dir.path())); }
    void cleanupTestCase() { imagemagicksetup::terminate(); }

    void sameAsImageMagick_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<bool>("direct"); // whether the short way must take it

        // Both sides are odd, so the half-size chroma planes of lossy WebP do not divide evenly.
        QImage const opaque = picture(203, 141, false);
        QImage const translucent = picture(203, 141, true);
        QTest::newRow("lossless, opaque") << webp(opaque, true) << "webp" << QSize() << true;
        QTest::newRow("lossless, alpha") << webp(translucent, true) << "webp" << QSize() << true;
        QTest::newRow("lossy, opaque") << webp(opaque, false) << "webp" << QSize() << true;
        QTest::newRow("lossy, alpha") << webp(translucent, false) << "webp" << QSize() << true;
        QTest::newRow("no hint") << webp(opaque, false) << "" << QSize() << true;
        QTest::newRow("wrong hint png") << webp(opaque, false) << "png" << QSize() << true;
        QTest::newRow("bound") << webp(picture(640, 400, true), false) << "webp" << QSize(150, 150) << true;
        QTest::newRow("colour profile")
            << webp(opaque, false, QColorSpace(QColorSpace::DisplayP3).iccProfile()) << "webp" << QSize() << false;
        QTest::newRow("animated") << webp(opaque, true, {}, true) << "webp" << QSize() << false;
        QByteArray const large = webp(picture(800, 600, false), false);
        QTest::newRow("truncated") << large.left(large.size() / 2) << "webp" << QSize() << false;
    }

    void sameAsImageMagick()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hint);
        QFETCH(QSize, bound);
        QFETCH(bool, direct);

        Decoded const magick = decode(bytes, hint, bound, false);
        // Read after the ImageMagick load, so only the second load can account for a change.
        quint64 const before = WebpDecoder::decodedCount();
        Decoded const fast = decode(bytes, hint, bound, true);
        QCOMPARE(WebpDecoder::decodedCount() > before, direct);

        QCOMPARE(fast.result.isError(), magick.result.isError());
        if (magick.result.isError())
            QCOMPARE(fast.result.error().errorString(), magick.result.error().errorString());
        QCOMPARE(fast.format, magick.format);
        QCOMPARE(fast.size, magick.size);
        QCOMPARE(fast.originalSize, magick.originalSize);
        QImage const a = fast.result.value();
        QImage const b = magick.result.value();
        // A failed QCOMPARE leaves the function, so pixels are compared only for equal formats and
        // sizes.
        QCOMPARE(a.format(), b.format());
        QCOMPARE(a.size(), b.size());
        QCOMPARE(a.colorSpace(), b.colorSpace());
        QVERIFY2(largestDifference(a, b) <= 1,
                 qPrintable(QStringLiteral("largest difference %1").arg(largestDifference(a, b))));
    }

private:
    // A member, so the directory outlives cleanupTestCase.
    QTemporaryDir m_dir;
};

// Painting shapes on a QImage needs no GUI application.
QTEST_GUILESS_MAIN(TestWebpDecode)
#include "tst_webpdecode.moc"
