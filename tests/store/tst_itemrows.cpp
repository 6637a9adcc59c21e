// Item rows: writing items whole, removing them, writing single columns, and
// reading the whole scene back through the image caches.

#include "testutil_storecaches.h"

#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "framework/core/ovassert.h"

#include <QApplication>
#include <QDataStream>
#include <QPainterPath>
#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>

namespace {
// Texts of the assertions raised through ovassertCallback in the running test. init() empties the
// list for each test and each data row, so a count such as assertions.size() == 1 covers that run
// alone. Only the attribute tests look at it; in the others an assertion is recorded without
// failing anything.
QStringList assertions;
void recordAssertion(const QString& text)
{
    assertions.append(text);
}

// The text form in which transforms, paths, sizes and order values stand in their columns. It
// serves both ways: as the value written into the file by hand and as the value expected after a
// store. A test therefore compares against the same encoding and need not spell it out.
template<typename T>
QString streamedText(const T& value)
{
    return qvariantToString(QVariant::fromValue(value));
}

// Makes the store's next item id `next`, as reading a scene back does.
void setItemCounter(SceneSerializerSqlite& store, qint64 next)
{
    // Other ids in the table would win over next - 1, so the table is emptied before the read.
    writeDisk(store, QStringLiteral("DELETE FROM items"));
    // The counter ends up one past the highest id that a read finds. For next = 3 the row inserted
    // is 2, and the following storeItem hands out 3.
    if (next > 0)
        writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(?)"), {next - 1});
    // The row has no kind row, so the read makes no item from it and there is nothing to delete
    // from the result. A failed QVERIFY leaves only this helper, but QTest still marks the test as
    // failed.
    QVERIFY(store.getAllItems().isSuccess());
    // The row has done its work: the counter is held by the store, not derived from the table
    // again, so removing the row leaves the counter where the read put it.
    writeDisk(store, QStringLiteral("DELETE FROM items"));
}

// Text of one column in the file, with NULL told apart from an empty text. toString() alone gives
// an empty string for both, and the clearing test depends on the difference. A row that does not
// exist also yields "<NULL>", because QSqlRecord::isNull() is true for a field the record lacks.
QString diskText(SceneSerializerSqlite& store, const QString& table, qint64 id, const QString& name)
{
    const QSqlRecord row = diskRow(store, table, id);
    return row.isNull(name) ? QStringLiteral("<NULL>") : row.value(name).toString();
}
} // namespace

// The tests look at a row in up to three places: memoryRow shows what a store call wrote before
// any flush, diskRow and diskText show the file after flush(true), and getAllItems shows what a
// reader makes of it. writeDisk goes the other way and puts rows into the file that the store did
// not write itself. QTest runs init() and cleanup() around each test and around each row of a
// _data function, so no test sees rows or counters of another.
class TestItemRows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void kindsAreWrittenWhole();
    void counter();
    void failedKindRowLeavesNothing();
    void commentsKeepTheirText_data();
    void commentsKeepTheirText();
    void clearingReachesTheFile();
    void removeAndTakeBack();
    void attributes_data();
    void attributes();
    void attributeValues();
    void batchesWriteWhatSingleCallsWrite_data();
    void batchesWriteWhatSingleCallsWrite();

    void emptyStore();
    void nullColumnsGiveDefaults();
    void hierarchyAndOrder();
    void kindRowsNeedABaseRow_data();
    void kindRowsNeedABaseRow();
    void columnsInAnyCase();
    void imageRowsThroughTheCaches();
    void repeatedGeometryTexts();
    void failedImageEndsTheRead();
    void largeIds();
    void hostileValues_data();
    void hostileValues();
    void damagedNumbers_data();
    void damagedNumbers();
    void readBackWhileImagesEnd();
    void concurrentStoresGetDistinctIds();

private:
    // Owns the store and the image cache of the current test. The `store` references taken at the
    // start of the tests point into it and are valid until cleanup() resets it.
    std::unique_ptr<StoreCachesFixture> fixture;
};

// The callback is in place before the fixture is built, so assertions raised while the store opens
// are recorded too, and the list is cleared before either.
void TestItemRows::init()
{
    assertions.clear();
    ovassertCallback = recordAssertion;
    fixture = std::make_unique<StoreCachesFixture>();
}

// The fixture goes first, while the callback is still installed, so an assertion raised by closing
// the store still reaches recordAssertion. QTest calls this after a failed test as well, so the
// callback does not stay behind.
void TestItemRows::cleanup()
{
    fixture.reset();
    ovassertCallback = nullptr;
}

// Stores one item with a group row, one with an image row and one with neither, then compares the
// columns in memory with the values set on the items. No flush happens here, so the file plays no
// part.
void TestItemRows::kindsAreWrittenWhole()
{
    SceneSerializerSqlite& store = *fixture->store;
    GraphicsGroupItem group;
    group.setName(QStringLiteral("group"));
    group.setBackgroundColor(QColor(10, 20, 30, 40));
    group.setLockMode(GraphicsGroupItem::LockMode::Open);
    group.setZValue(2.5);
    group.setItemOpacity(0.25f);
    group.setLocked(true);
    group.setOrderValue(BigRational(7));
    group.setTransform(QTransform::fromTranslate(5, 6));
    const qint64 groupId = store.storeItem(&group, -1).value();
    // storeItem returns the id and the test sets it on the item. This has to happen before the
    // image is stored: the image's parent column is taken from the id of its parent item.
    group.setId(groupId);

    GraphicsImageItem image;
    image.setImage(fixture->cachePng(QSize(8, 8), Qt::red));
    image.setParentItem(&group);
    image.setRenderFlags(GraphicsImageItem::Grayscale);
    const qint64 imageId = store.storeItem(&image, -1).value();

    PlainItem plain;
    const qint64 plainId = store.storeItem(&plain, -1).value();

    const QSqlRecord groupRow = memoryRow(store, QStringLiteral("items"), groupId);
    QCOMPARE(groupRow.value(QStringLiteral("name")).toString(), QStringLiteral("group"));
    QCOMPARE(groupRow.value(QStringLiteral("z")).toDouble(), 2.5);
    QCOMPARE(groupRow.value(QStringLiteral("opacity")).toFloat(), 0.25f);
    QCOMPARE(groupRow.value(QStringLiteral("locked")).toInt(), 1);
    QCOMPARE(groupRow.value(QStringLiteral("parent")).toLongLong(), -1LL);
    QCOMPARE(groupRow.value(QStringLiteral("sort_order")).toString(), streamedText(BigRational(7)));
    QCOMPARE(groupRow.value(QStringLiteral("transform")).toString(), streamedText(group.transform()));
    // The mark has three states: NULL after storeItem, 0 after updateItem and 1 after removeItem.
    QVERIFY(groupRow.isNull(QStringLiteral("deleted")));
    const QSqlRecord groupKind = memoryRow(store, QStringLiteral("items_groups"), groupId);
    // Colours are stored as #AARRGGBB, alpha first: alpha 40 is 0x28, then 10, 20 and 30 are 0a,
    // 14 and 1e. A plain #RRGGBB text would lose the alpha.
    QCOMPARE(groupKind.value(QStringLiteral("background_color")).toString(), QStringLiteral("#280a141e"));
    // Enum values go into the file as plain numbers, so LockMode::Open has to stay 0 and, below,
    // Grayscale has to stay 2. Renumbering either changes the meaning of files already written.
    QCOMPARE(groupKind.value(QStringLiteral("lock_mode")).toInt(), 0);

    QCOMPARE(memoryRow(store, QStringLiteral("items"), imageId).value(QStringLiteral("parent")).toLongLong(), groupId);
    const QSqlRecord imageKind = memoryRow(store, QStringLiteral("items_images"), imageId);
    QCOMPARE(imageKind.value(QStringLiteral("image")).toLongLong(), image.getImage().getResourceId());
    QCOMPARE(imageKind.value(QStringLiteral("flags")).toInt(), 2);
    QCOMPARE(imageKind.value(QStringLiteral("image_bounds")).toString(), streamedText(image.getImageBounds()));
    QCOMPARE(imageKind.value(QStringLiteral("playback_speed")).toFloat(), 1.0f);

    // An item of no known kind still gets its base row; only the kind tables stay without an entry
    // for it.
    QVERIFY(!memoryRow(store, QStringLiteral("items"), plainId).isEmpty());
    for (const QString& table : {QStringLiteral("items_images"), QStringLiteral("items_groups"),
                                 QStringLiteral("items_notes"), QStringLiteral("items_drawings")})
        QVERIFY(memoryRow(store, table, plainId).isEmpty());

    // updateItem writes the same columns and marks the rows live.
    group.setName(QStringLiteral("renamed"));
    QVERIFY(store.updateItem(&group).isSuccess());
    QCOMPARE(memoryRow(store, QStringLiteral("items"), groupId).value(QStringLiteral("deleted")).toInt(), 0);
    QCOMPARE(memoryRow(store, QStringLiteral("items_groups"), groupId).value(QStringLiteral("deleted")).toInt(), 0);
    QCOMPARE(memoryRow(store, QStringLiteral("items"), groupId).value(QStringLiteral("name")).toString(),
             QStringLiteral("renamed"));
    // Both items live on the stack, while a parent item deletes its children. The link is cut here
    // so that neither destructor has to deal with the other item.
    image.setParentItem(nullptr);
}

// Checks how requested ids and counted ids mix. -1 asks for the next free id; any other value is
// used as given and may push the counter up, but not down.
void TestItemRows::counter()
{
    SceneSerializerSqlite& store = *fixture->store;
    setItemCounter(store, 3);
    // Traced from a counter of 3: -1 gives 3 and leaves 4; 10 is taken and leaves 11; 7 lies below
    // the counter, so it stays at 11; 11 is taken and leaves 12; the last -1 gives 12. The order
    // of the pairs matters, since each expected value rests on the ones before it.
    const QList<QPair<qint64, qint64>> requests = {{-1, 3}, {10, 10}, {7, 7}, {11, 11}, {-1, 12}};
    for (const auto& [requested, expected] : requests) {
        PlainItem item;
        QCOMPARE(store.storeItem(&item, requested).value(), expected);
    }
    // A requested id that is taken fails on the key; the counter moved on.
    PlainItem taken;
    const Result<long long> again = store.storeItem(&taken, 7);
    QVERIFY(again.isError());
    QCOMPARE(again.error().code().key(), QStringLiteral("sqliteerr"));
}

// An item and its kind row are written as one unit: when the kind row fails, the base row must not
// remain, or the scene would hold a row that reads back as no item.
void TestItemRows::failedKindRowLeavesNothing()
{
    SceneSerializerSqlite& store = *fixture->store;
    {
        // The write handle sits in a block of its own so that it is gone before storeItem needs a
        // connection, and the change is committed so that storeItem sees it.
        SceneSerializerSqlite::DBConnectionHandle memory = store.getMemConnection(SceneSerializer::AccessMode::Write);
        // Without lock_mode the insert into items_groups cannot succeed, while the one into items
        // still could. That makes the failure hit just one of the two writes.
        QCOMPARE(query(QStringLiteral("ALTER TABLE items_groups DROP COLUMN lock_mode"), memory.database).type(),
                 QSqlError::NoError);
        QVERIFY(memory.commit().isSuccess());
    }
    GraphicsGroupItem group;
    const Result<long long> stored = store.storeItem(&group, -1);
    QVERIFY(stored.isError());
    // Id 0 is what the failed call had drawn: a store that has not read a scene starts counting at
    // 0. The next item therefore gets 1, and the failed id is not handed out again.
    QVERIFY(memoryRow(store, QStringLiteral("items"), 0).isEmpty());
    PlainItem plain;
    QCOMPARE(store.storeItem(&plain, -1).value(), 1LL); // the id stays taken
}

// Each text also reads as a number. In a column with numeric affinity SQLite would convert them to
// 123, 7 and 1000 and the original spelling would be lost, so the comment column has to keep text
// as text on its way through memory and file.
void TestItemRows::commentsKeepTheirText_data()
{
    QTest::addColumn<QString>("comment");
    QTest::newRow("leading zero") << QStringLiteral("0123");
    QTest::newRow("leading blanks") << QStringLiteral("  7");
    QTest::newRow("exponent") << QStringLiteral("1e3");
}

void TestItemRows::commentsKeepTheirText()
{
    QFETCH(QString, comment);
    SceneSerializerSqlite& store = *fixture->store;
    GraphicsGroupItem group;
    group.setComment(comment);
    const qint64 id = store.storeItem(&group, -1).value();
    // The flush carries the rows from memory into the file, so the comment has passed through both
    // databases before it is checked.
    QVERIFY(store.flush(true).isSuccess());
    QCOMPARE(diskText(store, QStringLiteral("items"), id, QStringLiteral("comment")), comment);
    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QVERIFY(items.isSuccess());
    QCOMPARE(items.value().size(), 1);
    QCOMPARE(items.value().first()->getComment(), comment);
    // getAllItems hands the items over to the caller, who deletes them. Deleting the whole list is
    // right only while no item in it is the parent of another; otherwise only the top-level ones
    // may be deleted, as in hierarchyAndOrder.
    qDeleteAll(items.value());
}

// Emptied values have to overwrite the old ones in the file. The risk is NULL: a row in memory may
// hold NULL for columns that were not written, as the marks in removeAndTakeBack do, so a cleared
// value has to arrive as an empty text to count as a value.
void TestItemRows::clearingReachesTheFile()
{
    SceneSerializerSqlite& store = *fixture->store;
    GraphicsGroupItem group;
    group.setName(QStringLiteral("named"));
    group.setComment(QStringLiteral("remark"));
    group.setBackgroundColor(Qt::red);
    // updateItem and removeItem find the rows by the item's id, so it has to be set before either
    // is called.
    group.setId(store.storeItem(&group, -1).value());
    QVERIFY(store.flush(true).isSuccess());

    // These are null strings, not merely empty ones, and QtSql binds a null QString as SQL NULL.
    // The checks on the file below expect an empty text instead.
    group.setName(QString());
    group.setComment(QString());
    group.setBackgroundColor(QColor());
    QVERIFY(store.updateItem(&group).isSuccess());
    // Deleted and restored before the merge: still cleared.
    QVERIFY(store.removeItem(&group).isSuccess());
    QVERIFY(store.updateItem(&group).isSuccess());
    QVERIFY(store.flush(true).isSuccess());
    // Had the column become NULL, diskText would return "<NULL>"; had the old value survived,
    // "named". Only a stored empty text passes.
    QCOMPARE(diskText(store, QStringLiteral("items"), group.getId(), QStringLiteral("name")), QString(""));
    QCOMPARE(diskText(store, QStringLiteral("items"), group.getId(), QStringLiteral("comment")), QString(""));
    QCOMPARE(diskText(store, QStringLiteral("items_groups"), group.getId(), QStringLiteral("background_color")),
             QString(""));

    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QCOMPARE(items.value().size(), 1);
    auto* read = qobject_cast<GraphicsGroupItem*>(items.value().first());
    QVERIFY(read);
    QVERIFY(read->getName().isEmpty());
    // The empty colour text reads back as an invalid QColor, which is how a group without a
    // background is represented, and not as black.
    QVERIFY(!read->getBackgroundColor().isValid());
    qDeleteAll(items.value());
}

// Follows one id through removal before it has rows, restoring, flushing and removal again. The
// base table and the kind table have to change together at every step.
void TestItemRows::removeAndTakeBack()
{
    SceneSerializerSqlite& store = *fixture->store;
    GraphicsGroupItem group;
    // The id is set by hand and storeItem is not called, so neither memory nor file has a row for
    // 41 when it is removed.
    group.setId(41);
    // No rows yet: the marks hold only the id.
    QVERIFY(store.removeItem(&group).isSuccess());
    const QSqlRecord mark = memoryRow(store, QStringLiteral("items"), 41);
    QCOMPARE(mark.value(QStringLiteral("deleted")).toInt(), 1);
    QVERIFY(mark.isNull(QStringLiteral("name")));
    QCOMPARE(memoryRow(store, QStringLiteral("items_groups"), 41).value(QStringLiteral("deleted")).toInt(), 1);

    // updateItem fills in the missing columns and turns the mark from 1 to 0. If the mark stayed
    // at 1 in one table, the flush would treat half of the item as removed.
    QVERIFY(store.updateItem(&group).isSuccess());
    QCOMPARE(memoryRow(store, QStringLiteral("items"), 41).value(QStringLiteral("deleted")).toInt(), 0);
    QCOMPARE(memoryRow(store, QStringLiteral("items_groups"), 41).value(QStringLiteral("deleted")).toInt(), 0);
    QVERIFY(store.flush(true).isSuccess());
    QVERIFY(!diskRow(store, QStringLiteral("items_groups"), 41).isEmpty());

    // This time the rows exist in the file as well, so the mark in memory has to lead to a real
    // deletion there once flushed.
    QVERIFY(store.removeItem(&group).isSuccess());
    QVERIFY(store.flush(true).isSuccess());
    QVERIFY(diskRow(store, QStringLiteral("items"), 41).isEmpty());
    QVERIFY(diskRow(store, QStringLiteral("items_groups"), 41).isEmpty());
}

// Each row gives the column names passed in, the columns expected in each table and the names
// expected in the assertion. A column that is found is written even if others in the same call are
// not.
void TestItemRows::attributes_data()
{
    QTest::addColumn<bool>("image");
    QTest::addColumn<QList<QString>>("names");
    QTest::addColumn<QList<QString>>("itemsColumns"); // written into items
    QTest::addColumn<QList<QString>>("kindColumns");  // written into the kind table
    QTest::addColumn<QString>("missing");             // the assertion's list, empty for none

    QTest::newRow("playback goes to the image row")
        << true << QList<QString>{"playback_state", "playback_frame", "playback_speed"} << QList<QString>{}
        << QList<QString>{"playback_state", "playback_frame", "playback_speed"} << QString();
    QTest::newRow("transform only into items") << false << QList<QString>{"transform"}
                                               << QList<QString>{"transform"} << QList<QString>{} << QString();
    QTest::newRow("one unknown name") << false << QList<QString>{"name", "colour"} << QList<QString>{"name"}
                                      << QList<QString>{} << QStringLiteral("colour");
    // The expected text goes between the quotes around '%1' in the message, so it carries only the
    // inner ones: zz', 'aa becomes 'zz', 'aa'. The names keep the order of the call and are not
    // sorted.
    QTest::newRow("unknown names in given order")
        << false << QList<QString>{"zz", "aa"} << QList<QString>{} << QList<QString>{} << QStringLiteral("zz', 'aa");
    // The first occurrence is matched to the column and written; the second finds nothing left to
    // match and is reported as missing, although the column exists.
    QTest::newRow("a name twice") << false << QList<QString>{"name", "name"} << QList<QString>{"name"}
                                  << QList<QString>{} << QStringLiteral("name");
    // The column exists in the table, but it belongs to removeItem and updateItem. Passing it as
    // an attribute is reported like an unknown name and makes no row.
    QTest::newRow("deleted is no column") << false << QList<QString>{"deleted"} << QList<QString>{}
                                          << QList<QString>{} << QStringLiteral("deleted");
    QTest::newRow("nothing") << false << QList<QString>{} << QList<QString>{} << QList<QString>{} << QString();
}

// No row exists for id 5 beforehand, so whatever is not NULL afterwards was written by this one
// call.
void TestItemRows::attributes()
{
    QFETCH(bool, image);
    QFETCH(QList<QString>, names);
    QFETCH(QList<QString>, itemsColumns);
    QFETCH(QList<QString>, kindColumns);
    QFETCH(QString, missing);
    SceneSerializerSqlite& store = *fixture->store;

    std::unique_ptr<GraphicsItem> item;
    if (image)
        item = std::make_unique<GraphicsImageItem>();
    else
        item = std::make_unique<GraphicsGroupItem>();
    item->setId(5);
    QList<QVariant> values;
    // The values are "1", "2" and so on. None is NULL, which the check below needs: it recognises
    // a written column by its not being NULL.
    for (int i = 0; i < names.size(); ++i)
        values.append(QStringLiteral("%1").arg(i + 1));
    const QList<QString> given = names;
    QVERIFY(store.updateItemAttributes(item.get(), names, values).isSuccess());
    QCOMPARE(names, given); // the caller's lists stay as they were

    const QString kindTable = image ? QStringLiteral("items_images") : QStringLiteral("items_groups");
    // Names of the filled columns of the row with id 5, without the id itself. A missing row has
    // no fields and gives an empty list, just like a row holding only its id, so this alone cannot
    // tell those two apart.
    const auto written = [&](const QString& table) {
        QList<QString> columns;
        const QSqlRecord row = memoryRow(store, table, 5);
        for (int i = 0; i < row.count(); ++i) {
            if (row.fieldName(i) != QLatin1String("id") && !row.isNull(i))
                columns.append(row.fieldName(i));
        }
        std::sort(columns.begin(), columns.end());
        return columns;
    };
    // The table's own column order is of no interest, so both sides are compared sorted.
    std::sort(itemsColumns.begin(), itemsColumns.end());
    std::sort(kindColumns.begin(), kindColumns.end());
    QCOMPARE(written(QStringLiteral("items")), itemsColumns);
    QCOMPARE(written(kindTable), kindColumns);
    // Closes the gap left by written(): when no name belongs to items, there must be no row at
    // all, not even one with just the id.
    if (itemsColumns.isEmpty())
        QVERIFY(memoryRow(store, QStringLiteral("items"), 5).isEmpty());
    if (missing.isEmpty()) {
        QVERIFY2(assertions.isEmpty(), qPrintable(assertions.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(assertions.size(), 1);
        // Only the end is compared, so whatever the assertion puts before the message does not
        // matter. All missing names come in one assertion, hence the count of 1 above.
        QVERIFY2(assertions.first().endsWith(
                     QStringLiteral("Not all given attribute names was found in the database! Missing attributes: "
                                    "'%1'")
                         .arg(missing)),
                 qPrintable(assertions.first()));
    }
}

void TestItemRows::attributeValues()
{
    SceneSerializerSqlite& store = *fixture->store;
    GraphicsGroupItem group;
    group.setId(9);
    // An empty comment is a text, not NULL; marks stay as they are.
    QVERIFY(store.removeItem(&group).isSuccess());
    // The QVariant here holds a null QString, which counts as a text and is stored as an empty
    // one. A QVariant without a type, as used further down, counts as NULL.
    QVERIFY(store.updateItemAttributes(&group, {QStringLiteral("comment")}, {QString()}).isSuccess());
    const QSqlRecord row = memoryRow(store, QStringLiteral("items"), 9);
    QVERIFY(!row.isNull(QStringLiteral("comment")));
    QCOMPARE(row.value(QStringLiteral("comment")).toString(), QString(""));
    // Unlike updateItem, writing single columns does not bring a removed item back: the mark set
    // above is still 1.
    QCOMPARE(row.value(QStringLiteral("deleted")).toInt(), 1);
    QVERIFY(assertions.isEmpty());

    // A NULL value raises an assertion, yet the call itself reports success, so a caller learns
    // nothing of it from the result.
    QVERIFY(store.updateItemAttributes(&group, {QStringLiteral("name")}, {QVariant()}).isSuccess());
    QCOMPARE(assertions.size(), 1);
    QVERIFY(assertions.first().contains(QLatin1String("Trying to store NULL value to 'name'")));
}

void TestItemRows::batchesWriteWhatSingleCallsWrite_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QList<QString>>("names");
    // The first column picks the branch of the test; a removal takes no names, so its list is
    // empty.
    QTest::newRow("removal") << "remove" << QList<QString>{};
    QTest::newRow("columns of items") << "attributes" << QList<QString>{"name", "comment", "transform"};
    // Images have a playback row, groups and notes none: those miss it.
    QTest::newRow("columns of one kind") << "attributes" << QList<QString>{"name", "playback_state"};
}

// Runs the same writes over two equal sets of items, once call by call and once as a batch, and
// expects equal rows and equally many assertions. A change to one path that is not made in the
// other shows up here.
void TestItemRows::batchesWriteWhatSingleCallsWrite()
{
    QFETCH(QString, write);
    QFETCH(QList<QString>, names);
    SceneSerializerSqlite& store = *fixture->store;

    // The same items twice, ids 1.. written one by one and 101.. as a batch.
    std::vector<std::unique_ptr<GraphicsItem>> owned;
    QList<GraphicsItem*> single;
    QList<GraphicsItem*> batch;
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = 0; i < 6; ++i) {
            std::unique_ptr<GraphicsItem> item;
            // Six items give two of each kind: 0 and 3 are groups, 1 and 4 images, 2 and 5 notes.
            // The batch thus has to sort a mixed list into three kind tables, with more than one
            // row for each.
            if (i % 3 == 0)
                item = std::make_unique<GraphicsGroupItem>();
            else if (i % 3 == 1)
                item = std::make_unique<GraphicsImageItem>();
            else
                item = std::make_unique<GraphicsTextItem>();
            // The first copy gets ids 1 to 6, the second 101 to 106, so partners sit at the same
            // index of the two lists and differ by 100.
            item->setId(copy * 100 + i + 1);
            item->setName(QStringLiteral("item %1").arg(i));
            item->setPos(QPointF(i * 10, -i));
            QVERIFY(store.updateItem(item.get()).isSuccess());
            (copy == 0 ? single : batch).append(item.get());
            // The two lists hold plain pointers and `owned` keeps the items alive. Moving the
            // unique_ptr does not move the item, so the pointer taken just before stays valid.
            owned.push_back(std::move(item));
        }
    }
    const auto valuesOf = [&names](GraphicsItem* item) {
        QList<QVariant> values;
        // The id is reduced modulo 100 so that partners get the same text: items 3 and 103 both
        // get "name of 3". With the full id the rows would differ even if both paths were right.
        for (const QString& name : std::as_const(names))
            values.append(QStringLiteral("%1 of %2").arg(name).arg(item->getId() % 100));
        return values;
    };

    if (write == QLatin1String("remove")) {
        for (GraphicsItem* item : std::as_const(single))
            QVERIFY(store.removeItem(item).isSuccess());
        QVERIFY(store.removeItems(batch).isSuccess());
    } else {
        for (GraphicsItem* item : std::as_const(single))
            QVERIFY(store.updateItemAttributes(item, names, valuesOf(item)).isSuccess());
        // Taken after the single calls and before the batch. With playback_state among the names,
        // the four groups and notes raise one assertion each, so the count is 4 here and must be 8
        // after the batch. With columns of items alone it is 0 both times.
        const qsizetype singleAssertions = assertions.size();
        QVERIFY(store.updateItemsAttributes(batch, names, valuesOf).isSuccess());
        QCOMPARE(assertions.size(), singleAssertions * 2);
    }

    const QStringList tables{QStringLiteral("items"), QStringLiteral("items_groups"), QStringLiteral("items_images"),
                             QStringLiteral("items_notes")};
    for (int i = 0; i < single.size(); ++i) {
        for (const QString& table : tables) {
            QSqlRecord one = memoryRow(store, table, single.at(i)->getId());
            QSqlRecord other = memoryRow(store, table, batch.at(i)->getId());
            // Partners must agree on having a row at all; a group, for instance, has none in
            // items_images, and then there is nothing further to compare.
            QCOMPARE(one.isEmpty(), other.isEmpty());
            if (one.isEmpty())
                continue;
            // The id is the one column that differs by design. It has to be removed from both
            // records before they are compared as a whole.
            one.remove(one.indexOf(QStringLiteral("id")));
            other.remove(other.indexOf(QStringLiteral("id")));
            QCOMPARE(other, one);
        }
    }
}

// Reading an empty file succeeds with no items, and it moves the counters: afterwards ids start at
// 1, whereas a store that has not read starts at 0. Items and images count separately, so both
// calls return 1.
void TestItemRows::emptyStore()
{
    SceneSerializerSqlite& store = *fixture->store;
    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QVERIFY(items.isSuccess());
    QVERIFY(items.value().isEmpty());
    PlainItem item;
    QCOMPARE(store.storeItem(&item, -1).value(), 1LL);
    QCOMPARE(store.storeImage([] {
                 ImageData data;
                 data.sourceType = 1;
                 data.source = QStringLiteral("/x");
                 data.size = QSize(1, 1);
                 return data;
             }())
                 .value(),
             1LL);
}

// Rows with nothing but an id, as a file may hold them, still give a complete item. NULL has to
// lead to the default of each property, not to the 0 that a plain conversion of NULL would give;
// for the opacity that would mean an invisible item.
void TestItemRows::nullColumnsGiveDefaults()
{
    SceneSerializerSqlite& store = *fixture->store;
    writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(4)"));
    writeDisk(store, QStringLiteral("INSERT INTO items_groups(id) VALUES(4)"));
    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QCOMPARE(items.value().size(), 1);
    auto* group = qobject_cast<GraphicsGroupItem*>(items.value().first());
    QVERIFY(group);
    QCOMPARE(group->getId(), 4LL);
    // The default depth is the lowest finite double, not 0, so such an item lies below any that
    // has an ordinary depth.
    QCOMPARE(group->zValue(), -std::numeric_limits<double>::max());
    QCOMPARE(group->getItemOpacity(), 1.0f);
    QCOMPARE(group->orderValue(), BigRational());
    QVERIFY(group->transform().isIdentity());
    QCOMPARE(group->getLockMode(), GraphicsGroupItem().getLockMode());
    QVERIFY(!group->getBackgroundColor().isValid());
    qDeleteAll(items.value());
}

void TestItemRows::hierarchyAndOrder()
{
    SceneSerializerSqlite& store = *fixture->store;
    // 1 a group holding 3 (z 1), 2 (z 5) and 4 (z 1); 5 names a parent that
    // is gone; 6 has a base row only, and its child 7 becomes top-level.
    const QList<QList<QVariant>> rows = {
        {1, -1, 0.0}, {2, 1, 5.0}, {3, 1, 1.0}, {4, 1, 1.0}, {5, 99, 0.0}, {6, -1, 0.0}, {7, 6, 0.0}};
    for (const QList<QVariant>& row : rows) {
        writeDisk(store, QStringLiteral("INSERT INTO items(id, parent, z) VALUES(?, ?, ?)"), row);
        // Item 6 is left without a kind row. It can then not be built, and its child 7 has no
        // parent to attach to.
        if (row.first().toInt() != 6)
            writeDisk(store, QStringLiteral("INSERT INTO items_groups(id) VALUES(?)"), {row.first()});
    }
    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QVERIFY(items.isSuccess());
    // 7 comes before 5 although its id is higher: among the top-level items the parent column
    // decides first, and 7 names parent 6 while 5 names 99. Within group 1, items 3 and 4 share z
    // 1 and follow by id, then comes 2 with z 5.
    QList<qint64> ids;
    for (GraphicsItem* item : items.value())
        ids.append(item->getId());
    // Top level in base-row order (parent -1 first, then by parent id), each
    // with its subtree: children by z, equal z by id.
    QCOMPARE(ids, (QList<qint64>{1, 3, 4, 2, 7, 5}));
    // Positions in the list, not ids: index 1 is item 3 inside group 1, index 4 is item 7 and
    // index 5 is item 5, whose named parents do not exist as items.
    QCOMPARE(items.value().at(1)->parentItem(), items.value().at(0));
    QVERIFY(!items.value().at(4)->parentItem());
    QVERIFY(!items.value().at(5)->parentItem());
    // A parent deletes its children, so only items without a parent are deleted here. qDeleteAll
    // over the full list would delete 3, 4 and 2 a second time.
    QList<GraphicsItem*> topLevel;
    for (GraphicsItem* item : items.value()) {
        if (!item->parentItem())
            topLevel.append(item);
    }
    qDeleteAll(topLevel);
}

// Each statement takes just the id, so the test can run the same one for ids with and without a
// base row.
void TestItemRows::kindRowsNeedABaseRow_data()
{
    QTest::addColumn<QString>("kindRow");
    QTest::newRow("group") << QStringLiteral("INSERT INTO items_groups(id, background_color) VALUES(?, '#ff0000')");
    QTest::newRow("note") << QStringLiteral("INSERT INTO items_notes(id, text) VALUES(?, 'n')");
    QTest::newRow("drawing") << QStringLiteral("INSERT INTO items_drawings(id) VALUES(?)");
}

void TestItemRows::kindRowsNeedABaseRow()
{
    // A kind row whose items row is gone makes no item, and one that has its
    // items row takes that row's values, not another's.
    QFETCH(QString, kindRow);
    SceneSerializerSqlite& store = *fixture->store;
    writeDisk(store, QStringLiteral("INSERT INTO items(id, parent, name, z, sort_order) VALUES(2, -1, 'kept', 3, ?)"),
              {streamedText(BigRational(5))});
    // Ids 1 and 3 lie on either side of the one base row, 2. A read that paired the two tables by
    // position and not by id would give row 1 or row 3 the values of row 2.
    writeDisk(store, kindRow, {2});
    writeDisk(store, kindRow, {1});
    writeDisk(store, kindRow, {3});
    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QVERIFY2(items.isSuccess(), qPrintable(items.error().errorString()));
    QCOMPARE(items.value().size(), 1);
    GraphicsItem* item = items.value().first();
    QCOMPARE(item->getId(), 2LL);
    QCOMPARE(item->getName(), QStringLiteral("kept"));
    QCOMPARE(item->zValue(), 3.0);
    QCOMPARE(item->orderValue(), BigRational(5));
    qDeleteAll(items.value());
}

void TestItemRows::columnsInAnyCase()
{
    // Column names match in any case, as SQLite itself matches them: a file
    // whose columns are spelled otherwise reads the same.
    SceneSerializerSqlite& store = *fixture->store;
    writeDisk(store, QStringLiteral("INSERT INTO items(id, parent, name, z, opacity, locked, comment, sort_order) "
                                    "VALUES(1, -1, 'outer', 3, 0.5, 1, 'c', ?), (2, 1, 'inner', 4, 1, 0, '', ?)"),
              {streamedText(BigRational(7)), streamedText(BigRational(1, BigInteger(3)))});
    writeDisk(store, QStringLiteral("INSERT INTO items_groups(id, background_color, lock_mode) VALUES(1, '#ff0000', 1), "
                                    "(2, '#00ff00', 0)"));
    // Reads the scene and turns it into one line of text per item, so that two reads can be
    // compared as string lists. A failed read gives an empty list, which the size check after the
    // first call catches.
    const auto describe = [&] {
        QStringList lines;
        const Result<QList<GraphicsItem*>> items = store.getAllItems();
        if (!items.isSuccess())
            return lines;
        for (GraphicsItem* item : items.value()) {
            auto* group = qobject_cast<GraphicsGroupItem*>(item);
            // Top-level items show -1 as their parent, the same value the column uses. The calls
            // of arg() with two strings fill two places at once, which is why there are fewer
            // calls than places.
            lines << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                         .arg(item->getId())
                         .arg(item->parentItem() ? item->parentItem()->getId() : -1)
                         .arg(item->getName(), item->orderValue().toString())
                         .arg(item->zValue())
                         .arg(item->getItemOpacity())
                         .arg(item->getLocked())
                         .arg(item->getComment(), group ? group->getBackgroundColor().name() : QString())
                         .arg(group ? int(group->getLockMode()) : -1);
        }
        // The items are deleted only after all lines are built, since the lines read the parents.
        // Item 2 is a child of item 1 and goes with it.
        QList<GraphicsItem*> topLevel;
        for (GraphicsItem* item : items.value()) {
            if (!item->parentItem())
                topLevel << item;
        }
        qDeleteAll(topLevel);
        return lines;
    };
    const QStringList lowerCase = describe();
    QCOMPARE(lowerCase.size(), 2);
    // The exact text is checked once, so the comparison after renaming cannot pass with both reads
    // equally wrong. An order value prints as a fraction, hence 7/1.
    QCOMPARE(lowerCase.first(), QStringLiteral("1 -1 outer 7/1 3 0.5 1 c #ff0000 1"));
    // Renaming changes only the spelling; the stored values stay. opacity, locked and lock_mode
    // keep their lower case, so the second read meets both spellings in one table.
    for (const QString& column : {QStringLiteral("name"), QStringLiteral("parent"), QStringLiteral("sort_order"),
                                  QStringLiteral("z"), QStringLiteral("comment")})
        writeDisk(store, QStringLiteral("ALTER TABLE items RENAME COLUMN %1 TO %2").arg(column, column.toUpper()));
    writeDisk(store, QStringLiteral("ALTER TABLE items_groups RENAME COLUMN background_color TO Background_Color"));
    QCOMPARE(describe(), lowerCase);
}

void TestItemRows::imageRowsThroughTheCaches()
{
    SceneSerializerSqlite& store = *fixture->store;
    // The handle is held until the end of the test, so the image has a user the whole time and the
    // rows can name its id.
    const ResourceHandle handle = fixture->cachePng(QSize(16, 8), Qt::blue);
    const qint64 imageId = handle.getResourceId();
    QPainterPath bounds;
    bounds.addRect(0, 0, 4, 4);
    const QList<QList<QVariant>> rows = {
        {1, imageId, streamedText(QTransform::fromScale(2, 2)), streamedText(bounds)},
        {2, imageId, QStringLiteral("invalid"), streamedText(bounds)},
    };
    for (const QList<QVariant>& row : rows) {
        // The base row is needed first in sense if not in order: without it the image row would
        // make no item.
        writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(?)"), {row.first()});
        writeDisk(store,
                  QStringLiteral("INSERT INTO items_images(id, image, image_transform, image_bounds, flags, "
                                 "playback_state, playback_frame, playback_speed) VALUES(?, ?, ?, ?, 2, 0, 0, 1.5)"),
                  row);
    }
    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QVERIFY2(items.isSuccess(), qPrintable(items.error().errorString()));
    QCOMPARE(items.value().size(), 2);
    auto* first = qobject_cast<GraphicsImageItem*>(items.value().at(0));
    auto* second = qobject_cast<GraphicsImageItem*>(items.value().at(1));
    QVERIFY(first && second);
    // Both rows name the same picture, so both items refer to one image id.
    QCOMPARE(first->getImage().getResourceId(), imageId);
    QCOMPARE(first->getImageTransform(), QTransform::fromScale(2, 2));
    QCOMPARE(first->getImageBounds(), bounds);
    QCOMPARE(int(first->getRenderFlags().toInt()), 2);
    QCOMPARE(first->getPlaybackSpeed(), 1.5f);
    // There is no size among the columns written above; 16 by 8 is the size of the picture, which
    // shows that the item really got its image from the cache.
    QCOMPARE(first->getImageSize(), QSize(16, 8));
    // "invalid" keeps the item's own transform and bounds.
    GraphicsImageItem fresh;
    fresh.setImage(handle);
    QCOMPARE(second->getImageTransform(), fresh.getImageTransform());
    QCOMPARE(second->getImageBounds(), fresh.getImageBounds());
    qDeleteAll(items.value());
}

void TestItemRows::repeatedGeometryTexts()
{
    // Rows of one picture mostly repeat their geometry texts; each item still
    // gets the values of its own row, and changing one item's leaves the
    // others' alone.
    SceneSerializerSqlite& store = *fixture->store;
    const ResourceHandle handle = fixture->cachePng(QSize(16, 8), Qt::blue);
    const qint64 imageId = handle.getResourceId();
    // A text that does not read leaves the picture's own bounds.
    GraphicsImageItem fresh;
    // Setting the image gives the item bounds that fit this picture, so the expected value comes
    // from an item with the same picture and not from one without any.
    fresh.setImage(handle);
    QPainterPath square;
    square.addRect(0, 0, 4, 4);
    QPainterPath wide;
    wide.addRect(0, 0, 8, 2);
    const QTransform doubled = QTransform::fromScale(2, 2);
    const QTransform moved = QTransform::fromTranslate(-8, -4);
    // Transforms and bounds repeat in different combinations: 1 and 3 agree in both, 4 shares only
    // its transform with them, and 5 joins the transform of 2 with the bounds of 1. Values taken
    // over from a previous row, or kept per pair where they should be per text, would show at 4 or
    // 5.
    const QList<QList<QVariant>> rows = {
        {1, streamedText(doubled), streamedText(square)},
        {2, streamedText(moved), streamedText(wide)},
        {3, streamedText(doubled), streamedText(square)},
        {4, streamedText(doubled), QStringLiteral("damaged")},
        {5, streamedText(moved), streamedText(square)},
    };
    for (const QList<QVariant>& row : rows) {
        writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(?)"), {row.first()});
        writeDisk(store,
                  QStringLiteral("INSERT INTO items_images(id, image, image_transform, image_bounds, flags, "
                                 "playback_state) VALUES(?, ?, ?, ?, 0, 0)"),
                  {row.at(0), imageId, row.at(1), row.at(2)});
    }
    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QVERIFY2(items.isSuccess(), qPrintable(items.error().errorString()));
    QCOMPARE(items.value().size(), 5);
    QList<GraphicsImageItem*> images;
    for (GraphicsItem* item : items.value())
        images.append(qobject_cast<GraphicsImageItem*>(item));
    const QList<QTransform> transforms = {doubled, moved, doubled, doubled, moved};
    // Item 4 has the damaged text, so it gets the picture's own bounds and not those of row 3
    // before it. Its transform is still read from its row, as one bad column does not spoil the
    // other.
    const QList<QPainterPath> bounds = {square, wide, square, fresh.getImageBounds(), square};
    for (int i = 0; i < images.size(); ++i) {
        QVERIFY(images.at(i));
        QCOMPARE(images.at(i)->getId(), qint64(i + 1));
        QCOMPARE(images.at(i)->getImageTransform(), transforms.at(i));
        QCOMPARE(images.at(i)->getImageBounds(), bounds.at(i));
    }
    // The path is a copy, so `square` stays as it was and can still serve as the expected value
    // below.
    QPainterPath changed = square;
    changed.lineTo(40, 40);
    images.at(0)->setImageBounds(changed);
    // Indexes 2 and 4 are items 3 and 5, whose bounds came from the same text as those of item 1.
    QCOMPARE(images.at(2)->getImageBounds(), square);
    QCOMPARE(images.at(4)->getImageBounds(), square);
    qDeleteAll(items.value());
}

void TestItemRows::failedImageEndsTheRead()
{
    SceneSerializerSqlite& store = *fixture->store;
    QPointer<QObject> probe;
    qint64 goodImage = -1;
    {
        const ResourceHandle handle = fixture->cachePng(QSize(4, 4), Qt::green);
        goodImage = handle.getResourceId();
    }
    QVERIFY(store.flush(true).isSuccess());
    writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(1)"));
    writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(2)"));
    writeDisk(store, QStringLiteral("INSERT INTO items_groups(id) VALUES(3)"));
    writeDisk(store, QStringLiteral("INSERT INTO items_images(id, image, playback_state) VALUES(1, ?, 0)"),
              {goodImage});
    // No image has the id -5, so the cache refuses it. Row 1 comes before it with a usable image,
    // so the read fails with an item already built that has to be cleaned up.
    writeDisk(store, QStringLiteral("INSERT INTO items_images(id, image, playback_state) VALUES(2, -5, 0)"));
    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QVERIFY(items.isError());
    QCOMPARE(items.error().code().key(), QStringLiteral("cacheinvaliderr"));
    // An error comes with an empty list: the caller gets no partial scene and has nothing to
    // delete.
    QVERIFY(items.value().isEmpty());
    // The item made for row 1 is gone: its handle, the image's last one, was
    // released and the image ended.
    QTRY_COMPARE(memoryRow(store, QStringLiteral("images"), goodImage).value(QStringLiteral("deleted")).toInt(), 1);

    // The counters keep what they were.
    PlainItem item;
    // Rows 1 and 2 are in the file, yet the id is 0, as in a store that has not read anything. The
    // counter moves only with a read that succeeds.
    QCOMPARE(store.storeItem(&item, -1).value(), 0LL);
}

// Ids have to stay 64 bits wide from the file through the item and back into the counters.
void TestItemRows::largeIds()
{
    SceneSerializerSqlite& store = *fixture->store;
    // Above 2^32, which is 4294967296. Cut to 32 bits this id would become 705032704, so a narrow
    // conversion anywhere on the way changes the result visibly.
    const qint64 large = 5000000000LL;
    writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(?)"), {large});
    writeDisk(store, QStringLiteral("INSERT INTO items_groups(id) VALUES(?)"), {large});
    // The image gets a different id, 5000000007, so the two counters cannot be confused: the next
    // item is 5000000001 and the next image 5000000008.
    writeDisk(store, QStringLiteral("INSERT INTO images(id, source, source_type) VALUES(?, '/big', 2)"), {large + 7});
    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QCOMPARE(items.value().size(), 1);
    QCOMPARE(items.value().first()->getId(), large);
    qDeleteAll(items.value());
    PlainItem item;
    QCOMPARE(store.storeItem(&item, -1).value(), large + 1);
    ImageData data;
    data.sourceType = 1;
    data.source = QStringLiteral("/new");
    data.size = QSize(1, 1);
    QCOMPARE(store.storeImage(data).value(), large + 8);
}

void TestItemRows::hostileValues_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QByteArray>("bytes");

    // Writes a value the way a column holds it, with the last `cut` bytes left off; 0 keeps it
    // whole.
    const auto streamed = [](const QVariant& value, int cut) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // The stream version is fixed, so the bytes do not change with the Qt version the test is
        // built against. The places computed below depend on that.
        stream.setVersion(QDataStream::Qt_5_15);
        stream << value;
        return cut > 0 ? bytes.left(bytes.size() - cut) : bytes;
    };
    // A painter path announcing two billion elements, then nothing.
    QByteArray path = streamed(QVariant::fromValue(QPainterPath()), 0);
    path.chop(4 + 4);
    {
        QDataStream stream(&path, QIODevice::Append);
        stream << qint32(2000000000);
    }
    // An order value whose limb count claims billions of limbs.
    QByteArray limbs = streamed(QVariant::fromValue(BigRational(5)), 0);
    {
        QByteArray head = streamed(QVariant::fromValue(BigRational(5)), 0);
        // Counted from the end: the value closes with two parts of 4 + 8 + 4 = 16 bytes, and the
        // count lies four bytes into the first of them. So the place is size - 32 + 4.
        const qsizetype countAt = head.size() - (4 + 8 + 4) * 2 + 4;
        QDataStream stream(&limbs, QIODevice::ReadWrite);
        // The eight bytes of the count are overwritten in place. The length stays the same, so the
        // value announces far more data than it holds.
        stream.device()->seek(countAt);
        stream << qint64(4000000000LL);
    }
    QTest::newRow("path announcing billions of elements") << QStringLiteral("image_bounds") << path;
    QTest::newRow("truncated order value")
        << QStringLiteral("sort_order") << streamed(QVariant::fromValue(BigRational(123456789)), 3);
    QTest::newRow("order value with a huge limb count") << QStringLiteral("sort_order") << limbs;
    // This one is well formed but of the wrong type. Reading it works, and the type has to be
    // checked before the value is taken as a transform.
    QTest::newRow("transform that is a size") << QStringLiteral("transform")
                                              << streamed(QVariant::fromValue(QSizeF(1, 2)), 0);
    QTest::newRow("garbage transform") << QStringLiteral("image_transform") << QByteArray("\xff\xff\xff\xff garbage");
}

// A damaged column must cost only its own value: the read succeeds, the item is there and the
// property has its default.
void TestItemRows::hostileValues()
{
    QFETCH(QString, column);
    QFETCH(QByteArray, bytes);
    SceneSerializerSqlite& store = *fixture->store;
    const qint64 imageId = fixture->cachePng(QSize(4, 4), Qt::yellow).getResourceId();
    writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(1)"));
    writeDisk(store, QStringLiteral("INSERT INTO items_images(id, image, playback_state) VALUES(1, ?, 0)"), {imageId});
    // The two columns that start with image_ belong to the image row, while transform and
    // sort_order belong to the base row.
    const QString table = column.startsWith(QLatin1String("image_")) ? QStringLiteral("items_images")
                                                                     : QStringLiteral("items");
    // Both forms a file may hold: the bytes as text and as a blob.
    for (const QVariant& value : {QVariant(QString::fromLatin1(bytes)), QVariant(bytes)}) {
        // fromLatin1 turns each byte into the character of the same number, so the text form
        // carries the same bytes as the blob. The second round overwrites the first in the same
        // row.
        writeDisk(store, QStringLiteral("UPDATE %1 SET %2=? WHERE id=1").arg(table, column), {value});
        const Result<QList<GraphicsItem*>> items = store.getAllItems();
        QVERIFY(items.isSuccess());
        QCOMPARE(items.value().size(), 1);
        auto* item = qobject_cast<GraphicsImageItem*>(items.value().first());
        QVERIFY(item);
        // Values are compared for the two base columns. For the image columns it is enough here
        // that the read ends, succeeds and gives the item.
        if (column == QLatin1String("sort_order"))
            QCOMPARE(item->orderValue(), BigRational());
        if (column == QLatin1String("transform"))
            QVERIFY(item->transform().isIdentity());
        qDeleteAll(items.value());
    }
}

// Each row damages one column with a number that is well formed but unusable. Geometry goes in as
// streamed text, the other columns as plain numbers.
void TestItemRows::damagedNumbers_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");

    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const auto text = [](const auto& value) { return QVariant(streamedText(value)); };
    QPainterPath far;
    // 1e100 is finite, so a check for NaN and infinity alone would let it pass; the same holds for
    // the translation at 1e300.
    far.addRect(0, 0, 1e100, 10);
    QTest::newRow("NaN transform") << "items" << "transform" << text(QTransform(nan, 0, 0, 1, 0, 0));
    QTest::newRow("translation at 1e300") << "items" << "transform" << text(QTransform::fromTranslate(1e300, 0));
    QTest::newRow("NaN crop transform") << "items_images" << "image_transform"
                                        << text(QTransform::fromTranslate(nan, 0));
    QTest::newRow("infinite crop transform") << "items_images" << "image_transform"
                                             << text(QTransform::fromScale(inf, 1));
    QTest::newRow("crop bounds at 1e100") << "items_images" << "image_bounds" << text(far);
    // 7 is finite too, but outside the range of 0 to 1 that an opacity has. NaN is tried only
    // inside streamed text, because SQLite stores a bound NaN as NULL.
    QTest::newRow("opacity 7") << "items" << "opacity" << QVariant(7.0);
    QTest::newRow("infinite opacity") << "items" << "opacity" << QVariant(inf);
    QTest::newRow("infinite depth") << "items" << "z" << QVariant(-inf);
    QTest::newRow("infinite playback speed") << "items_images" << "playback_speed" << QVariant(inf);
    QTest::newRow("NaN note size") << "items_notes" << "fixed_size" << text(QSizeF(nan, 20));
    QTest::newRow("infinite note size") << "items_notes" << "fixed_size" << text(QSizeF(100, inf));
}

// A number that would reach painting as NaN or infinity, or beyond any
// canvas, reads as the value a damaged column gives: the item's default.
void TestItemRows::damagedNumbers()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    SceneSerializerSqlite& store = *fixture->store;
    const qint64 imageId = fixture->cachePng(QSize(4, 4), Qt::yellow).getResourceId();
    // Depth 1 and opacity 0.5 both differ from the defaults, so it can be told whether a value was
    // kept or replaced.
    writeDisk(store, QStringLiteral("INSERT INTO items(id, z, opacity) VALUES(1, 1, 0.5)"));
    writeDisk(store, QStringLiteral("INSERT INTO items_images(id, image, playback_state) VALUES(1, ?, 0)"), {imageId});
    writeDisk(store, QStringLiteral("INSERT INTO items(id, z) VALUES(2, 2)"));
    writeDisk(store, QStringLiteral("INSERT INTO items_notes(id, text) VALUES(2, 'n')"));
    const qint64 id = table == QLatin1String("items_notes") ? 2 : 1;
    QVERIFY(!writeDisk(store, QStringLiteral("UPDATE %1 SET %2=? WHERE id=?").arg(table, column), {value, id})
                 .isValid());

    const Result<QList<GraphicsItem*>> items = store.getAllItems();
    QVERIFY2(items.isSuccess(), qPrintable(items.error().errorString()));
    QCOMPARE(items.value().size(), 2);
    GraphicsImageItem* image = nullptr;
    GraphicsTextItem* note = nullptr;
    // The items are picked by type, so the checks do not depend on the order in which the read
    // returns them.
    for (GraphicsItem* item : items.value()) {
        if (auto* asImage = qobject_cast<GraphicsImageItem*>(item))
            image = asImage;
        if (auto* asNote = qobject_cast<GraphicsTextItem*>(item))
            note = asNote;
    }
    QVERIFY(image && note);
    // All checks run for every data row. Just one column is damaged each time, so the rest also
    // confirm that the damage did not spread to other properties or to the other item.
    QVERIFY(image->transform().isIdentity());
    QVERIFY(image->getImageTransform().isIdentity());
    // The bounds fall back to those of the 4 by 4 picture. The limit only has to lie between that
    // and 1e100.
    QVERIFY(image->getImageBounds().boundingRect().width() < 1e6);
    // The opacity becomes 1 when its own column is damaged and otherwise keeps the 0.5 written
    // above. A 7 is thus replaced by the default; here that equals what clamping would give.
    QCOMPARE(image->getItemOpacity(), column == QLatin1String("opacity") ? 1.0f : 0.5f);
    QCOMPARE(image->getPlaybackSpeed(), 1.0f);
    // The depth is 1 in the undamaged cases and the lowest finite double when the column held
    // minus infinity. Minus infinity itself equals neither and fails.
    QVERIFY(image->zValue() == 1.0 || image->zValue() == -std::numeric_limits<double>::max());
    QCOMPARE(note->getFixedSize(), QSizeF(-1, -1));
    qDeleteAll(items.value());
}

void TestItemRows::readBackWhileImagesEnd()
{
    // A second thread keeps making and dropping the last handle of images,
    // which ends them under the cache's lock and removes their rows, while
    // the scene is read back here, asking the same cache for handles.
    SceneSerializerSqlite& store = *fixture->store;
    const qint64 imageId = fixture->cachePng(QSize(4, 4), Qt::cyan).getResourceId();
    for (int id = 1; id <= 20; ++id) {
        writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(?)"), {id});
        writeDisk(store, QStringLiteral("INSERT INTO items_images(id, image, playback_state) VALUES(?, ?, 0)"),
                  {id, imageId});
    }
    // Shared by the two threads: this one sets `stop` and reads `ended`, the other does the
    // reverse.
    std::atomic<bool> stop{false};
    std::atomic<int> ended{0};
    std::unique_ptr<QThread> churn(QThread::create([&]() {
        int colour = 0;
        while (!stop.load()) {
            // The red part runs from 0 to 255 and starts over, so successive rounds cache pictures
            // with different pixels.
            ResourceHandle handle = fixture->cachePng(QSize(2, 2), QColor::fromRgb(colour++ % 256, 1, 2));
            handle.reset();
            ++ended;
        }
    }));
    churn->start();
    QElapsedTimer clock;
    clock.start();
    int reads = 0;
    // Goes on while either condition is unmet: it runs for at least 1.5 seconds and until five
    // handles were dropped, so a slow second thread still gets to overlap with the reads. The
    // check at the end of the loop stops it after 60 seconds if that does not happen.
    while (clock.elapsed() < 1500 || ended.load() < 5) {
        const Result<QList<GraphicsItem*>> items = store.getAllItems();
        QVERIFY2(items.isSuccess(), qPrintable(items.error().errorString()));
        QCOMPARE(items.value().size(), 20);
        // This also releases the items' handles on the shared picture, so each round asks the
        // cache for them afresh.
        qDeleteAll(items.value());
        ++reads;
        QVERIFY(clock.elapsed() < 60000);
    }
    // The flag has to be set before the wait, or the other thread would not leave its loop. wait()
    // returns false after 60 seconds, so a deadlock fails the test and does not hang it.
    stop.store(true);
    QVERIFY(churn->wait(60000));
    QVERIFY(reads > 0);
}

// Drawing an id and moving the counter has to be one step across threads. Two threads that both
// saw the same next id would produce a duplicate.
void TestItemRows::concurrentStoresGetDistinctIds()
{
    SceneSerializerSqlite& store = *fixture->store;
    // Each thread appends to its own list, and the lists are read only after both threads have
    // ended, so they need no lock.
    QList<qint64> ids[2];
    std::unique_ptr<QThread> threads[2];
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop goes on while the thread runs; by reference, the
        // thread could use the other list or an index past the end.
        threads[t].reset(QThread::create([&, t]() {
            for (int i = 0; i < 50; ++i) {
                PlainItem item;
                ids[t].append(store.storeItem(&item, -1).value());
            }
        }));
        threads[t]->start();
    }
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));
    // As sets, the ids lose duplicates both within one thread and between the two, so 2 times 50
    // calls give 100 only if all ids differ.
    QSet<qint64> all(ids[0].cbegin(), ids[0].cend());
    all.unite(QSet<qint64>(ids[1].cbegin(), ids[1].cend()));
    QCOMPARE(all.size(), 100);
}

// Supplies main() with the application object that the graphics items need. The class with
// Q_OBJECT is defined in this source file and not in a header, so its generated moc code has to be
// included after it.
QTEST_MAIN(TestItemRows)
#include "tst_itemrows.moc"
