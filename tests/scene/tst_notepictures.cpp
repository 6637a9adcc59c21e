// The pictures of a note come with its HTML, from anyone: each "data:"
// picture meets the check a picture file meets before anything decodes it,
// and a picture that lies about its size is left out (the log says why)
// without the memory its header claims. An SVG is read as an SVG file is,
// so that it shows no file of this computer.

#include "app/images/datapicture.h"
#include "app/scene/graphicstextitem.h"
#include "framework/core/safetextdocument.h"
#include "tests/images/testutil_hostilecontainers.h"
#include "tests/images/testutil_hostilepng.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>
#include <QtTest>

// Last: it replaces the allocation functions the headers above declare.
#include "tests/images/testutil_allocations.h"

namespace {

constexpr std::size_t AllowedAllocation = std::size_t(64) << 20;

QString dataUrl(const char* mime, const QByteArray& bytes)
{
    return QStringLiteral("data:%1;base64,").arg(QLatin1String(mime)) + QString::fromLatin1(bytes.toBase64());
}

QByteArray svgHolding(const QString& href)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"20\" height=\"10\"><rect width=\"20\" height=\"10\" fill=\"#0000ff\"/>"
                          "<image width=\"20\" height=\"10\" xlink:href=\"%1\"/></svg>")
        .arg(href)
        .toUtf8();
}

// The picture a note shows for `source`, as its layout and painting get it.
QImage shownPicture(GraphicsTextItem& note, const QString& source)
{
    note.setHtml(QStringLiteral("<p>before<img src=\"%1\">after</p>").arg(source));
    if (note.document()->size().width() <= 0)
        return QImage();
    return note.document()->resource(QTextDocument::ImageResource, QUrl(source)).value<QImage>();
}

// A 1-bit PNG of side × side pixels, a few kilobytes, distinct for each
// seed: decoded, a quarter gigabyte at 8192.
QByteArray bilevelPng(int side, int seed)
{
    QImage image(side, side, QImage::Format_Mono);
    image.fill(0);
    for (int bit = 0; bit < 16; ++bit)
        image.setPixel(bit, 0, (seed >> bit) & 1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QStringList bilevelSources(int count, int side, int firstSeed)
{
    QStringList sources;
    for (int i = 0; i < count; ++i)
        sources.append(dataUrl("image/png", bilevelPng(side, firstSeed + i)));
    return sources;
}

QString htmlShowing(const QStringList& sources)
{
    QString html = QStringLiteral("<p>pictures</p>");
    for (const QString& source : sources)
        html += QStringLiteral("<p><img src=\"%1\"></p>").arg(source);
    return html;
}

bool holdsColour(const QImage& image, QRgb colour)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (argb.pixel(x, y) == colour)
                return true;
        }
    }
    return false;
}

} // namespace

class TestNotePictures : public QObject
{
    Q_OBJECT

private slots:
    void picturesMeetTheFileCheck_data();
    void picturesMeetTheFileCheck();
    void svgShowsNoFileOfThisComputer();
    void picturesShareABudget_data();
    void picturesShareABudget();
    void largeNotesPaintWithinTheirCache();
    void askedSizesStayWithinTheBudget_data();
    void askedSizesStayWithinTheBudget();
};

void TestNotePictures::picturesMeetTheFileCheck_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QString>("logged");
    const QSize leftOut(1, 1);
    const QString chunk = QStringLiteral("A chunk claims more bytes than the image has.");
    const QString claims = QStringLiteral("The image claims 16000 x 16000 pixels, more than its data can hold.");
    // 106 bytes as a file were refused in 0.6 s; in a note they cost 2.1 GB.
    QTest::newRow("PNG whose text chunk claims 2^31 - 1 bytes")
        << dataUrl("image/png", testhostilepng::longChunks().first().second) << leftOut << chunk;
    QTest::newRow("PNG claiming 16000 x 16000 pixels")
        << dataUrl("image/png", testhostilepng::claimedSize(16000, 16000, 8, 2)) << leftOut << claims;
    QTest::newRow("icon of a PNG claiming 16000 x 16000 pixels")
        << dataUrl("image/x-icon", testhostilecontainers::icon(testhostilepng::claimedSize(16000, 16000, 8, 2)))
        << leftOut << claims;
    QTest::newRow("JPEG claiming 8000 x 8000 pixels")
        << dataUrl("image/jpeg", testhostilecontainers::claimingJpeg(QSize(16, 16), QSize(8000, 8000))) << leftOut
        << QStringLiteral("The image claims 8000 x 8000 pixels, more than its data can hold.");
    // The drawing shows; the picture inside it that lies is left out.
    QTest::newRow("SVG holding a PNG claiming 16000 x 16000 pixels")
        << dataUrl("image/svg+xml", svgHolding(dataUrl("image/png", testhostilepng::claimedSize(16000, 16000, 8, 2))))
        << QSize(20, 10) << QStringLiteral("A picture inside an SVG is left out: ") + claims;
    QTest::newRow("sound PNG") << dataUrl("image/png", testhostilecontainers::png(QSize(30, 20))) << QSize(30, 20)
                               << QString();
    QTest::newRow("sound icon") << dataUrl("image/x-icon", testhostilecontainers::icon(testhostilecontainers::png(QSize(16, 16))))
                                << QSize(16, 16) << QString();
}

void TestNotePictures::picturesMeetTheFileCheck()
{
    QFETCH(QString, source);
    QFETCH(QSize, shown);
    QFETCH(QString, logged);
    GraphicsTextItem note;
    note.init();
    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(logged.startsWith(QLatin1String("A picture inside"))
                                                          ? logged
                                                          : QStringLiteral("A picture in the text is not shown: ")
                                                                + logged));
    testallocations::reset();
    const QImage picture = shownPicture(note, source);
    QCOMPARE(picture.size(), shown);
    QVERIFY2(testallocations::largestAllocation() < AllowedAllocation,
             qPrintable(QString::number(testallocations::largestAllocation())));
}

// Qt's reader draws the pictures an SVG names, from any file it can open.
void TestNotePictures::svgShowsNoFileOfThisComputer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("private.png"));
    QImage red(20, 10, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    QVERIFY(red.save(path));

    GraphicsTextItem note;
    note.init();
    const QImage picture = shownPicture(note, dataUrl("image/svg+xml", svgHolding(QUrl::fromLocalFile(path).toString())));
    QCOMPARE(picture.size(), QSize(20, 10));
    QVERIFY(holdsColour(picture, qRgb(0, 0, 255)));
    QVERIFY(!holdsColour(picture, qRgb(255, 0, 0)));
}

void TestNotePictures::picturesShareABudget_data()
{
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("picturesPerNote");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("logged");
    // One note of 991 KB held 90 such pictures: 5.2 GB, then a crash.
    QTest::newRow("4 pictures of 8192 x 8192 in one note")
        << 1 << 4 << 8192 << 0 << QStringLiteral("the pictures of one note");
    QTest::newRow("20 pictures of 2048 x 2048 in one note")
        << 1 << 20 << 2048 << int(NotePicturesBytes / (qint64(2048) * 2048 * 4))
        << QStringLiteral("the pictures of one note");
    QTest::newRow("5 notes of 8 pictures of 2048 x 2048")
        << 5 << 8 << 2048 << int(AllNotesPicturesBytes / (qint64(2048) * 2048 * 4))
        << QStringLiteral("the pictures of all notes together");
}

// Every picture is within the bound of one picture; together they would take
// gigabytes. Those beyond the budget of their note or of all notes are not
// decoded: a placeholder stands for each, and the log says why.
void TestNotePictures::picturesShareABudget()
{
    QFETCH(int, notes);
    QFETCH(int, picturesPerNote);
    QFETCH(int, side);
    QFETCH(int, shown);
    QFETCH(QString, logged);
    const int total = notes * picturesPerNote;
    for (int i = shown; i < total; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^A picture in the text is not shown: "
                                                                             "Its %1 x %1 pixels .* %2 may take")
                                                                  .arg(side)
                                                                  .arg(logged)));
    std::vector<std::unique_ptr<GraphicsTextItem>> items;
    QList<QStringList> sources;
    testallocations::reset();
    for (int n = 0; n < notes; ++n) {
        sources.append(bilevelSources(picturesPerNote, side, n * picturesPerNote));
        items.push_back(std::make_unique<GraphicsTextItem>());
        items.back()->init();
        items.back()->setHtml(htmlShowing(sources.last()));
        QVERIFY(items.back()->document()->size().height() > 0);
    }
    int decoded = 0;
    int placeholders = 0;
    for (int n = 0; n < notes; ++n) {
        for (const QString& source : sources.at(n)) {
            const QVariant resource = items.at(n)->document()->resource(QTextDocument::ImageResource, QUrl(source));
            const QSize size = resource.value<QPixmap>().size();
            if (size == QSize(side, side))
                ++decoded;
            else if (size == SafeTextDocument::placeholderPicture().size())
                ++placeholders;
        }
    }
    QCOMPARE(decoded, shown);
    QCOMPARE(placeholders, total - shown);
    QVERIFY2(testallocations::largestAllocation() <= std::size_t(std::max(side * side * 4, 1 << 20)),
             qPrintable(QString::number(testallocations::largestAllocation())));
}

// A note larger than its cache (a picture of 4096 x 4096, a long text) is
// drawn zoomed out from images no larger than the cache: the smallest level
// was an image of the whole note, here 190 MB.
void TestNotePictures::largeNotesPaintWithinTheirCache()
{
    GraphicsTextItem note;
    note.init();
    note.setHtml(htmlShowing(bilevelSources(1, 4096, 7)));
    QVERIFY(note.boundingRect().width() > 4096);
    QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
    for (const double zoom : {0.05, 0.3, 0.8}) {
        testallocations::reset();
        QPainter painter(&canvas);
        painter.scale(zoom, zoom);
        QStyleOptionGraphicsItem option;
        option.exposedRect = note.boundingRect();
        note.paint(&painter, &option, nullptr);
        QVERIFY2(testallocations::largestAllocation() < std::size_t(8) << 20,
                 qPrintable(QStringLiteral("%1 bytes at zoom %2").arg(testallocations::largestAllocation()).arg(zoom)));
    }
}

void TestNotePictures::askedSizesStayWithinTheBudget_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QSizeF>("fixedSize");
    QTest::addColumn<QSize>("pictureSize");
    const QSizeF automatic(-1, -1);
    const QString pixel = dataUrl("image/png", testhostilecontainers::png(QSize(1, 1)));
    // 47 bytes decoding nothing made the scene 100000 pixels wide, and each
    // export of it 1.6 GB.
    const QString asked = QStringLiteral("<img width=100000 height=100000 src=\"nothing\">");
    QTest::newRow("nothing decoded") << asked << automatic << QSize(5792, 5792);
    QTest::newRow("nothing decoded, fixed size") << asked << QSizeF(300, 200) << QSize(5792, 5792);
    QTest::newRow("width only, of a picture of one pixel")
        << QStringLiteral("<img width=100000 src=\"%1\">").arg(pixel) << automatic << QSize(5792, 5792);
    QTest::newRow("one side asked long")
        << QStringLiteral("<img width=100000 height=10 src=\"nothing\">") << automatic << QSize(8192, 0);
    QTest::newRow("many of them, a row each") << QStringLiteral("<p>%1</p>").arg(asked).repeated(6) << automatic
                                              << QSize(5792, 5792);
    QTest::newRow("within the bounds, as asked")
        << QStringLiteral("<img width=640 height=480 src=\"nothing\">") << automatic << QSize(640, 480);
}

// The size an <img> asks for is laid out within the memory the note's
// decoded pictures may take: together the pictures of one note cover no
// more pixels than its budget gives, each side no more than one picture's.
void TestNotePictures::askedSizesStayWithinTheBudget()
{
    QFETCH(QString, html);
    QFETCH(QSizeF, fixedSize);
    QFETCH(QSize, pictureSize);
    GraphicsTextItem note;
    note.init();
    note.setFixedSize(fixedSize);
    note.setHtml(html);
    const QRectF bounds = note.boundingRect();
    const double margins = 2 * GraphicsTextItem::marginForStyle(GraphicsTextItem::Comfortable);
    const double budgetPixels = double(NotePicturesBytes) / PictureBudget::bytesFor(1, 1);
    QVERIFY2(bounds.width() <= SafeTextDocument::maxImageSide + margins
                 && bounds.height() <= SafeTextDocument::maxImageSide + 2 * margins
                 && bounds.width() * bounds.height() <= 1.1 * budgetPixels,
             qPrintable(QStringLiteral("%1 x %2").arg(bounds.width()).arg(bounds.height())));
    if (pictureSize.height() > 0)
        QVERIFY(bounds.width() >= pictureSize.width() && bounds.height() >= pictureSize.height());
    else
        QVERIFY(bounds.width() >= pictureSize.width());

    // Drawn within the same bounds.
    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.scale(64 / bounds.width(), 64 / bounds.height());
    QStyleOptionGraphicsItem option;
    option.exposedRect = bounds;
    note.paint(&painter, &option, nullptr);
}

QTEST_MAIN(TestNotePictures)
#include "tst_notepictures.moc"
