// Item records: what the writer lays down byte for byte, what the readers of
// the current and the old forms make of it, and records from outside that
// try to exhaust memory, time or the stack.

#include "app/files/savefileloader.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "tests/images/testutil_memoryserializer.h"
#include "tests/scene/testutil_imagecaches.h"
#include "tests/scene/testutil_items.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QPainterPath>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <csignal>
#include <limits>
#include <memory>
#include <optional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks the item records SaveFileLoader writes and reads against bytes that Encoder lays down by
// hand, so writer and reader are not merely tested against each other. write() and read() wrap the
// loader around memory streams. The writer's output is compared byte for byte and read back, while
// hand-made old, damaged and hostile records go straight to the reader. Sources and sizes of
// images do not land on the items but in tables of the loader, which the next read starts afresh.
// Hostile records are read in a forked process, so that a crash or runaway allocation fails one
// case and not the run.
constexpr auto ClipboardVersion = QDataStream::Qt_5_15;

// Writes the fields of records from the format's description: integers,
// doubles and UTF-16 text in big-endian order, compound values spelled out.
class Encoder
{
public:
    Encoder& i8(qint8 value) { bytes.append(char(value)); return *this; }
    Encoder& u16(quint16 value) { return bigEndian(value); }
    Encoder& i32(qint32 value) { return bigEndian(value); }
    Encoder& u32(quint32 value) { return bigEndian(value); }
    Encoder& i64(qint64 value) { return bigEndian(value); }
    // The bit pattern is copied, not converted, so NaN and infinity go out as they are. 1.0
    // becomes 3F F0 followed by six zero bytes.
    Encoder& f64(double value)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return bigEndian(bits);
    }
    Encoder& boolean(bool value) { return i8(value ? 1 : 0); }
    Encoder& raw(const QByteArray& data) { bytes.append(data); return *this; }

    // The length counts bytes, not characters: "pic" is 6 and then three 16-bit units, "Ü" is 2
    // and then 00 DC. A null string is the marker FFFFFFFF with nothing after it, an empty one is
    // length 0; the two stay distinct in the bytes.
    Encoder& text(const QString& value)
    {
        if (value.isNull())
            return u32(0xFFFFFFFFu);
        u32(quint32(value.size() * 2));
        for (QChar c : value)
            u16(c.unicode());
        return *this;
    }
    // Nine doubles row by row, 72 bytes, with the translation in the seventh and eighth. No
    // element is left out, even for the identity.
    Encoder& transform(const QTransform& t)
    {
        return f64(t.m11()).f64(t.m12()).f64(t.m13()).f64(t.m21()).f64(t.m22()).f64(t.m23()).f64(t.m31()).f64(
            t.m32()).f64(t.m33());
    }
    // Elements as (type, x, y); then the start of the last subpath and the
    // fill rule.
    Encoder& path(const QList<std::tuple<int, double, double>>& elements, qint32 start = 0, qint32 fillRule = 0)
    {
        i32(qint32(elements.size()));
        // An empty path is its count alone. Start and fill rule written here would be taken for
        // the fields that follow the path.
        if (elements.isEmpty())
            return *this;
        for (const auto& [type, x, y] : elements)
            i32(type).f64(x).f64(y);
        return i32(start).i32(fillRule);
    }
    // An RGB colour as 16-bit channels: spec, alpha, red, green, blue, pad.
    Encoder& rgb(int r, int g, int b, int a = 255)
    {
        // Multiplying by 257 repeats the byte in both halves of the channel: 10 becomes 2570,
        // which is 0A0A, and 255 becomes 65535. With the spec byte and the pad a colour takes 11
        // bytes.
        return i8(1).u16(quint16(a * 257)).u16(quint16(r * 257)).u16(quint16(g * 257)).u16(quint16(b * 257)).u16(0);
    }
    Encoder& size(int width, int height) { return i32(width).i32(height); }
    // A small non-negative numerator over a positive denominator: each a
    // sign, a limb count and the limbs.
    Encoder& rational(quint32 numerator, quint32 denominator)
    {
        // Zero has the sign 0 but still carries one limb, so rational(0, 1) is sign 0, count 1,
        // limb 0, then sign 1, count 1, limb 1. A denominator of 0 can be spelled too, with sign
        // 1, and damagedNumbers_data uses that.
        i32(numerator == 0 ? 0 : 1).i64(1).u32(numerator);
        return i32(1).i64(1).u32(denominator);
    }

    // Frames body as one record starting at `position`.
    static QByteArray record(const QByteArray& body, qint64 position)
    {
        // A record starts with the absolute position of its end, and those 8 bytes count as part
        // of it: a body of 100 bytes at position 0 gives 108, and the next record must then be
        // framed at 108. The caller passes the size of everything laid down before; a wrong
        // position makes a damaged record.
        Encoder frame;
        frame.i64(position + 8 + body.size()).raw(body);
        return frame.bytes;
    }

    // Public because tests take the finished bytes from here, and pathBytes() overwrites a count
    // in place.
    QByteArray bytes;

private:
    // The argument's type decides how many bytes go out, which is why the callers above fix it in
    // their own signatures. A bare literal passed here would be written with the width of int.
    template<typename T>
    Encoder& bigEndian(T value)
    {
        char data[sizeof(T)];
        qToBigEndian(value, data);
        bytes.append(data, sizeof(T));
        return *this;
    }
};

// An image record of the current form up to its child count.
Encoder imageBodyUpToChildCount(const QString& name, qint32 id, qint32 childCount)
{
    // The body is not framed yet, so a test can add the fields that come after the child count
    // before it calls record(). missingOptionalFieldsTakeDefaults() checks several of these
    // values, such as opacity 0.75, depth 2 and size 640 x 480, so change them together.
    Encoder body;
    body.text(QStringLiteral("GraphicsImageItem"))
        .text(QStringLiteral("/pictures/a.png"))
        .text(name)
        .f64(0.75)
        .transform(QTransform::fromTranslate(10, 20))
        .i32(id)
        .f64(2.0)
        .transform(QTransform())
        .path({})
        .i32(1)
        .boolean(true)
        .size(640, 480)
        .i32(childCount);
    return body;
}

Encoder groupBodyUpToChildCount(qint32 id, qint32 childCount)
{
    // Stops before the lock mode, which the writer puts after the child count; such a record reads
    // back as a closed group. The child count is only what the record claims: the children
    // themselves are separate records that the caller appends, or leaves out to make a broken one.
    Encoder body;
    body.text(QStringLiteral("GraphicsGroupItem"))
        .transform(QTransform())
        .i32(id)
        .f64(0.0)
        .text(QStringLiteral("group"))
        .rational(1, 1)
        .boolean(false)
        .text(QString())
        .rgb(1, 2, 3)
        .i32(childCount);
    return body;
}

// An image record of 1.6 to 1.8 without its child count.
Encoder oldImageRecord(const QString& version, const QString& name, qint32 id)
{
    // Old records have no end position in front, so a reader can find the next one only by reading
    // every field of this one. The child count is left to the caller because the children follow
    // directly behind it.
    Encoder record;
    record.text(QStringLiteral("GraphicsImageItem"))
        .text(QStringLiteral("/old/") + name)
        .text(name)
        .f64(0.5)
        .transform(QTransform::fromScale(2, 2))
        .i32(id)
        .f64(4.0);
    // The crop differs by version but describes the same thing: 1.8 stores a whole transform and a
    // path, the earlier two an offset and a polygon. oldForms() expects one result from both, a
    // translation by (-3, -4) and a box of 30 x 40.
    if (version == QLatin1String("1.8")) {
        record.transform(QTransform::fromTranslate(-3, -4))
            .path({{0, 0, 0}, {1, 30, 0}, {1, 30, 40}, {1, 0, 0}})
            .i32(2);
    } else {
        // The offset is stored with the opposite sign of the transform it becomes: 3, 4 here reads
        // back as a translation by (-3, -4).
        record.f64(3).f64(4); // crop offset
        // An unsigned point count, then the points (0, 0), (30, 0) and (30, 40). Three corners are
        // enough for the bounding box of 30 x 40 that oldForms() checks.
        record.u32(3).f64(0).f64(0).f64(30).f64(0).f64(30).f64(40);
        // Render flags exist from 1.7 on. A 1.6 record goes straight to its child count, and the
        // reader then gives the image the Bilinear flag.
        if (version == QLatin1String("1.7"))
            record.i32(2);
    }
    return record;
}

// Writes into an empty buffer, so the end positions in the result count from 0. The bytes can be
// read on their own, and a record added behind them has to be framed at bytes.size().
QByteArray write(SaveFileLoader& loader, const QList<GraphicsItem*>& items, SaveFileLoader::WriteMetadataOptions options,
                 QDataStream::Version version = ClipboardVersion)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    loader.writeItemMetadata(stream, items, options);
    return bytes;
}

// Reads records; the caller owns the items.
struct ReadResult
{
    bool ok = false;
    QList<GraphicsItem*> items;
    ~ReadResult()
    {
        // Children are destroyed with their parent, so deleting every entry would free them twice.
        // The top items are collected before the first delete, because asking a child for its
        // parent after that would touch freed memory.
        QList<GraphicsItem*> tops;
        for (GraphicsItem* item : std::as_const(items)) {
            if (!item->parentItem())
                tops.append(item);
        }
        qDeleteAll(tops);
    }
};

// The version picks the form: "1.10" means framed records, "1.6" to "1.8" the unframed ones. The
// count covers top-level records only; children are found through the counts inside the records.
// The stream version has to match the one the bytes were written with.
std::unique_ptr<ReadResult> read(SaveFileLoader& loader, const QByteArray& bytes, int count,
                                 const QString& version = QStringLiteral("1.10"),
                                 QDataStream::Version streamVersion = ClipboardVersion)
{
    // Held by pointer so that the items have one owner: a copied ReadResult would delete them a
    // second time.
    auto result = std::make_unique<ReadResult>();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    stream.setVersion(streamVersion);
    result->ok = loader.loadItemMetadata(version, stream, count, result->items);
    return result;
}

// addRect makes five elements, a move and four lines back to the start. The expected image record
// in goldenBytes() spells them out.
QPainterPath rectPath(double width, double height)
{
    QPainterPath path;
    path.addRect(0, 0, width, height);
    return path;
}

// The low 32 bits of an id, sign-extended.
qint64 low32(qint64 id)
{
    // The id field of a record is a signed 32-bit integer. 2^32 + 5 comes back as 5, while 2^31
    // has the top bit set and comes back as -2147483648, as does 3 * 2^31.
    const quint32 bits = quint32(quint64(id) & 0xFFFFFFFFu);
    return bits >= 0x80000000u ? qint64(bits) - (qint64(1) << 32) : qint64(bits);
}

// The items of a written list in record order: each item, then its children
// as the options choose them (for old files only the notes directly under a
// listed item).
void flatten(GraphicsItem* item, SaveFileLoader::WriteMetadataOptions options, bool top,
             QList<QPair<GraphicsItem*, bool>>& out)
{
    // The parent goes in before its children, which is the order of the records in the bytes and
    // of the items the reader returns. roundTrip() compares the two lists index by index.
    out.append({item, top});
    const bool legacy = options.testFlag(SaveFileLoader::LegacyCompatible);
    if (options.testFlag(SaveFileLoader::NoChildren) || (legacy && !top))
        return;
    for (GraphicsItem* child : item->childItems(false)) {
        // In the old layout a child that is no note drops out together with all below it. For the
        // hierarchy of roundTrip() that leaves outer, note and second.
        if (!legacy || qobject_cast<GraphicsTextItem*>(child))
            flatten(child, options, false, out);
    }
}

} // namespace

// Qt Test runs the slot with the _data suffix first, which fills a table, and then the slot of the
// same name once for each row.
class TestItemRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void goldenBytes_data();
    void goldenBytes();
    void roundTrip_data();
    void roundTrip();
    void sourcesAndSizes();
    void idsKeepTheirLow32Bits_data();
    void idsKeepTheirLow32Bits();
    void depthIsRelativeToTheLowestItem();
    void missingOptionalFieldsTakeDefaults();
    void laterFieldsAreSkipped();
    void listEdges();
    void unknownKinds();
    void oldForms_data();
    void oldForms();
    void oldFormsTryEveryChild();
    void oldNotes_data();
    void oldNotes();
    void hostileRecords_data();
    void hostileRecords();
    void drawingRecords();
    void drawingStrokesBeyondTheirBytes_data();
    void drawingStrokesBeyondTheirBytes();
    void damagedNumbers_data();
    void damagedNumbers();

private:
    // The loader is built on references to the pool and the store. Members are destroyed in
    // reverse order of declaration, so with this order the loader goes first even where cleanup()
    // did not run.
    std::unique_ptr<MemorySceneSerializer> store;
    std::unique_ptr<QThreadPool> pool;
    std::unique_ptr<SaveFileLoader> loader;
};

void TestItemRecords::initTestCase()
{
    // Both are static because SettingsHandler::instance keeps a plain pointer to the handler and
    // the handler is given one to its store: they have to outlive this function. The file lies in
    // the temporary directory, apart from a user's settings.
    static SettingsStore settingsStore(nullptr, QDir::temp().filePath(QStringLiteral("itemrecords-tests.ini")));
    static SettingsHandler settings(&settingsStore, QStringLiteral("2.0.3"));
    SettingsHandler::instance = &settings;
}

// A new loader for every run of a test, so that the legacy colours one row sets and the image
// tables a read fills do not reach the next.
void TestItemRecords::init()
{
    store = std::make_unique<MemorySceneSerializer>();
    pool = std::make_unique<QThreadPool>();
    loader = std::make_unique<SaveFileLoader>(*pool, *store);
}

void TestItemRecords::cleanup()
{
    // The loader goes before the pool and the store it refers to.
    loader.reset();
    pool.reset();
    store.reset();
}

// --- the writer, byte for byte --------------------------------------------------------

void TestItemRecords::goldenBytes_data()
{
    // The options travel as an int and are turned back into flags in the test. Rows that share a
    // scene build the same items and differ only in what the writer is expected to leave out or
    // spell out.
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("options");

    QTest::newRow("image") << QStringLiteral("image") << 0;
    QTest::newRow("group with child") << QStringLiteral("group") << 0;
    QTest::newRow("group, no children") << QStringLiteral("group") << int(SaveFileLoader::NoChildren);
    QTest::newRow("group, legacy") << QStringLiteral("group") << int(SaveFileLoader::LegacyCompatible);
    QTest::newRow("note") << QStringLiteral("note") << 0;
    QTest::newRow("note, legacy") << QStringLiteral("note") << int(SaveFileLoader::LegacyCompatible);
    QTest::newRow("null and plain item") << QStringLiteral("unknown") << 0;
}

void TestItemRecords::goldenBytes()
{
    QFETCH(QString, scene);
    QFETCH(int, options);

    QList<GraphicsItem*> list;
    // Owns the top item, and through it the children; the list beside it only borrows.
    std::unique_ptr<GraphicsItem> owner;
    Encoder expected;
    if (scene == QLatin1String("image")) {
        auto* image = new GraphicsImageItem(QStringLiteral("pic"));
        owner.reset(image);
        // The scale is applied before the translation, so the offset stays 5, 6 and is not
        // doubled. The expected matrix below is therefore 2, 0, 0, 0, 2, 0, 5, 6, 1.
        image->setTransform(QTransform::fromTranslate(5, 6).scale(2, 2));
        image->setId(77);
        image->setZValue(3.5);
        image->setItemOpacity(0.5f);
        image->setImageTransform(QTransform::fromTranslate(-1, -2));
        image->setImageBounds(rectPath(10, 20));
        image->setRenderFlags(GraphicsImageItem::Grayscale);
        image->setOrderValue(BigRational(7, BigInteger(2)));
        image->setLocked(true);
        image->setComment(QStringLiteral("Ü"));
        list = {image};

        Encoder body;
        body.text(QStringLiteral("GraphicsImageItem"))
            .text(QString()) // no image, no source
            .text(QStringLiteral("pic"))
            .f64(0.5)
            .transform(QTransform(2, 0, 0, 0, 2, 0, 5, 6, 1))
            .i32(77)
            .f64(0.0) // the lowest item of the list
            .transform(QTransform::fromTranslate(-1, -2))
            .path({{0, 0, 0}, {1, 10, 0}, {1, 10, 20}, {1, 0, 20}, {1, 0, 0}})
            .i32(2)
            .boolean(true)
            .size(-1, -1)
            .i32(0)
            .i32(0)   // no playback
            .f64(1.0) // speed
            .i32(0)   // frame
            .rational(7, 2)
            .boolean(true)
            .text(QStringLiteral("Ü"));
        expected.raw(Encoder::record(body.bytes, 0));
    } else if (scene == QLatin1String("group")) {
        auto* group = new GraphicsGroupItem();
        owner.reset(group);
        group->setTransform(QTransform::fromTranslate(100, 0));
        group->setId(5);
        group->setZValue(-1);
        group->setName(QStringLiteral("g"));
        group->setBackgroundColor(QColor(10, 20, 30, 40));
        group->setLockMode(GraphicsGroupItem::LockMode::Open);
        auto* child = new GraphicsImageItem(QStringLiteral("c"));
        child->setParentItem(group);
        child->setTransform(QTransform::fromTranslate(1, 2));
        child->setId(6);
        child->setZValue(-4); // below everything written
        list = {group};

        // Both other options drop this child, for different reasons: NoChildren leaves out all
        // children, and the old layout keeps only notes, while this one is an image. The count in
        // the group's record must then be 0, or a reader would take the next record for a child.
        const bool withChild = options == 0;
        Encoder groupBody;
        groupBody.text(QStringLiteral("GraphicsGroupItem"))
            .transform(QTransform::fromTranslate(100, 0))
            .i32(5)
            .f64(0.0)
            .text(QStringLiteral("g"))
            .rational(0, 1)
            .boolean(false)
            .text(QString())
            .rgb(10, 20, 30, 40)
            .i32(withChild ? 1 : 0)
            .i32(0);
        // The group's record ends before its child's begins: children lie behind their parent, not
        // inside it. The child is therefore framed at first.size().
        const QByteArray first = Encoder::record(groupBody.bytes, 0);
        expected.raw(first);
        if (withChild) {
            Encoder childBody;
            // The child's depth is -4 less the group's -1, which is -3. The lowest depth is taken
            // from the listed items alone, so a child may come out negative.
            childBody.text(QStringLiteral("GraphicsImageItem"))
                .text(QString())
                .text(QStringLiteral("c"))
                .f64(1.0)
                .transform(QTransform::fromTranslate(1, 2)) // its own
                .i32(6)
                .f64(-3.0)
                .transform(QTransform())
                .i32(0) // no crop path
                .i32(1)
                .boolean(true)
                .size(-1, -1)
                .i32(0)
                .i32(0)
                .f64(1.0)
                .i32(0)
                .rational(0, 1)
                .boolean(false)
                .text(QString());
            expected.raw(Encoder::record(childBody.bytes, first.size()));
        }
    } else if (scene == QLatin1String("note")) {
        // A note as a loader thread holds it, before it has a text control.
        auto* note = new GraphicsTextItem();
        owner.reset(note);
        note->setTransform(QTransform::fromTranslate(-5, 7));
        note->setId(8);
        note->setZValue(2);
        // The record holds the plain text near its front and the HTML behind the child count. Two
        // different strings show that neither is written in the place of the other.
        note->setPlainText(QStringLiteral("hi"));
        note->setHtml(QStringLiteral("<b>hi</b>"));
        note->setFixedSize(QSizeF(200, 50));
        note->setName(QStringLiteral("n"));
        note->setOrderValue(BigRational(3));
        note->setComment(QStringLiteral("c"));
        note->setNoteStyle(GraphicsTextItem::Compact, false);
        list = {note};

        // Old files spell out unset colours as the scene shows them.
        const bool legacy = options != 0;
        // The note has no colours of its own in the old layout's case, so the base and background
        // colours in its record have to come from the loader.
        if (legacy)
            loader->setLegacyColors({QColor(9, 8, 7), QColor(6, 5, 4, 3)});
        else
            note->setBackgroundColor(QColor(10, 20, 30, 40));
        Encoder body;
        body.text(QStringLiteral("GraphicsTextItem")).text(QStringLiteral("hi"))
            .transform(QTransform::fromTranslate(-5, 7))
            .i32(8)
            .f64(0.0);
        // In the current form an unset colour stays unset: spec 0, alpha FFFF and four zero words.
        // It takes 11 bytes like any other colour, so the fields behind it keep their places.
        if (legacy)
            body.rgb(9, 8, 7).rgb(6, 5, 4, 3);
        else
            body.i8(0).u16(0xFFFF).u16(0).u16(0).u16(0).u16(0).rgb(10, 20, 30, 40); // no base colour
        // The 0 is the child count, and a record of 1.9 ends right after it. HTML, size, name,
        // order value, lock, comment and style are the fields a reader must be able to do without.
        // The style is the very last one, which damagedNumbers_data() relies on.
        body.i32(0)
            .text(QStringLiteral("<b>hi</b>"))
            .f64(200)
            .f64(50)
            .text(QStringLiteral("n"))
            .rational(3, 1)
            .boolean(false)
            .text(QStringLiteral("c"))
            .i32(1);
        expected.raw(Encoder::record(body.bytes, 0));
    } else {
        // An item of no known kind and a null item: end positions over empty
        // bodies, the first with no children although it has one.
        auto* plain = new TestItem(3);
        owner.reset(plain);
        auto* child = new GraphicsImageItem();
        child->setParentItem(plain);
        list = QList<GraphicsItem*>{plain, nullptr};
        // Each record is just its own 8-byte end position: the first ends at 8, the second starts
        // there and ends at 16. The null item still takes a record, so the number of records
        // matches the length of the list.
        expected.i64(8).i64(16);
    }

    const QByteArray bytes = write(*loader, list, SaveFileLoader::WriteMetadataOptions(options));
    // Compared as spaced hex so that a mismatch can be read off byte by byte.
    QCOMPARE(bytes.toHex(' '), expected.bytes.toHex(' '));

    // The end positions are absolute in the device written to.
    QByteArray prefixed("prefix");
    {
        // Append mode puts the stream behind the six bytes of "prefix", so the first record starts
        // at position 6 and not at 0.
        QBuffer buffer(&prefixed);
        buffer.open(QIODevice::Append);
        QDataStream stream(&buffer);
        stream.setVersion(ClipboardVersion);
        loader->writeItemMetadata(stream, list, SaveFileLoader::WriteMetadataOptions(options));
    }
    qint64 end = 0, prefixedEnd = 0;
    // A record's first 8 bytes are its end position. A first record that ends at 8 in a fresh
    // buffer has to end at 14 behind the prefix.
    QDataStream(bytes) >> end;
    QDataStream(prefixed.mid(6)) >> prefixedEnd;
    QCOMPARE(prefixedEnd, end + 6);
}

// --- round trips -----------------------------------------------------------------------

void TestItemRecords::roundTrip_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("streamVersion");

    const int clipboard = ClipboardVersion;
    // The stream version of the Qt the program is built with, which may differ from
    // ClipboardVersion. Colours, transforms and paths go through the stream's own operators, so
    // both versions are taken through a full round trip.
    const int drag = QDataStream::Qt_DefaultCompiledVersion;
    QTest::newRow("image") << QStringLiteral("image") << 0 << clipboard;
    QTest::newRow("hierarchy") << QStringLiteral("hierarchy") << 0 << clipboard;
    QTest::newRow("hierarchy, drag") << QStringLiteral("hierarchy") << 0 << drag;
    QTest::newRow("hierarchy, no children") << QStringLiteral("hierarchy") << int(SaveFileLoader::NoChildren)
                                            << clipboard;
    QTest::newRow("hierarchy, legacy") << QStringLiteral("hierarchy") << int(SaveFileLoader::LegacyCompatible)
                                       << clipboard;
    QTest::newRow("child alone") << QStringLiteral("child") << 0 << clipboard;
}

void TestItemRecords::roundTrip()
{
    QFETCH(QString, scene);
    QFETCH(int, options);
    QFETCH(int, streamVersion);
    const SaveFileLoader::WriteMetadataOptions writeOptions(options);

    // The values are chosen away from the defaults, so that a field the writer or reader drops
    // shows up as a difference. The opacity and the speed have exact float values and survive the
    // way through a double unchanged.
    auto makeImage = [](const QString& name, qint64 id, double z) {
        auto* image = new GraphicsImageItem(name);
        image->setId(id);
        image->setZValue(z);
        image->setItemOpacity(0.25f);
        image->setImageTransform(QTransform::fromTranslate(-7, 3).rotate(30));
        QPainterPath crop;
        // A crop with a curve and a closing line, since goldenBytes() covers straight lines only.
        // The curve takes three path elements, one for the first control point and two for the
        // rest.
        crop.moveTo(0, 0);
        crop.cubicTo(10, 0, 20, 10, 20, 20);
        crop.closeSubpath();
        image->setImageBounds(crop);
        image->setRenderFlags(GraphicsImageItem::Bilinear | GraphicsImageItem::Grayscale);
        image->setPlaybackState(GraphicsImageItem::Paused);
        image->setPlaybackSpeed(2.5f);
        // A negative numerator, which exercises the sign field; the byte tests above use zero and
        // positive values.
        image->setOrderValue(BigRational(BigInteger(-3), BigInteger(7)));
        image->setLocked(true);
        image->setComment(QStringLiteral("comment of ") + name);
        return image;
    };
    auto makeGroup = [](const QString& name, qint64 id, double z) {
        auto* group = new GraphicsGroupItem();
        group->setName(name);
        group->setId(id);
        group->setZValue(z);
        group->setBackgroundColor(QColor(200, 100, 50, 128));
        group->setLockMode(GraphicsGroupItem::LockMode::Open);
        group->setOrderValue(BigRational(5));
        return group;
    };

    std::vector<std::unique_ptr<GraphicsItem>> owners;
    QList<GraphicsItem*> list;
    if (scene == QLatin1String("image")) {
        auto* image = makeImage(QStringLiteral("solo"), 12, 4);
        image->setTransform(QTransform(1.5, 0.5, -0.5, 1.5, 30, 40));
        owners.emplace_back(image);
        list = {image};
    } else {
        // The tree is outer with first, inner and note below it, deepest inside inner, and second
        // as another top item. The ids 1 to 6 are distinct, so the test can tell a copy's parent
        // by its id.
        auto* outer = makeGroup(QStringLiteral("outer"), 1, 10);
        // Moved and turned, so that the world transforms of everything below it differ from their
        // own transforms and a mix-up of the two fails.
        outer->setTransform(QTransform::fromTranslate(100, 50).rotate(90));
        auto* first = makeImage(QStringLiteral("first"), 2, 3);
        first->setParentItem(outer);
        first->setTransform(QTransform::fromTranslate(5, 5));
        auto* inner = makeGroup(QStringLiteral("inner"), 3, 4);
        inner->setParentItem(outer);
        inner->setTransform(QTransform::fromScale(2, 2));
        auto* deepest = makeImage(QStringLiteral("deepest"), 4, 1);
        deepest->setParentItem(inner);
        deepest->setTransform(QTransform::fromTranslate(-1, 8));
        auto* note = new GraphicsTextItem();
        note->setParentItem(outer);
        note->setId(6);
        note->setZValue(7);
        note->setTransform(QTransform::fromTranslate(3, -9));
        note->setPlainText(QStringLiteral("plain"));
        note->setHtml(QStringLiteral("<p>rich <b>text</b></p>"));
        note->setBackgroundColor(QColor(1, 2, 3, 4));
        note->setNoteStyle(GraphicsTextItem::Compact, false);
        note->setFixedSize(QSizeF(120, 80.5));
        note->setName(QStringLiteral("note"));
        note->setOrderValue(BigRational(9, BigInteger(4)));
        note->setLocked(true);
        note->setComment(QStringLiteral("comment of note"));
        auto* second = makeImage(QStringLiteral("second"), 5, 20);
        second->setTransform(QTransform::fromTranslate(-60, 0));
        owners.emplace_back(outer);
        owners.emplace_back(second);
        // With "child" only deepest is listed, three levels down. It is then a top record and has
        // to carry its world transform, although the original still hangs in the tree. The owners
        // keep that tree alive in either case.
        list = scene == QLatin1String("child") ? QList<GraphicsItem*>{deepest} : QList<GraphicsItem*>{outer, second};
    }

    // The writer subtracts the lowest depth among the listed items. For the hierarchy that is 10,
    // from outer: outer comes back at 0, second at 10, and first, whose depth is 3, at -7.
    double lowestZ = list.first()->zValue();
    for (GraphicsItem* item : list)
        lowestZ = qMin(lowestZ, item->zValue());
    QList<QPair<GraphicsItem*, bool>> expected;
    for (GraphicsItem* item : list)
        flatten(item, writeOptions, true, expected);

    const QByteArray bytes =
        write(*loader, list, writeOptions, QDataStream::Version(streamVersion));
    // The count is that of the listed items, 2 for the hierarchy, although six records may follow.
    const auto result = read(*loader, bytes, int(list.size()), QStringLiteral("1.10"),
                             QDataStream::Version(streamVersion));
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), expected.size());

    for (int i = 0; i < expected.size(); ++i) {
        GraphicsItem* original = expected.at(i).first;
        const bool top = expected.at(i).second;
        GraphicsItem* copy = result->items.at(i);
        QCOMPARE(copy->metaObject(), original->metaObject());
        QCOMPARE(copy->getId(), original->getId());
        QCOMPARE(copy->getName(), original->getName());
        QCOMPARE(copy->zValue(), original->zValue() - lowestZ);
        QCOMPARE(copy->orderValue(), original->orderValue());
        QCOMPARE(copy->getLocked(), original->getLocked());
        QCOMPARE(copy->getComment(), original->getComment());
        // A top record stands alone, so it holds the world transform and loses nothing when its
        // parent is not written. A child keeps its own transform, because its parent comes back
        // with it and the two together give the same place.
        if (top) {
            QVERIFY(!copy->parentItem());
            QVERIFY(fuzzyEqual(copy->transform(), original->worldTransform()));
        } else {
            // The parent is the copy of the original's parent.
            QVERIFY(copy->parentItem());
            QCOMPARE(copy->parentItem()->getId(), original->parentItem()->getId());
            QVERIFY(fuzzyEqual(copy->transform(), original->transform()));
            QVERIFY(fuzzyEqual(copy->worldTransform(), original->worldTransform()));
        }
        if (auto* image = qobject_cast<GraphicsImageItem*>(original)) {
            auto* imageCopy = qobject_cast<GraphicsImageItem*>(copy);
            QCOMPARE(imageCopy->getItemOpacity(), image->getItemOpacity());
            QVERIFY(fuzzyEqual(imageCopy->getImageTransform(), image->getImageTransform()));
            QCOMPARE(imageCopy->getImageBounds(), image->getImageBounds());
            QCOMPARE(imageCopy->getRenderFlags(), image->getRenderFlags());
            QCOMPARE(imageCopy->getPlaybackState(), image->getPlaybackState());
            QCOMPARE(imageCopy->getPlaybackSpeed(), image->getPlaybackSpeed());
        } else if (auto* note = qobject_cast<GraphicsTextItem*>(original)) {
            auto* noteCopy = qobject_cast<GraphicsTextItem*>(copy);
            QCOMPARE(noteCopy->text(), note->text());
            QCOMPARE(noteCopy->getBackgroundColor(), note->getBackgroundColor());
            QCOMPARE(noteCopy->getNoteStyle(), note->getNoteStyle());
            QCOMPARE(noteCopy->getFixedSize(), note->getFixedSize());
        } else {
            auto* group = qobject_cast<GraphicsGroupItem*>(original);
            auto* groupCopy = qobject_cast<GraphicsGroupItem*>(copy);
            QVERIFY(group && groupCopy);
            QCOMPARE(groupCopy->getBackgroundColor(), group->getBackgroundColor());
            QCOMPARE(groupCopy->getLockMode(), group->getLockMode());
            qsizetype written = 0;
            // Counts the children that were meant to be written rather than those the original
            // has. For outer that is 3 with all children, 1 in the old layout, where only the note
            // stays, and 0 with NoChildren.
            for (const auto& [entry, entryTop] : std::as_const(expected))
                written += !entryTop && entry->parentItem() == group ? 1 : 0;
            QCOMPARE(groupCopy->childItems(false).size(), written);
        }
    }
}

void TestItemRecords::sourcesAndSizes()
{
    // The image needs real caches to hold a picture; its source and size come from there and not
    // from the item's own fields.
    ImageCachesFixture caches;
    auto* image = new GraphicsImageItem(QStringLiteral("picture"));
    std::unique_ptr<GraphicsItem> owner(image);
    image->setImage(caches.cachePng(QSize(40, 30), Qt::red, QStringLiteral("/pictures/red.png")));
    auto* plain = new GraphicsImageItem(QStringLiteral("no image"));
    std::unique_ptr<GraphicsItem> plainOwner(plain);

    const QByteArray bytes = write(*loader, {image, plain}, {});
    auto result = read(*loader, bytes, 2);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 2);
    auto* first = qobject_cast<GraphicsImageItem*>(result->items.at(0));
    auto* second = qobject_cast<GraphicsImageItem*>(result->items.at(1));
    QCOMPARE(loader->imageSources().value(first), QStringLiteral("/pictures/red.png"));
    QCOMPARE(loader->imageSizes().value(first), QSize(40, 30));
    // Asked with contains() because value() returns a null string for a missing entry too. An
    // image without a source still has its entry.
    QVERIFY(loader->imageSources().contains(second));
    QCOMPARE(loader->imageSources().value(second), QString());
    QCOMPARE(loader->imageSizes().value(second), QSize(-1, -1));

    // Every read starts the tables afresh.
    result = read(*loader, QByteArray(), 0);
    // The assignment has already freed the items of the read before, so first and second point
    // nowhere from here on and must not be used again.
    QVERIFY(result->ok);
    QVERIFY(loader->imageSources().isEmpty());
    QVERIFY(loader->imageSizes().isEmpty());
}

void TestItemRecords::idsKeepTheirLow32Bits_data()
{
    QTest::addColumn<qint64>("id");
    // The largest id that survives. The child gets id + 1, so in this row it is already 2^31 and
    // comes back as -2147483648.
    QTest::newRow("2^31 - 1") << qint64(0x7FFFFFFF);
    QTest::newRow("2^31") << (qint64(1) << 31);
    QTest::newRow("2^32 + 5") << (qint64(1) << 32) + 5;
    QTest::newRow("3 * 2^31") << 3 * (qint64(1) << 31);
    QTest::newRow("invalid id") << qint64(GraphicsItem::InvalidId);
}

void TestItemRecords::idsKeepTheirLow32Bits()
{
    QFETCH(qint64, id);
    // The group lives on the stack and owns the child made with new below, which is destroyed with
    // it.
    GraphicsGroupItem group;
    group.setId(id);
    auto* child = new GraphicsImageItem();
    child->setParentItem(&group);
    child->setId(id + 1);

    const auto result = read(*loader, write(*loader, {&group}, {}), 1);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 2);
    QCOMPARE(result->items.at(0)->getId(), low32(id));
    QCOMPARE(result->items.at(1)->getId(), low32(id + 1));
}

void TestItemRecords::depthIsRelativeToTheLowestItem()
{
    GraphicsImageItem a, b;
    a.setZValue(10);
    b.setZValue(-2.5);
    GraphicsGroupItem group;
    group.setZValue(4);
    auto* child = new GraphicsImageItem();
    child->setParentItem(&group);
    child->setZValue(-100);

    // The lowest listed depth is -2.5, so 10 becomes 12.5 and 4 becomes 6.5. The child's -100 has
    // no say in that and only shifts along, to -97.5.
    const auto result = read(*loader, write(*loader, {&a, &b, &group}, {}), 3);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 4);
    QCOMPARE(result->items.at(0)->zValue(), 12.5);
    QCOMPARE(result->items.at(1)->zValue(), 0.0);
    QCOMPARE(result->items.at(2)->zValue(), 6.5);
    QCOMPARE(result->items.at(3)->zValue(), -97.5);

    // An empty list writes nothing.
    QVERIFY(write(*loader, {}, {}).isEmpty());
}

void TestItemRecords::missingOptionalFieldsTakeDefaults()
{
    // Both records end right after the child count. The reader sees that from the end position and
    // leaves the later fields at their defaults instead of reading them out of the next record.
    const QByteArray image = Encoder::record(imageBodyUpToChildCount(QStringLiteral("old"), 3, 0).bytes, 0);
    const QByteArray group = Encoder::record(groupBodyUpToChildCount(4, 0).bytes, image.size());
    const auto result = read(*loader, image + group, 2);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 2);

    auto* imageItem = qobject_cast<GraphicsImageItem*>(result->items.at(0));
    QVERIFY(imageItem);
    QCOMPARE(imageItem->getName(), QStringLiteral("old"));
    QCOMPARE(imageItem->getId(), qint64(3));
    // The record stores the opacity as a double, the item keeps a float. 0.75 is exact in both, so
    // a plain comparison holds.
    QCOMPARE(imageItem->getItemOpacity(), 0.75f);
    QCOMPARE(imageItem->zValue(), 2.0);
    QCOMPARE(imageItem->transform(), QTransform::fromTranslate(10, 20));
    QCOMPARE(imageItem->getPlaybackState(), GraphicsImageItem::NoPlayback);
    QCOMPARE(imageItem->getPlaybackSpeed(), 1.0f);
    QCOMPARE(imageItem->orderValue(), BigRational(0, BigInteger(1)));
    QVERIFY(!imageItem->getLocked());
    QVERIFY(imageItem->getComment().isEmpty());
    QCOMPARE(loader->imageSizes().value(imageItem), QSize(640, 480));
    QCOMPARE(loader->imageSources().value(imageItem), QStringLiteral("/pictures/a.png"));

    auto* groupItem = qobject_cast<GraphicsGroupItem*>(result->items.at(1));
    QVERIFY(groupItem);
    QCOMPARE(groupItem->getLockMode(), GraphicsGroupItem::LockMode::Closed);
    QCOMPARE(groupItem->getBackgroundColor(), QColor(1, 2, 3));
    QCOMPARE(groupItem->getName(), QStringLiteral("group"));
}

void TestItemRecords::laterFieldsAreSkipped()
{
    // A later writer's record: known fields, then more; a child follows.
    Encoder body = imageBodyUpToChildCount(QStringLiteral("future"), 9, 1);
    // These are all the fields the writer puts behind the child count of an image: playback state,
    // speed, frame, order value, lock and comment. What the next line adds is unknown to the
    // reader.
    body.i32(1).f64(1.0).i32(0).rational(2, 1).boolean(true).text(QStringLiteral("c"));
    body.text(QStringLiteral("a field of the future")).f64(42);
    // The reader has to go to the end position to find the child. If it went on from where its
    // known fields stop, it would take the text of the future field for the start of a record.
    const QByteArray first = Encoder::record(body.bytes, 0);
    const QByteArray child = Encoder::record(groupBodyUpToChildCount(10, 0).bytes, first.size());
    const QByteArray next =
        Encoder::record(groupBodyUpToChildCount(11, 0).bytes, first.size() + child.size());

    // Two top records are asked for and three items come back: the image claims one child, so the
    // second record goes to it and the third is the next top item.
    const auto result = read(*loader, first + child + next, 2);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 3);
    QCOMPARE(result->items.at(0)->getComment(), QStringLiteral("c"));
    QCOMPARE(result->items.at(0)->orderValue(), BigRational(2));
    QCOMPARE(result->items.at(1)->getId(), qint64(10));
    QCOMPARE(result->items.at(1)->parentItem(), result->items.at(0));
    QCOMPARE(result->items.at(2)->getId(), qint64(11));
    QVERIFY(!result->items.at(2)->parentItem());
}

void TestItemRecords::listEdges()
{
    GraphicsGroupItem a, b;
    a.setId(1);
    b.setId(2);
    const QByteArray bytes = write(*loader, {&a, &b}, {});

    // A count of 0 reads nothing.
    auto result = read(*loader, bytes, 0);
    QVERIFY(result->ok);
    QVERIFY(result->items.isEmpty());

    // Fewer records than announced: what is there.
    result = read(*loader, bytes, 5);
    // Running out of data at a record's edge is no failure; the count of 5 is a limit and not a
    // promise.
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 2);

    // The count is a limit.
    result = read(*loader, bytes, 1);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 1);
    QCOMPARE(result->items.at(0)->getId(), qint64(1));
}

void TestItemRecords::unknownKinds()
{
    // A top-level record of unknown kind fails the read, after a good one.
    GraphicsGroupItem group;
    group.setId(1);
    auto* child = new GraphicsImageItem();
    child->setParentItem(&group);
    QByteArray bytes = write(*loader, {&group}, {});
    Encoder unknown;
    unknown.text(QStringLiteral("GraphicsVideoItem")).i32(7);
    // Framed at the size of what the writer left, so its position is sound and the kind alone can
    // make it fail.
    bytes += Encoder::record(unknown.bytes, bytes.size());

    auto result = read(*loader, bytes, 2);
    // With a count of 2 the read reaches the unknown record. It then gives back no items, not even
    // the good group before it.
    QVERIFY(!result->ok);
    QVERIFY(result->items.isEmpty());
    // With a count of 1 the read stops in front of the unknown record. The two items are the group
    // and its child.
    result = read(*loader, bytes, 1);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 2);

    // A record of no known kind, as the writer leaves it, fails too.
    QVERIFY(!read(*loader, Encoder().i64(8).bytes, 1)->ok);

    // A child of unknown kind ends its parent's children; the parent and the
    // children before it stay.
    QByteArray nested = Encoder::record(groupBodyUpToChildCount(20, 3).bytes, 0);
    nested += Encoder::record(groupBodyUpToChildCount(21, 0).bytes, nested.size());
    nested += Encoder::record(unknown.bytes, nested.size());
    nested += Encoder::record(groupBodyUpToChildCount(22, 0).bytes, nested.size());
    // The parent announces three children: 21, the unknown one and 22. Record 22 is sound, but it
    // comes after the unknown child and is not taken up, neither as a child nor, with a count of
    // 1, as a top item.
    result = read(*loader, nested, 1);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 2);
    QCOMPARE(result->items.at(0)->getId(), qint64(20));
    QCOMPARE(result->items.at(1)->getId(), qint64(21));
}

// --- drawings ----------------------------------------------------------------------------

namespace {

// A drawing record with one old-form and one current stroke, up to its child
// count.
Encoder drawingBodyUpToChildCount(qint32 id, qint32 strokeCount, qint32 childCount)
{
    // Two strokes are laid down whatever strokeCount says, so a caller can announce a wrong number
    // over sound data. The first byte of a stroke tells the forms apart: an old one starts with
    // its colour, whose spec here is 1, a current one with 100.
    Encoder body;
    body.text(QStringLiteral("GraphicsDrawItem"))
        .transform(QTransform::fromTranslate(3, 4))
        .i32(id)
        .f64(0.0)
        .text(QStringLiteral("sketch"))
        .rational(1, 1)
        .boolean(true)
        .text(QStringLiteral("note"))
        .i32(strokeCount);
    // An old stroke: colour first, no style.
    body.rgb(10, 20, 30).f64(4.0).path({{0, 0, 0}, {2, 1, 1}, {3, 2, 2}, {3, 3, 3}}).f64(0).f64(0);
    // A current one: version 100, then an arrow.
    body.i8(100).rgb(40, 50, 60).f64(2.0).path({}).f64(7).f64(8).i32(2);
    return body.i32(childCount);
}

} // namespace

void TestItemRecords::drawingRecords()
{
    // Read from the bytes as described, written back the same way.
    const QByteArray bytes = Encoder::record(drawingBodyUpToChildCount(9, 2, 0).bytes, 0);
    auto result = read(*loader, bytes, 1);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 1);
    auto* drawing = qobject_cast<GraphicsDrawItem*>(result->items.first());
    QVERIFY(drawing);
    QCOMPARE(drawing->getName(), QStringLiteral("sketch"));
    QVERIFY(drawing->getLocked());
    QCOMPARE(drawing->getComment(), QStringLiteral("note"));
    const QList<GraphicsDrawItem::Stroke> strokes = drawing->getStrokes();
    QCOMPARE(strokes.size(), 2);
    QCOMPARE(strokes.at(0).style, 0);
    QCOMPARE(strokes.at(0).color, QColor(10, 20, 30));
    // One move, then a curve of three elements: its first control point and two entries of curve
    // data.
    QCOMPARE(strokes.at(0).path.elementCount(), 4);
    QCOMPARE(strokes.at(1).style, 2);
    QCOMPARE(strokes.at(1).point, QPointF(7, 8));
    // This stroke has an empty path, yet counts as started, with its point taken from the record.
    QVERIFY(strokes.at(1).started);

    // Copied and pasted: the same drawing comes back, under its group.
    GraphicsGroupItem group;
    group.setId(1);
    drawing->setParentItem(&group);
    // The group owns the drawing from here on. The list has to let go of it, because the drawing
    // is taken out of the group and deleted at the end, and the destructor of ReadResult would
    // then look at a freed item.
    result->items.clear();
    const QByteArray copied = write(*loader, {&group}, {});
    auto pasted = read(*loader, copied, 1);
    QVERIFY(pasted->ok);
    QCOMPARE(pasted->items.size(), 2);
    auto* back = qobject_cast<GraphicsDrawItem*>(pasted->items.at(1));
    QVERIFY(back);
    QCOMPARE(back->parentItem(), pasted->items.at(0));
    // The first stroke was read in the old form and written in the current one, so equal lists
    // also show that the change of form loses nothing.
    QCOMPARE(back->getStrokes(), strokes);
    QCOMPARE(back->transform(), QTransform::fromTranslate(3, 4));
    // The writer's strokes are all of the current form.
    QVERIFY(copied.contains(Encoder().i8(100).rgb(10, 20, 30).bytes));
    drawing->setParentItem(nullptr);
    delete drawing;
}

void TestItemRecords::drawingStrokesBeyondTheirBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // 0x10000000 strokes are announced over the bytes of two. Making room for the announced number
    // before checking it would ask for gigabytes.
    QTest::newRow("count beyond the bytes")
        << Encoder::record(drawingBodyUpToChildCount(9, 0x10000000, 0).bytes, 0);
    QTest::newRow("negative count") << Encoder::record(drawingBodyUpToChildCount(9, -1, 0).bytes, 0);
    // Well formed up to the count of the stroke's path, where the record ends: more than two
    // thousand million elements are announced and none follows.
    Encoder hugePath;
    hugePath.text(QStringLiteral("GraphicsDrawItem"))
        .transform(QTransform())
        .i32(9)
        .f64(0.0)
        .text(QString())
        .rational(1, 1)
        .boolean(false)
        .text(QString())
        .i32(1)
        .i8(100)
        .rgb(1, 2, 3)
        .f64(1.0)
        .i32(0x7FFFFFF0);
    QTest::newRow("path beyond the bytes") << Encoder::record(hugePath.bytes, 0);
}

void TestItemRecords::drawingStrokesBeyondTheirBytes()
{
    QFETCH(QByteArray, bytes);
    auto result = read(*loader, bytes, 1);
    // The fields before the strokes can be read without trouble, but the drawing as a whole is
    // refused. A drawing with part of its strokes would look like a good one.
    QVERIFY(!result->ok);
    QVERIFY(result->items.isEmpty());
}

namespace {

// The bytes with the first double that equals `marker` set to `value`.
QByteArray withNumber(QByteArray bytes, double marker, double value)
{
    // Looks for the eight bytes of the number, so the marker must be exact in the width it was
    // stored from: 0.75f widened to double matches 0.75, whereas 0.1f would not match 0.1. Only
    // the first hit is changed, so the field meant must come before any other with the same value.
    const QByteArray pattern = Encoder().f64(marker).bytes;
    const qsizetype at = bytes.indexOf(pattern);
    // An empty result tells damagedNumbers() that the marker was missing. Returning the bytes
    // unchanged would test a sound record under the name of a damaged one.
    if (at < 0)
        return QByteArray();
    bytes.replace(at, pattern.size(), Encoder().f64(value).bytes);
    return bytes;
}

} // namespace

void TestItemRecords::damagedNumbers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("ok");

    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const QString current = QStringLiteral("1.10");

    // Items of the current form, written by the writer with numbers that
    // occur once in their record.
    GraphicsImageItem image(QStringLiteral("i"), QPointF(0, 0));
    image.setId(1);
    image.setItemOpacity(0.75f);
    image.setTransform(QTransform::fromTranslate(10.5, 20.5));
    image.setImageTransform(QTransform::fromTranslate(-3.25, -4.25));
    image.setImageBounds(rectPath(30.5, 40.5));
    image.setPlaybackSpeed(1.5f);
    const QByteArray imageBytes = write(*loader, {&image}, {});
    GraphicsTextItem note{QPointF(0, 0)};
    note.setId(2);
    note.setTransform(QTransform::fromTranslate(10.5, 20.5));
    note.setFixedSize(QSizeF(123.5, 45.5));
    const QByteArray noteBytes = write(*loader, {&note}, {});
    GraphicsDrawItem drawing;
    drawing.setId(3);
    GraphicsDrawItem::Stroke stroke;
    stroke.width = 3.5;
    stroke.point = QPointF(7.5, 8.5);
    stroke.path.moveTo(7.5, 8.5);
    stroke.path.cubicTo(9, 9, 10, 10, 11.5, 12.5);
    stroke.started = true;
    drawing.setStrokes({stroke});
    const QByteArray drawingBytes = write(*loader, {&drawing}, {});

    // The unchanged record has to load. Without this row, the failures below could come from
    // something else that is wrong with the record.
    QTest::newRow("sound image") << imageBytes << current << true;
    QTest::newRow("NaN crop transform") << withNumber(imageBytes, -3.25, nan) << current << false;
    QTest::newRow("infinite crop transform") << withNumber(imageBytes, -4.25, -inf) << current << false;
    QTest::newRow("NaN transform") << withNumber(imageBytes, 10.5, nan) << current << false;
    // Finite, so a check for NaN and infinity alone would let it pass. The size of the number is
    // what has to be refused.
    QTest::newRow("position at 1e300") << withNumber(imageBytes, 20.5, 1e300) << current << false;
    QTest::newRow("crop bounds at 1e100") << withNumber(imageBytes, 30.5, 1e100) << current << false;
    QTest::newRow("NaN opacity") << withNumber(imageBytes, 0.75, nan) << current << false;
    // Finite and small, but no opacity: this row and the next lie on either side of the range from
    // 0 to 1.
    QTest::newRow("opacity 7") << withNumber(imageBytes, 0.75, 7) << current << false;
    QTest::newRow("negative opacity") << withNumber(imageBytes, 0.75, -1) << current << false;
    QTest::newRow("infinite playback speed") << withNumber(imageBytes, 1.5, inf) << current << false;
    QTest::newRow("sound note") << noteBytes << current << true;
    QTest::newRow("NaN note transform") << withNumber(noteBytes, 20.5, nan) << current << false;
    QTest::newRow("infinite note size") << withNumber(noteBytes, 123.5, inf) << current << false;
    QTest::newRow("NaN note size") << withNumber(noteBytes, 45.5, nan) << current << false;
    {
        // The note's style is its record's last field.
        QByteArray styled = noteBytes;
        // The style is the last qint32 of the record, so it sits four bytes before the end.
        // Calling data() on the copy detaches it, and noteBytes stays as it was for other rows.
        qToBigEndian<qint32>(55, styled.data() + styled.size() - 4);
        QTest::newRow("note style 55") << styled << current << false;
    }
    QTest::newRow("sound drawing") << drawingBytes << current << true;
    QTest::newRow("NaN stroke width") << withNumber(drawingBytes, 3.5, nan) << current << false;
    QTest::newRow("infinite stroke point") << withNumber(drawingBytes, 8.5, inf) << current << false;
    {
        // Sound in every field but the order value, 1 over 0.
        Encoder group;
        group.text(QStringLiteral("GraphicsGroupItem"))
            .transform(QTransform())
            .i32(1)
            .f64(0.0)
            .text(QStringLiteral("group"))
            .rational(1, 0)
            .boolean(false)
            .text(QString())
            .rgb(1, 2, 3)
            .i32(0);
        QTest::newRow("order value over 0") << Encoder::record(group.bytes, 0) << current << false;
        Encoder colour;
        // The bad spec byte is followed by the usual five 16-bit words, so the colour has its
        // normal 11 bytes and the child count is still read from the right place. Only the colour
        // model can fail the record.
        colour.text(QStringLiteral("GraphicsGroupItem"))
            .transform(QTransform())
            .i32(1)
            .f64(0.0)
            .text(QStringLiteral("group"))
            .rational(1, 1)
            .boolean(false)
            .text(QString())
            .i8(125)
            .u16(0xFFFF).u16(1).u16(2).u16(3).u16(0)
            .i32(0);
        QTest::newRow("colour of a model Qt does not know") << Encoder::record(colour.bytes, 0) << current << false;
        const QByteArray sound = Encoder::record(groupBodyUpToChildCount(1, 0).bytes, 0);
        // The first 1.0 in the record is m11 of its transform, since the text of the kind is all
        // that comes before it.
        QTest::newRow("NaN group transform") << withNumber(sound, 1.0, nan) << current << false;
    }

    // The old forms, from their description.
    for (const char* old : {"1.8", "1.7", "1.6"}) {
        const QString version = QString::fromLatin1(old);
        // The first hit is the right field for each marker used below: 0.5 is the opacity, 2.0 the
        // horizontal scale, 4.0 the depth, and 30.0 the x of the second crop corner. In 1.6 and
        // 1.7 a second 4.0 follows in the crop offset, but it lies behind the depth.
        Encoder record = oldImageRecord(version, QStringLiteral("old"), 1);
        record.i32(0);
        const QString tag = version + QStringLiteral(": ");
        QTest::newRow(qPrintable(tag + QStringLiteral("sound"))) << record.bytes << version << true;
        QTest::newRow(qPrintable(tag + QStringLiteral("NaN opacity")))
            << withNumber(record.bytes, 0.5, nan) << version << false;
        QTest::newRow(qPrintable(tag + QStringLiteral("infinite scale")))
            << withNumber(record.bytes, 2.0, inf) << version << false;
        QTest::newRow(qPrintable(tag + QStringLiteral("NaN depth")))
            << withNumber(record.bytes, 4.0, nan) << version << false;
        QTest::newRow(qPrintable(tag + QStringLiteral("crop corner at infinity")))
            << withNumber(record.bytes, 30.0, inf) << version << false;
    }
    {
        // The crop's position is where the versions differ, so it gets a row for each layout: -3.0
        // in the transform of 1.8 and 3.0 in the offset of 1.7.
        Encoder record = oldImageRecord(QStringLiteral("1.8"), QStringLiteral("old"), 1);
        record.i32(0);
        QTest::newRow("1.8: NaN crop transform") << withNumber(record.bytes, -3.0, nan) << QStringLiteral("1.8")
                                                 << false;
        Encoder offset = oldImageRecord(QStringLiteral("1.7"), QStringLiteral("old"), 1);
        offset.i32(0);
        QTest::newRow("1.7: NaN crop offset") << withNumber(offset.bytes, 3.0, nan) << QStringLiteral("1.7")
                                              << false;
    }
}

// A NaN, an infinity or a number beyond any canvas makes its record damaged:
// the read fails as for any broken record, and nothing of it reaches the
// scene or its painting.
void TestItemRecords::damagedNumbers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, version);
    QFETCH(bool, ok);
    // withNumber() returns nothing if its marker is missing. An empty record must not slip through
    // as one more expected result.
    QVERIFY(!bytes.isEmpty());
    const auto result = read(*loader, bytes, 1, version);
    QCOMPARE(result->ok, ok);
    QCOMPARE(result->items.size(), ok ? 1 : 0);
}

// --- old forms ---------------------------------------------------------------------------

void TestItemRecords::oldForms_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("1.8") << QStringLiteral("1.8");
    QTest::newRow("1.7") << QStringLiteral("1.7");
    QTest::newRow("1.6") << QStringLiteral("1.6");
}

void TestItemRecords::oldForms()
{
    QFETCH(QString, version);
    Encoder data = oldImageRecord(version, QStringLiteral("parent"), 1);
    data.i32(1);
    // The child's fields begin right after its parent's child count of 1, and its own count of 0
    // ends it. The third record is then the second top item, which is why the read below asks for
    // 2 and gets 3 items.
    data.raw(oldImageRecord(version, QStringLiteral("child"), 2).bytes).i32(0);
    data.raw(oldImageRecord(version, QStringLiteral("next"), 3).bytes).i32(0);

    const auto result = read(*loader, data.bytes, 2, version);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 3);
    const QStringList names{QStringLiteral("parent"), QStringLiteral("child"), QStringLiteral("next")};
    for (int i = 0; i < 3; ++i) {
        auto* image = qobject_cast<GraphicsImageItem*>(result->items.at(i));
        QVERIFY(image);
        QCOMPARE(image->getName(), names.at(i));
        QCOMPARE(image->getId(), qint64(i + 1));
        QCOMPARE(image->getItemOpacity(), 0.5f);
        QCOMPARE(image->zValue(), 4.0);
        QCOMPARE(image->transform(), QTransform::fromScale(2, 2));
        QCOMPARE(image->getImageTransform(), QTransform::fromTranslate(-3, -4));
        QCOMPARE(image->getImageBounds().boundingRect(), QRectF(0, 0, 30, 40));
        // The stored value 2 is Grayscale. In 1.6 nothing is stored and Bilinear is expected.
        QCOMPARE(image->getRenderFlags(), version == QLatin1String("1.6") ? GraphicsImageItem::RenderFlags(
                                                                                GraphicsImageItem::Bilinear)
                                                                          : GraphicsImageItem::RenderFlags(
                                                                                GraphicsImageItem::Grayscale));
        QCOMPARE(loader->imageSources().value(image), QStringLiteral("/old/") + names.at(i));
        // Old records hold no picture size, and the table has no entry at all. That is asked with
        // contains(), because value() would return an invalid size, the same one an image without
        // a picture has.
        QVERIFY(!loader->imageSizes().contains(image));
    }
    QCOMPARE(result->items.at(1)->parentItem(), result->items.at(0));
    QVERIFY(!result->items.at(2)->parentItem());
}

void TestItemRecords::oldFormsTryEveryChild()
{
    // Unlike the current form, a child of unknown kind does not end the
    // children: an old record cannot be skipped, so reading goes on after
    // its kind.
    Encoder data = oldImageRecord(QStringLiteral("1.8"), QStringLiteral("parent"), 1);
    data.i32(2);
    // The unknown child is just the text of its kind, with no fields. Reading goes on right behind
    // it, where the text of the next kind begins, so the second of the two announced children is
    // found.
    data.text(QStringLiteral("GraphicsMysteryItem"));
    data.raw(oldImageRecord(QStringLiteral("1.8"), QStringLiteral("child"), 2).bytes).i32(0);

    const auto result = read(*loader, data.bytes, 1, QStringLiteral("1.8"));
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 2);
    QCOMPARE(result->items.at(1)->getName(), QStringLiteral("child"));

    // At the top an unknown kind fails the read.
    Encoder top;
    top.text(QStringLiteral("GraphicsMysteryItem"));
    QVERIFY(!read(*loader, top.bytes, 1, QStringLiteral("1.8"))->ok);
}

void TestItemRecords::oldNotes_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("kept"); // the stored colours are the user's

    // These two colours are the old defaults. The reader takes them as no choice of the user and
    // leaves the note's colours unset; the other rows have different ones, which are kept.
    QTest::newRow("1.8, old defaults") << QStringLiteral("1.8") << QColor(122, 122, 122) << QColor(0, 0, 0, 51)
                                       << false;
    QTest::newRow("1.6, own colours") << QStringLiteral("1.6") << QColor(200, 0, 0) << QColor(0, 0, 255, 100)
                                      << true;
    // A record of 1.9 ends after its child count.
    QTest::newRow("1.9, own colours") << QStringLiteral("1.10") << QColor(200, 0, 0) << QColor(0, 0, 255, 100)
                                      << true;
}

void TestItemRecords::oldNotes()
{
    QFETCH(QString, version);
    QFETCH(QColor, base);
    QFETCH(QColor, background);
    QFETCH(bool, kept);

    Encoder record;
    record.text(QStringLiteral("GraphicsTextItem"))
        .text(QStringLiteral("old note"))
        .transform(QTransform::fromTranslate(4, 5))
        .i32(12)
        .f64(1.5)
        .rgb(base.red(), base.green(), base.blue(), base.alpha())
        .rgb(background.red(), background.green(), background.blue(), background.alpha())
        .i32(0);
    // Only the current form frames its records. The fields are the same in all rows, so the
    // version decides whether an end position goes in front.
    const QByteArray bytes = version == QLatin1String("1.10") ? Encoder::record(record.bytes, 0) : record.bytes;

    const auto result = read(*loader, bytes, 1, version);
    QVERIFY(result->ok);
    QCOMPARE(result->items.size(), 1);
    auto* note = qobject_cast<GraphicsTextItem*>(result->items.first());
    QVERIFY(note);
    QCOMPARE(note->plainText(), QStringLiteral("old note"));
    QCOMPARE(note->transform(), QTransform::fromTranslate(4, 5));
    QCOMPARE(note->getId(), qint64(12));
    QCOMPARE(note->zValue(), 1.5);
    // The record has no style field, and a note without one reads back as Compact.
    QCOMPARE(note->getNoteStyle(), GraphicsTextItem::Compact);
    QCOMPARE(note->getLegacyTextBaseColor(), kept ? base : QColor());
    QCOMPARE(note->getBackgroundColor(), kept ? background : QColor());
    // The record holds plain text and no HTML, so the markup asked for here has to come from the
    // reading side.
    QVERIFY(note->text().contains(QLatin1String("font-size:12px")));
}

// --- records from outside ------------------------------------------------------------------

namespace {

// A chain of nested current-form group records, each the only child of the
// one before.
QByteArray nestedGroups(int depth)
{
    // The records lie one behind another, and each announces the next as its child; the innermost
    // announces none. The nesting is therefore in the counts alone, and a reader that calls itself
    // for each child goes as deep as the chain is long.
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += Encoder::record(groupBodyUpToChildCount(i, i + 1 < depth ? 1 : 0).bytes, bytes.size());
    return bytes;
}

QByteArray nestedOldImages(int depth)
{
    Encoder data;
    // Encoded once and repeated, since an old record holds no position that would differ from copy
    // to copy.
    const QByteArray record = oldImageRecord(QStringLiteral("1.8"), QStringLiteral("n"), 1).bytes;
    for (int i = 0; i < depth; ++i)
        data.raw(record).i32(i + 1 < depth ? 1 : 0);
    return data.bytes;
}

// An image record of the current form whose crop path is given raw.
QByteArray imageWithPath(const QByteArray& path)
{
    // Every field but the path is sound, so the path alone decides whether the record loads.
    Encoder body;
    body.text(QStringLiteral("GraphicsImageItem"))
        .text(QString())
        .text(QStringLiteral("p"))
        .f64(1)
        .transform(QTransform())
        .i32(1)
        .f64(0)
        .transform(QTransform())
        .raw(path)
        .i32(1)
        .boolean(true)
        .size(1, 1)
        .i32(0);
    return Encoder::record(body.bytes, 0);
}

// The count may be given in place of the real one.
QByteArray pathBytes(const QList<std::tuple<int, double, double>>& elements, std::optional<qint32> count = {})
{
    Encoder path;
    path.path(elements);
    if (count) {
        // A stream opened on the array in ReadWrite mode starts at its first byte and writes over
        // what is there. The count is the path's first field, so four bytes change and the
        // elements behind it stay.
        QDataStream patch(&path.bytes, QIODevice::ReadWrite);
        patch << *count;
    }
    return path.bytes;
}

} // namespace

void TestItemRecords::hostileRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ok");
    // -1: any number between 1 and 1000.
    QTest::addColumn<int>("items");

    const QByteArray group = Encoder::record(groupBodyUpToChildCount(1, 0).bytes, 0);
    const QString current = QStringLiteral("1.10");

    {
        // Only the end position is overwritten in these three rows. At 0 the record would end
        // where it starts, 4 lies inside the position field itself, and 2^40 lies far beyond the
        // data.
        QByteArray self = group;
        QDataStream(&self, QIODevice::ReadWrite) << qint64(0);
        QTest::newRow("end at its own start") << self << current << 1 << false << 0;
        QDataStream(&self, QIODevice::ReadWrite) << qint64(4);
        QTest::newRow("end inside its position") << self << current << 1 << false << 0;
        QDataStream(&self, QIODevice::ReadWrite) << (qint64(1) << 40);
        QTest::newRow("end past the data") << self << current << 1 << false << 0;
    }
    {
        // A child whose end points back at its parent would read the parent
        // again, and again.
        QByteArray bytes = Encoder::record(groupBodyUpToChildCount(1, 1).bytes, 0);
        // The child's end is set to 0, the start of the parent. A reader that jumps there would
        // start over without end. The bad child is dropped instead and the parent stays: one item
        // and a successful read.
        QByteArray child = Encoder::record(groupBodyUpToChildCount(2, 1).bytes, bytes.size());
        QDataStream(&child, QIODevice::ReadWrite) << qint64(0);
        QTest::newRow("child ends before it starts") << bytes + child << current << 1 << true << 1;
    }
    QTest::newRow("2^31 - 1 path elements")
        << imageWithPath(pathBytes({{0, 0, 0}}, 0x7FFFFFFF)) << current << 1 << false << 0;
    QTest::newRow("negative path elements")
        << imageWithPath(pathBytes({{0, 0, 0}}, -2)) << current << 1 << false << 0;
    // A curve element has to be followed by two entries of curve data. Here the path stops after
    // the curve's start, and the next row has the data without a curve before it.
    QTest::newRow("path ends in a curve")
        << imageWithPath(pathBytes({{0, 0, 0}, {2, 1, 1}})) << current << 1 << false << 0;
    QTest::newRow("curve data without curve")
        << imageWithPath(pathBytes({{0, 0, 0}, {3, 1, 1}})) << current << 1 << false << 0;
    QTest::newRow("path element of unknown type")
        << imageWithPath(pathBytes({{0, 0, 0}, {9, 1, 1}})) << current << 1 << false << 0;
    QTest::newRow("curve through NaN")
        << imageWithPath(pathBytes({{0, 0, 0}, {2, 1, 1}, {3, std::nan(""), 1}, {3, 2, 2}})) << current << 1
        << false << 0;
    // The same kind of curve with good numbers loads, so the rows above fail for the one thing
    // each of them changes.
    QTest::newRow("sound path") << imageWithPath(pathBytes({{0, 0, 0}, {2, 1, 1}, {3, 2, 1}, {3, 2, 2}}))
                                << current << 1 << true << 1;
    {
        Encoder body;
        body.text(QStringLiteral("GraphicsGroupItem")).transform(QTransform()).i32(1).f64(0).u32(0xFFFFFFF0u);
        body.raw(QByteArray(64, 'a'));
        QTest::newRow("name longer than the data") << Encoder::record(body.bytes, 0) << current << 1 << false << 0;
        Encoder odd;
        // UTF-16 text takes two bytes for each unit, so a length of 3 cannot be right, although
        // there are enough bytes for it.
        odd.text(QStringLiteral("GraphicsGroupItem")).transform(QTransform()).i32(1).f64(0).u32(3);
        odd.raw(QByteArray(64, 'a'));
        QTest::newRow("name of odd length") << Encoder::record(odd.bytes, 0) << current << 1 << false << 0;
        Encoder kind;
        kind.u32(0x7FFFFFF0u);
        QTest::newRow("kind longer than the record") << Encoder::record(kind.bytes, 0) << current << 1 << false
                                                     << 0;
    }
    {
        // Cut short, not hostile: the missing fields take zero values.
        Encoder body;
        body.text(QStringLiteral("GraphicsImageItem")).text(QString()).text(QStringLiteral("cut")).f64(1);
        QTest::newRow("body cut short") << Encoder::record(body.bytes, 0) << current << 1 << true << 1;
        // The kind takes 4 + 34 bytes and the source "/old/cut" 4 + 16, 58 in all. The cut at 60
        // therefore falls inside the length of the name.
        QTest::newRow("1.8: data cut short")
            << oldImageRecord(QStringLiteral("1.8"), QStringLiteral("cut"), 1).bytes.left(60)
            << QStringLiteral("1.8") << 1 << true << 1;
    }
    QTest::newRow("2^31 - 1 children") << Encoder::record(groupBodyUpToChildCount(1, 0x7FFFFFFF).bytes, 0)
                                       << current << 1 << false << 0;
    {
        // The same impossible count as in the row above, one level down. At the top it fails the
        // read; in a child it costs only that child, and the parent comes back alone.
        QByteArray bytes = Encoder::record(groupBodyUpToChildCount(1, 1).bytes, 0);
        bytes += Encoder::record(groupBodyUpToChildCount(2, 0x7FFFFFFF).bytes, bytes.size());
        QTest::newRow("child with 2^31 - 1 children") << bytes << current << 1 << true << 1;
    }
    // The nesting is sound, only too deep to follow to its end. The read still succeeds and keeps
    // the outer part; the test leaves the exact depth open and accepts 1 to 1000 items.
    QTest::newRow("100000 nested groups") << nestedGroups(100000) << current << 1 << true << -1;
    // As in listEdges(), the count is a limit. The read has to stop where the data ends, and must
    // not reserve room for the announced number.
    QTest::newRow("2^31 - 1 top-level records") << group << current << 0x7FFFFFFF << true << 1;

    // Old forms: no framing, so only the counts and lengths guard them.
    {
        Encoder hostile;
        // Follows the 1.7 layout up to the crop offset. The polygon then announces 2^32 - 1
        // points, while one point, the flags and the child count are all that follow.
        hostile.text(QStringLiteral("GraphicsImageItem")).text(QString()).text(QStringLiteral("p")).f64(1);
        hostile.transform(QTransform()).i32(1).f64(0).f64(0).f64(0).u32(0xFFFFFFFFu).f64(1).f64(1).i32(0).i32(0);
        QTest::newRow("1.7: 2^32 - 1 polygon points") << hostile.bytes << QStringLiteral("1.7") << 1 << false << 0;
    }
    {
        Encoder hostile;
        hostile.text(QStringLiteral("GraphicsImageItem")).text(QString()).text(QStringLiteral("p")).f64(1);
        hostile.transform(QTransform()).i32(1).f64(0).transform(QTransform());
        hostile.raw(pathBytes({{0, 0, 0}}, 0x7FFFFFFF)).i32(0).i32(0);
        QTest::newRow("1.8: 2^31 - 1 path elements") << hostile.bytes << QStringLiteral("1.8") << 1 << false << 0;
    }
    {
        Encoder hostile;
        // One less than the marker for a null string, so it is a real length, and an even one.
        // Only comparing it with the bytes left can refuse it.
        hostile.text(QStringLiteral("GraphicsImageItem")).u32(0xFFFFFFFEu).raw(QByteArray(16, 'x'));
        QTest::newRow("1.6: source longer than the data")
            << hostile.bytes << QStringLiteral("1.6") << 1 << false << 0;
    }
    {
        Encoder hostile = oldImageRecord(QStringLiteral("1.8"), QStringLiteral("p"), 1);
        hostile.i32(0x7FFFFFFF);
        QTest::newRow("1.8: 2^31 - 1 children") << hostile.bytes << QStringLiteral("1.8") << 1 << false << 0;
    }
    {
        // As many children as there are bytes for, each an empty kind: every
        // one is tried, in time proportional to the data.
        Encoder data = oldImageRecord(QStringLiteral("1.8"), QStringLiteral("p"), 1);
        // An empty kind is a length of 0, four zero bytes, so four million bytes make exactly a
        // million children. The count fits the data and may not be refused; none of the children
        // becomes an item, and the parent is the one that comes back.
        data.i32(1000000).raw(QByteArray(4000000, '\0'));
        QTest::newRow("1.8: a million unknown children") << data.bytes << QStringLiteral("1.8") << 1 << true << 1;
    }
    QTest::newRow("1.8: 100000 nested images") << nestedOldImages(100000) << QStringLiteral("1.8") << 1 << true
                                               << -1;
}

// Each case runs in a child process with little address space to spare and a
// time limit: allocating what a count announces, walking it, or recursing as
// deep as the records nest kills the child and fails the case.
void TestItemRecords::hostileRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, version);
    QFETCH(int, count);
    QFETCH(bool, ok);
    QFETCH(int, items);

    // The child process reports its result through this pipe, since nothing it changes in its own
    // memory is seen by the parent.
    int channel[2];
    QVERIFY(pipe(channel) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        close(channel[0]);
        // If the read takes longer than 20 seconds, SIGALRM ends the process, and the parent sees
        // a death by signal instead of waiting on.
        alarm(20);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Room for the data and the items made from it, not for what a
        // hostile count announces.
        long pages = 0;
        // The first number in this file is the size of the process's address space in pages. Where
        // the file is missing or cannot be parsed, pages stays 0 and no limit is set.
        if (FILE* statm = fopen("/proc/self/statm", "r")) {
            if (fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            fclose(statm);
        }
        if (pages > 0) {
            // What the process already has mapped plus 512 MiB. A fixed limit would depend on how
            // much the libraries take up before the test begins.
            const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
            const rlimit bound{limit, limit};
            setrlimit(RLIMIT_AS, &bound);
        }
#endif
        const auto result = read(*loader, bytes, count, version);
        // Two ints are all that goes back: whether the read succeeded and how many items it made.
        // The items themselves stay in this process.
        const int report[2] = {result->ok ? 1 : 0, int(result->items.size())};
        const bool written = ::write(channel[1], report, sizeof(report)) == ssize_t(sizeof(report));
        // Leaves at once, without destructors or exit handlers. The child is a copy of the whole
        // test run, and an ordinary return would carry on with the remaining rows and print their
        // results a second time.
        _exit(written ? 0 : 3);
    }
    // The parent has to give up its own writing end before it reads. A pipe reports its end only
    // when all writers are gone, so a child that died without a report would otherwise leave
    // read() waiting for good.
    close(channel[1]);
    int report[2] = {-1, -1};
    const ssize_t got = ::read(channel[0], report, sizeof(report));
    close(channel[0]);
    int status = 0;
    // The child is collected before its report is judged, so a failed check below leaves no zombie
    // process behind.
    QCOMPARE(waitpid(child, &status, 0), child);
    // A child killed by the alarm, by an abort after a failed allocation or by a stack overflow
    // did not exit normally. This is checked first because it names the signal; the missing report
    // is only a result of it.
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("the reader died of signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(got, ssize_t(sizeof(report)));
    QCOMPARE(report[0] == 1, ok);
    // A negative number in the table stands for the deeply nested rows, where some items must come
    // back but not one for each of the 100000 records.
    if (items >= 0)
        QCOMPARE(report[1], items);
    else
        QVERIFY2(report[1] >= 1 && report[1] <= 1000, qPrintable(QString::number(report[1])));
}

QTEST_MAIN(TestItemRecords)
#include "tst_itemrecords.moc"
