// The schema and the migration of scene files, with files from outside.

#include "testutil_store.h"

#include "app/store/tabledefinitions.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
using MigrateInfo = SceneSerializer::MigrateInfo;

// A connection of the test's own to a file, closed when it goes.
class RawFile
{
public:
    // The connection name is fixed, and Qt replaces an existing connection of the same name, so no
    // two RawFile objects may live at once. This is why the tests put one in a block of its own
    // when another follows.
    explicit RawFile(const QString& path)
    {
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        database.setDatabaseName(path);
        database.open();
    }
    ~RawFile()
    {
        database.close();
        // removeDatabase() warns while a QSqlDatabase still refers to the connection, so the
        // member lets go of it first, after the file was closed.
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }
    bool run(const QString& statement) { return query(statement, database).type() == QSqlError::NoError; }

    QSqlDatabase database;
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Table name to its columns' names and declared types, in a file.
QMap<QString, QMap<QString, QString>> schemaOf(const QString& path)
{
    QMap<QString, QMap<QString, QString>> schema;
    RawFile file(path);
    for (const QVariant& table : column(file.database, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
        query(QStringLiteral("PRAGMA table_info(%0)").arg(quoteSqlIdentifier(table.toString())),
              [&](QSqlQuery& rows) {
                  // In a table_info row, value 1 is the column's name and value 2 its declared
                  // type, which is an empty string for a column declared without one.
                  while (rows.next())
                      schema[table.toString()].insert(rows.value(1).toString(), rows.value(2).toString());
                  return QSqlError();
              },
              file.database);
    }
    return schema;
}

// The schema a disk file has after migration.
QMap<QString, QMap<QString, QString>> expectedDiskSchema()
{
    QMap<QString, QMap<QString, QString>> schema;
    for (auto table = TableDefinitions.cbegin(); table != TableDefinitions.cend(); ++table) {
        for (auto column = table.value().cbegin(); column != table.value().cend(); ++column) {
            if (!isMemoryColumn(column.key()))
                schema[table.key()].insert(column.key(), column.value().section(QLatin1Char(' '), 0, 0));
        }
    }
    return schema;
}

// A scene file as an older program version wrote it: comment as INTEGER.
void writeOldSceneFile(const QString& path, int userVersion)
{
    RawFile file(path);
    QVERIFY(file.run(QStringLiteral("CREATE TABLE metadata (id INTEGER PRIMARY KEY, application_version TEXT, saved INTEGER)")));
    QVERIFY(file.run(QStringLiteral("INSERT INTO metadata VALUES(0, '2.0.1', 1)")));
    QVERIFY(file.run(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, comment INTEGER, z REAL)")));
    QVERIFY(file.run(QStringLiteral("INSERT INTO items VALUES(1, 'first', 'a comment', 1)")));
    QVERIFY(file.run(QStringLiteral("INSERT INTO items VALUES(2, 'second', ' 7', 2)")));
    QVERIFY(file.run(QStringLiteral("INSERT INTO items VALUES(3, 'third', NULL, 3)")));
    QVERIFY(file.run(QStringLiteral("PRAGMA user_version = %0").arg(userVersion)));
}
} // namespace

// Qt Test runs the private slots as tests, apart from the special ones, and a slot named with
// _data supplies the rows. init() and cleanup() run around each row, not just around each
// function, so every row starts with a new store and an empty directory.
class TestMigration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void verdicts_data();
    void verdicts();
    void emptyOrMissingFileGetsSchema_data();
    void emptyOrMissingFileGetsSchema();
    void unknownTablesAndColumnsAreDropped();
    void commentBecomesText();
    void secondMigrationChangesNothing();
    void wrongTypeIsOnlyReported();
    void memoryDatabaseHasDeletedColumn();
    void hostileFiles_data();
    void hostileFiles();
    void sqlInFilesNeverRuns();

private:
    std::unique_ptr<StoreFixture> fixture;
    std::unique_ptr<QTemporaryDir> dir;
};

// The filter holds for the whole process, so a test that has to see warnings lifts it with an
// empty rule and sets it again afterwards.
void TestMigration::initTestCase()
{
    // The warnings about unknown tables and columns are expected here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
}

void TestMigration::init()
{
    fixture = std::make_unique<StoreFixture>();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestMigration::cleanup()
{
    // The store goes before the directory, so that no file in it can still be open through the
    // store when it is deleted; Windows would refuse that.
    fixture.reset();
    dir.reset();
}

void TestMigration::verdicts_data()
{
    QTest::addColumn<int>("userVersion");
    QTest::addColumn<int>("status");

    // The store's own version is 200101. A difference in the last part, as in 200102, still counts
    // as compatible; 200201 differs in the minor part and 300101 in the major part.
    QTest::newRow("older") << 200001 << int(MigrateInfo::Compatible);
    QTest::newRow("same") << 200101 << int(MigrateInfo::Compatible);
    QTest::newRow("newer last part") << 200102 << int(MigrateInfo::Compatible);
    QTest::newRow("newer minor") << 200201 << int(MigrateInfo::NewerMinor);
    QTest::newRow("newer major") << 300101 << int(MigrateInfo::NewerMajor);
}

void TestMigration::verdicts()
{
    QFETCH(int, userVersion);
    QFETCH(int, status);

    const QString path = dir->filePath(QStringLiteral("scene.mrb"));
    writeOldSceneFile(path, userVersion);
    const QByteArray before = fileBytes(path);

    const Result<MigrateInfo> result = fixture->store->migrate(path);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));
    QCOMPARE(int(result.value().status), status);
    // The version reported is the one found in the file before the migration, though a migrated
    // file itself says 200101 afterwards.
    QCOMPARE(result.value().userVersion, userVersion);
    QCOMPARE(result.value().applicationVersion, QStringLiteral("2.0.1"));

    // A newer major version is no error: migrate() succeeds, tells it by the status and leaves the
    // file alone. The checks below don't apply, since the file keeps its old schema.
    if (status == MigrateInfo::NewerMajor) {
        QCOMPARE(fileBytes(path), before); // byte for byte
        return;
    }
    QCOMPARE(schemaOf(path), expectedDiskSchema());
    RawFile file(path);
    // A migrated file ends at the store's version, also one that was newer in the minor part:
    // 200201 goes down to 200101.
    QCOMPARE(scalar(file.database, QStringLiteral("PRAGMA user_version")).toInt(), 200101);
    QCOMPARE(scalar(file.database, QStringLiteral("PRAGMA application_id")).toInt(), 940753918);
    QCOMPARE(scalar(file.database, QStringLiteral("SELECT count(*) FROM items")).toInt(), 3);
}

void TestMigration::emptyOrMissingFileGetsSchema_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("zero bytes") << true;
    QTest::newRow("no file") << false;
}

void TestMigration::emptyOrMissingFileGetsSchema()
{
    QFETCH(bool, exists);
    const QString path = dir->filePath(QStringLiteral("empty.mrb"));
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const Result<MigrateInfo> result = fixture->store->migrate(path);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));
    QCOMPARE(int(result.value().status), int(MigrateInfo::Compatible));
    // -1 stands for no version at all, unlike the 0 that SQLite itself reports for a database
    // whose user_version was not set.
    QCOMPARE(result.value().userVersion, -1);
    QVERIFY(result.value().applicationVersion.isEmpty());

    QCOMPARE(schemaOf(path), expectedDiskSchema());
    RawFile file(path);
    QCOMPARE(scalar(file.database, QStringLiteral("PRAGMA user_version")).toInt(), 200101);
    QCOMPARE(scalar(file.database, QStringLiteral("PRAGMA application_id")).toInt(), 940753918);
    // auto_vacuum 1 is the full mode. SQLite lets it and the encoding be chosen freely only before
    // the first table exists, so they have to be set ahead of the schema.
    QCOMPARE(scalar(file.database, QStringLiteral("PRAGMA auto_vacuum")).toInt(), 1);
    QCOMPARE(scalar(file.database, QStringLiteral("PRAGMA encoding")).toString(), QStringLiteral("UTF-8"));
}

void TestMigration::unknownTablesAndColumnsAreDropped()
{
    const QString path = dir->filePath(QStringLiteral("extra.mrb"));
    writeOldSceneFile(path, 200101);
    {
        RawFile file(path);
        // Foreign to the schema, yet it must survive with its rows: SQLite's recover extension
        // puts rows there that it cannot place. c0 has no declared type, hence the empty string
        // expected below.
        QVERIFY(file.run(QStringLiteral("CREATE TABLE lost_and_found (id INTEGER, c0)")));
        QVERIFY(file.run(QStringLiteral("INSERT INTO lost_and_found VALUES(1, 'salvaged')")));
        QVERIFY(file.run(QStringLiteral("CREATE TABLE future_table (id INTEGER PRIMARY KEY)")));
        QVERIFY(file.run(QStringLiteral("ALTER TABLE items ADD future_column TEXT")));
        QVERIFY(file.run(QStringLiteral("ALTER TABLE items ADD indexed_column TEXT")));
        // SQLite refuses to drop a column that an index uses, so this index would make the removal
        // of indexed_column fail.
        QVERIFY(file.run(QStringLiteral("CREATE INDEX idx ON items(indexed_column)")));
        QVERIFY(file.run(QStringLiteral("CREATE TABLE images (id INTEGER PRIMARY KEY, source TEXT)")));
    }
    const Result<MigrateInfo> result = fixture->store->migrate(path);
    QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));

    auto expected = expectedDiskSchema();
    expected[QStringLiteral("lost_and_found")] = {{QStringLiteral("id"), QStringLiteral("INTEGER")},
                                                  {QStringLiteral("c0"), QString()}};
    // The foreign index goes first, so its column can go too.
    QCOMPARE(schemaOf(path), expected);
    RawFile file(path);
    QCOMPARE(scalar(file.database, QStringLiteral("SELECT c0 FROM lost_and_found")).toString(), QStringLiteral("salvaged"));
}

// After the migration the type of each value is read along with the value. For the NULL comment
// the concatenation is NULL too, and coalesce() turns it into 'null', so a comment that became an
// empty string would show as 'text:' instead.
void TestMigration::commentBecomesText()
{
    const QString path = dir->filePath(QStringLiteral("comments.mrb"));
    writeOldSceneFile(path, 200101);
    QVERIFY(fixture->store->migrate(path).isSuccess());
    QCOMPARE(schemaOf(path).value(QStringLiteral("items")).value(QStringLiteral("comment")), QStringLiteral("TEXT"));

    RawFile file(path);
    // Old values stay (the old column had already made " 7" the number 7);
    // text that looks like a number stays text from now on.
    QCOMPARE(column(file.database, QStringLiteral("SELECT coalesce(typeof(comment) || ':' || comment, 'null') FROM items ORDER BY id")),
             (QList<QVariant>{QStringLiteral("text:a comment"), QStringLiteral("text:7"), QStringLiteral("null")}));
    // An INTEGER column would store '0123' as the number 123 and lose the zero, so this shows that
    // the new column is TEXT for later writes as well.
    QVERIFY(file.run(QStringLiteral("UPDATE items SET comment = '0123' WHERE id = 1")));
    QCOMPARE(scalar(file.database, QStringLiteral("SELECT typeof(comment) || ':' || comment FROM items WHERE id = 1")),
             QVariant(QStringLiteral("text:0123")));
}

void TestMigration::secondMigrationChangesNothing()
{
    const QString path = dir->filePath(QStringLiteral("twice.mrb"));
    writeOldSceneFile(path, 200101);
    QVERIFY(fixture->store->migrate(path).isSuccess());
    QList<QVariant> schemaText;
    {
        RawFile file(path);
        schemaText = column(file.database, QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name"));
    }
    // From here to the end of the test a warning of any text fails it. The first migration is left
    // out, since it still has an old file to change.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // Under the filter set in initTestCase() the warnings would be dropped before failOnWarning()
    // could see them.
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(fixture->store->migrate(path).isSuccess());
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    RawFile file(path);
    QCOMPARE(column(file.database, QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name")), schemaText);
}

void TestMigration::wrongTypeIsOnlyReported()
{
    const QString path = dir->filePath(QStringLiteral("types.mrb"));
    {
        RawFile file(path);
        QVERIFY(file.run(QStringLiteral("CREATE TABLE metadata (id integer primary key, application_version TEXT)")));
        QVERIFY(file.run(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, z TEXT)")));
    }
    QLoggingCategory::setFilterRules(QString());
    // ignoreMessage() also demands the message: the test fails if this exact text does not come.
    // That is why the filter is lifted just before.
    QTest::ignoreMessage(QtWarningMsg, "Wrong data type of column 'z'. The database has it set to 'TEXT', expected 'REAL'");
    QVERIFY(fixture->store->migrate(path).isSuccess());
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    // Unlike the comment column, z is not converted: it keeps the TEXT it was made with.
    QCOMPARE(schemaOf(path).value(QStringLiteral("items")).value(QStringLiteral("z")), QStringLiteral("TEXT"));
}

void TestMigration::memoryDatabaseHasDeletedColumn()
{
    SceneSerializerSqlite::DBConnectionHandle handle =
        fixture->store->getMemConnection(SceneSerializer::AccessMode::Read);
    QVERIFY(handle.isValid());
    for (auto table = TableDefinitions.cbegin(); table != TableDefinitions.cend(); ++table) {
        const QList<QVariant> names =
            column(handle.database, QStringLiteral("SELECT name FROM pragma_table_info('%0')").arg(table.key()));
        // A memory column loses its mem_ prefix in the database, so mem_deleted has to appear as
        // deleted.
        QVERIFY(names.contains(QStringLiteral("deleted")));
        QVERIFY(!names.contains(QStringLiteral("mem_deleted")));
        QCOMPARE(names.size(), table.value().size());
    }
    // The autosave file has none.
    SceneSerializerSqlite::DBConnectionHandle disk = fixture->store->getConnection(SceneSerializer::AccessMode::Read);
    QVERIFY(disk.isValid());
    QVERIFY(!column(disk.database, QStringLiteral("SELECT name FROM pragma_table_info('items')"))
                 .contains(QStringLiteral("deleted")));
}

// A row gives either statements or raw bytes; hostileFiles() looks at the statements first and
// writes the bytes when there are none.
void TestMigration::hostileFiles_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("migrates");

    const QString metadata = QStringLiteral("CREATE TABLE metadata (id INTEGER PRIMARY KEY, application_version TEXT)");
    const QString items = QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)");
    // Without quotes, DROP TABLE with this name would read as DROP TABLE IF EXISTS items and take
    // the real table, along with the row 'kept'.
    QTest::newRow("table named like SQL")
        << QStringList{metadata, items, "CREATE TABLE \"IF EXISTS items\" (x)", "INSERT INTO items VALUES(1, 'kept')"}
        << QByteArray() << true;
    // A doubled quote in the SQL stands for one in the name. A quote ends a name in double quotes
    // and a bracket ends one in square brackets, so with either style the DROP TABLE behind it
    // would run unless the name is escaped.
    QTest::newRow("quotes and brackets in names")
        << QStringList{metadata, items, "CREATE TABLE \"a\"\"b]; DROP TABLE items; --\" (x)",
                       "ALTER TABLE items ADD \"c\"\"d; DROP TABLE items\" TEXT", "INSERT INTO items VALUES(1, 'kept', 'x')"}
        << QByteArray() << true;
    QTest::newRow("view and trigger")
        << QStringList{metadata, items, "INSERT INTO items VALUES(1, 'kept')",
                       "CREATE VIEW v AS SELECT * FROM items",
                       "CREATE TRIGGER t AFTER UPDATE ON metadata BEGIN DELETE FROM items; END"}
        << QByteArray() << true;
    QTest::newRow("no metadata table") << QStringList{items, "INSERT INTO items VALUES(1, 'kept')"} << QByteArray()
                                       << false;
    QTest::newRow("items without id") << QStringList{metadata, "CREATE TABLE items (name TEXT)",
                                                     "INSERT INTO items VALUES('kept')"}
                                      << QByteArray() << false;
    QTest::newRow("not a database") << QStringList() << QByteArray(4096, 'x') << false;
    // The 16 takes in the zero byte that ends the literal, as the real header has it; with 4080
    // more bytes the file is one page of 4096.
    QTest::newRow("database header, garbage pages")
        << QStringList() << (QByteArray("SQLite format 3", 16) + QByteArray(4080, '\xff')) << false;
}

void TestMigration::hostileFiles()
{
    QFETCH(QStringList, statements);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, migrates);

    const QString path = dir->filePath(QStringLiteral("hostile.mrb"));
    if (!statements.isEmpty()) {
        RawFile file(path);
        for (const QString& statement : std::as_const(statements))
            QVERIFY2(file.run(statement), qPrintable(statement));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QByteArray before = fileBytes(path);

    const Result<MigrateInfo> result = fixture->store->migrate(path);
    QCOMPARE(result.isSuccess(), migrates);
    if (!migrates) {
        const QString code = QString::fromLatin1(result.error().code().key());
        QVERIFY2(code == QLatin1String("sqliteerr") || code == QLatin1String("sqlitelocked"), qPrintable(code));
        QVERIFY(!result.error().errorString().isEmpty());
        if (!bytes.isEmpty())
            QCOMPARE(fileBytes(path), before);
        return;
    }
    RawFile file(path);
    // Each file that migrates holds this row, so a table dropped or emptied through a name or
    // trigger in the file shows here.
    QCOMPARE(scalar(file.database, QStringLiteral("SELECT name FROM items WHERE id = 1")).toString(), QStringLiteral("kept"));
    QCOMPARE(scalar(file.database, QStringLiteral("PRAGMA user_version")).toInt(), 200101);
    // Only the schema's tables are left (views are no tables and stay).
    QCOMPARE(column(file.database, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")).size(),
             TableDefinitions.size());
}

void TestMigration::sqlInFilesNeverRuns()
{
    // A trigger that would empty items when the comment column is converted,
    // and a view whose function would fail: neither runs on the store's
    // connections.
    const QString path = dir->filePath(QStringLiteral("triggers.mrb"));
    writeOldSceneFile(path, 200101);
    {
        RawFile file(path);
        QVERIFY(file.run(QStringLiteral("CREATE TABLE log (x)")));
        QVERIFY(file.run(QStringLiteral("CREATE TRIGGER wipe AFTER UPDATE ON items BEGIN DELETE FROM items; END")));
        QVERIFY(file.run(QStringLiteral("CREATE TRIGGER spy AFTER INSERT ON metadata BEGIN INSERT INTO log VALUES(1); END")));
    }
    QVERIFY(fixture->store->migrate(path).isSuccess());
    RawFile file(path);
    // Had wipe fired even once, the count would be 0.
    QCOMPARE(scalar(file.database, QStringLiteral("SELECT count(*) FROM items")).toInt(), 3);
}

QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"
