/*
 * Drives the image loader from end to end: each test writes real files or bytes, passes a source
 * to an ImageLoaderFixture and reads the outcome from the RunRecord that comes back. Paths in the
 * data tables are placeholders, because Qt Test builds a table before init() has made the folders
 * of a row; expand() fills them in while the row runs. Besides counting items, toasts and errors,
 * the later tests compare ImageMagick's ping counter before and after a load to learn which way a
 * picture was checked.
 */
#include "testutil_loaders.h"
#include "tests/images/testutil_gif.h"
#include "tests/images/testutil_hostilepng.h"

#include "app/images/imageutils.h"
#include "app/images/webpdecoder.h"
#include "app/scene/graphicstextitem.h"

#include <Magick++.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Imports of files, folders, clipboard images, encoded data and text over
// the real store and caches. Web addresses only appear here where they fail
// at once (a closed port); fetching is covered by the web tests.
class TestImageLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void load_data();
    void load();
    void embeddingOffLinksOnlyLastingFiles();
    void commandLineLoadPlacesAtPoint();
    void webpIsCheckedByItsDecode_data();
    void webpIsCheckedByItsDecode();
    void lyingPicturesCostTheirHeadersOnly_data();
    void lyingPicturesCostTheirHeadersOnly();

private:
    // "$F" is a folder outside the temporary folders, "$T" one inside.
    QString expand(QString text) const;
    // Turns the entries into real files, in list order. Call it from a test body and not from a
    // data function, as it needs the folders made by init().
    void createFiles(const QList<QString>& entries);

    // Both folders vanish with their contents when cleanup() resets the pointers, so no row sees
    // the files of another.
    std::unique_ptr<QTemporaryDir> lasting;
    std::unique_ptr<QTemporaryDir> temporary;
};

void TestImageLoader::init()
{
    // Made under the home folder on purpose: a default QTemporaryDir lies in the system's
    // temporary folder, and there the loader could not tell lasting files from passing ones.
    lasting = std::make_unique<QTemporaryDir>(QDir::home().filePath(QStringLiteral("files-XXXXXX")));
    temporary = std::make_unique<QTemporaryDir>();
    QVERIFY(lasting->isValid() && temporary->isValid());
}

void TestImageLoader::cleanup()
{
    lasting.reset();
    temporary.reset();
}

// Takes its text by value and edits that copy. Text without a placeholder comes back unchanged, so
// plain prose and web addresses may go through it too.
QString TestImageLoader::expand(QString text) const
{
    text.replace(QLatin1String("$F"), lasting->path());
    text.replace(QLatin1String("$T"), temporary->path());
    return text;
}

// Each entry is "path:kind": png, jpg, bad (not an image), dir, or
// link=target (a symbolic link).
void TestImageLoader::createFiles(const QList<QString>& entries)
{
    // Order matters for links: QFile::link makes no folders, so a link has to follow an entry that
    // creates its parent, as "$F/d/self" follows "$F/d/a.png".
    for (const QString& entry : entries) {
        // Split before expanding, so that a colon in the real folder's path is not taken for the
        // separator. "$F/d/self:link=$F/d" gives the path "$F/d/self" and the kind "link=$F/d".
        const QString path = expand(entry.section(QLatin1Char(':'), 0, 0));
        const QString kind = entry.section(QLatin1Char(':'), 1);
        // Pictures differ from file to file: the store keeps equal bytes once.
        const QColor colour = QColor::fromRgb(QRgb(qHash(path) & 0xffffff));
        // A kind that matches none of these branches writes nothing.
        if (kind == QLatin1String("png"))
            ImageLoaderFixture::writeFile(path, ImageLoaderFixture::encoded(QSize(6, 4), colour, "png"));
        else if (kind == QLatin1String("jpg"))
            ImageLoaderFixture::writeFile(path, ImageLoaderFixture::encoded(QSize(6, 4), colour, "jpg"));
        else if (kind == QLatin1String("bad"))
            ImageLoaderFixture::writeFile(path, QByteArray("this is no picture at all, just some words"));
        else if (kind == QLatin1String("dir"))
            QDir().mkpath(path);
        else if (kind.startsWith(QLatin1String("link=")))
            QVERIFY(QFile::link(expand(kind.mid(5)), path));
    }
}

void TestImageLoader::load_data()
{
    // The first six columns describe the input, with images and data saying how many pictures
    // load() makes up in memory. The last four are the expected outcome.
    QTest::addColumn<QList<QString>>("files");
    QTest::addColumn<QList<QString>>("urls");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<int>("sceneFiles");
    // "*" leaves the source unchecked. An empty string is checked: it asks for a picture that came
    // from no file.
    QTest::addColumn<QString>("firstSource");

    const QString none;
    const QString any = QStringLiteral("*");
    using L = QList<QString>;

    // One scene file takes over the whole drop: the two good pictures beside it give no items.
    QTest::newRow("scene file among images")
        << L{"$F/a.png:png", "$F/s.mrb:bad", "$F/b.png:png"} << L{"$F/a.png", "$F/s.mrb", "$F/b.png"} << none
        << none << 0 << 0 << 0 << none << 1 << any;
    QTest::newRow("second scene suffix") << L{"$F/s.mirab:bad"} << L{"$F/s.mirab"} << none << none << 0 << 0 << 0
                                         << none << 1 << any;
    // The suffix is compared with its case, so capitals do not make a scene file and the content
    // is loaded as a picture.
    QTest::newRow("suffix in capitals is an image")
        << L{"$F/x.MRB:png"} << L{"$F/x.MRB"} << none << none << 0 << 0 << 1 << none << 0 << "$F/x.MRB";
    // The name alone decides here. The folder is reported as a scene file and the picture inside
    // it is not imported.
    QTest::newRow("folder named like a scene file")
        << L{"$F/f.mrb:dir", "$F/f.mrb/a.png:png"} << L{"$F/f.mrb"} << none << none << 0 << 0 << 0 << none << 1
        << any;
    // The next rows fix which message appears: one failing folder, several failing entries and one
    // failing file each have their own key, and a run shows one toast however many files fail.
    QTest::newRow("folder of unreadable files")
        << L{"$F/d/x.png:bad", "$F/d/y.jpg:bad"} << L{"$F/d"} << none << none << 0 << 0 << 0
        << "imgfolderloaderr" << 0 << any;
    QTest::newRow("failing folder and failing file")
        << L{"$F/d/x.png:bad", "$F/z.png:bad"} << L{"$F/d", "$F/z.png"} << none << none << 0 << 0 << 0
        << "imgsloaderr" << 0 << any;
    QTest::newRow("one failing file") << L{"$F/z.png:bad"} << L{"$F/z.png"} << none << none << 0 << 0 << 0
                                      << "imgloaderr" << 0 << any;
    // A file that does not exist is reported like one that cannot be read.
    QTest::newRow("missing file") << L{} << L{"$F/gone.png"} << none << none << 0 << 0 << 0 << "imgloaderr" << 0
                                  << any;
    // Nothing to load is no failure, so no toast is expected.
    QTest::newRow("empty folder") << L{"$F/empty:dir"} << L{"$F/empty"} << none << none << 0 << 0 << 0 << none
                                  << 0 << any;
    // Files 3 and 7 of 0 to 9 are bad, which leaves 8 items. As some pictures arrived, the
    // failures raise no toast.
    L ten;
    L tenUrls;
    for (int i = 0; i < 10; ++i) {
        ten << QStringLiteral("$F/%1.png:%2").arg(i).arg(i == 3 || i == 7 ? "bad" : "png");
        tenUrls << QStringLiteral("$F/%1.png").arg(i);
    }
    QTest::newRow("ten files, two failing") << ten << tenUrls << none << none << 0 << 0 << 8 << none << 0
                                            << "$F/0.png";
    QTest::newRow("hidden files skipped")
        << L{"$F/d/a.png:png", "$F/d/.h.png:png"} << L{"$F/d"} << none << none << 0 << 0 << 1 << none << 0
        << "$F/d/a.png";
    // Both links lead back to "$F/d". A walk that followed them blindly would go round in circles
    // or import a.png and b.png again; exactly 2 items are expected.
    QTest::newRow("links to the folder and its parent")
        << L{"$F/d/a.png:png", "$F/d/sub/b.png:png", "$F/d/self:link=$F/d", "$F/d/sub/up:link=$F/d"} << L{"$F/d"}
        << none << none << 0 << 0 << 2 << none << 0 << any;

    // A browser's drag: a temporary copy of the picture with the page's HTML.
    const QString dataImage = QStringLiteral("<img src=\"data:image/png;base64,%1\">")
                                  .arg(QString::fromLatin1(
                                      ImageLoaderFixture::encoded(QSize(3, 3), Qt::blue, "png").toBase64()));
    // The empty source proves that the picture came from the data address in the HTML: the dropped
    // file would have left its path there.
    QTest::newRow("temporary file with HTML: the HTML first")
        << L{"$T/drag.png:png"} << L{"$T/drag.png"} << dataImage << none << 0 << 0 << 1 << none << 0 << "";
    // Nothing is expected to listen on port 1 of the local machine, so the fetch fails at once and
    // the dropped file steps in.
    QTest::newRow("temporary file with HTML that fails: the file")
        << L{"$T/drag.png:png"} << L{"$T/drag.png"} << QStringLiteral("<img src=\"http://127.0.0.1:1/a.png\">")
        << none << 0 << 0 << 1 << none << 0 << "$T/drag.png";
    QTest::newRow("JPEG with HTML naming a PNG: HTML first, then the file")
        << L{"$F/a.jpg:jpg"} << L{"$F/a.jpg"} << QStringLiteral("<img src=\"http://127.0.0.1:1/a.png\">") << none
        << 0 << 0 << 1 << none << 0 << "$F/a.jpg";

    // The address on the first line is loaded and the prose after it makes no item of its own. The
    // next row turns the two lines round and gets a note instead.
    QTest::newRow("text: address then prose") << L{"$F/a.png:png"} << L{} << none
                                              << "$F/a.png\nnot an address" << 0 << 0 << 1 << none << 0
                                              << "$F/a.png";
    // Text that names nothing to load becomes a note.
    QTest::newRow("text: prose then address")
        << L{"$F/a.png:png"} << L{} << none << "some prose\n$F/a.png" << 0 << 0 << 1 << none << 0 << any;
    QTest::newRow("text: host without scheme is not fetched")
        << L{} << L{} << none << "127.0.0.1:1/a.png" << 0 << 0 << 1 << none << 0 << any;
    QTest::newRow("text: scheme in capitals is not fetched")
        << L{} << L{} << none << "HTTP://127.0.0.1:1/a.png" << 0 << 0 << 1 << none << 0 << any;
    // Fetched; out of reach, the address stays as a note, with no message
    // about an image.
    QTest::newRow("text: a lowercase address is fetched")
        << L{} << L{} << none << "http://127.0.0.1:1/a.png" << 0 << 0 << 1 << none << 0 << any;

    // Pictures from memory have no file behind them, hence the empty source in this row and the
    // next.
    QTest::newRow("clipboard images") << L{} << L{} << none << none << 2 << 0 << 2 << none << 0 << "";
    QTest::newRow("encoded data") << L{} << L{} << none << none << 0 << 1 << 1 << none << 0 << "";
}

void TestImageLoader::load()
{
    QFETCH(QList<QString>, files);
    QFETCH(QList<QString>, urls);
    QFETCH(QString, html);
    QFETCH(QString, text);
    QFETCH(int, images);
    QFETCH(int, data);
    QFETCH(int, items);
    QFETCH(QString, toast);
    QFETCH(int, sceneFiles);
    QFETCH(QString, firstSource);

    // Has to come before the load, since the loader reads the files from disk.
    createFiles(files);
    ImageLoaderFixture fixture;
    LoadSource source;
    for (const QString& url : urls)
        source.urls << QUrl::fromLocalFile(expand(url));
    source.html = html;
    source.text = expand(text);
    // The red value changes with the index (0, then 10), so two clipboard images differ in their
    // bytes and the store cannot merge them.
    for (int i = 0; i < images; ++i) {
        QImage image(5, 7, QImage::Format_ARGB32);
        image.fill(QColor(10 * i, 20, 30));
        source.images << image;
    }
    for (int i = 0; i < data; ++i)
        source.data << ImageLoaderFixture::encoded(QSize(9, 2), Qt::yellow, "bmp");
    source.position = QPointF(12.5, -3);

    RunRecord& record = fixture.load(source);

    QCOMPARE(record.items.size(), items);
    QCOMPARE(record.sceneFiles.size(), sceneFiles);
    // Toasts are counted as well as compared, so a second message would fail the row even if the
    // first one is right.
    QCOMPARE(record.toasts.size(), toast.isEmpty() ? 0 : 1);
    if (!toast.isEmpty())
        QCOMPARE(QString::fromLatin1(record.toasts.first().code().key()), toast);
    // Both end signals have to come exactly once, also for runs that import nothing or fail
    // altogether.
    QCOMPARE(record.jobFinished, 1);
    QCOMPARE(record.loaderFinished, 1);
    for (GraphicsItem* item : std::as_const(record.items)) {
        QCOMPARE(item->pos(), QPointF(12.5, -3));
        QVERIFY(item->getId() >= 0);
        // Notes have a position and an id like pictures but no image to look at.
        if (qobject_cast<GraphicsTextItem*>(item))
            continue;
        QVERIFY(imageItem(item) && imageItem(item)->hasImage());
    }
    // Rows that end in a note have to use "*", because this line treats the first item as a
    // picture.
    if (items > 0 && firstSource != QLatin1String("*"))
        QCOMPARE(imageItem(record.items.first())->getSource(), expand(firstSource));
    // Every file appears once, whatever links the folder holds.
    QList<QString> sources;
    for (GraphicsItem* item : std::as_const(record.items)) {
        if (imageItem(item))
            sources << imageItem(item)->getSource();
    }
    // Empty sources are exempt: two clipboard images both have one without being the same picture.
    for (const QString& s : sources)
        QVERIFY2(s.isEmpty() || sources.count(s) == 1, qPrintable(s));
}

// With embedding off, a picture is linked only if its file will still be there later. The
// temporary copy and the bytes from memory are therefore embedded all the same.
void TestImageLoader::embeddingOffLinksOnlyLastingFiles()
{
    createFiles({"$F/keep.png:png", "$T/drag.png:png"});
    ImageLoaderFixture fixture;
    fixture.loader->setEmbedImages(false);
    LoadSource source;
    source.urls = {QUrl::fromLocalFile(expand("$F/keep.png")), QUrl::fromLocalFile(expand("$T/drag.png"))};
    RunRecord& files = fixture.load(source);
    QCOMPARE(files.items.size(), 2);
    // Relies on items arriving in the order of the addresses: keep.png first, drag.png second.
    QVERIFY(imageItem(files.items.at(0))->linked());
    QVERIFY(!imageItem(files.items.at(1))->linked());

    LoadSource inMemory;
    inMemory.data = {ImageLoaderFixture::encoded(QSize(2, 2), Qt::black, "png")};
    RunRecord& data = fixture.load(inMemory);
    QCOMPARE(data.items.size(), 1);
    QVERIFY(!imageItem(data.items.first())->linked());
}

void TestImageLoader::commandLineLoadPlacesAtPoint()
{
    createFiles({"$F/a.png:png", "$F/b.jpg:jpg"});
    ImageLoaderFixture fixture;
    // Both pictures are 6 x 4 and so exceed this bound in width and in height.
    fixture.loader->setAutoDownscaleSize(QSize(3, 3));
    RunRecord& record = fixture.run(
        [&] { fixture.loader->load(QList<QString>{expand("$F/a.png"), expand("$F/b.jpg")}, 4.f, 5.f, nullptr); });
    QCOMPARE(record.items.size(), 2);
    // The two files are announced as one range, while progress counts them one by one.
    QCOMPARE(record.ranges, (QList<QPair<int, int>>{{0, 2}}));
    QCOMPARE(record.progress, (QList<int>{1, 2}));
    for (GraphicsItem* item : std::as_const(record.items)) {
        QCOMPARE(item->pos(), QPointF(4, 5));
        // Bounded while cached: 6 x 4 fits 3 x 2.
        QCOMPARE(imageItem(item)->getImageSize(), QSize(3, 2));
    }
}

namespace {

// A WebP of 40 x 24 pixels written by ImageMagick.
QByteArray webp(bool lossless)
{
    // A PNG serves as the way in because it keeps the colour exactly; the test later looks for the
    // same 20, 180, 60 in the decoded WebP.
    QByteArray const png = ImageLoaderFixture::encoded(QSize(40, 24), QColor(20, 180, 60), "png");
    Magick::Image image;
    image.read(Magick::Blob(png.constData(), size_t(png.size())));
    // Needed before writing: a blob has no file name to take the format from, and the image would
    // otherwise be written as the PNG it was read from.
    image.magick("WEBP");
    if (lossless)
        image.defineValue("webp", "lossless", "true");
    Magick::Blob blob;
    image.write(&blob);
    // Copies the bytes, so the result outlives the blob.
    return QByteArray(static_cast<char const*>(blob.data()), qsizetype(blob.length()));
}

// Builds one RIFF chunk: a four-letter type, the payload's length and the payload, filled up to an
// even length. The length is taken before the filling, so a payload of 5 bytes is stored as length
// 5 followed by 6 bytes.
QByteArray chunk(QByteArray const& type, QByteArray payload)
{
    QByteArray bytes = type;
    quint32 const size = quint32(payload.size());
    // Lowest byte first: a size of 300 (0x12c) becomes 2c 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes += char((size >> (8 * i)) & 0xff);
    if (payload.size() % 2)
        payload += '\0';
    return bytes + payload;
}

// The 24-bit numbers of the WebP container, lowest byte first. It stores sizes less one, so a
// width of 40 is passed as 39 and written 27 00 00.
QByteArray le24(int value)
{
    return QByteArray(1, char(value & 0xff)) + char((value >> 8) & 0xff) + char((value >> 16) & 0xff);
}

// Two frames of the still picture `still` as an animation (ImageMagick here
// writes each frame as a file of its own).
QByteArray animated(QByteArray const& still, QSize size)
{
    // Skips "RIFF", the length and "WEBP", 4 bytes each, and keeps the still picture's own chunks,
    // which can stand inside a frame as they are.
    QByteArray const frameData = still.mid(12);
    QByteArray body = "WEBP";
    // The extended header: a flag byte marking an animation, three reserved bytes, then the canvas
    // size, 10 bytes in all.
    body += chunk("VP8X", QByteArray(1, char(0x02)) + QByteArray(3, '\0') + le24(size.width() - 1)
                              + le24(size.height() - 1));
    body += chunk("ANIM", QByteArray(4, '\0') + QByteArray(2, '\0'));
    // Each frame starts at the corner, covers the whole canvas and lasts 100 ms. Both hold the
    // same picture, so the colour check holds whichever frame is shown.
    for (int i = 0; i < 2; ++i)
        body += chunk("ANMF", le24(0) + le24(0) + le24(size.width() - 1) + le24(size.height() - 1) + le24(100)
                                  + QByteArray(1, '\0') + frameData);
    return chunk("RIFF", body);
}

} // namespace

// A still WebP is decoded once: ImageMagick's check of it would decode it
// whole too. Whatever the check would refuse is still refused with its error,
// and whatever the short way leaves to ImageMagick is checked first as before.
void TestImageLoader::webpIsCheckedByItsDecode_data()
{
    // "imported" says whether an item is expected, "pinged" whether ImageMagick was asked about
    // the file on the way.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("imported");
    QTest::addColumn<bool>("pinged");

    QByteArray const lossy = webp(false);
    QTest::newRow("lossy") << lossy << "a.webp" << true << false;
    QTest::newRow("lossless") << webp(true) << "a.webp" << true << false;
    // The bytes and not the suffix choose the short way, so a wrong or absent suffix still loads
    // without a ping.
    QTest::newRow("named as a JPEG") << lossy << "a.jpg" << true << false;
    QTest::newRow("without suffix") << lossy << "a" << true << false;
    // The same good bytes under a refused suffix are turned away without a ping.
    QTest::newRow("named as a refused format") << lossy << "a.pdf" << false << false;
    QByteArray damaged = lossy;
    // The start still reads as a WebP, but the file is now 20 bytes shorter than its header says.
    // It has to be refused, after a ping.
    damaged.truncate(damaged.size() - 20);
    QTest::newRow("cut short") << damaged << "a.webp" << false << true;
    QTest::newRow("animated") << animated(webp(true), QSize(40, 24)) << "a.webp" << true << true;
}

void TestImageLoader::webpIsCheckedByItsDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(bool, imported);
    QFETCH(bool, pinged);

    const QString path = expand("$F/" + name);
    ImageLoaderFixture::writeFile(path, bytes);
    ImageLoaderFixture fixture;
    LoadSource source;
    source.urls << QUrl::fromLocalFile(path);

    // What the check alone says of the file, as it was asked before the decode.
    const Result<EmptyResultType> check = canLoadImage(path, QFileInfo(path).suffix());

    // Read after the direct check above, whose own pings would otherwise count as the loader's.
    const quint64 pingsBefore = imageMagickPingCount();
    RunRecord& record = fixture.load(source);
    QCOMPARE(imageMagickPingCount() > pingsBefore, pinged);
    QCOMPARE(record.items.size(), imported ? 1 : 0);
    QCOMPARE(record.errors.size(), imported ? 0 : 1);
    // Tested in one direction only: what the check refuses, the loader refuses with the same text.
    // A passing check promises nothing about the decode.
    if (check.isError()) {
        QVERIFY(!imported);
        QCOMPARE(record.errors.first().errorString(), check.error().errorString());
    }
    if (imported) {
        ResourceHandle handle = imageItem(record.items.first())->getImage();
        const QImage shown = handle.load().value<QImage>();
        QCOMPARE(shown.size(), QSize(40, 24));
        const QColor pixel = shown.pixelColor(3, 3);
        // Lossy coding shifts colours a little, so each channel may be off by 4; red passes from
        // 16 to 24.
        QVERIFY(qAbs(pixel.red() - 20) <= 4 && qAbs(pixel.green() - 180) <= 4 && qAbs(pixel.blue() - 60) <= 4);
    }
}

void TestImageLoader::lyingPicturesCostTheirHeadersOnly_data()
{
    QTest::addColumn<QByteArray>("lying");
    QTest::addColumn<QString>("suffix");
    // Both lists hold PNG bytes and are joined into one, each entry giving its name to its row.
    for (const auto& [name, bytes] : testhostilepng::claimedSizes() + testhostilepng::longChunks())
        QTest::newRow(qPrintable(name)) << bytes << QStringLiteral("png");
    // The claim is 42,621,440 pixels, far beyond what a few hundred bytes would lead one to
    // expect.
    QTest::newRow("gif-16649x2560-in-283-bytes")
        << testgif::claimingGif(QSize(16649, 2560), 250, 250) << QStringLiteral("gif");
}

// Pictures whose headers claim what their bytes cannot hold, among valid
// ones in a folder: each is refused after its header, holds no share of the
// run's budget beyond its bytes, and keeps no valid picture waiting.
void TestImageLoader::lyingPicturesCostTheirHeadersOnly()
{
    QFETCH(QByteArray, lying);
    QFETCH(QString, suffix);
    const QString folder = expand("$F/folder");
    const QByteArray valid = ImageLoaderFixture::encoded(QSize(64, 48), Qt::darkCyan, "png");
    for (int i = 0; i < 6; ++i) {
        ImageLoaderFixture::writeFile(QStringLiteral("%1/valid%2.png").arg(folder).arg(i), valid);
        ImageLoaderFixture::writeFile(QStringLiteral("%1/lying%2.%3").arg(folder).arg(i).arg(suffix), lying);
    }
    // Room for a few valid pictures at once.
    const ImportBudget budget(4 * (valid.size() + 64 * 48 * 4));
    ImageLoaderFixture fixture;
    // Copies of an ImportBudget share one account, so the local object can be asked for the run's
    // peak afterwards.
    fixture.loader->setImportBudget(budget);
    LoadSource source;
    source.urls << QUrl::fromLocalFile(folder);
    const quint64 pingsBefore = imageMagickPingCount();
    RunRecord& record = fixture.load(source);
    QCOMPARE(record.items.size(), 6);
    // One error for each lying picture: none is passed over in silence, and none stops the valid
    // ones.
    QCOMPARE(record.errors.size(), 6);
    for (const Error& error : std::as_const(record.errors))
        QVERIFY2(error.errorString().contains(QStringLiteral("claims")), qPrintable(error.errorString()));
    // The refusal has to come before ImageMagick is asked at all.
    QCOMPARE(imageMagickPingCount(), pingsBefore);
    // A share larger than the whole budget is granted when nothing else is held, so reserving by
    // the claimed size would not block the run. It would show here, as a peak above the limit.
    QVERIFY2(budget.highWater() <= budget.limit(),
             qPrintable(QStringLiteral("%1 > %2").arg(budget.highWater()).arg(budget.limit())));
}

// The class is declared in this source file, so its moc output has to be included below for the
// slots to be found.
QTEST_MAIN(TestImageLoader)
#include "tst_imageloader.moc"
