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
#include "tests/images/testutil_hostilecontainers.h"
#include "tests/images/testutil_hostilepng.h"
#include "tests/images/testutil_noise.h"

#include <QBuffer>
#include <QHash>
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
    void picturesInsidePicturesAreChecked_data();
    void picturesInsidePicturesAreChecked();
    void soundContainersPass_data();
    void soundContainersPass();

private:
    QString write(const QString& name, const QByteArray& bytes);
    void verifyRefusedEverywhere(const QByteArray& bytes, const QString& path, const QString& hint,
                                 const QString& message);

    QTemporaryDir dir;
};

QString TestImageHeader::write(const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Refused by every reader of a header, before anything allocates what the
// header claims: the check itself, on the bytes and on the file; the
// import's budget; the decoders, by the suffix and by the content alone.
void TestImageHeader::verifyRefusedEverywhere(const QByteArray& bytes, const QString& path, const QString& hint,
                                              const QString& message)
{
    testallocations::reset();

    const Error refused = checkImageHeader(bytes);
    QVERIFY(refused.isError());
    QVERIFY2(refused.errorString().contains(message), qPrintable(refused.errorString()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(checkImageHeader(file).isError());
    QCOMPARE(file.pos(), qint64(0));

    // The import's budget: the file holds its bytes and nothing more, and
    // reading its header allocates nothing of what the header claims.
    QCOMPARE(decodedBytesFromHeader(path, QSize()), qint64(0));
    QCOMPARE(decodedBytesFromHeader(path, QSize(2000, 2000)), qint64(0));

    for (const QString& format : {hint, QString()}) {
        QString resolved = format;
        QSize size(-1, -1);
        QSize originalSize(-1, -1);
        const quint64 pings = imageMagickPingCount();
        const Result<QImage> decoded = loadImageFromData(bytes, resolved, size, originalSize);
        QVERIFY(decoded.isError());
        QCOMPARE(decoded.error().code(), ImageErrors::imgdataerr);
        QVERIFY2(decoded.error().errorString().contains(message), qPrintable(decoded.error().errorString()));
        QCOMPARE(imageMagickPingCount(), pings);
    }
    // The import check of a format ImageMagick decides.
    QVERIFY(canLoadImageData(bytes, path, hint == QLatin1String("png") ? QStringLiteral("mng") : hint).isError());

    QVERIFY2(testallocations::largestAllocation() < AllowedAllocation,
             qPrintable(QString::number(testallocations::largestAllocation())));
}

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
    const QString path = write(QStringLiteral("%1.png").arg(QTest::currentDataTag()), bytes);
    QVERIFY(!path.isEmpty());
    verifyRefusedEverywhere(bytes, path, QStringLiteral("png"), message);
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
    // A byte that starts no block, which ImageMagick's reader passes over to
    // the image after it, on a screen of a size of its own.
    QByteArray stray = testgif::claimingGif(QSize(6436, 8280), 100, 100, false);
    stray.insert(19, QByteArray::fromHex("251be80a"));
    stray.replace(6, 4, QByteArray::fromHex("38f0347f"));
    QTest::newRow("6436 x 8280 after a stray byte, screen 61496 x 32564") << stray << QSize(6436, 8280) << true;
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
        QVERIFY2(decoded.error().errorString().contains(
                     QStringLiteral("claims %1 x %2 pixels, more than its data can hold")
                         .arg(size.width())
                         .arg(size.height())),
                 qPrintable(decoded.error().errorString()));
    }
    QVERIFY2(testallocations::largestAllocation() < AllowedAllocation,
             qPrintable(QString::number(testallocations::largestAllocation())));
}

// A picture inside another meets the check a file of its own meets, and
// coded data that ends long before the picture it claims is refused before
// a decoder allocates that picture: each of these took one to two gigabytes
// and seconds before the decode failed (or, for the JPEG, gave a gigabyte of
// grey).
void TestImageHeader::picturesInsidePicturesAreChecked_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("message");
    const QString claims = QStringLiteral("more than its data can hold");
    // By name: the suffix a file of the kind has, what the refusal says.
    const QHash<QString, std::pair<QString, QString>> expected = {
        {QStringLiteral("icon-of-png-16000-squared"), {QStringLiteral("ico"), claims}},
        {QStringLiteral("cursor-of-png-16000-squared"), {QStringLiteral("cur"), claims}},
        {QStringLiteral("icon-of-png-with-2g-chunk"),
         {QStringLiteral("ico"), QStringLiteral("A chunk claims more bytes than the image has.")}},
        {QStringLiteral("tiff-of-jpeg-16-for-16000-squared"),
         {QStringLiteral("tif"), QStringLiteral("claims 16000 x 16000 pixels and holds 16 x 16")}},
        {QStringLiteral("tiff-listing-1-strip-of-1000"), {QStringLiteral("tif"), QStringLiteral("in 1000 parts and lists 1")}},
        {QStringLiteral("tiff-of-jpeg-claiming-16000-squared"), {QStringLiteral("tif"), claims}},
        {QStringLiteral("jng-of-jpeg-claiming-16000-squared"), {QStringLiteral("jng"), claims}},
        {QStringLiteral("jpeg-claiming-16000-squared"), {QStringLiteral("jpg"), claims}},
        {QStringLiteral("rle8-bmp-claiming-5000-squared"), {QStringLiteral("bmp"), QStringLiteral("ends at row 0 of the 5000")}},
        {QStringLiteral("rle8-bmp-ending-at-once-claiming-5000-squared"),
         {QStringLiteral("bmp"), QStringLiteral("ends at row 0 of the 5000")}},
        {QStringLiteral("png-16000-squared-of-noise"),
         {QStringLiteral("png"), QStringLiteral("damaged before the end of its first row")}},
    };
    const auto all = testhostilecontainers::lyingContainers() + testhostilecontainers::lyingCodedData();
    QCOMPARE(all.size(), expected.size());
    for (const auto& [name, bytes] : all) {
        QVERIFY2(expected.contains(name), qPrintable(name));
        QTest::newRow(qPrintable(name)) << bytes << expected.value(name).first << expected.value(name).second;
    }
}

void TestImageHeader::picturesInsidePicturesAreChecked()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, hint);
    QFETCH(QString, message);
    QVERIFY(!bytes.isEmpty());
    const QString path = write(QStringLiteral("%1.%2").arg(QTest::currentDataTag(), hint), bytes);
    QVERIFY(!path.isEmpty());
    verifyRefusedEverywhere(bytes, path, hint, message);
}

void TestImageHeader::soundContainersPass_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    for (const testhostilecontainers::SoundPicture& picture : testhostilecontainers::soundContainers())
        QTest::newRow(qPrintable(picture.name)) << picture.bytes << picture.format << picture.size;
    // Cut short: what its data could code still passes, as far as it goes.
    const QByteArray jpeg = testhostilecontainers::greyJpeg(QSize(640, 480));
    QTest::newRow("JPEG cut short") << jpeg.left(jpeg.size() * 6 / 10) << QStringLiteral("jpg") << QSize(640, 480);
}

void TestImageHeader::soundContainersPass()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QVERIFY(checkImageHeader(bytes).isSuccess());
    QString resolved = format;
    QSize bound(-1, -1);
    QSize originalSize(-1, -1);
    const Result<QImage> decoded = loadImageFromData(bytes, resolved, bound, originalSize);
    QVERIFY2(decoded.isSuccess(), qPrintable(decoded.error().errorString()));
    QCOMPARE(decoded.value().size(), size);
}

QTEST_GUILESS_MAIN(TestImageHeader)
#include "tst_imageheader.moc"
