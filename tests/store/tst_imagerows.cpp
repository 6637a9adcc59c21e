// Image rows: one row per distinct payload, written straight into the
// autosave file, with removal marks that the merge carries out.

#include "testutil_failingwrites.h"
#include "testutil_store.h"

#include "app/images/hashutils.h"
#include "app/scene/graphicsgroupitem.h"
#include "framework/core/ovassert.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QSet>
#include <QFileInfo>
#include <QTest>

#include <atomic>

namespace {
QStringList assertions;
void recordAssertion(const QString& text)
{
    assertions.append(text);
}

ImageData embedded(const QByteArray& bytes, const QString& source = QStringLiteral("/a.png"),
                   const QString& origin = QStringLiteral("origin"))
{
    ImageData data;
    data.data = bytes;
    data.format = QStringLiteral("png");
    data.source = source;
    data.origin = origin;
    data.size = QSize(10, 20);
    return data;
}

ImageData linked(const QString& source, int sourceType = 1)
{
    ImageData data;
    data.source = source;
    data.origin = source;
    data.format = QStringLiteral("jpg");
    data.sourceType = sourceType;
    data.size = QSize(30, 40);
    return data;
}

long long store(SceneSerializerSqlite& serializer, const ImageData& data)
{
    const Result<long long> result = serializer.storeImage(data);
    if (result.isError())
        qWarning() << result.error().errorString();
    return result.isError() ? -100 : result.value();
}

void setImageCounter(SceneSerializerSqlite& serializer, long long next)
{
    // Reading the scene back sets the counter from the largest stored id;
    // rows under chosen ids stand in for a loaded scene.
    writeDisk(serializer, QStringLiteral("DELETE FROM images"));
    if (next > 0)
        writeDisk(serializer, QStringLiteral("INSERT INTO images(id, source, source_type) VALUES(?, 'placeholder', 2)"),
                  {next - 1});
    QVERIFY(serializer.getAllItems().isSuccess());
    writeDisk(serializer, QStringLiteral("DELETE FROM images"));
}
} // namespace

class TestImageRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sameEmbeddedBytesShareOneRow();
    void embeddedRowContent_data();
    void embeddedRowContent();
    void reuseDecisions_data();
    void reuseDecisions();
    void counter_data();
    void counter();
    void removalTakenBackBeforeMerge();
    void removalCarriedOutByMerge();
    void readingRows();
    void updateImage();
    void missingSizeIsStoredAsMinusOne();
    void lookUpReadsNoPayload();
    void payloadWrittenAtItsCommit_data();
    void payloadWrittenAtItsCommit();
    void heldRowsShareOneCommit_data();
    void heldRowsShareOneCommit();
    void heldRowsYieldToAWaitingThread();
    void failedSetUpOfTheAutosaveIsDoneAgain_data();
    void failedSetUpOfTheAutosaveIsDoneAgain();
    void failedRowLosesOnlyTheRowsHeldWithIt();
    void failedEarlyCommitLosesOnlyItsRows();

private:
    std::unique_ptr<StoreFixture> fixture;
};

void TestImageRows::initTestCase()
{
    // Before any connection: only connections opened later go through it.
    failingwrites::install();
}

void TestImageRows::init()
{
    assertions.clear();
    ovassertCallback = recordAssertion;
    fixture = std::make_unique<StoreFixture>();
}

void TestImageRows::cleanup()
{
    failingwrites::stopFailing();
    fixture.reset();
    ovassertCallback = nullptr;
}

void TestImageRows::sameEmbeddedBytesShareOneRow()
{
    SceneSerializerSqlite& serializer = *fixture->store;
    const QByteArray bytes("not really a png");
    const long long first = store(serializer, embedded(bytes, QStringLiteral("/first.png"), QStringLiteral("one")));
    ImageData second = embedded(bytes, QStringLiteral("/second.png"), QStringLiteral("two"));
    second.format = QStringLiteral("jpg");
    second.size = QSize(99, 99);
    QCOMPARE(store(serializer, second), first);

    const QSqlRecord row = diskRow(serializer, QStringLiteral("images"), first);
    QCOMPARE(row.value(QStringLiteral("origin")).toString(), QStringLiteral("two"));
    QCOMPARE(row.value(QStringLiteral("source")).toString(), QStringLiteral("/second.png"));
    QCOMPARE(row.value(QStringLiteral("format")).toString(), QStringLiteral("png"));
    QCOMPARE(row.value(QStringLiteral("width")).toInt(), 10);
    // The checksum column holds the data's MD5 in lower-case hexadecimal.
    QCOMPARE(row.value(QStringLiteral("checksum")).toString(),
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    QCOMPARE(column(serializer.getConnection(SceneSerializer::AccessMode::Read).database,
                    QStringLiteral("SELECT id FROM images"))
                 .size(),
             1);
}

void TestImageRows::embeddedRowContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("checksumGiven");

    const auto pattern = [](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 7919) >> 3);
        return bytes;
    };
    // Empty and one byte; either side of a page and of an overflow page's
    // share of one; a photo's worth, which spans thousands of pages.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(4095), qsizetype(4097), qsizetype(65537),
                                 qsizetype(6) << 20}) {
        for (const bool given : {false, true})
            QTest::addRow("%lld bytes%s", qlonglong(size), given ? ", checksum given" : "")
                << pattern(size) << given;
    }
}

void TestImageRows::embeddedRowContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, checksumGiven);
    SceneSerializerSqlite& serializer = *fixture->store;
    // Worked out apart from the store, so that the store's own hashing is
    // checked: the column is part of the file format.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());

    ImageData data = embedded(bytes, QStringLiteral("/first.png"));
    if (checksumGiven)
        data.checksum = md5;
    const long long id = store(serializer, data);
    QVERIFY(id >= 0);

    // The storage classes too: a checksum kept as a blob, or the bytes as
    // text, would read back the same through Qt but not match a look-up.
    QStringList types;
    QString checksum;
    QByteArray stored;
    const QSqlError error =
        query(QStringLiteral("SELECT typeof(checksum), typeof(data), typeof(source_type), checksum, data, "
                             "source_type FROM images WHERE id=?"),
              [&](QSqlQuery& rows) {
                  if (rows.next()) {
                      types << rows.value(0).toString() << rows.value(1).toString() << rows.value(2).toString();
                      checksum = rows.value(3).toString();
                      stored = rows.value(4).toByteArray();
                  }
                  return rows.lastError();
              },
              {id}, serializer.getConnection(SceneSerializer::AccessMode::Read).database);
    QCOMPARE(error.type(), QSqlError::NoError);
    QCOMPARE(types, (QStringList{QStringLiteral("text"), QStringLiteral("blob"), QStringLiteral("integer")}));
    QCOMPARE(checksum, md5);
    QCOMPARE(stored.size(), bytes.size());
    QVERIFY(stored == bytes);

    // The same bytes from elsewhere find the row, whether or not their
    // checksum comes with them.
    ImageData again = embedded(bytes, QStringLiteral("/second.png"));
    if (!checksumGiven)
        again.checksum = md5;
    QCOMPARE(store(serializer, again), id);
    ImageData changed = embedded(bytes + 'x', QStringLiteral("/third.png"));
    QVERIFY(store(serializer, changed) != id);
}

void TestImageRows::reuseDecisions_data()
{
    QTest::addColumn<ImageData>("first");
    QTest::addColumn<ImageData>("second");
    QTest::addColumn<bool>("shared");

    QTest::newRow("same linked source") << linked(QStringLiteral("/pics/a.jpg"))
                                        << linked(QStringLiteral("/pics/a.jpg")) << true;
    QTest::newRow("letter case differs") << linked(QStringLiteral("/pics/a.jpg"))
                                         << linked(QStringLiteral("/pics/A.jpg")) << false;
    QTest::newRow("any non-zero type is linked") << linked(QStringLiteral("/pics/a.jpg"), 1)
                                                 << linked(QStringLiteral("/pics/a.jpg"), 7) << true;
    QTest::newRow("linked and embedded, same source")
        << linked(QStringLiteral("/pics/a.jpg")) << embedded("bytes", QStringLiteral("/pics/a.jpg")) << false;
    QTest::newRow("different bytes") << embedded("one") << embedded("two") << false;
}

void TestImageRows::reuseDecisions()
{
    QFETCH(ImageData, first);
    QFETCH(ImageData, second);
    QFETCH(bool, shared);
    SceneSerializerSqlite& serializer = *fixture->store;
    const long long a = store(serializer, first);
    const long long b = store(serializer, second);
    QVERIFY(a >= 0 && b >= 0);
    QCOMPARE(a == b, shared);
    const QSqlRecord row = diskRow(serializer, QStringLiteral("images"), b);
    QCOMPARE(row.value(QStringLiteral("source_type")).toInt(), second.sourceType != 0 ? 2 : 1);
    QCOMPARE(serializer.getImage(b).value().sourceType, second.sourceType != 0 ? 1 : 0);
}

void TestImageRows::counter_data()
{
    QTest::addColumn<long long>("counter");
    QTest::addColumn<QList<long long>>("existingIds"); // rows present before
    QTest::addColumn<QList<long long>>("reused");      // ids of the payloads stored, -1 for a new one
    QTest::addColumn<QList<long long>>("expectedIds");
    QTest::addColumn<long long>("expectedCounter");

    QTest::newRow("new payload takes the counter") << 5LL << QList<long long>{} << QList<long long>{-1}
                                                   << QList<long long>{5} << 6LL;
    QTest::newRow("reusing a higher row raises it, a lower one does not")
        << 6LL << QList<long long>{9, 3} << QList<long long>{9, 3, -1} << QList<long long>{9, 3, 10} << 11LL;
}

void TestImageRows::counter()
{
    QFETCH(long long, counter);
    QFETCH(QList<long long>, existingIds);
    QFETCH(QList<long long>, reused);
    QFETCH(QList<long long>, expectedIds);
    QFETCH(long long, expectedCounter);
    SceneSerializerSqlite& serializer = *fixture->store;
    setImageCounter(serializer, counter);
    for (long long id : existingIds) {
        QCOMPARE(writeDisk(serializer,
                           QStringLiteral("INSERT INTO images(id, source, source_type) VALUES(?, ?, 2)"),
                           {id, QStringLiteral("/row%1").arg(id)})
                     .type(),
                 QSqlError::NoError);
    }
    QList<long long> ids;
    for (long long id : reused)
        ids.append(store(serializer, linked(id < 0 ? QStringLiteral("/new") : QStringLiteral("/row%1").arg(id))));
    QCOMPARE(ids, expectedIds);
    QCOMPARE(store(serializer, linked(QStringLiteral("/probe"))), expectedCounter);
}

void TestImageRows::removalTakenBackBeforeMerge()
{
    SceneSerializerSqlite& serializer = *fixture->store;
    const long long id = store(serializer, embedded("payload"));
    QVERIFY(serializer.removeImage(id).isSuccess());
    QCOMPARE(memoryRow(serializer, QStringLiteral("images"), id).value(QStringLiteral("deleted")).toInt(), 1);
    QVERIFY(serializer.getImageMetadata(id).value().source == QStringLiteral("/a.png"));
    QCOMPARE(store(serializer, embedded("payload")), id);
    QVERIFY(serializer.flush(true).isSuccess());
    QVERIFY(!diskRow(serializer, QStringLiteral("images"), id).isEmpty());
}

void TestImageRows::removalCarriedOutByMerge()
{
    SceneSerializerSqlite& serializer = *fixture->store;
    const long long id = store(serializer, embedded("payload"));
    QVERIFY(serializer.removeImage(id).isSuccess());
    QVERIFY(serializer.flush(true).isSuccess());
    QVERIFY(diskRow(serializer, QStringLiteral("images"), id).isEmpty());
    const long long again = store(serializer, embedded("payload"));
    QVERIFY(again >= 0);
    QVERIFY(again != id);
}

void TestImageRows::readingRows()
{
    SceneSerializerSqlite& serializer = *fixture->store;
    const Result<ImageData> missing = serializer.getImage(12345);
    QVERIFY(missing.isSuccess());
    QCOMPARE(missing.value().size, QSize(-1, -1));
    QVERIFY(missing.value().data.isNull());
    QCOMPARE(missing.value().sourceType, 0);

    const long long embeddedId = store(serializer, embedded("bytes"));
    QCOMPARE(serializer.getImage(embeddedId).value().data, QByteArray("bytes"));
    QVERIFY(serializer.getImageMetadata(embeddedId).value().data.isNull());
    QCOMPARE(serializer.getImageMetadata(embeddedId).value().size, QSize(10, 20));

    const long long linkedId = store(serializer, linked(QStringLiteral("/x.jpg")));
    const ImageData row = serializer.getImage(linkedId).value();
    QVERIFY(row.data.isNull());
    QCOMPARE(row.sourceType, 1);
    QCOMPARE(row.originalSize, QSize(-1, -1));
}

void TestImageRows::updateImage()
{
    SceneSerializerSqlite& serializer = *fixture->store;
    const long long id = store(serializer, embedded("bytes"));
    ImageData changed = linked(QStringLiteral("/moved.png"));
    changed.origin = QStringLiteral("elsewhere");
    QVERIFY(serializer.updateImage(id, changed).isSuccess());
    const ImageData row = serializer.getImage(id).value();
    QCOMPARE(row.source, QStringLiteral("/moved.png"));
    QCOMPARE(row.origin, QStringLiteral("elsewhere"));
    QCOMPARE(row.size, QSize(30, 40));
    QCOMPARE(row.sourceType, 0); // unchanged
    QCOMPARE(row.data, QByteArray("bytes"));
    QVERIFY(serializer.updateImage(999, changed).isSuccess());
    QVERIFY(diskRow(serializer, QStringLiteral("images"), 999).isEmpty());
}

void TestImageRows::missingSizeIsStoredAsMinusOne()
{
    SceneSerializerSqlite& serializer = *fixture->store;
    ImageData data = embedded("bytes");
    data.size = QSize(-1, -1);
    const long long id = store(serializer, data);
    QVERIFY(id >= 0);
    QCOMPARE(assertions.size(), 1);
    QVERIFY(assertions.first().contains(QLatin1String("When storing a image in the db a size must be set.")));
    QCOMPARE(diskRow(serializer, QStringLiteral("images"), id).value(QStringLiteral("width")).toInt(), -1);
}

void TestImageRows::lookUpReadsNoPayload()
{
    // Both look-ups are answered by an index that covers them, so SQLite
    // never walks a row, and so never another row's payload.
    SceneSerializerSqlite& serializer = *fixture->store;
    store(serializer, embedded("bytes"));
    QSqlDatabase disk = serializer.getConnection(SceneSerializer::AccessMode::Read).database;
    for (const QString& lookUp : {QStringLiteral("SELECT id FROM images where checksum='x' AND source_type=1"),
                                  QStringLiteral("SELECT id FROM images where source='x' AND source_type=2")}) {
        QStringList details;
        query(QStringLiteral("EXPLAIN QUERY PLAN ") + lookUp,
              [&](QSqlQuery& rows) {
                  while (rows.next())
                      details.append(rows.value(3).toString());
                  return QSqlError();
              },
              disk);
        const QString plan = details.join(QLatin1Char(';'));
        QVERIFY2(plan.contains(QLatin1String("COVERING INDEX")), qPrintable(plan));
    }
}

void TestImageRows::payloadWrittenAtItsCommit_data()
{
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<bool>("beforeCommit");

    // A photo's bytes stay in SQLite's cache until the commit: pages written
    // ahead of it cost the journal another sync each time.
    QTest::newRow("photo") << 6 << false;
    // A poster-sized picture's bytes still go to the file early, so that the
    // cache does not hold them beside the decoded picture.
    QTest::newRow("larger than the cache may hold") << 16 << true;
}

void TestImageRows::payloadWrittenAtItsCommit()
{
    QFETCH(int, megabytes);
    QFETCH(bool, beforeCommit);
    SceneSerializerSqlite& serializer = *fixture->store;
    const qint64 bytes = qint64(megabytes) << 20;
    // The row is stored inside a transaction held open here, so that the
    // file can be looked at between the insert and the commit.
    SceneSerializerSqlite::DBConnectionHandle outer = serializer.getConnection(SceneSerializer::AccessMode::Write);
    QVERIFY(outer.isValid());
    const QString path = serializer.getFilePath();
    const qint64 empty = QFileInfo(path).size();
    QVERIFY(store(serializer, embedded(QByteArray(bytes, 'p'))) >= 0);
    QCOMPARE(QFileInfo(path).size() > empty + (1 << 20), beforeCommit);
    QVERIFY(outer.commit().isSuccess());
    QVERIFY(QFileInfo(path).size() > bytes);
}

void TestImageRows::heldRowsShareOneCommit_data()
{
    QTest::addColumn<bool>("hold");
    QTest::newRow("held: one commit") << true;
    QTest::newRow("not held: a commit per row") << false;
}

void TestImageRows::heldRowsShareOneCommit()
{
    QFETCH(bool, hold);
    SceneSerializerSqlite& serializer = *fixture->store;
    const QString path = serializer.getFilePath();
    serializer.prepareImageRows();
    const quint32 before = commitCount(path);
    if (hold)
        serializer.holdImageRows();
    QSet<qint64> ids;
    for (int i = 0; i < 5; ++i)
        ids.insert(store(serializer, embedded(QByteArray(200000, char('a' + i)))));
    QVERIFY(!ids.contains(-100));
    // Until the commit a crash would lose them, and nothing says otherwise.
    QCOMPARE(rowsInFile(path).isEmpty(), hold);
    QVERIFY(serializer.commitImageRows().isSuccess());
    QCOMPARE(rowsInFile(path), ids);
    QCOMPARE(commitCount(path) - before, hold ? 1u : 5u);
    // The hold ended with the commit: the next row commits by itself.
    const long long next = store(serializer, embedded(QByteArray(100, 'z')));
    QVERIFY(rowsInFile(path).contains(next));
    QVERIFY(serializer.commitImageRows().isSuccess());
}

void TestImageRows::heldRowsYieldToAWaitingThread()
{
    SceneSerializerSqlite& serializer = *fixture->store;
    const QString path = serializer.getFilePath();
    serializer.holdImageRows();
    QList<long long> ids{store(serializer, embedded(QByteArray(1000, 'a')))};

    // Another thread asks for the file, as the merge does: it must not wait
    // for the end of the hold, only for the row being stored.
    std::atomic<bool> got{false};
    QSet<qint64> seen;
    std::unique_ptr<QThread> reader(QThread::create([&] {
        SceneSerializerSqlite::DBConnectionHandle disk = serializer.getConnection(SceneSerializer::AccessMode::Read);
        for (const QVariant& id : column(disk.database, QStringLiteral("SELECT id FROM images")))
            seen.insert(id.toLongLong());
        got = true;
    }));
    reader->start();
    QDeadlineTimer patience(30000);
    while (!got && !patience.hasExpired()) {
        ids << store(serializer, embedded(QByteArray(1000, char('b' + ids.size() % 20)) + QByteArray::number(ids.size())));
        QThread::yieldCurrentThread();
    }
    const bool gotWhileHeld = got;
    // Ends the hold in any case, so that a reader still waiting finishes.
    QVERIFY(serializer.commitImageRows().isSuccess());
    QVERIFY(reader->wait(30000));
    QVERIFY(gotWhileHeld);
    QVERIFY(!ids.contains(-100));
    // It found the rows committed for it.
    QVERIFY(seen.contains(ids.first()));
    QCOMPARE(rowsInFile(path), QSet<qint64>(ids.cbegin(), ids.cend()));
}

void TestImageRows::failedSetUpOfTheAutosaveIsDoneAgain_data()
{
    QTest::addColumn<int>("failingWrites");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("reason");

    // Only the very first write of the new file fails: the next use finds
    // a file without its tables unless it sets the file up again.
    QTest::newRow("first write, disk full") << 1 << SQLITE_FULL << 1 << "database or disk is full";
    QTest::newRow("first write, I/O error") << 1 << SQLITE_IOERR_WRITE << 1 << "disk I/O error";
    // A disk full from the start: every use says so, until there is room.
    QTest::newRow("disk full for a while") << -1 << SQLITE_FULL << 3 << "database or disk is full";
}

void TestImageRows::failedSetUpOfTheAutosaveIsDoneAgain()
{
    QFETCH(int, failingWrites);
    QFETCH(int, code);
    QFETCH(int, attempts);
    QFETCH(QString, reason);
    SceneSerializerSqlite& serializer = *fixture->store;
    const QString path = serializer.getFilePath();
    failingwrites::failWrites(path, 0, failingWrites, code);
    for (int i = 0; i < attempts; ++i) {
        const Result<long long> refused = serializer.storeImage(embedded(QByteArray("refused") + QByteArray::number(i)));
        QVERIFY(refused.isError());
        // What went wrong, not what it left behind.
        const QString message = refused.error().errorString();
        QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
        QCOMPARE(refused.error().type(), Error::DatabaseLocked);
    }
    QVERIFY(failingwrites::failedWrites() > 0);
    failingwrites::stopFailing();

    const long long id = store(serializer, embedded("bytes"));
    QVERIFY(id >= 0);
    QCOMPARE(serializer.getImage(id).value().data, QByteArray("bytes"));
    // Set up whole: header, auto-vacuum and every table, so that the scene's
    // rows and its state reach the file at the next merge.
    auto* item = new GraphicsGroupItem();
    QVERIFY(serializer.storeItem(item, -1).isSuccess());
    delete item;
    SceneStateData state;
    state.sceneRect = QRectF(0, 0, 10, 10);
    QVERIFY(serializer.storeSceneState(state).isSuccess());
    const Result<EmptyResultType> flushed = serializer.flush(true);
    QVERIFY2(flushed.isSuccess(), qPrintable(flushed.error().errorString()));
    QSqlDatabase disk = serializer.getConnection(SceneSerializer::AccessMode::Read).database;
    QCOMPARE(scalar(disk, QStringLiteral("PRAGMA user_version")).toInt(), 200101);
    QCOMPARE(scalar(disk, QStringLiteral("PRAGMA auto_vacuum")).toInt(), 1);
    QCOMPARE(scalar(disk, QStringLiteral("SELECT count(*) FROM items")).toInt(), 1);
    QCOMPARE(scalar(disk, QStringLiteral("SELECT count(*) FROM metadata")).toInt(), 1);
}

void TestImageRows::failedRowLosesOnlyTheRowsHeldWithIt()
{
    SceneSerializerSqlite& serializer = *fixture->store;
    const QString path = serializer.getFilePath();
    serializer.prepareImageRows();
    serializer.holdImageRows();
    const QList<long long> before{store(serializer, embedded(QByteArray(200000, 'a'))),
                                  store(serializer, embedded(QByteArray(200000, 'b')))};
    // A poster-sized picture goes to the file before its commit, and the
    // disk has no room for it: SQLite ends the held transaction with it.
    failingwrites::boundFile(path, QFileInfo(path).size() + (1 << 20));
    // The log of the failed statement would spell out all of its bytes.
    const QtMessageHandler previousHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const Result<long long> poster = serializer.storeImage(embedded(QByteArray(16 << 20, 'p')));
    qInstallMessageHandler(previousHandler);
    QVERIFY(poster.isError());
    QVERIFY2(poster.error().errorString().contains(QLatin1String("database or disk is full"), Qt::CaseInsensitive),
             qPrintable(poster.error().errorString()));
    failingwrites::stopFailing();
    // Room again: the next rows are held in a transaction of their own.
    const QList<long long> after{store(serializer, embedded(QByteArray(200000, 'c'))),
                                 store(serializer, embedded(QByteArray(200000, 'd')))};
    QVERIFY(!before.contains(-100) && !after.contains(-100));

    const Result<QSet<long long>> committed = serializer.commitImageRows();
    const QSet<qint64> rows = rowsInFile(path);
    // The failure is reported once, as what it was.
    QVERIFY(committed.isError());
    const QString message = committed.error().errorString();
    QVERIFY2(message.contains(QLatin1String("database or disk is full"), Qt::CaseInsensitive), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String("no transaction"), Qt::CaseInsensitive), qPrintable(message));
    // What the later commit wrote is there and not counted lost; each row
    // held with the failed one is either in the file or counted lost.
    for (const long long id : after) {
        QVERIFY(rows.contains(id));
        QVERIFY(!committed.value().contains(id));
    }
    for (const long long id : before)
        QCOMPARE(committed.value().contains(id), !rows.contains(id));
    QCOMPARE(rows.size(), 4 - committed.value().size());
    // The next hold reports its own result.
    serializer.holdImageRows();
    const long long next = store(serializer, embedded(QByteArray(1000, 'e')));
    const Result<QSet<long long>> nextCommit = serializer.commitImageRows();
    QVERIFY(nextCommit.isSuccess());
    QVERIFY(nextCommit.value().isEmpty());
    QVERIFY(rowsInFile(path).contains(next));
}

void TestImageRows::failedEarlyCommitLosesOnlyItsRows()
{
    SceneSerializerSqlite& serializer = *fixture->store;
    const QString path = serializer.getFilePath();
    serializer.prepareImageRows();
    const long long found = store(serializer, embedded(QByteArray(5000, 'f')));
    serializer.holdImageRows();
    QList<long long> held{store(serializer, embedded(QByteArray(5000, 'a')))};
    // A row found in the file stays in it whatever happens to the
    // transaction that found it.
    QCOMPARE(store(serializer, embedded(QByteArray(5000, 'f'))), found);

    // The file cannot grow, and a reader waits for it: the rows held, each
    // larger than a page, are committed for it after the next row, and that
    // commit fails.
    failingwrites::boundFile(path, QFileInfo(path).size());
    std::atomic<bool> got{false};
    std::unique_ptr<QThread> reader(QThread::create([&] {
        SceneSerializerSqlite::DBConnectionHandle disk = serializer.getConnection(SceneSerializer::AccessMode::Read);
        got = true;
    }));
    reader->start();
    Error failure;
    QDeadlineTimer patience(30000);
    while (failure.isSuccess() && !patience.hasExpired()) {
        const Result<long long> stored =
            serializer.storeImage(embedded(QByteArray(5000, 'b') + QByteArray::number(held.size())));
        if (stored.isError())
            failure = stored.error();
        else
            held << stored.value();
        QThread::yieldCurrentThread();
    }
    QVERIFY2(failure.errorString().contains(QLatin1String("database or disk is full"), Qt::CaseInsensitive),
             qPrintable(failure.errorString()));
    QVERIFY(reader->wait(30000));
    QVERIFY(got);
    failingwrites::stopFailing();
    const long long later = store(serializer, embedded(QByteArray(5000, 'c')));
    QVERIFY(later >= 0);

    const Result<QSet<long long>> committed = serializer.commitImageRows();
    QVERIFY(committed.isError());
    QVERIFY2(committed.error().errorString().contains(QLatin1String("database or disk is full"), Qt::CaseInsensitive),
             qPrintable(committed.error().errorString()));
    // The row whose store failed with the commit is lost too; no caller
    // made anything of it.
    QVERIFY(committed.value().contains(QSet<long long>(held.cbegin(), held.cend())));
    QVERIFY(!committed.value().contains(found) && !committed.value().contains(later));
    QCOMPARE(rowsInFile(path), (QSet<qint64>{found, later}));
}

QTEST_GUILESS_MAIN(TestImageRows)
#include "tst_imagerows.moc"
