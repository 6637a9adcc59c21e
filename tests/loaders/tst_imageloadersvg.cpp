/*
 * Checks by colour whether a picture file named in an SVG leaks into the decoded result. A PNG of
 * one marker colour lies on disk, the documents refer to it in different ways, and showsSecret()
 * searches the output for that colour. Most tests call loadImageFromData() directly; the last one
 * goes through the whole loader with a dropped file.
 */
#include "testutil_loaders.h"

#include "app/images/imageutils.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

namespace {

// The documents themselves draw only white and black, so a pixel of this colour can come only from
// the picture.
const QRgb secretColour = qRgb(255, 0, 255);

// Compares exactly, after a conversion that makes every pixel opaque like the marker. An empty
// image has no pixels and gives false, so callers need to make sure separately that a picture was
// decoded.
bool showsSecret(const QImage& image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (pixels.pixel(x, y) == secretColour)
                return true;
    return false;
}

QByteArray gzip(const QByteArray& data)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer, the form a
    // compressed SVG has.
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest possible output, so the single deflate() call below can
    // finish without a loop.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// "before" goes ahead of the root element, the only place where an XML declaration, a DOCTYPE or a
// style sheet instruction may stand.
QByteArray svgWith(const QByteArray& inside, const QByteArray& before = {})
{
    return before
           + "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
             "width=\"20\" height=\"20\"><rect width=\"20\" height=\"20\" fill=\"white\"/>"
           + inside + "</svg>";
}

} // namespace

// An SVG never makes the program read a file it names: the reference is
// removed before Qt's reader sees the document, for files, pages and pastes.
class TestImageLoaderSvg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void externalReferencesAreRemoved_data();
    void externalReferencesAreRemoved();
    void inlinePicturesStay();
    void malformedSvgIsRefused();
    void droppedSvgFileShowsNoSecret();

private:
    // Shared by all tests of the class and removed with the test object.
    QTemporaryDir dir;
    QString secretPath;
};

// Runs once before any data function, which matters because the table below writes secretPath into
// its documents.
void TestImageLoaderSvg::initTestCase()
{
    secretPath = dir.filePath(QStringLiteral("secret.png"));
    ImageLoaderFixture::writeFile(secretPath, ImageLoaderFixture::encoded(QSize(20, 20), QColor(secretColour), "png"));
}

void TestImageLoaderSvg::externalReferencesAreRemoved_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QString>("format");
    // Whether Qt's reader alone would show the file: the case is real.
    QTest::addColumn<bool>("qtReads");

    const QByteArray path = secretPath.toUtf8();
    const QByteArray url = QUrl::fromLocalFile(secretPath).toEncoded();
    const QByteArray image = "<image width=\"20\" height=\"20\" xlink:href=\"" + path + "\"/>";
    QTest::newRow("image by path") << svgWith(image) << "svg" << true;
    // False only means that nothing is asserted about Qt's reader alone; the loader's result is
    // checked just the same.
    QTest::newRow("image by file address")
        << svgWith("<image width=\"20\" height=\"20\" xlink:href=\"" + url + "\"/>") << "svg" << false;
    QTest::newRow("image with plain href") << svgWith("<image width=\"20\" height=\"20\" href=\"" + path + "\"/>")
                                           << "svg" << false;
    // Written out by hand because svgWith() would declare the xlink prefix.
    QTest::newRow("undeclared prefix") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" "
                                                     "height=\"20\">" + image + "</svg>")
                                       << "svg" << true;
    // The attribute holds only "&pic;". The path appears once the entity is expanded, so a search
    // of the raw attribute would miss it.
    QTest::newRow("address from an entity")
        << svgWith("<image width=\"20\" height=\"20\" xlink:href=\"&pic;\"/>",
                   "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY pic \"" + path + "\">]>")
        << "svg" << true;
    QTest::newRow("compressed") << gzip(svgWith(image)) << "svgz" << true;
    // Compression has to be recognised by content, as the suffix does not tell.
    QTest::newRow("compressed under the plain suffix") << gzip(svgWith(image)) << "svg" << true;
    // The reference sits in an inner document, base64-coded inside a data address that is itself
    // allowed, so the cleaning has to reach into it.
    const QByteArray nested = "data:image/svg+xml;base64," + svgWith(image).toBase64();
    QTest::newRow("inside an inline SVG picture")
        << svgWith("<image width=\"20\" height=\"20\" xlink:href=\"" + nested + "\"/>") << "svg" << true;
    QTest::newRow("style sheet instruction")
        << svgWith(image, "<?xml-stylesheet type=\"text/css\" href=\"" + path + "\"?>") << "svg" << true;
}

void TestImageLoaderSvg::externalReferencesAreRemoved()
{
    QFETCH(QByteArray, svg);
    QFETCH(QString, format);
    QFETCH(bool, qtReads);

    QImage plain;
    {
        QBuffer buffer;
        buffer.setData(svg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "svg");
        plain = reader.read();
    }
    // Without this, a row could pass merely because Qt never follows that kind of reference.
    if (qtReads)
        QVERIFY(showsSecret(plain));

    QString decodedFormat = format;
    // Sets no wanted size: the result comes out at the document's own 20 x 20.
    QSize size(-1, -1);
    QSize original;
    const Result<QImage> result = loadImageFromData(svg, decodedFormat, size, original);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));
    // Rules out an empty image, in which the colour check would find nothing either.
    QCOMPARE(result.value().size(), QSize(20, 20));
    QVERIFY(!showsSecret(result.value()));
}

// The counterpart: cleaning must not go too far. A picture carried in the document and a reference
// to one of its own elements both have to survive, so here the marker colour is wanted.
void TestImageLoaderSvg::inlinePicturesStay()
{
    const QByteArray png = ImageLoaderFixture::encoded(QSize(20, 20), QColor(secretColour), "png");
    // The black square covers 0 to 1 both ways; the copy moved by 10 covers x from 10 to 11, which
    // is why pixel (11, 1) is tested.
    const QByteArray svg = svgWith("<image width=\"20\" height=\"20\" xlink:href=\"data:image/png;base64,"
                                   + png.toBase64() + "\"/><rect id=\"r\" width=\"2\" height=\"2\"/>"
                                   + "<use xlink:href=\"#r\" x=\"10\"/>");
    QString format = QStringLiteral("svg");
    QSize size(-1, -1);
    QSize original;
    const Result<QImage> result = loadImageFromData(svg, format, size, original);
    QVERIFY(result.isSuccess());
    QVERIFY(showsSecret(result.value()));
    // The reference to the document's own element still draws.
    QCOMPARE(result.value().pixel(11, 1), qRgb(0, 0, 0));
}

void TestImageLoaderSvg::malformedSvgIsRefused()
{
    QString format = QStringLiteral("svg");
    QSize size(-1, -1);
    QSize original;
    // The image element is never closed and the end tag is cut off. That has to give an error, not
    // a blank picture.
    const Result<QImage> result = loadImageFromData("<svg><image xlink:href=\"x\"></svg", format, size, original);
    QVERIFY(result.isError());
}

void TestImageLoaderSvg::droppedSvgFileShowsNoSecret()
{
    const QString svgPath = dir.filePath(QStringLiteral("drop.svg"));
    // Relative to the file, the way Qt's reader resolves names.
    ImageLoaderFixture::writeFile(
        svgPath, svgWith("<image width=\"20\" height=\"20\" xlink:href=\"secret.png\"/>"));
    ImageLoaderFixture fixture;
    LoadSource source;
    source.urls = {QUrl::fromLocalFile(svgPath)};
    RunRecord& record = fixture.load(source);
    // The drawing is still imported; only the reference is dropped.
    QCOMPARE(record.items.size(), 1);
    auto* item = imageItem(record.items.first());
    ResourceHandle handle = item->getImage();
    // The picture has to be loaded before get() is asked for it, or the colour check might look at
    // nothing.
    handle.load();
    QVERIFY(!showsSecret(handle.get().value<QImage>()));
}

QTEST_MAIN(TestImageLoaderSvg)
#include "tst_imageloadersvg.moc"
