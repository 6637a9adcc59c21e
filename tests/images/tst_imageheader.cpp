// Pictures whose headers claim what their bytes cannot hold: refused by every
// reader of the header before anything allocates what they claim.

#include "app/images/decodedsize.h"
#include "app/images/imageencoding.h"
#include "app/images/imageerrors.h"
#include "app/images/imageheader.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "tests/images/testutil_allocations.h"
#include "tests/images/testutil_gif.h"
#include "tests/images/testutil_hostilepng.h"
#include "tests/images/testutil_noise.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>


namespace {

constexpr std::size_t AllowedAllocation = std::size_t(64) << 20;

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png", 0);
    return bytes;
}

} // namespace

class TestImageHeader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hostileHeadersAreRefused_data();
    void hostileHeadersAreRefused();
    void soundPicturesPass_data();
    void soundPicturesPass();
    void gifsClaimingMoreThanTheirDataAreRefused_data();
    void gifsClaimingMoreThanTheirDataAreRefused();

private:
    QTemporaryDir dir;
};

void TestImageHeader::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(imagemagicksetup::initialize(2, dir.filePath(QStringLiteral("magick"))));
}

void TestImageHeader::cleanupTestCase()
{
    imagemagicksetup::terminate();
}

void TestImageHeader::hostileHeadersAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    for (const auto& [name, bytes] : testhostilepng::longChunks())
        QTest::newRow(qPrintable(name)) << bytes << QStringLiteral("A chunk claims more bytes than the image has.");
    for (const auto& [name, bytes] : testhostilepng::claimedSizes())
        QTest::newRow(qPrintable(name)) << bytes << QStringLiteral("more than its data can hold");
}

void TestImageHeader::hostileHeadersAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QVERIFY(bytes.size() < 100);
    const QString path = dir.filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    testallocations::reset();

    const Error refused = checkImageHeader(bytes);
    QVERIFY(refused.isError());
    QVERIFY2(refused.errorString().contains(message), qPrintable(refused.errorString()));

    // The import's budget: the file holds its bytes and nothing more, and
    // reading its header allocates nothing of what the header claims.
    const qint64 unbounded = decodedBytesFromHeader(path, QSize());
    const qint64 bounded = decodedBytesFromHeader(path, QSize(2000, 2000));
    QVERIFY2(testallocations::largestAllocation() < AllowedAllocation,
             qPrintable(QString::number(testallocations::largestAllocation())));
    QCOMPARE(unbounded, qint64(0));
    QCOMPARE(bounded, qint64(0));

    // The decoders, by the suffix and by the content alone.
    for (const QString& hint : {QStringLiteral("png"), QString()}) {
        QString format = hint;
        QSize size(-1, -1);
        QSize originalSize(-1, -1);
        const quint64 pings = imageMagickPingCount();
        const Result<QImage> decoded = loadImageFromData(bytes, format, size, originalSize);
        QVERIFY(decoded.isError());
        QCOMPARE(decoded.error().code(), ImageErrors::imgdataerr);
        QVERIFY2(decoded.error().errorString().contains(message), qPrintable(decoded.error().errorString()));
        QCOMPARE(imageMagickPingCount(), pings);
    }
    // The import check of a format ImageMagick decides.
    const Result<EmptyResultType> check = canLoadImageData(bytes, path, QStringLiteral("mng"));
    QVERIFY(check.isError());

    QVERIFY2(testallocations::largestAllocation() < AllowedAllocation,
             qPrintable(QString::number(testallocations::largestAllocation())));
}

void TestImageHeader::soundPicturesPass_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("noise") << noisePng(7, 64) << QSize(64, 64) << true;
    // One colour compresses near deflate's own bound.
    QImage uniform(3000, 3000, QImage::Format_ARGB32);
    uniform.fill(0);
    QTest::newRow("one colour, 3000 x 3000") << pngOf(uniform) << QSize(3000, 3000) << true;
    QImage bits(8000, 8000, QImage::Format_Mono);
    bits.fill(0);
    QTest::newRow("one bit, 8000 x 8000") << pngOf(bits) << QSize(8000, 8000) << true;
    // Cut short in its image data: it still decodes as far as it goes.
    QByteArray cut = noisePng(8, 200);
    cut.truncate(cut.size() * 6 / 10);
    QTest::newRow("cut short in its image data") << cut << QSize(200, 200) << false;
}

void TestImageHeader::soundPicturesPass()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, decodes);
    const QString path = dir.filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    QVERIFY(checkImageHeader(bytes).isSuccess());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(checkImageHeader(file).isSuccess());
    QCOMPARE(file.pos(), qint64(0));
    QCOMPARE(decodedBytesFromHeader(path, QSize()), qint64(size.width()) * size.height() * 4);
    if (decodes) {
        QString format = QStringLiteral("png");
        QSize bound(-1, -1);
        QSize originalSize(-1, -1);
        const Result<QImage> decoded = loadImageFromData(bytes, format, bound, originalSize);
        QVERIFY2(decoded.isSuccess(), qPrintable(decoded.error().errorString()));
        QCOMPARE(decoded.value().size(), size);
    }
}


void TestImageHeader::gifsClaimingMoreThanTheirDataAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("refused");
    QTest::newRow("16649 x 2560 in 283 bytes") << testgif::claimingGif(QSize(16649, 2560), 250, 250, false)
                                               << QSize(16649, 2560) << true;
    QTest::newRow("65535 x 65535, a comment, data cut short")
        << testgif::claimingGif(QSize(65535, 65535), 40, 255, true) << QSize(65535, 65535) << true;
    // One colour is what an encoder compresses best.
    QImage uniform(3000, 3000, QImage::Format_RGB32);
    uniform.fill(qRgb(10, 200, 30));
    const Result<QByteArray> still = writeImage(uniform, QStringLiteral("GIF"));
    QVERIFY(still.isSuccess());
    QTest::newRow("one colour, 3000 x 3000") << still.value() << QSize(3000, 3000) << false;
}

void TestImageHeader::gifsClaimingMoreThanTheirDataAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, refused);
    const QString path = dir.filePath(QStringLiteral("%1.gif").arg(QTest::currentDataTag()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    const qint64 pixelBytes = qint64(size.width()) * size.height() * 4;
    testallocations::reset();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(checkImageHeader(file).isError(), refused);
    QCOMPARE(file.pos(), qint64(0));
    QCOMPARE(checkImageHeader(bytes).isError(), refused);
    if (!refused) {
        QCOMPARE(decodedBytesFromHeader(path, QSize()), pixelBytes);
        return;
    }
    QCOMPARE(decodedBytesFromHeader(path, QSize()), qint64(0));
    // The import check takes any file the GIF reader recognises; the decode
    // then refuses it, by the suffix and by the content alone, before the
    // GIF reader or ImageMagick allocates its pixels.
    QVERIFY(canLoadImageData(bytes, path, QStringLiteral("gif")).isSuccess());
    for (const QString& hint : {QStringLiteral("gif"), QString()}) {
        QString format = hint;
        QSize bound(-1, -1);
        QSize originalSize(-1, -1);
        const Result<QImage> decoded = loadImageFromData(bytes, format, bound, originalSize);
        QVERIFY(decoded.isError());
        QCOMPARE(decoded.error().code(), ImageErrors::imgdataerr);
        QVERIFY2(decoded.error().errorString().contains(QStringLiteral("more than its data can hold")),
                 qPrintable(decoded.error().errorString()));
    }
    QVERIFY2(testallocations::largestAllocation() < AllowedAllocation,
             qPrintable(QString::number(testallocations::largestAllocation())));
}

QTEST_GUILESS_MAIN(TestImageHeader)
#include "tst_imageheader.moc"
