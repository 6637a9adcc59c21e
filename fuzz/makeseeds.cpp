// Writes the seed corpora of the fuzz targets into the folder given: valid
// files and records made with the generators of the tests and the program's
// own writers, one folder per target.

#include "fuzz/fuzzsupport.h"
#include "tests/files/testutil_legacyscenefiles.h"
#include "tests/images/testutil_gif.h"
#include "tests/images/testutil_hostilecontainers.h"
#include "tests/images/testutil_hostilepng.h"

#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// main sets this from the command line before the first seed function runs. Paths are built by
// adding a slash and a folder name to it, here and in the functions that save scene files
// directly.
QString root;

// Makes the target's folder on first use and leaves an existing one as it is, so the seed
// functions need no set-up of their own. Nothing is written when the folder cannot be made,
// because the && stops before writeAll.
bool put(const QString& target, const QString& name, const QByteArray& bytes)
{
    const QString folder = root + QLatin1Char('/') + target;
    return QDir().mkpath(folder) && writeAll(folder + QLatin1Char('/') + name, bytes);
}

void legacySeeds()
{
    for (const char* version : {"1.6", "1.7", "1.8", "1.9", "1.10"}) {
        // The numbers given to header agree with the calls after it: three records (image, note,
        // image) and two picture entries (a section and a reference). Keep them in step when
        // adding a record here.
        OldSceneWriter writer{QString::fromLatin1(version)};
        writer.header(3, 2);
        writer.section(1, pngBytes(QSize(8, 6), Qt::red));
        // PNG bytes are given for section 1 alone; 2 is written as a reference that names 1, so
        // the seed holds both ways of entering a picture.
        writer.reference(2, 1);
        writer.image(1, QString(), 1, QPointF(10, 20));
        writer.note(3, QStringLiteral("a note"), 0);
        writer.image(2, QString(), 0, QPointF(-5, 7), QTransform::fromTranslate(-1, -2));
        put(QStringLiteral("legacy"), QStringLiteral("scene-%1.mrb").arg(QLatin1String(version)), writer.finish());
    }
}

void oldestSeeds()
{
    const QImage red = [] {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    }();
    // The forms change with the version: raw scanlines for 1.2 and 1.3, PNG records for 1.4, and
    // sections with references for 1.5. In each case the 2 passed to the writer agrees with the
    // two records written after it.
    for (const char* version : {"1.2", "1.3"}) {
        OldestSceneWriter writer(QString::fromLatin1(version), 2);
        writer.state();
        writer.scanlines(QStringLiteral("a"), red, QPolygonF(QRectF(1, 1, 2, 1)), 0.5, QTransform::fromTranslate(7, 8));
        // The same pixels in another layout: a row of 4 takes 12 bytes at three bytes a pixel,
        // against 16 in the RGB32 picture of the record before.
        writer.scanlines(QStringLiteral("b"), red.convertToFormat(QImage::Format_RGB888));
        put(QStringLiteral("oldest"), QStringLiteral("scene-%1.mrb").arg(QLatin1String(version)), writer.finish());
    }
    {
        OldestSceneWriter writer(QStringLiteral("1.4"), 2);
        writer.state();
        writer.pngRecord(QStringLiteral("a"), pngBytes(QSize(8, 6), Qt::red),
                         {OldNote{QStringLiteral("note"), QTransform::fromTranslate(1, 2)}});
        writer.pngRecord(QStringLiteral("b"), pngBytes(QSize(3, 3), Qt::blue), {}, 1, QPolygonF(QRectF(0, 0, 2, 2)));
        put(QStringLiteral("oldest"), QStringLiteral("scene-1.4.mrb"), writer.finish());
    }
    {
        OldestSceneWriter writer(QStringLiteral("1.5"), 2);
        writer.state(30);
        writer.section(5, pngBytes(QSize(8, 6), Qt::red));
        // As in the legacy seeds, 9 points to the bytes of section 5, and the two records below
        // use the numbers 5 and 9.
        writer.reference(9, 5);
        writer.record15(5, QString(), {OldNote{QStringLiteral("note")}}, 2);
        writer.record15(9, QString(), {}, 1);
        put(QStringLiteral("oldest"), QStringLiteral("scene-1.5.mrb"), writer.finish());
    }
}

// The items every kind of record is written for.
QList<GraphicsItem*> sampleItems(const ResourceHandle& image)
{
    // Builds two small trees, a picture with a note as its child and a group with a drawing as its
    // child. Just the two parents are returned, so a caller reaches the children through them. The
    // ids 1 to 4 are distinct because the caller stores items under them.
    auto* picture = new GraphicsImageItem(QStringLiteral("picture"), QPointF(0, 0));
    picture->setId(1);
    picture->setImage(image);
    // QTransform applies the later call first: a point is turned by 15 degrees about the origin
    // and then moved, so the origin itself lands on (10, 20).
    picture->setTransform(QTransform::fromTranslate(10, 20).rotate(15));
    picture->setImageTransform(QTransform::fromTranslate(-2, -1));
    // The crop of 6 x 4 is smaller than the 8 x 6 picture the caller passes in, so it really cuts
    // something off.
    QPainterPath crop;
    crop.addRect(0, 0, 6, 4);
    picture->setImageBounds(crop);
    picture->setItemOpacity(0.75f);
    auto* note = new GraphicsTextItem(QPointF(0, 0));
    note->setId(2);
    note->setHtml(QStringLiteral("<p>A <b>note</b></p><table><tr><td>1</td><td>2</td></tr></table>"));
    note->setFixedSize(QSizeF(120, 40));
    note->setParentItem(picture);
    auto* group = new GraphicsGroupItem();
    group->setId(3);
    group->setName(QStringLiteral("group"));
    auto* drawing = new GraphicsDrawItem();
    drawing->setId(4);
    GraphicsDrawItem::Stroke stroke;
    stroke.color = Qt::blue;
    stroke.width = 3;
    // The stroke's point is also where its path starts; the curve then runs from (1, 1) to (5, 1).
    stroke.point = QPointF(1, 1);
    stroke.path.moveTo(1, 1);
    stroke.path.cubicTo(2, 2, 3, 3, 5, 1);
    stroke.started = true;
    drawing->setStrokes({stroke});
    drawing->setParentItem(group);
    return {picture, group};
}

// Writes one set of items in two ways: as bare metadata records for the records target, and as
// whole scene files in the current and the legacy format. The items stay alive until both are
// done, since the scene state holds the same pointers.
void fileAndRecordSeeds()
{
    LegacySceneFixture fixture;
    const ResourceHandle red = fixture.cachePng(pngBytes(QSize(8, 6), Qt::red));
    const QList<GraphicsItem*> items = sampleItems(red);

    // Records of each form, led by the two bytes of the records target.
    const QList<QPair<quint8, SaveFileLoader::WriteMetadataOptions>> forms{
        {3, {}}, {3, SaveFileLoader::LegacyCompatible}};
    // The file name comes from the options as a number, so the form without options becomes
    // records-0.bin and the two forms do not overwrite one another.
    for (const auto& [form, options] : forms) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // Pins how Qt's own types are encoded, so that the bytes do not change with the default of
        // the Qt version this is built with.
        stream.setVersion(QDataStream::Qt_5_15);
        fixture.loader->writeItemMetadata(stream, items, options);
        QByteArray seed;
        // The second byte is the number of items less one: the two top-level items here give 1,
        // and a byte of 0 stands for one item.
        seed.append(char(form)).append(char(items.size() - 1));
        put(QStringLiteral("records"), QStringLiteral("records-%1.bin").arg(options.toInt()), seed + bytes);
    }

    // The current scene file and the legacy one, from the program's writer.
    for (GraphicsItem* top : items) {
        // Children get store entries of their own, under their own ids, before either file is
        // saved. Going one level down is enough for the trees of sampleItems; a deeper tree would
        // need a deeper walk.
        fixture.store->storeItem(top, top->getId());
        for (GraphicsItem* child : top->childItems(false))
            fixture.store->storeItem(child, child->getId());
    }
    SceneStateData state;
    // Lies above the highest id in use, which is 4, so that an id handed out later cannot meet one
    // of these items.
    state.nextItemId = 10;
    state.sceneRect = QRectF(-100, -50, 800, 600);
    state.topLevelItems = items;
    // The save call takes a path and not bytes, so this goes past put and the folder has to be
    // made here.
    const QString current = root + QStringLiteral("/scenefile/scene.mrb");
    QDir().mkpath(root + QStringLiteral("/scenefile"));
    fixture.save(current, QString(), state);
    // No folder is made for this one: legacySeeds has already created it through put, which is why
    // main calls that function first.
    const QString legacy = root + QStringLiteral("/legacy/scene-written.mrb");
    fixture.save(legacy, QString(), state, SaveFileLoader::LegacyFormat);
    qDeleteAll(items);
}

// Scenes of one item each, and an empty one: many small seeds lead the
// scene-file fuzzer into each kind of record sooner than one scene of all.
void singleItemSceneSeeds()
{
    // Kind 0 leaves the item null and gives the empty scene; 1 is a picture, 2 a note, 3 a group
    // and 4 a drawing. A fresh fixture for each round keeps the stored items and pictures of one
    // scene out of the next. The files go into the folder fileAndRecordSeeds has made.
    for (int kind = 0; kind < 5; ++kind) {
        LegacySceneFixture fixture;
        GraphicsItem* item = nullptr;
        if (kind == 1) {
            auto* picture = new GraphicsImageItem(QStringLiteral("picture"), QPointF(3, 4));
            picture->setImage(fixture.cachePng(pngBytes(QSize(2, 2), Qt::red)));
            item = picture;
        } else if (kind == 2) {
            auto* note = new GraphicsTextItem(QPointF(0, 0));
            note->setHtml(QStringLiteral("<p>a <b>note</b></p>"));
            item = note;
        } else if (kind == 3) {
            item = new GraphicsGroupItem();
        } else if (kind == 4) {
            auto* drawing = new GraphicsDrawItem();
            GraphicsDrawItem::Stroke stroke;
            stroke.point = QPointF(1, 1);
            stroke.path.moveTo(1, 1);
            stroke.path.cubicTo(2, 2, 3, 3, 5, 1);
            drawing->setStrokes({stroke});
            item = drawing;
        }
        SceneStateData state;
        state.nextItemId = 2;
        state.sceneRect = QRectF(0, 0, 100, 100);
        // The empty scene skips this block and is saved with no top-level items at all.
        if (item) {
            item->setId(1);
            fixture.store->storeItem(item, 1);
            state.topLevelItems = {item};
        }
        fixture.save(root + QStringLiteral("/scenefile/single-%1.mrb").arg(kind), QString(), state);
        // Has to follow the save, as the state lists this pointer. For the empty scene it is null,
        // and deleting null does nothing.
        delete item;
    }
}

// These seeds carry no leading selector byte: the whole content is HTML. They go from ordinary
// notes through odd tag spellings and deep nesting to pictures with false sizes, and end with HTML
// the note item itself gives back.
void noteSeeds()
{
    put(QStringLiteral("notehtml"), QStringLiteral("plain.html"), "Plain text");
    put(QStringLiteral("notehtml"), QStringLiteral("formatted.html"),
        "<p style=\"color:#ff0000\">Red <i>italic</i> <a href=\"https://example.org\">link</a></p>"
        "<ul><li>one<ul><li>two</li></ul></li></ul><ol><li>three</li></ol>");
    put(QStringLiteral("notehtml"), QStringLiteral("tables.html"),
        "<table border=\"1\"><tr><td><table><tr><td>a</td><td>b</td></tr></table></td><td>c</td></tr></table>");
    put(QStringLiteral("notehtml"), QStringLiteral("image.html"),
        "<p>x<img src=\"data:image/png;base64," + pngBytes(QSize(2, 2), Qt::green).toBase64() + "\">y</p>");
    // Tags that Qt's reader reads where a simpler reading sees none, nested
    // past every bound, and a paragraph, item and cell left open.
    const auto nested = [](const QByteArray& open, int depth) {
        // Repeats the opening tags and closes none, so the word ends up at the innermost level.
        // For example, nested("<b>", 200) is 600 bytes of tags followed by the 4 of the word.
        return open.repeated(depth) + QByteArrayLiteral("deep");
    };
    put(QStringLiteral("notehtml"), QStringLiteral("blank-after-lt.html"), nested("< table><tr><td>", 40));
    put(QStringLiteral("notehtml"), QStringLiteral("newline-after-lt.html"), nested("<\ntable><tr><td>", 40));
    // The entity &#97; is the letter a, so the tag's name is table to a reader that resolves
    // entities inside names and something else to one that does not.
    put(QStringLiteral("notehtml"), QStringLiteral("entity-in-name.html"), nested("<t&#97;ble><tr><td>", 40));
    put(QStringLiteral("notehtml"), QStringLiteral("quote-in-unquoted.html"),
        nested("<p title=a\"b><table><tr><td>", 40));
    put(QStringLiteral("notehtml"), QStringLiteral("quoted-name.html"), nested("<\"table\"><tr><td>", 40));
    put(QStringLiteral("notehtml"), QStringLiteral("bare-cells.html"), nested("<td>x<tr>", 40));
    put(QStringLiteral("notehtml"), QStringLiteral("nested-bold.html"), nested("<b>", 200));
    put(QStringLiteral("notehtml"), QStringLiteral("nested-spans.html"), nested("<span style=\"color:red\">", 200));
    put(QStringLiteral("notehtml"), QStringLiteral("open-paragraphs.html"),
        "<div><p>a<p><b>b<p>c</b><li>d<li>e<dl><dt>f<dd>g</dl></div><table><tr><td>h<td>i<tr><td>j</table>");
    put(QStringLiteral("notehtml"), QStringLiteral("fragment.html"),
        "<html><body><!--StartFragment--><table><tr><td>in</td></tr></table><!--EndFragment--></body></html>");
    // Every seed runs in well under a second under the sanitizers, or the
    // fuzzer stops on a time-out while still reading them: the costly
    // shapes at full size (thousands deep, cut past the length and table
    // bounds) are rows of the tests of notes' outside HTML and of
    // scripts/hostile-inputs.sh. Here they come small, for their forms.
    put(QStringLiteral("notehtml"), QStringLiteral("long-line.html"),
        "<p>" + QByteArrayLiteral("words on one line ").repeated(200) + "</p>");
    put(QStringLiteral("notehtml"), QStringLiteral("long-paragraphs.html"),
        QByteArrayLiteral("<p>a paragraph of a few words</p>").repeated(100));
    put(QStringLiteral("notehtml"), QStringLiteral("many-tables.html"),
        QByteArrayLiteral("<table><tr><td>a</td><td>b</td></tr></table>").repeated(40));
    put(QStringLiteral("notehtml"), QStringLiteral("data-image.html"),
        "<p>a picture <img src=\"data:image/png;base64," + pngBytes(QSize(64, 64), Qt::green).toBase64()
            + "\"></p>");
    // Unlike the seeds made by nested, this one and the next close their tags again, so a reader
    // has to unwind 1000 levels as well as enter them.
    put(QStringLiteral("notehtml"), QStringLiteral("nested-bold-1000.html"),
        QByteArrayLiteral("<b>").repeated(1000) + "deep" + QByteArrayLiteral("</b>").repeated(1000));
    put(QStringLiteral("notehtml"), QStringLiteral("nested-spans-1000.html"),
        QByteArrayLiteral("<span>").repeated(1000) + "deep" + QByteArrayLiteral("</span>").repeated(1000));
    // Sizes asked for by the HTML, not by any picture.
    put(QStringLiteral("notehtml"), QStringLiteral("asked-size.html"),
        "<img width=100000 height=100000 src=\"nothing\"><img width=50% src=\"x\"><img height=1e9>");
    // Pictures that lie about their size, bare and inside others, as data:
    // pictures of a note.
    const auto picture = [](const char* mime, const QByteArray& bytes) {
        return "<p>a picture <img src=\"data:" + QByteArray(mime) + ";base64," + bytes.toBase64() + "\"> in a note</p>";
    };
    // Claims 256 million pixels. It serves twice below, wrapped in an icon and inside an SVG, so
    // the false size sits one container deeper than the type named in the data URL.
    const QByteArray lyingPng = testhostilepng::claimedSize(16000, 16000, 8, 2);
    // Takes the bytes of the first entry of longChunks, while the file name is fixed here.
    // Reordering that list would change what the name stands for.
    put(QStringLiteral("notehtml"), QStringLiteral("data-png-2g-chunk.html"),
        picture("image/png", testhostilepng::longChunks().first().second));
    put(QStringLiteral("notehtml"), QStringLiteral("data-icon-of-lying-png.html"),
        picture("image/x-icon", testhostilecontainers::icon(lyingPng)));
    put(QStringLiteral("notehtml"), QStringLiteral("data-jpeg-claiming-8000-squared.html"),
        picture("image/jpeg", testhostilecontainers::claimingJpeg(QSize(16, 16), QSize(8000, 8000))));
    put(QStringLiteral("notehtml"), QStringLiteral("data-svg-holding-lying-png.html"),
        picture("image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                 "width=\"20\" height=\"10\"><image width=\"20\" height=\"10\" xlink:href=\"data:image/png;base64,"
                                     + lyingPng.toBase64() + "\"/></svg>"));
    // Shapes whose cost their length does not tell: many pictures, style
    // rules matched against every element, the cells of one table, the items
    // of one list, line breaks, many tables.
    QByteArray pictures;
    for (int i = 0; i < 3; ++i) {
        // Each picture has a single pixel set, in a different column, so the three are distinct. A
        // one-colour bilevel area compresses to very little: 65536 pixels cost the note only a
        // short data URL.
        QImage bilevel(256, 256, QImage::Format_Mono);
        bilevel.fill(0);
        bilevel.setPixel(i, 0, 1);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        bilevel.save(&buffer, "PNG");
        pictures += picture("image/png", bytes);
    }
    put(QStringLiteral("notehtml"), QStringLiteral("many-data-pictures.html"), pictures);
    QByteArray rules;
    // The paragraphs below use class c7, whose colour comes from 7 * 97 = 679, or 2a7 in hex. With
    // 200 rules and 100 paragraphs, a matcher that tries them all makes 20000 comparisons from a
    // few kilobytes.
    for (int i = 0; i < 200; ++i)
        rules += ".c" + QByteArray::number(i) + "{color:#" + QByteArray::number(i * 97 % 0xffffff, 16) + "}";
    put(QStringLiteral("notehtml"), QStringLiteral("style-rules.html"),
        "<html><head><style>" + rules + "</style></head><body>" + QByteArrayLiteral("<p class=c7>x</p>").repeated(100)
            + "</body></html>");
    // Makes 20 rows of 20, so 400 cells in a single table. The last table seed spreads its cells
    // the other way, 100 in each of 10 tables, and leaves rows and cells unclosed.
    put(QStringLiteral("notehtml"), QStringLiteral("table-of-many-cells.html"),
        "<table>" + ("<tr>" + QByteArrayLiteral("<td>x</td>").repeated(20) + "</tr>").repeated(20) + "</table>");
    put(QStringLiteral("notehtml"), QStringLiteral("long-list.html"), "<ul>" + QByteArrayLiteral("<li>x").repeated(200) + "</ul>");
    put(QStringLiteral("notehtml"), QStringLiteral("line-breaks.html"), "<p>b" + QByteArrayLiteral("<br>").repeated(1000) + "</p>");
    put(QStringLiteral("notehtml"), QStringLiteral("tables-of-100-cells.html"),
        ("<table>" + ("<tr>" + QByteArrayLiteral("<td>x").repeated(10)).repeated(10) + "</table>").repeated(10));
    GraphicsTextItem note(QPointF(0, 0));
    note.init();
    note.setHtml(QStringLiteral("<h1>Title</h1><blockquote>quote</blockquote><pre>code</pre>"));
    // Stores what text() returns after setHtml, not the HTML passed in, so the seed has the shape
    // the note item produces.
    put(QStringLiteral("notehtml"), QStringLiteral("written.html"), note.text().toUtf8());
}

// The first byte picks the decoder (0 PNG, 1 GIF, 2 JPEG, 3 the header
// check and Qt's reader), the second the JPEG orientation and reduction.
void pictureSeeds()
{
    // The colours form a gradient, so the encoders get varied data in all four channels. Red and
    // green stay within a byte (36 * 7 = 252, 22 * 11 = 242), while blue and alpha are masked: in
    // the last corner alpha is 58 * 5 = 290, which wraps to 34. The sides of 37 and 23 are no
    // multiple of 8, so JPEG blocks are cut at the edges.
    QImage picture(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) & 0xff, (x + y) * 5 & 0xff));
    }
    // A quality of -1 leaves the choice to Qt's writer for the format; the JPEG seeds ask for 80.
    const auto encoded = [](const QImage& image, const char* format, int quality = -1) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format, quality);
        return bytes;
    };
    const struct
    {
        const char* name;
        QImage::Format format;
    } pngKinds[] = {{"rgba", QImage::Format_ARGB32}, {"rgb", QImage::Format_RGB32}, {"grey", QImage::Format_Grayscale8}};
    for (const auto& kind : pngKinds) {
        // The length has to be given with the literal: without it QByteArray would stop at the
        // first zero and the seed would lose its leading bytes. The same holds for the other
        // two-byte prefixes below.
        put(QStringLiteral("pictures"), QStringLiteral("%1.png").arg(QLatin1String(kind.name)),
            QByteArray("\0\0", 2) + encoded(picture.convertToFormat(kind.format), "PNG"));
    }
    put(QStringLiteral("pictures"), QStringLiteral("still.gif"), QByteArray("\1\0", 2) + testgif::makeGif(QSize(9, 7), 1));
    put(QStringLiteral("pictures"), QStringLiteral("frames.gif"), QByteArray("\1\0", 2) + testgif::makeGif(QSize(9, 7), 3));
    const QByteArray jpeg = encoded(picture.convertToFormat(QImage::Format_RGB32), "JPG", 80);
    put(QStringLiteral("pictures"), QStringLiteral("plain.jpg"), QByteArray("\2\0", 2) + jpeg);
    // The picture bytes are those of plain.jpg; just the second byte differs, so the pair leads
    // the fuzzer to the orientation and reduction steps on data that decodes.
    put(QStringLiteral("pictures"), QStringLiteral("turned-half.jpg"), QByteArray("\2\x0f", 2) + jpeg);
    put(QStringLiteral("pictures"), QStringLiteral("grey.jpg"),
        QByteArray("\2\0", 2) + encoded(picture.convertToFormat(QImage::Format_Grayscale8), "JPG", 80));
    // Headers that claim what the bytes cannot hold, for the PNG decoder and
    // for the header readers.
    const QList<std::pair<QString, QByteArray>> hostile =
        testhostilepng::longChunks() + testhostilepng::claimedSizes();
    // Each entry is written twice with the same bytes, once led by 0 for the PNG decoder and once
    // by 3 for the header check and Qt's reader.
    for (const auto& [name, bytes] : hostile) {
        put(QStringLiteral("pictures"), QStringLiteral("hostile-%1.png").arg(name), QByteArray("\0\0", 2) + bytes);
        put(QStringLiteral("pictures"), QStringLiteral("header-%1.png").arg(name), QByteArray("\3\0", 2) + bytes);
    }
    // A GIF whose screen and frame claim 16649 x 2560 pixels from a few
    // dozen bytes of image data, and an SVG that claims 2e9 x 2e9 pixels.
    QByteArray gif("GIF89a");
    // Appends two 16-bit numbers. The screen size, the frame's position and the frame's size are
    // all such pairs in a GIF, so this serves for all three.
    const auto claimedSide = [&gif](int width, int height) {
        testgif::put16(gif, width);
        testgif::put16(gif, height);
    };
    claimedSide(16649, 2560);
    // In 0x82 the high bit announces the global table and the low three bits, here 2, give its
    // size as 2 to the power of 2 + 1. The two zeros are the background index and the pixel
    // aspect, and need the explicit length to be appended.
    gif.append("\x82\0\0", 3); // global table of 8 entries
    // A reader takes 8 entries of 3 bytes, 24 in all, so the palette has to hold exactly eight
    // colours. With more or fewer, the frame marker after it would be read at the wrong place.
    for (QRgb colour : testgif::palette())
        gif.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    gif.append(char(0x2C));
    // This pair is the frame's left and top offset, not a size; the size follows in the next call.
    claimedSide(0, 0);
    claimedSide(16649, 2560);
    // The 0 means no local colour table and no interlacing. The 3 is the LZW minimum code size,
    // which fits eight colours and has to agree with the 3 passed to lzwLiteral.
    gif.append(char(0)).append(char(3));
    // Supplies 300 pixels of colour 2, where the frame claims 16649 * 2560 = 42621440.
    testgif::putSubBlocks(gif, testgif::lzwLiteral(QList<quint8>(300, quint8(2)), 3));
    gif.append(char(0x3B));
    put(QStringLiteral("pictures"), QStringLiteral("hostile-16649x2560.gif"), QByteArray("\1\0", 2) + gif);
    put(QStringLiteral("pictures"), QStringLiteral("header-16649x2560.gif"), QByteArray("\3\0", 2) + gif);
    // Either side still fits a signed 32-bit integer, but their product, 4e18, needs 64 bits, so a
    // size check that multiplies in 32 bits would go wrong here.
    put(QStringLiteral("pictures"), QStringLiteral("header-2e9-squared.svg"),
        QByteArray("\3\0", 2)
            + "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000000000\" height=\"2000000000\">"
              "<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>");
    put(QStringLiteral("pictures"), QStringLiteral("header-rgba.png"),
        QByteArray("\3\0", 2) + encoded(picture.convertToFormat(QImage::Format_ARGB32), "PNG"));
    // Pictures inside pictures and coded data that ends early, lying and
    // sound, for the header check and Qt's readers (the noise PNG cut to a
    // size a fuzzer works with; its first row fails all the same).
    for (const auto& [name, bytes] :
         testhostilecontainers::lyingContainers() + testhostilecontainers::lyingCodedData()) {
        // Content beyond 64 KiB is cut off; shorter entries go in whole.
        put(QStringLiteral("pictures"), QStringLiteral("header-%1").arg(name),
            QByteArray("\3\0", 2) + bytes.left(64 * 1024));
    }
    for (const testhostilecontainers::SoundPicture& sound : testhostilecontainers::soundContainers()) {
        put(QStringLiteral("pictures"), QStringLiteral("header-sound-%1.%2").arg(sound.name, sound.format).replace(' ', '-'),
            QByteArray("\3\0", 2) + sound.bytes);
    }
    put(QStringLiteral("pictures"), QStringLiteral("hostile-png-of-noise.png"),
        QByteArray("\0\0", 2) + testhostilecontainers::pngOfNoise(4000, 16 * 1024));
}

// The first byte picks the suffix (fuzz::imageSuffixes).
void imageSeeds()
{
    // The leading byte is the suffix's place in the list: tif gives 0, webp 11, svg 12. The suffix
    // has to be in that list, because indexOf returns -1 for others. Reordering the list changes
    // what existing seeds mean.
    const auto seed = [&](const QString& suffix, const QString& name, const QByteArray& bytes) {
        put(QStringLiteral("images"), name + QLatin1Char('.') + suffix,
            QByteArray(1, char(fuzz::imageSuffixes().indexOf(suffix))) + bytes);
    };
    // Alpha runs from 128 to 156, so no pixel is fully opaque or fully clear. Formats with alpha
    // have something to keep, and the conversions to formats without it have something to drop.
    QImage picture(29, 17, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x * 9, y * 13, (x ^ y) * 5 & 0xff, 128 + x));
    }
    // What Qt's writers make of it: the program's own exports and copies.
    const struct
    {
        const char* suffix;
        const char* writer;
        QImage::Format format;
    } written[] = {{"tif", "TIFF", QImage::Format_ARGB32}, {"ico", "ICO", QImage::Format_ARGB32},
                   {"cur", "CUR", QImage::Format_ARGB32}, {"bmp", "BMP", QImage::Format_RGB32},
                   {"ppm", "PPM", QImage::Format_RGB32}, {"pgm", "PGM", QImage::Format_Grayscale8},
                   {"pbm", "PBM", QImage::Format_Mono}, {"xpm", "XPM", QImage::Format_RGB32},
                   {"webp", "WEBP", QImage::Format_ARGB32}, {"tga", "TGA", QImage::Format_ARGB32}};
    for (const auto& kind : written) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Which writers exist depends on the Qt image plugins installed. A format that cannot be
        // saved is left out instead of becoming a seed with a suffix and no picture.
        if (picture.convertToFormat(kind.format).save(&buffer, kind.writer))
            seed(QLatin1String(kind.suffix), QStringLiteral("written"), bytes);
    }
    seed(QStringLiteral("svg"), QStringLiteral("drawing"),
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><defs><linearGradient id=\"g\">"
         "<stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\"/></linearGradient></defs>"
         "<rect width=\"40\" height=\"30\" fill=\"url(#g)\"/><text x=\"2\" y=\"20\">a</text></svg>");
    for (const testhostilecontainers::SoundPicture& sound : testhostilecontainers::soundContainers()) {
        // The sound pictures may come in formats the images target has no suffix for; those are
        // skipped, since seed could not number them.
        if (fuzz::imageSuffixes().contains(sound.format))
            seed(sound.format, QStringLiteral("sound-") + QString(sound.name).replace(' ', '-'), sound.bytes);
    }
    for (const auto& [name, bytes] : testhostilecontainers::lyingContainers()) {
        // The suffix is told from the start of the entry's name: tiff gives tif, cursor gives cur,
        // and any other name counts as an icon. A container of a new kind needs a branch of its
        // own here, or it would be filed as ico.
        const QString suffix = name.startsWith(QLatin1String("tiff")) ? QStringLiteral("tif")
                               : name.startsWith(QLatin1String("cursor")) ? QStringLiteral("cur")
                                                                          : QStringLiteral("ico");
        seed(suffix, QStringLiteral("lying-") + name, bytes.left(64 * 1024));
    }
}

// The first drawing is complete in itself. The second gathers ways for an SVG to point elsewhere:
// a stylesheet instruction, an @import, a file path, a data URL, a reference to an element by id
// and an entity declared in the document.
void svgSeeds()
{
    const QByteArray image = "data:image/png;base64," + pngBytes(QSize(4, 4), Qt::red).toBase64();
    put(QStringLiteral("svg"), QStringLiteral("shapes.svg"),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\" viewBox=\"0 0 20 15\">"
        "<circle cx=\"10\" cy=\"7\" r=\"5\" stroke=\"black\" fill=\"yellow\"/><path d=\"M0 0 L20 15 Z\"/></svg>");
    put(QStringLiteral("svg"), QStringLiteral("references.svg"),
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY e \"x\">]><?xml-stylesheet href=\"/etc/a.css\"?>"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" "
        "height=\"10\"><style>@import url(/etc/b.css); rect{fill:url(#g)}</style><image xlink:href=\"/etc/c.png\" "
        "width=\"5\" height=\"5\"/><image href=\""
            + image + "\" width=\"5\" height=\"5\"/><use xlink:href=\"#r\"/><rect id=\"r\" width=\"3\" height=\"3\"/>"
                      "<text>&e;</text></svg>");
}

// The first byte differs between the two: 0 leads a whole page and 1 a fragment between clipboard
// markers. The page mixes the places a picture address can stand, such as src, srcset, inline
// style and a style sheet, with relative, host-only and data addresses.
void webPageSeeds()
{
    put(QStringLiteral("webpages"), QStringLiteral("gallery.html"),
        QByteArray(1, '\0') + "<html><head><style>.a{background-image:url('../b.png')} .c{background:url(&quot;c.jpg&quot;)}</style>"
        "</head><body><img src=\"a.png\"><img srcset=\"s1.jpg 1x, s2.jpg 2x\" src=\"s.jpg\"><img src='//cdn.example."
        "org/d.webp'><img src=\"data:image/png;base64,iVBORw0KGgo=\"><picture><source srcset=\"e.avif 640w, f.avif "
        "1280w\"></picture><svg width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\"/></svg>"
        "<div style=\"background-image: url(g.gif)\"></div></body></html>");
    put(QStringLiteral("webpages"), QStringLiteral("fragment.html"),
        QByteArray(1, '\1') + "<!--StartFragment--><img src=\"https://example.org/x.png?a=1&amp;b=2\" alt=\"x\"><!--EndFragment-->");
}

// Both records share the same labelled lines, but just the crash has a stack, so the target starts
// with the form that ends in a list of frames and the one that ends at the value.
void crashEventSeeds()
{
    put(QStringLiteral("crashevents"), QStringLiteral("crash.txt"),
        "time: 1700000000\nrelease: mirabo@2.0.3\nenvironment: production\ntype: Crash\nvalue: SIGSEGV\nstack:\n"
        "/usr/bin/mirabo(+0x1234) [0x55d0c0de1234]\n/lib/x86_64-linux-gnu/libc.so.6(+0x3c050) [0x7f00]\n");
    put(QStringLiteral("crashevents"), QStringLiteral("assert.txt"),
        "time: 1700000001\nrelease: mirabo@2.0.3\nenvironment: production\ntype: Assert\nvalue: a check failed\n");
}

void settingsSeeds()
{
    // The doubled backslashes put the escapes into the file as text, as QSettings writes them in
    // an INI file, and not as raw bytes. The recent entries follow its array notation, in which
    // the size key gives the number of elements.
    put(QStringLiteral("settings"), QStringLiteral("settings.ini"),
        "[General]\nversion=2.0.3\nlanguage=en\nstatistics=true\n\n[view]\nzoom=1.5\nbackground=@Variant(\\0\\0\\0"
        "\\x43\\x1\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)\nrect=@Rect(0 0 800 600)\nsize=@Size(3 4)\n"
        "list=a, b, c\nbytes=@ByteArray(abc)\n\n[keys]\nsave=Ctrl+S\nrecent\\1\\path=/tmp/a.mrb\nrecent\\size=1\n");
}

// One picture is held inline and the other is named by a path, so both kinds of image source are
// there beside the formatted text.
void changelogSeeds()
{
    put(QStringLiteral("changelog"), QStringLiteral("changelog.html"),
        "<b>2.0.3</b><ul><li>Faster exports</li><li>Fixed <i>notes</i> &amp; groups</li></ul>"
        "<p style=\"color:#888\">See <a href=\"https://example.org/changes\">all changes</a>.</p>"
        "<img src=\"data:image/png;base64," + pngBytes(QSize(4, 4), Qt::blue).toBase64() + "\"><img src=\"/etc/x.png\">");
}

// A line holds one command with its arguments set apart by semicolons, and neither file ends in a
// line break, so the last command has to be read without one. The second file varies the
// arguments: lists with and without a blank, a negative fraction, an exponent and a placeholder
// pattern.
void commandSeeds()
{
    put(QStringLiteral("commands"), QStringLiteral("example.txt"),
        "load;example.mrb\nexportScene;example.png;1000;1000;false\nexit");
    put(QStringLiteral("commands"), QStringLiteral("all.txt"),
        "load;a.png, b.jpg,c.webp;-20.5;1e3\nsave;out.mrb\nexportImages;folder;false;%1-%2\nclearScene\n"
        "exportScene;s.png;-1;20000;true;false;1\nexit;3");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Comes before the seeds because they create text items and pictures, which need the
    // application and its image plugins. The name's pointer is kept there, and argv lasts as long
    // as the process.
    fuzz::startApplication(argv[0]);
    root = QString::fromLocal8Bit(argv[1]);
    // The order matters for the first four calls: legacySeeds makes the folder into which
    // fileAndRecordSeeds saves its legacy scene, and that function makes the one
    // singleItemSceneSeeds saves into. The later functions write through put and can run in any
    // order.
    legacySeeds();
    oldestSeeds();
    fileAndRecordSeeds();
    singleItemSceneSeeds();
    noteSeeds();
    pictureSeeds();
    imageSeeds();
    svgSeeds();
    webPageSeeds();
    crashEventSeeds();
    settingsSeeds();
    commandSeeds();
    changelogSeeds();
    return 0;
}
