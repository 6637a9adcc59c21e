// Inspecting and tidying scene files given by path: file information, the
// integrity check and the clean-up.

#include "testutil_store.h"

#include "app/scene/bigrational.h"
#include "app/store/ordervaluecollation.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

namespace {
using FileInfo = SceneSerializer::FileInfo;

// A connection of the test's own to a file, closed when it goes.
class RawFile
{
public:
    // The connection name is fixed, so one RawFile may live at a time: adding a second under the
    // same name would replace the first. The tests therefore keep theirs in inner scopes. Opening
    // a path that does not exist makes SQLite create the file, provided its directory exists.
    explicit RawFile(const QString& path)
    {
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        database.setDatabaseName(path);
        database.open();
    }
    // removeDatabase() wants no QSqlDatabase object left that refers to the connection, so the
    // member is replaced by an empty one before the name is removed.
    ~RawFile()
    {
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }
    // Returns false on failure rather than stopping the test, so callers wrap it in QVERIFY.
    bool run(const QString& statement, const QList<QVariant>& values = {})
    {
        const QSqlError error = query(statement, values, database);
        if (error.type() != QSqlError::NoError)
            qWarning() << statement << error.text();
        return error.type() == QSqlError::NoError;
    }

    QSqlDatabase database;
};

// Writes a value as the sort_order column holds it. The expected texts further down are compared
// as text, so they have to come from this same conversion.
QString orderText(const BigRational& value)
{
    return qvariantToString(QVariant::fromValue(value));
}

// Codes are compared by their key text, which lets the data rows name them as plain strings.
QString errorCode(const Error& error)
{
    return QString::fromLatin1(error.code().key());
}
} // namespace

class TestFileCleanup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileInfo_data();
    void fileInfo();
    void fileInfoOfOtherFiles_data();
    void fileInfoOfOtherFiles();
    void integrityCheck();
    void integrityCheckFindsDamagedPage();
    void cleanupRemovesOrphans();
    void cleanupRenumbersDepthAndOrder();
    void orderCollationReadsEachTextOnce();
    void cleanupCompactsOnlyWithMuchFreeSpace_data();
    void cleanupCompactsOnlyWithMuchFreeSpace();
    void cleanupOfUnopenableFile();

private:
    // A file with the store's schema, as migration leaves it.
    QString sceneFile(const QString& name);

    std::unique_ptr<StoreFixture> fixture;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestFileCleanup::initTestCase()
{
    // Failed statements on broken files are logged on purpose here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
}

// Each data row gets a new store and a new directory, so the file names can repeat from test to
// test.
void TestFileCleanup::init()
{
    fixture = std::make_unique<StoreFixture>();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestFileCleanup::cleanup()
{
    // The store goes first, so it is gone before the directory with the files it worked on is
    // removed.
    fixture.reset();
    dir.reset();
}

// Migrating a path without a file creates one with the full schema. A failed migration does not
// stop here: the path is returned all the same, and the caller's next statement or check fails
// instead.
QString TestFileCleanup::sceneFile(const QString& name)
{
    const QString path = dir->filePath(name);
    const auto migrated = fixture->store->migrate(path);
    if (migrated.isError())
        qWarning() << migrated.error().errorString();
    return path;
}

void TestFileCleanup::fileInfo_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("applicationVersion");
    QTest::addColumn<QString>("lastLoadPath");

    const QString item = QStringLiteral("INSERT INTO items(id, name) VALUES(1, 'a')");
    const QString metadata =
        QStringLiteral("INSERT INTO metadata(id, application_version, saved, last_load_path) VALUES(0, '2.0.1', 1, "
                       "'/scenes/a.mrb')");
    QTest::newRow("fresh") << QStringList() << true << false << QString() << QString();
    // A file without items says nothing of its metadata.
    QTest::newRow("metadata, no items") << QStringList{metadata} << true << false << QString() << QString();
    QTest::newRow("items and metadata")
        << QStringList{item, metadata} << false << true << QStringLiteral("2.0.1") << QStringLiteral("/scenes/a.mrb");
    QTest::newRow("items, no metadata row") << QStringList{item} << false << false << QString() << QString();
    // The row leaves out saved and last_load_path. Both are then NULL and have to read as false
    // and as an empty path, while the version is still reported.
    QTest::newRow("saved NULL")
        << QStringList{item, QStringLiteral("INSERT INTO metadata(id, application_version) VALUES(0, '2.0.3')")}
        << false << false << QStringLiteral("2.0.3") << QString();
}

void TestFileCleanup::fileInfo()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, empty);
    QFETCH(bool, saved);
    QFETCH(QString, applicationVersion);
    QFETCH(QString, lastLoadPath);

    // The inner scope closes the connection before the bytes are taken and before the store opens
    // the file.
    const QString path = sceneFile(QStringLiteral("scene.mrb"));
    {
        RawFile file(path);
        for (const QString& statement : statements)
            QVERIFY(file.run(statement));
    }
    // The whole file is kept as it was, so the comparison at the end notices even a changed header
    // or a rewritten page.
    const QByteArray before = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    const Result<FileInfo> result = fixture->store->getFileInfo(path);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));
    // sceneFile() has run the migration, so this is the version it leaves in the file. A further
    // migration step has to be followed here.
    QCOMPARE(result.value().userVersion, 200101);
    QCOMPARE(result.value().empty, empty);
    QCOMPARE(result.value().saved, saved);
    QCOMPARE(result.value().applicationVersion, applicationVersion);
    // A null and an empty QString compare equal, so these checks do not tell a NULL column from an
    // empty text.
    QCOMPARE(result.value().lastLoadPath, lastLoadPath);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before); // only looked at
}

// Each row names a kind of file that the test below builds, with the error code and error type
// expected for it.
void TestFileCleanup::fileInfoOfOtherFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("code");
    // The scene-file reader reads anything failing with a type other than 0
    // and 1 as a file with a header in front.
    QTest::addColumn<int>("type");

    QTest::newRow("negative version") << QStringLiteral("negative") << QStringLiteral("vererror") << int(Error::Failure);
    QTest::newRow("no metadata table") << QStringLiteral("nometadata") << QStringLiteral("sqliteerr")
                                       << int(Error::Failure);
    QTest::newRow("plain database") << QStringLiteral("plain") << QStringLiteral("sqliteerr") << int(Error::Failure);
    QTest::newRow("header in front") << QStringLiteral("header") << QStringLiteral("sqliteerr") << int(Error::Failure);
    // A file that cannot be opened is reported with the code and type of a locked database, unlike
    // the files above, which open but do not fit.
    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("sqlitelocked")
                             << int(Error::DatabaseLocked);
}

// Builds the file of the given kind, then checks the error. The connections and files opened in
// the branches close at the end of their branch, before the store looks at the path.
void TestFileCleanup::fileInfoOfOtherFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, code);
    QFETCH(int, type);

    QString path = dir->filePath(QStringLiteral("other.mrb"));
    if (kind == QLatin1String("negative")) {
        path = sceneFile(QStringLiteral("other.mrb"));
        RawFile file(path);
        // The version is overwritten after the migration, so the schema is sound and the number
        // alone is at fault.
        QVERIFY(file.run(QStringLiteral("PRAGMA user_version = -3")));
    } else if (kind == QLatin1String("nometadata")) {
        path = sceneFile(QStringLiteral("other.mrb"));
        RawFile file(path);
        // Without an item the file would count as empty, and an empty file says nothing of its
        // metadata. The item makes the dropped table matter.
        QVERIFY(file.run(QStringLiteral("INSERT INTO items(id) VALUES(4)")));
        QVERIFY(file.run(QStringLiteral("DROP TABLE metadata")));
    } else if (kind == QLatin1String("plain")) {
        // There is no file at this path yet, so SQLite creates one: a valid database that has none
        // of the store's tables.
        RawFile file(path);
        QVERIFY(file.run(QStringLiteral("CREATE TABLE notes (id INTEGER)")));
    } else if (kind == QLatin1String("header")) {
        path = sceneFile(QStringLiteral("other.mrb"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QDataStream stream(&file);
        // The file is opened without truncation and written from its start. The string takes 4
        // bytes of length and 6 of UTF-16 text, the two numbers 2 bytes each: 14 bytes in all,
        // which replace most of the 16-byte text that marks an SQLite file.
        stream << QStringLiteral("2.1") << qint16(0) << qint16(0);
    } else {
        // The directory is missing too. In an existing directory, opening the path could create an
        // empty database instead of failing.
        path = dir->filePath(QStringLiteral("missing/none.mrb"));
    }

    const Result<FileInfo> result = fixture->store->getFileInfo(path);
    QVERIFY(result.isError());
    QCOMPARE(errorCode(result.error()), code);
    QCOMPARE(int(result.error().type()), type);
    if (kind == QLatin1String("negative")) {
        // The arguments come in a fixed order, the version found and then the path, as the message
        // needs them.
        QCOMPARE(result.error().arguments(), (QList<QString>{QStringLiteral("-3"), path}));
        // An error result still carries a value. Its version is -1, not the -3 from the file, and
        // both flags are false, so a caller reading it takes the file neither for a saved nor for
        // an empty one.
        QCOMPARE(result.value().userVersion, -1);
        QVERIFY(!result.value().saved);
        QVERIFY(!result.value().empty);
    }
    // Looking at a file neither removes it nor makes a missing one.
    QCOMPARE(QFileInfo::exists(path), kind != QLatin1String("missing"));
}

// Checks one sound file and two that must fail: a path that cannot be opened and a file that is no
// database.
void TestFileCleanup::integrityCheck()
{
    const QString path = sceneFile(QStringLiteral("good.mrb"));
    {
        RawFile file(path);
        QVERIFY(file.run(QStringLiteral("INSERT INTO items(id, name) VALUES(1, 'a')")));
    }
    const Result<EmptyResultType> good = fixture->store->integrityCheckFile(path);
    QVERIFY2(good.isSuccess(), qPrintable(good.error().errorString()));

    const QString missing = dir->filePath(QStringLiteral("missing/none.mrb"));
    QVERIFY(fixture->store->integrityCheckFile(missing).isError());
    QVERIFY(!QFileInfo::exists(missing));

    const QString text = dir->filePath(QStringLiteral("text.mrb"));
    {
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file needs content, because SQLite takes a file of no bytes for a valid empty
        // database. These bytes lack the header it looks for.
        file.write(QByteArray(8192, 'x'));
    }
    QVERIFY(fixture->store->integrityCheckFile(text).isError());
}

void TestFileCleanup::integrityCheckFindsDamagedPage()
{
    const QString path = sceneFile(QStringLiteral("damaged.mrb"));
    {
        RawFile file(path);
        // The index repeats all names in pages of its own, which makes the file larger and gives
        // the check a second structure to hold against the table.
        QVERIFY(file.run(QStringLiteral("CREATE INDEX by_name ON items(name)")));
        // One transaction around all inserts spares a sync to disk for each of the 2000 rows.
        QVERIFY(file.run(QStringLiteral("BEGIN")));
        for (int i = 0; i < 2000; ++i)
            QVERIFY(file.run(QStringLiteral("INSERT INTO items(id, name) VALUES(?, ?)"),
                             {i, QStringLiteral("item number %1").arg(i)}));
        QVERIFY(file.run(QStringLiteral("COMMIT")));
    }
    // The last page is a page of the items table or its index: its cells are
    // overwritten while its page header stays, as a torn write leaves it.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 pageSize = 4096;
        // Guards the choice of page below: with at least four pages the last one lies well away
        // from the first, which holds the file header and the schema.
        QVERIFY(file.size() >= 4 * pageSize);
        const qint64 lastPage = file.size() - pageSize;
        // Bytes 512 to 3583 of the page are overwritten: 4096 - 1024 = 3072 bytes. The first and
        // the last 512 bytes stay, so the page still looks like one until its cells are followed.
        QVERIFY(file.seek(lastPage + 512));
        file.write(QByteArray(pageSize - 1024, char(0x5a)));
    }

    const Result<EmptyResultType> result = fixture->store->integrityCheckFile(path);
    QVERIFY(result.isError());
    QCOMPARE(errorCode(result.error()), QStringLiteral("sqliterawerr"));
    // The arguments are the finding and the path. The finding is SQLite's own wording, so it is
    // checked for being there and for not being the "ok" of a sound file, rather than for a fixed
    // text.
    QCOMPARE(result.error().arguments().size(), 2);
    QVERIFY(!result.error().arguments().at(0).isEmpty());
    QVERIFY(result.error().arguments().at(0) != QLatin1String("ok"));
    QCOMPARE(result.error().arguments().at(1), path);
    QVERIFY(result.error().errorString().contains(path));
}

void TestFileCleanup::cleanupRemovesOrphans()
{
    const QString path = sceneFile(QStringLiteral("orphans.mrb"));
    {
        RawFile file(path);
        QVERIFY(file.run(QStringLiteral("INSERT INTO items(id, z, sort_order) VALUES(1, 0, ?), (2, 1, ?)"),
                         {orderText(BigRational(1)), orderText(BigRational(2))}));
        // Items 1 and 2 show image 10; item 3 is gone.
        QVERIFY(file.run(QStringLiteral("INSERT INTO items_images(id, image) VALUES(1, 10), (2, 10), (3, 11)")));
        // Image 10 is used by living items, image 11 by the row of the missing item 3, image 12 by
        // none. One call has to drop both 11 and 12, so a row whose item is gone must not keep its
        // image alive.
        QVERIFY(file.run(QStringLiteral("INSERT INTO images(id, source) VALUES(10, 'a'), (11, 'b'), (12, 'c')")));
        // Items 5, 6 and 7 do not exist, which gives each of the remaining item tables one orphan.
        QVERIFY(file.run(QStringLiteral("INSERT INTO items_notes(id) VALUES(5)")));
        QVERIFY(file.run(QStringLiteral("INSERT INTO items_drawings(id) VALUES(6)")));
        QVERIFY(file.run(QStringLiteral("INSERT INTO items_groups(id) VALUES(7)")));
    }
    int progressCalls = 0;
    const Result<EmptyResultType> result =
        fixture->store->cleanupFile(path, [&](const QString&) { ++progressCalls; });
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));
    // Progress is reported for compacting, and this small file has too little free space for that.
    QCOMPARE(progressCalls, 0);

    RawFile file(path);
    QCOMPARE(column(file.database, QStringLiteral("SELECT id FROM items_images ORDER BY id")),
             (QList<QVariant>{1, 2}));
    QCOMPARE(column(file.database, QStringLiteral("SELECT id FROM images ORDER BY id")), (QList<QVariant>{10}));
    for (const QString table : {QStringLiteral("items_notes"), QStringLiteral("items_drawings"),
                                QStringLiteral("items_groups")})
        QCOMPARE(scalar(file.database, QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt(), 0);

    // Without any item everything else goes, and the call still succeeds.
    QVERIFY(file.run(QStringLiteral("DELETE FROM items")));
    // The callback may be empty. This call runs while the test's own connection is open, and the
    // counts below are read through that same connection.
    QVERIFY(fixture->store->cleanupFile(path, {}).isSuccess());
    QCOMPARE(scalar(file.database, QStringLiteral("SELECT count(*) FROM items_images")).toInt(), 0);
    QCOMPARE(scalar(file.database, QStringLiteral("SELECT count(*) FROM images")).toInt(), 0);
}

// Gives eight items uneven depths and order values and checks both renumberings. Depth is counted
// through the whole file, order anew among the children of each parent.
void TestFileCleanup::cleanupRenumbersDepthAndOrder()
{
    const QString path = sceneFile(QStringLiteral("order.mrb"));
    {
        RawFile file(path);
        const QString insert = QStringLiteral("INSERT INTO items(id, parent, z, sort_order) VALUES(?, ?, ?, ?)");
        // Three top-level items, three children of item 1, two of item 2.
        QVERIFY(file.run(insert, {1, -1, 0.5, orderText(BigRational(1, BigInteger(2)))}));
        QVERIFY(file.run(insert, {2, -1, -2.0, orderText(BigRational(3))}));
        QVERIFY(file.run(insert, {3, -1, 7.0, orderText(BigRational(5, BigInteger(4)))}));
        QVERIFY(file.run(insert, {11, 1, 20.0, orderText(BigRational(-7))}));
        QVERIFY(file.run(insert, {12, 1, 21.0, orderText(BigRational(100000, BigInteger(3)))}));
        // Not an order value: sorts as zero.
        QVERIFY(file.run(insert, {13, 1, 22.0, QStringLiteral("")}));
        QVERIFY(file.run(insert, {21, 2, 30.0, orderText(BigRational(9))}));
        QVERIFY(file.run(insert, {22, 2, 31.0, orderText(BigRational(8))}));
    }
    QVERIFY(fixture->store->cleanupFile(path, {}).isSuccess());

    RawFile file(path);
    QMap<qint64, double> z;
    QMap<qint64, QString> order;
    // The callback's QSqlError is the result of the reading; a default-constructed one means no
    // error.
    query(QStringLiteral("SELECT id, z, sort_order FROM items"),
          [&](QSqlQuery& rows) {
              while (rows.next()) {
                  z.insert(rows.value(0).toLongLong(), rows.value(1).toDouble());
                  order.insert(rows.value(0).toLongLong(), rows.value(2).toString());
              }
              return QSqlError();
          },
          file.database);

    // By z the items run 2 (-2.0), 1 (0.5), 3 (7.0) and then the children from 20.0 to 31.0, which
    // gives 1 to 8 without a restart at each parent.
    const QMap<qint64, double> expectedZ{{1, 2}, {2, 1}, {3, 3}, {11, 4}, {12, 5}, {13, 6}, {21, 7}, {22, 8}};
    QCOMPARE(z, expectedZ);
    // Top level: 1/2, 5/4 and 3 put items 1, 3 and 2 at 1, 2 and 3. Under item 1: -7, zero for the
    // empty text and 100000/3 put 11, 13 and 12 at 1, 2 and 3. Under item 2: 8 comes before 9, so
    // 22 gets 1 and 21 gets 2.
    const QMap<qint64, QString> expectedOrder{
        {1, orderText(1)},  {2, orderText(3)},  {3, orderText(2)},  {11, orderText(1)},
        {12, orderText(3)}, {13, orderText(2)}, {21, orderText(2)}, {22, orderText(1)},
    };
    QCOMPARE(order, expectedOrder);

    // The store reads the new values back as order values.
    const QVariant value = stringToQvariant(order.value(12));
    QVERIFY(value.canConvert<BigRational>());
    QCOMPARE(value.value<BigRational>(), BigRational(3));
}

void TestFileCleanup::orderCollationReadsEachTextOnce()
{
    // Many rows sharing few values, in no order, as siblings of a scene do
    // after pastes and moves; among them a text that is no order value.
    const QString path = sceneFile(QStringLiteral("collation.mrb"));
    RawFile file(path);
    QVERIFY(file.run(QStringLiteral("CREATE TABLE sorted(id INTEGER PRIMARY KEY, value TEXT)")));
    const QList<BigRational> values{BigRational(3), BigRational(-2), BigRational(1, BigInteger(3)),
                                    BigRational(100000, BigInteger(7)), BigRational(0)};
    constexpr int Rows = 400;
    QList<BigRational> expected;
    for (int i = 0; i < Rows; ++i) {
        // With five values the divisor is 6, and 7 leaves 1 on division by 6, so pick runs 0, 1,
        // 2, 3, 4, 5 and starts over. Pick 5 stands for the text that is no value; neighbouring
        // rows therefore always differ.
        const int pick = (i * 7) % (values.size() + 1);
        const QString text = pick == values.size() ? QStringLiteral("not a value") : orderText(values.at(pick));
        QVERIFY(file.run(QStringLiteral("INSERT INTO sorted(id, value) VALUES(?, ?)"), {i, text}));
        // A text that is no value counts as zero, as in the collation. It ties with the real zero
        // among the values, and since the lists hold values and not ids, the order within the tie
        // does not matter.
        expected << (pick == values.size() ? BigRational() : values.at(pick));
    }
    std::stable_sort(expected.begin(), expected.end());

    OrderValueCollation collation;
    // SQLite knows a collation per connection, so it has to be installed on this one before a
    // statement names it.
    QVERIFY(collation.install(getSqliteHandle(&file.database)));
    QList<BigRational> sorted;
    query(QStringLiteral("SELECT value FROM sorted ORDER BY value COLLATE collateBigRational"),
          [&](QSqlQuery& rows) {
              while (rows.next()) {
                  const QVariant value = stringToQvariant(rows.value(0).toString());
                  // Turns unreadable text into the same default value as the expected list, so
                  // both sides can be compared.
                  sorted << (value.canConvert<BigRational>() ? value.value<BigRational>() : BigRational());
              }
              return QSqlError();
          },
          file.database);
    QCOMPARE(sorted, expected);
    // Each distinct text is read once, however often the sort compares it.
    QCOMPARE(collation.textsRead(), values.size() + 1);
}

// The limit for compacting lies somewhere between the two sizes; these rows do not pin it down.
void TestFileCleanup::cleanupCompactsOnlyWithMuchFreeSpace_data()
{
    QTest::addColumn<int>("freeMiB");
    QTest::addColumn<bool>("compacted");

    QTest::newRow("10 MiB free") << 10 << false;
    QTest::newRow("60 MiB free") << 60 << true;
}

void TestFileCleanup::cleanupCompactsOnlyWithMuchFreeSpace()
{
    QFETCH(int, freeMiB);
    QFETCH(bool, compacted);

    const QString path = sceneFile(QStringLiteral("big.mrb"));
    {
        RawFile file(path);
        // Without auto-vacuum deleted pages stay in the file as free pages.
        QVERIFY(file.run(QStringLiteral("PRAGMA auto_vacuum = 0")));
        QVERIFY(file.run(QStringLiteral("VACUUM")));
        QVERIFY(file.run(QStringLiteral("INSERT INTO items(id, sort_order) VALUES(1, ?)"), {orderText(1)}));
        QVERIFY(file.run(QStringLiteral("BEGIN")));
        const QByteArray chunk(1024 * 1024, 'd');
        // One chunk more than asked for, so the free space ends up above the wanted size: 11 MiB
        // for the row of 10.
        for (int i = 0; i < freeMiB + 1; ++i)
            QVERIFY(file.run(QStringLiteral("INSERT INTO images(id, data) VALUES(?, ?)"), {100 + i, chunk}));
        QVERIFY(file.run(QStringLiteral("COMMIT")));
        QVERIFY(file.run(QStringLiteral("DELETE FROM images")));
        // Makes sure the set-up worked before the clean-up is judged. For 10 MiB the free list has
        // to hold more than 2560 pages of 4096 bytes.
        QVERIFY(scalar(file.database, QStringLiteral("PRAGMA freelist_count")).toLongLong() * 4096
                > qint64(freeMiB) * 1024 * 1024);
    }
    // Taken after the raw connection has closed, so the deletion is in the file and its size is
    // settled.
    const qint64 sizeBefore = QFileInfo(path).size();

    QStringList progress;
    const Result<EmptyResultType> result =
        fixture->store->cleanupFile(path, [&](const QString& text) { progress.append(text); });
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));

    RawFile file(path);
    if (compacted) {
        QCOMPARE(progress, QStringList{QStringLiteral("Optimizing save file")});
        // Compacting also switches the file to full auto-vacuum, so pages freed later leave the
        // file at commit instead of piling up.
        QCOMPARE(scalar(file.database, QStringLiteral("PRAGMA auto_vacuum")).toInt(), 1);
        QCOMPARE(scalar(file.database, QStringLiteral("PRAGMA freelist_count")).toInt(), 0);
        // More than 60 MiB were free and a single item is left, so the file has to shrink to less
        // than a tenth.
        QVERIFY(QFileInfo(path).size() < sizeBefore / 10);
    } else {
        QVERIFY(progress.isEmpty());
        QCOMPARE(scalar(file.database, QStringLiteral("PRAGMA auto_vacuum")).toInt(), 0);
        // The free pages stay in the file for reuse, so its size does not change by a byte.
        QCOMPARE(QFileInfo(path).size(), sizeBefore);
    }
    // Compacted or not, the item itself has to survive.
    QCOMPARE(scalar(file.database, QStringLiteral("SELECT count(*) FROM items")).toInt(), 1);
}

void TestFileCleanup::cleanupOfUnopenableFile()
{
    // The missing directory keeps SQLite from creating the file, so the clean-up has to fail at
    // opening, before it reports any progress.
    const QString path = dir->filePath(QStringLiteral("missing/none.mrb"));
    int progressCalls = 0;
    const Result<EmptyResultType> result =
        fixture->store->cleanupFile(path, [&](const QString&) { ++progressCalls; });
    QVERIFY(result.isError());
    QCOMPARE(progressCalls, 0);
    QVERIFY(!QFileInfo::exists(path));
}

// The test class is declared in a source file, not in a header, so its moc output has to be
// included at the end.
QTEST_MAIN(TestFileCleanup)
#include "tst_filecleanup.moc"
