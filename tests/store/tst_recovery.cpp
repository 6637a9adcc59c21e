// Recovering damaged scene files into the store: whatever SQLite's recover
// extension finds in a damaged copy becomes the open scene, orphan rows and
// loose image records become new items, and a failure leaves the store
// cleared.

#include "testutil_storecaches.h"

#include "app/images/imageutils.h"
#include "tests/images/testutil_noise.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QFile>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

using StepType = SceneSerializer::RecoverStepType;

struct Report
{
    int current = 0;
    int total = 0;
    qint64 itemId = 0;
    StepType type = StepType::Scan;
    QString text;
};

// What a scene file held of one image item.
struct Original
{
    QString name;
    QTransform transform;
    QString checksum;
    QString source;
};

QString md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A connection of the test's own to a database file, as a damaged or
// hand-made file would be written; closed when it goes.
class RawFile
{
public:
    explicit RawFile(const QString& path)
        : name(QUuid::createUuid().toString())
    {
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        database.open();
    }
    ~RawFile()
    {
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    bool run(const QString& statement, const QList<QVariant>& values = {})
    {
        const QSqlError error = query(statement, values, database);
        if (error.type() != QSqlError::NoError)
            qWarning() << statement << error.text();
        return error.type() == QSqlError::NoError;
    }
    QList<QVariant> values(const QString& statement) { return column(database, statement); }

    QSqlDatabase database;

private:
    QString name;
};

// Hides a table from the schema while its pages stay where they are: its
// rows become loose records that belong to no known table.
void addLooseRecords(const QString& path, const QList<QList<QVariant>>& rows)
{
    RawFile file(path);
    QVERIFY(file.run(QStringLiteral("CREATE TABLE stash(source TEXT, data BLOB)")));
    for (const QList<QVariant>& row : rows)
        QVERIFY(file.run(QStringLiteral("INSERT INTO stash VALUES(?, ?)"), row));
    QVERIFY(file.run(QStringLiteral("PRAGMA writable_schema = ON")));
    QVERIFY(file.run(QStringLiteral("DELETE FROM sqlite_master WHERE name = 'stash'")));
    QVERIFY(file.run(QStringLiteral("PRAGMA writable_schema = OFF")));
}

QStringList logRecords;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    logRecords.append(text);
}

} // namespace

class TestRecovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void damagedPages_data();
    void damagedPages();
    void damagedHeader_data();
    void damagedHeader();
    void databaseWithoutScene();
    void orphanRows();
    void largeSurvivingId();
    void undecodableLooseRecord();
    void refusedReports_data();
    void refusedReports();
    void looseRowsOfEveryKind_data();
    void looseRowsOfEveryKind();

private:
    // Writes a scene of `count` image items into a store of its own and
    // copies its autosave file, a bare scene file, to a new path.
    QString writeScene(int count);
    // Writes a scene of two groups, two image items, a note and a drawing,
    // with a thumbnail, and copies its autosave file to a new path.
    QString writeMixedScene(QByteArray& thumbnail);
    // Recovers path into the fixture's store, recording every report.
    Result<EmptyResultType> recover(const QString& path, std::function<bool(const Report&)> answer = {});
    QList<GraphicsItem*> readItems();
    QString imageChecksum(GraphicsItem* item);
    // An item of the written scene, back with its id, name, place and image.
    void verifySurvivor(GraphicsItem* item);
    bool autoSaveExists();

    std::unique_ptr<StoreCachesFixture> fixture;
    QTemporaryDir dir;
    QHash<qint64, Original> originals;
    qint64 largestOriginalId = -1;
    QList<Report> reports;
    int fileNumber = 0;
};

void TestRecovery::init()
{
    originals.clear();
    largestOriginalId = -1;
    reports.clear();
    fixture = std::make_unique<StoreCachesFixture>();
}

void TestRecovery::cleanup()
{
    fixture.reset();
}

QString TestRecovery::writeScene(int count)
{
    const QString path = dir.filePath(QStringLiteral("scene%1.mrb").arg(++fileNumber));
    // The caches are process-wide: the writer's own replace the fixture's
    // for a while, and the fixture comes back afresh.
    fixture.reset();
    struct Renew
    {
        std::unique_ptr<StoreCachesFixture>& fixture;
        ~Renew() { fixture = std::make_unique<StoreCachesFixture>(); }
    } renew{fixture};
    StoreCachesFixture writer;
    SceneSerializerSqlite& store = *writer.store;
    // The handles keep the images in the file until it is copied.
    QList<ResourceHandle> handles;
    for (int i = 0; i < count; ++i) {
        const ImageData data = noiseImageData(quint32(i + 1), QStringLiteral("/pictures/picture%1.png").arg(i));
        const Result<ResourceHandle> handle = writer.images->cacheImage(data, false);
        if (handle.isError())
            qWarning() << handle.error().errorString();
        handles.append(handle.value());

        GraphicsImageItem item(QStringLiteral("picture %1").arg(i));
        item.setImage(handle.value());
        item.setTransform(QTransform::fromTranslate(10 * i, -5 * i));
        // Long comments spread the items over several pages.
        item.setComment(QString(200, QLatin1Char('c')));
        const qint64 id = store.storeItem(&item, -1).value();
        originals.insert(id, Original{item.getName(), item.transform(), md5(data.data), data.source});
        largestOriginalId = qMax(largestOriginalId, id);
    }
    if (store.flush(true).isError() || !QFile::copy(store.getFilePath(), path))
        return QString();
    return path;
}

QString TestRecovery::writeMixedScene(QByteArray& thumbnail)
{
    const QString path = dir.filePath(QStringLiteral("mixed%1.mrb").arg(++fileNumber));
    fixture.reset();
    struct Renew
    {
        std::unique_ptr<StoreCachesFixture>& fixture;
        ~Renew() { fixture = std::make_unique<StoreCachesFixture>(); }
    } renew{fixture};
    StoreCachesFixture writer;
    SceneSerializerSqlite& store = *writer.store;

    // Long names spread the item rows over several pages under one interior
    // page, so that a damaged data page leaves rows that belong nowhere.
    const auto longName = [](const QString& name) { return name + QString(1200, QLatin1Char('.')); };
    QList<ResourceHandle> handles;
    const auto makeImage = [&](int number) {
        const ImageData data =
            noiseImageData(quint32(number + 7), QStringLiteral("/pictures/mixed%1.png").arg(number));
        handles.append(writer.images->cacheImage(data, false).value());
        auto* item = new GraphicsImageItem(longName(QStringLiteral("image %1").arg(number)));
        item->setImage(handles.last());
        item->setTransform(QTransform::fromTranslate(30 * number, 12));
        originals.insert(-1 - number, Original{item->getName(), item->transform(), md5(data.data), data.source});
        return item;
    };
    auto* firstGroup = new GraphicsGroupItem();
    firstGroup->setName(longName(QStringLiteral("first group")));
    auto* secondGroup = new GraphicsGroupItem();
    secondGroup->setName(longName(QStringLiteral("second group")));
    GraphicsImageItem* firstImage = makeImage(0);
    GraphicsImageItem* secondImage = makeImage(1);
    auto* note = new GraphicsTextItem(QPointF(4, 5));
    note->setName(longName(QStringLiteral("note")));
    note->setHtml(QStringLiteral("a note that survives"));
    auto* drawing = new GraphicsDrawItem();
    drawing->setName(longName(QStringLiteral("drawing")));
    GraphicsDrawItem::Stroke stroke;
    stroke.color = Qt::red;
    stroke.point = QPointF(3, 4);
    stroke.path.moveTo(3, 4);
    stroke.path.cubicTo(10, 10, 20, 5, 30, 30);
    drawing->setStrokes({stroke});

    const QList<GraphicsItem*> tops{firstGroup, secondGroup, secondImage, drawing};
    for (GraphicsItem* item : {static_cast<GraphicsItem*>(firstGroup), static_cast<GraphicsItem*>(secondGroup),
                               static_cast<GraphicsItem*>(firstImage), static_cast<GraphicsItem*>(secondImage),
                               static_cast<GraphicsItem*>(note), static_cast<GraphicsItem*>(drawing)}) {
        if (item == firstImage)
            item->setParentItem(firstGroup);
        if (item == note)
            item->setParentItem(secondGroup);
        item->setId(store.storeItem(item, -1).value());
    }
    // The originals of the images by their ids now that they have them.
    originals.insert(firstImage->getId(), originals.take(-1));
    originals.insert(secondImage->getId(), originals.take(-2));

    QImage picture(256, 256, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 200));
    QBuffer buffer(&thumbnail);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const bool written = store.storeThumbnail(thumbnail).isSuccess() && store.flush(true).isSuccess()
                         && QFile::copy(store.getFilePath(), path);
    qDeleteAll(tops);
    return written ? path : QString();
}

Result<EmptyResultType> TestRecovery::recover(const QString& path, std::function<bool(const Report&)> answer)
{
    reports.clear();
    SceneSerializerSqlite& store = *fixture->store;
    store.setFlushingPaused(true);
    store.lockAccess(SceneSerializer::AccessMode::Read | SceneSerializer::AccessMode::Write);
    store.clear();
    const Result<EmptyResultType> result = store.recoverFromFile(
        path, [&](int current, int total, long long itemId, StepType type, const QString& text) {
            reports.append(Report{current, total, itemId, type, text});
            return !answer || answer(reports.last());
        });
    store.unlockAccess();
    store.setFlushingPaused(false);
    return result;
}

QList<GraphicsItem*> TestRecovery::readItems()
{
    const Result<QList<GraphicsItem*>> items = fixture->store->getAllItems();
    if (items.isError())
        qWarning() << items.error().errorString();
    return items.value();
}

QString TestRecovery::imageChecksum(GraphicsItem* item)
{
    auto* image = qobject_cast<GraphicsImageItem*>(item);
    if (!image)
        return QString();
    return md5(fixture->store->getImage(image->getImage().getResourceId()).value().data);
}

void TestRecovery::verifySurvivor(GraphicsItem* item)
{
    QVERIFY(originals.contains(item->getId()));
    const Original& original = originals.value(item->getId());
    QCOMPARE(item->getName(), original.name);
    QCOMPARE(item->transform(), original.transform);
    QCOMPARE(imageChecksum(item), original.checksum);
}

bool TestRecovery::autoSaveExists()
{
    return QFile::exists(fixture->store->getFilePath());
}

void TestRecovery::damagedPages_data()
{
    QTest::addColumn<QString>("pages");
    QTest::addColumn<bool>("orphansExpected");
    // Pages are picked from the intact file by what they hold.
    QTest::newRow("items page") << "SELECT pageno FROM dbstat WHERE name='items' AND pagetype='leaf' ORDER BY "
                                   "pageno LIMIT 1 OFFSET 1"
                                << true;
    QTest::newRow("images page") << "SELECT pageno FROM dbstat WHERE name='images' AND pagetype='leaf' ORDER BY "
                                    "pageno LIMIT 1 OFFSET 1"
                                 << false;
    QTest::newRow("items and images pages")
        << "SELECT pageno FROM dbstat WHERE name IN ('items', 'items_images', 'images') AND pagetype='leaf' AND "
           "pageno % 3 = 0"
        << true;
}

void TestRecovery::damagedPages()
{
    QFETCH(QString, pages);
    QFETCH(bool, orphansExpected);

    const QString path = writeScene(40);
    QVERIFY(!path.isEmpty());
    QList<QVariant> damaged;
    {
        RawFile file(path);
        damaged = file.values(pages);
    }
    QVERIFY(!damaged.isEmpty());
    QByteArray bytes = readAll(path);
    for (const QVariant& page : std::as_const(damaged))
        bytes.replace((page.toLongLong() - 1) * 4096, 4096, QByteArray(4096, char(0x5a)));
    QVERIFY(writeAll(path, bytes));

    const Result<EmptyResultType> result = recover(path);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));
    const QList<GraphicsItem*> items = readItems();
    QVERIFY(!items.isEmpty());

    QHash<QString, QString> sources; // checksum to source
    QSet<QString> names;
    for (const Original& original : std::as_const(originals)) {
        sources.insert(original.checksum, original.source);
        names.insert(original.name);
    }
    int survivors = 0;
    int orphans = 0;
    for (GraphicsItem* item : items) {
        if (names.contains(item->getName())) {
            // A surviving item is whole; nothing is invented.
            ++survivors;
            verifySurvivor(item);
        } else {
            // An image whose item row was lost (no name), or an image found
            // in a loose record (named after its source): a new item at the
            // origin with an image of the file.
            const QString checksum = imageChecksum(item);
            QVERIFY(sources.contains(checksum));
            QVERIFY2(item->getName().isEmpty() || item->getName() == getImageName(sources.value(checksum)),
                     qPrintable(item->getName()));
            QCOMPARE(item->transform(), QTransform());
            if (item->getName().isEmpty())
                ++orphans;
        }
    }
    QVERIFY(survivors > 0);
    QVERIFY(survivors < originals.size());
    QCOMPARE(orphans > 0, orphansExpected);
    qDeleteAll(items);
}

void TestRecovery::damagedHeader_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("retried");
    QTest::addColumn<bool>("whole");
    // The recover extension mends a header whose page size it can still
    // read; without it, the store writes its own header and tries again.
    QTest::newRow("first 16 bytes") << 16 << false << true;
    QTest::newRow("database header") << 100 << true << true;
    QTest::newRow("page 1") << 4096 << true << false;
}

void TestRecovery::damagedHeader()
{
    QFETCH(int, length);
    QFETCH(bool, retried);
    QFETCH(bool, whole);

    const QString path = writeScene(12);
    QVERIFY(!path.isEmpty());
    QByteArray bytes = readAll(path);
    bytes.replace(0, length, QByteArray(length, char(0xa5)));
    QVERIFY(writeAll(path, bytes));
    // The schema page's own header when it is sound, else the fixed one
    // that describes the store's tables.
    const QByteArray pageHeader = length < 128 ? bytes.mid(100, 28)
                                               : QByteArray::fromHex("0d00000007 0b10 00 0f4b0e310d810ca20c360b910b10 "
                                                                     "000000000000");

    logRecords.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    const Result<EmptyResultType> result = recover(path);
    qInstallMessageHandler(previous);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));
    QCOMPARE(readAll(path).mid(100, 28).toHex(), pageHeader.toHex());

    // The second try, announced in four records in this order.
    const qsizetype first = logRecords.indexOf(QStringLiteral("recoverFromFile(): "));
    QCOMPARE(first >= 0, retried);
    if (retried) {
        QCOMPARE(logRecords.value(first + 1),
                 QStringLiteral("First try to recover file failed, trying with dummy header."));
        QCOMPARE(logRecords.value(first + 2), QStringLiteral("recoverFromFile(): "));
        QVERIFY(logRecords.value(first + 3).startsWith(QLatin1Char('\t')));
        QVERIFY(logRecords.value(first + 3).contains(QStringLiteral("26: ")));
    }

    const QList<GraphicsItem*> items = readItems();
    QCOMPARE(items.size(), originals.size());
    for (GraphicsItem* item : items) {
        if (whole) {
            // The file's own schema page was kept: everything is back.
            verifySurvivor(item);
        } else {
            // Without a schema the rows are told apart by their shape: the
            // items are back with their ids, places and images. Every item
            // carries a comment, so which text is the name is left open,
            // and neither is guessed.
            QVERIFY(originals.contains(item->getId()));
            const Original& original = originals.value(item->getId());
            QCOMPARE(item->transform(), original.transform);
            QCOMPARE(imageChecksum(item), original.checksum);
            QVERIFY2(item->getName().isEmpty() || item->getName() == original.name, qPrintable(item->getName()));
        }
    }
    qDeleteAll(items);
}

void TestRecovery::databaseWithoutScene()
{
    const QString path = dir.filePath(QStringLiteral("plain.db"));
    {
        RawFile file(path);
        QVERIFY(file.run(QStringLiteral("CREATE TABLE notes(text TEXT)")));
        QVERIFY(file.run(QStringLiteral("INSERT INTO notes VALUES('hello')")));
    }
    const Result<EmptyResultType> result = recover(path);
    QVERIFY(result.isError());
    QCOMPARE(QString::fromLatin1(result.error().code().key()), QStringLiteral("recovernofounderr"));
    // Cleared: no autosave file is left, and the store starts afresh.
    QVERIFY(!autoSaveExists());
    QVERIFY(readItems().isEmpty());
}

void TestRecovery::orphanRows()
{
    const QString path = writeScene(3);
    QVERIFY(!path.isEmpty());
    // Not the largest id, which the new ids follow.
    const qint64 lostImageItem = *std::min_element(originals.keyBegin(), originals.keyEnd());
    const QByteArray looseData = noisePng(99);
    {
        RawFile file(path);
        // An image that no item shows, an image row without its item row,
        // and a note row without its item row.
        QVERIFY(file.run(QStringLiteral("INSERT INTO images(id, source, source_type, data, width, height, checksum) "
                                        "VALUES(500, '/pictures/unused.png', 1, ?, 40, 40, 'x')"),
                         {noisePng(50)}));
        QVERIFY(file.run(QStringLiteral("UPDATE items_images SET flags = 3 WHERE id = ?"), {lostImageItem}));
        QVERIFY(file.run(QStringLiteral("DELETE FROM items WHERE id = ?"), {lostImageItem}));
        QVERIFY(file.run(QStringLiteral("INSERT INTO items_notes(id, text, text_color, background_color, style, "
                                        "fixed_size) VALUES(900, 'a lost note', '#ff0000', '', 1, ?)"),
                         {qvariantToString(QVariant(QSizeF(120, 80)))}));
    }
    addLooseRecords(path, {{QStringLiteral("/pictures/loose.png"), looseData}});
    originals.remove(lostImageItem);

    const Result<EmptyResultType> result = recover(path);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));

    // New ids follow the largest surviving one: the unused image first, then
    // the orphan image row, the orphan note and the loose record.
    const qint64 next = largestOriginalId + 1;
    QList<QPair<qint64, StepType>> reported;
    for (const Report& report : std::as_const(reports)) {
        if (report.type != StepType::Scan) {
            reported.append({report.itemId, report.type});
            QCOMPARE(report.text, QStringLiteral("Attempting to recover images"));
        } else if (report.total == 0) {
            QCOMPARE(report.text, QStringLiteral("Scanning file"));
            QCOMPARE(report.itemId, qint64(-1));
        }
    }
    const QList<QPair<qint64, StepType>> expected{{next + 1, StepType::RestoredItem},
                                                  {next + 2, StepType::RestoredItem},
                                                  {next + 3, StepType::FoundItem}};
    QCOMPARE(reported, expected);
    const Report& loose = reports.last();
    QCOMPARE(loose.current, loose.total);
    QVERIFY(loose.total >= 1);

    QHash<qint64, GraphicsItem*> byId;
    const QList<GraphicsItem*> items = readItems();
    for (GraphicsItem* item : items)
        byId.insert(item->getId(), item);
    QCOMPARE(byId.size(), originals.size() + 4);
    for (auto original = originals.cbegin(); original != originals.cend(); ++original)
        QCOMPARE(byId.value(original.key())->getName(), original->name);

    auto* unused = qobject_cast<GraphicsImageItem*>(byId.value(next));
    QVERIFY(unused);
    QCOMPARE(unused->getName(), QStringLiteral("unused"));
    QCOMPARE(unused->getImage().getResourceId(), 500);

    auto* restored = qobject_cast<GraphicsImageItem*>(byId.value(next + 1));
    QVERIFY(restored);
    QCOMPARE(restored->getName(), QString());
    QCOMPARE(int(restored->getRenderFlags().toInt()), 3);
    QCOMPARE(restored->transform(), QTransform());
    QCOMPARE(diskRow(*fixture->store, QStringLiteral("items_images"), next + 1).value(QStringLiteral("image_transform"))
                 .toString(),
             QStringLiteral("invalid"));
    QVERIFY(diskRow(*fixture->store, QStringLiteral("items_images"), lostImageItem).isEmpty());

    auto* note = qobject_cast<GraphicsTextItem*>(byId.value(next + 2));
    QVERIFY(note);
    QVERIFY(note->text().contains(QStringLiteral("a lost note")));
    QCOMPARE(int(note->getNoteStyle()), 1);
    QCOMPARE(note->getFixedSize(), QSizeF(120, 80));
    QVERIFY(!note->getBackgroundColor().isValid());
    QVERIFY(diskRow(*fixture->store, QStringLiteral("items_notes"), 900).isEmpty());

    auto* found = qobject_cast<GraphicsImageItem*>(byId.value(next + 3));
    QVERIFY(found);
    QCOMPARE(found->getName(), QStringLiteral("loose"));
    QCOMPARE(imageChecksum(found), md5(looseData));

    // The loose records are read and gone.
    RawFile file(fixture->store->getFilePath());
    QVERIFY(file.values(QStringLiteral("SELECT name FROM sqlite_master WHERE name='lost_and_found'")).isEmpty());
    qDeleteAll(items);
}

void TestRecovery::largeSurvivingId()
{
    const QString path = writeScene(2);
    QVERIFY(!path.isEmpty());
    const qint64 large = (qint64(1) << 31) + 5;
    {
        RawFile file(path);
        QVERIFY(file.run(QStringLiteral("UPDATE items SET id = ? WHERE id = 0"), {large}));
        QVERIFY(file.run(QStringLiteral("UPDATE items_images SET id = ? WHERE id = 0"), {large}));
        QVERIFY(file.run(QStringLiteral("INSERT INTO images(id, source, source_type, data, width, height, checksum) "
                                        "VALUES(500, '/pictures/unused.png', 1, ?, 40, 40, 'x')"),
                         {noisePng(50)}));
    }
    addLooseRecords(path, {{QStringLiteral("/pictures/loose.png"), noisePng(60)}});
    const Result<EmptyResultType> result = recover(path);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));

    QMap<qint64, QString> names;
    const QList<GraphicsItem*> items = readItems();
    for (GraphicsItem* item : items)
        names.insert(item->getId(), item->getName());
    qDeleteAll(items);
    // No id is taken twice: the surviving items keep theirs, the new ones
    // follow the largest.
    const QMap<qint64, QString> expected{{1, QStringLiteral("picture 1")},
                                         {large, QStringLiteral("picture 0")},
                                         {large + 1, QStringLiteral("unused")},
                                         {large + 2, QStringLiteral("loose")}};
    QCOMPARE(names, expected);
}

void TestRecovery::undecodableLooseRecord()
{
    const QString path = writeScene(1);
    QVERIFY(!path.isEmpty());
    addLooseRecords(path, {{QStringLiteral("/pictures/broken.png"), QByteArray(3000, 'z')}});
    const Result<EmptyResultType> result = recover(path);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));
    QVERIFY(!reports.isEmpty());
    const Report& last = reports.last();
    QCOMPARE(last.total, 1);
    QCOMPARE(last.current, 1);
    QCOMPARE(last.itemId, qint64(-1));
    QCOMPARE(last.type, StepType::Scan);
    const QList<GraphicsItem*> items = readItems();
    QCOMPARE(items.size(), 1);
    qDeleteAll(items);
}

void TestRecovery::refusedReports_data()
{
    QTest::addColumn<QString>("refuse");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("items");
    QTest::newRow("first report") << "scan" << false << 0;
    QTest::newRow("an orphan") << "orphan" << false << 0;
    // The first loose record's item is made before it is reported.
    QTest::newRow("loose records") << "loose" << true << 4;
    QTest::newRow("no callback") << "none" << true << 5;
}

void TestRecovery::refusedReports()
{
    QFETCH(QString, refuse);
    QFETCH(bool, succeeds);
    QFETCH(int, items);

    const QString path = writeScene(2);
    QVERIFY(!path.isEmpty());
    {
        RawFile file(path);
        QVERIFY(file.run(QStringLiteral("INSERT INTO items_notes(id, text, background_color, style, fixed_size) "
                                        "VALUES(900, 'note', '', 0, '')")));
    }
    addLooseRecords(path, {{QStringLiteral("/pictures/a.png"), noisePng(70)},
                           {QStringLiteral("/pictures/b.png"), noisePng(71)}});

    Result<EmptyResultType> result;
    if (refuse == QLatin1String("none")) {
        SceneSerializerSqlite& store = *fixture->store;
        store.clear();
        result = store.recoverFromFile(path, {});
    } else {
        result = recover(path, [&](const Report& report) {
            if (refuse == QLatin1String("scan"))
                return false;
            if (refuse == QLatin1String("orphan"))
                return report.type != StepType::RestoredItem;
            return report.total == 0; // the first loose record is refused
        });
    }
    QCOMPARE(result.isSuccess(), succeeds);
    if (!succeeds) {
        QCOMPARE(result.error().type(), Error::Cancelled);
        QVERIFY(result.error().code().isNull());
        QVERIFY(!autoSaveExists());
    }
    const QList<GraphicsItem*> read = readItems();
    QCOMPARE(read.size(), items);
    qDeleteAll(read);
    if (refuse == QLatin1String("scan"))
        QCOMPARE(reports.size(), 1);
}

void TestRecovery::looseRowsOfEveryKind_data()
{
    QTest::addColumn<QString>("damage");
    // The schema page gone: every row is a loose record, told apart by its
    // shape alone.
    QTest::newRow("first page zeroed") << "zero";
    QTest::newRow("first page random bytes") << "random";
    // The schema intact: the rows under a damaged interior page of the item
    // table belong nowhere, but the file still says how its columns run.
    QTest::newRow("interior page of the items damaged") << "interior";
}

void TestRecovery::looseRowsOfEveryKind()
{
    QFETCH(QString, damage);

    QByteArray thumbnail;
    const QString path = writeMixedScene(thumbnail);
    QVERIFY(!path.isEmpty());
    qint64 page = 1;
    if (damage == QLatin1String("interior")) {
        RawFile file(path);
        const QList<QVariant> interior = file.values(
            QStringLiteral("SELECT pageno FROM dbstat WHERE name='items' AND pagetype='internal' LIMIT 1"));
        QVERIFY(!interior.isEmpty());
        page = interior.first().toLongLong();
    }
    QByteArray bytes = readAll(path);
    QByteArray garbage(4096, '\0');
    if (damage != QLatin1String("zero")) {
        QRandomGenerator random(17);
        for (char& byte : garbage)
            byte = char(random.generate());
    }
    bytes.replace((page - 1) * 4096, 4096, garbage);
    QVERIFY(writeAll(path, bytes));

    const Result<EmptyResultType> result = recover(path);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));

    const QList<GraphicsItem*> items = readItems();
    QMap<QString, GraphicsItem*> byName;
    for (GraphicsItem* item : items) {
        // A picture of the scene is no item of it.
        QVERIFY(imageChecksum(item) != md5(thumbnail));
        byName.insert(item->getName().section(QLatin1Char('.'), 0, 0), item);
    }
    QCOMPARE(byName.keys(), QStringList({QStringLiteral("drawing"), QStringLiteral("first group"),
                                         QStringLiteral("image 0"), QStringLiteral("image 1"), QStringLiteral("note"),
                                         QStringLiteral("second group")}));
    QCOMPARE(items.size(), 6);

    QVERIFY(qobject_cast<GraphicsGroupItem*>(byName.value(QStringLiteral("first group"))));
    QVERIFY(qobject_cast<GraphicsGroupItem*>(byName.value(QStringLiteral("second group"))));
    for (const QString& name : {QStringLiteral("image 0"), QStringLiteral("image 1")})
        verifySurvivor(byName.value(name));
    QCOMPARE(byName.value(QStringLiteral("image 0"))->parentItem(), byName.value(QStringLiteral("first group")));
    auto* note = qobject_cast<GraphicsTextItem*>(byName.value(QStringLiteral("note")));
    QVERIFY(note);
    QVERIFY(note->text().contains(QStringLiteral("a note that survives")));
    QCOMPARE(note->parentItem(), byName.value(QStringLiteral("second group")));
    auto* drawing = qobject_cast<GraphicsDrawItem*>(byName.value(QStringLiteral("drawing")));
    QVERIFY(drawing);
    QCOMPARE(drawing->getStrokes().size(), 1);
    QCOMPARE(drawing->getStrokes().first().path.elementCount(), 4);
    // Children go with their groups.
    QList<GraphicsItem*> tops;
    for (GraphicsItem* item : items) {
        if (!item->parentItem())
            tops.append(item);
    }
    qDeleteAll(tops);
}

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
