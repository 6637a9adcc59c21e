// Statement texts, the statement runner, and the value text with its reader
// of outside data.

#include "app/scene/bigrational.h"
#include "app/store/sqlqueryutils.h"
#include "testutil_store.h"

#include <QColor>
#include <QDataStream>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTransform>

#include <climits>
#include <limits>

namespace {
// Pins the byte layout of streamed variants. The cases below cut and extend such bytes at fixed
// offsets, so the layout must not follow the newest format of the Qt in use.
constexpr auto StreamVersion = QDataStream::Qt_5_15;

// Gives a variant's raw stream bytes: a 32-bit type id, a one-byte null mark, the type's name for
// custom types, then the value itself.
QByteArray streamed(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(StreamVersion);
    stream << value;
    return bytes;
}

// A painter path's streamed variant with the element data replaced.
QByteArray pathWithBody(const QByteArray& body)
{
    // An empty path streams as nothing but a 32-bit count of 0. Dropping those four bytes keeps
    // the variant head, so the body supplied by the caller has to bring its own count, elements,
    // start index and fill rule.
    QByteArray bytes = streamed(QVariant::fromValue(QPainterPath()));
    bytes.chop(4); // the element count of the empty path
    return bytes + body;
}

// Writes each number as four big-endian bytes, the form in which a path stores its element count,
// start index and fill rule.
QByteArray ints(std::initializer_list<qint32> values)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (qint32 value : values)
        stream << value;
    return bytes;
}

// Builds one path element of 20 bytes: a 32-bit type (0 move, 1 line, 2 curve, 3 curve data) and
// two 8-byte doubles.
QByteArray element(qint32 type, double x, double y)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << type << x << y;
    return bytes;
}
} // namespace

// The tests share one in-memory connection and its table t. Qt Test runs the slots in declaration
// order, so rows left by one test are still there for the next; those that count on the contents
// of t empty it first.
class TestSqlQueryUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void statementTexts_data();
    void statementTexts();
    void upsertsKeepOtherColumns();
    void preparedStatementsPrepareEachTextOnce();
    void failureLogFillsValues();
    void failureLogGivesBlobSizesOnly_data();
    void failureLogGivesBlobSizesOnly();
    void quietFailuresAreNotLogged();
    void callbackErrorComesBackUnlogged();
    void readersKeepNoCopyOfPassedRows();

    void valueText_data();
    void valueText();
    void roundTrips_data();
    void roundTrips();
    void hostileTexts_data();
    void hostileTexts();
    void quotedIdentifiers();

private:
    // A handle on the connection named "utils". It counts as a use of that connection until it is
    // reassigned.
    QSqlDatabase database;
};

void TestSqlQueryUtils::initTestCase()
{
    registerStoreMetaTypes();
    // The connection name appears again in the log line that failureLogFillsValues expects, so the
    // two must change together.
    database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("utils"));
    database.setDatabaseName(QStringLiteral(":memory:"));
    // A failed check here makes Qt Test skip the test functions, which could do nothing without
    // the database.
    QVERIFY(database.open());
    QCOMPARE(query(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b TEXT)"), database).type(),
             QSqlError::NoError);
}

void TestSqlQueryUtils::cleanupTestCase()
{
    database.close();
    // The member must let go of the connection before removeDatabase, or Qt warns that the
    // connection is still in use.
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("utils"));
}

void TestSqlQueryUtils::statementTexts_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");

    QTest::newRow("insert") << makeInsertQueryString(QStringLiteral("t"), {QStringLiteral("a"), QStringLiteral("b")})
                            << "INSERT INTO t(a,b) VALUES(?,?)";
    // The key column leads the insert list but is absent from the SET list. In SQLite "excluded"
    // is the row that could not be inserted, so the update takes its new values from there.
    QTest::newRow("upsert") << makeUpsertQueryString(QStringLiteral("metadata"), QStringLiteral("id"),
                                                     {QStringLiteral("application_version"), QStringLiteral("saved")})
                            << "INSERT INTO metadata(id,application_version,saved) VALUES(?,?,?) ON CONFLICT(id) DO "
                               "UPDATE SET application_version=excluded.application_version,saved=excluded.saved";
    // Marks are read from the memdb schema while the rows are deleted from main, matched by id.
    QTest::newRow("delete marked") << makeDeleteIfMarkAsDeletedQueryString(QStringLiteral("items"), QStringLiteral("memdb"),
                                                                           QStringLiteral("id"), QStringLiteral("deleted"),
                                                                           QStringLiteral("1"))
                                   << "DELETE FROM main.items WHERE id IN (SELECT id from memdb.items WHERE deleted=1)";
    // The IS NULL test is needed because NULL!=1 is NULL in SQL, which would drop rows that were
    // not marked. COALESCE lets a NULL in memdb keep main's value: a memdb row with name 'x' and z
    // NULL changes the name and leaves z alone. SQLite also needs a WHERE here to tell ON CONFLICT
    // from a join's ON.
    QTest::newRow("merge") << makeUpsertNotDeletedQueryString(QStringLiteral("items"), QStringLiteral("id"),
                                                              {QStringLiteral("name"), QStringLiteral("z")},
                                                              QStringLiteral("memdb"), QStringLiteral("deleted"),
                                                              QStringLiteral("1"))
                           << "INSERT INTO main.items(id,name,z) SELECT id,name,z FROM memdb.items WHERE "
                              "memdb.items.deleted IS NULL OR memdb.items.deleted!=1 ON CONFLICT(id) DO UPDATE SET "
                              "name=COALESCE(excluded.name,name),z=COALESCE(excluded.z,z)";
    // Removes rows whose id has no partner in items. NOT IN matches nothing once the inner list
    // holds a NULL, so the inner column has to be free of NULLs.
    QTest::newRow("delete unmatched") << makeDeleteUnmatchedQueryString(QStringLiteral("items_images"), QStringLiteral("id"),
                                                                        QStringLiteral("items"), QStringLiteral("id"))
                                      << "DELETE FROM items_images WHERE id NOT IN (SELECT items.id FROM items)";
}

void TestSqlQueryUtils::statementTexts()
{
    QFETCH(QString, built);
    QFETCH(QString, expected);
    QCOMPARE(built, expected);
}

// Runs the upsert text against real rows, once where the id exists and once where it does not.
void TestSqlQueryUtils::upsertsKeepOtherColumns()
{
    QCOMPARE(query(QStringLiteral("DELETE FROM t"), database).type(), QSqlError::NoError);
    QCOMPARE(query(makeInsertQueryString(QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("a"), QStringLiteral("b")}),
                   {1, QStringLiteral("a1"), QStringLiteral("b1")}, database)
                 .type(),
             QSqlError::NoError);
    // Names b alone, so a may change in neither the insert nor the update branch.
    const QString upsert = makeUpsertQueryString(QStringLiteral("t"), QStringLiteral("id"), {QStringLiteral("b")});
    QCOMPARE(query(upsert, {1, QStringLiteral("b2")}, database).type(), QSqlError::NoError);
    QCOMPARE(query(upsert, {2, QStringLiteral("new")}, database).type(), QSqlError::NoError);

    QList<QStringList> rows;
    query(QStringLiteral("SELECT id, a, b FROM t ORDER BY id"),
          [&](QSqlQuery& result) {
              while (result.next())
                  rows.append({result.value(0).toString(), result.value(1).toString(), result.value(2).toString()});
              return QSqlError();
          },
          database);
    // Row 1 took the update branch and kept a1. Row 2 was inserted without a value for a, and that
    // NULL reads as an empty string through toString.
    QCOMPARE(rows, (QList<QStringList>{{"1", "a1", "b2"}, {"2", "", "new"}}));
}

void TestSqlQueryUtils::preparedStatementsPrepareEachTextOnce()
{
    QCOMPARE(query(QStringLiteral("DELETE FROM t"), database).type(), QSqlError::NoError);
    const QString insert =
        makeInsertQueryString(QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("a"), QStringLiteral("b")});
    const QString upsert = makeUpsertQueryString(QStringLiteral("t"), QStringLiteral("id"), {QStringLiteral("b")});
    {
        // A batch of rows: one preparation per statement text, however many
        // rows it writes.
        PreparedStatements statements(database);
        // Each id is inserted with a plain "b" and then upserted to "b<id>", so 100 runs use two
        // texts and row 7 ends as a7, b7.
        for (int id = 1; id <= 50; ++id) {
            QCOMPARE(statements.run(insert, {id, QStringLiteral("a%1").arg(id), QStringLiteral("b")}).type(),
                     QSqlError::NoError);
            QCOMPARE(statements.run(upsert, {id, QStringLiteral("b%1").arg(id)}).type(), QSqlError::NoError);
        }
        QCOMPARE(statements.prepared(), 2);

        // A failed run reports its error and leaves the others working.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UNIQUE constraint failed")));
        // Id 7 exists from the loop, so the primary key refuses it. The expected warning is
        // announced before the call, and the test also fails if that warning does not come.
        QVERIFY(statements.run(insert, {7, QStringLiteral("again"), QStringLiteral("b")}).type()
                != QSqlError::NoError);
        // No row 51 exists, so this upsert inserts one and leaves its a NULL.
        QCOMPARE(statements.run(upsert, {51, QStringLiteral("last")}).type(), QSqlError::NoError);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no such table")));
        QVERIFY(statements.run(QStringLiteral("SELECT * FROM missing"), {}).type() != QSqlError::NoError);
        // The text naming an unknown table counts as the third, although SQLite cannot prepare it.
        // The repeated runs of insert and upsert added nothing to the count.
        QCOMPARE(statements.prepared(), 3);
    }

    QList<QStringList> rows;
    query(QStringLiteral("SELECT id, a, b FROM t WHERE id IN (1, 7, 50, 51) ORDER BY id"),
          [&](QSqlQuery& result) {
              while (result.next())
                  rows.append({result.value(0).toString(), result.value(1).toString(), result.value(2).toString()});
              return QSqlError();
          },
          database);
    // Row 7 still holds a7 and b7, so the refused insert changed nothing.
    QCOMPARE(rows, (QList<QStringList>{{"1", "a1", "b1"}, {"7", "a7", "b7"}, {"50", "a50", "b50"}, {"51", "", "last"}}));
}

// Values are filled into the logged text for reading, without quotes. Filling by repeated search
// from the start would turn "a=a?b AND b=?" into "a=a7b AND b=?"; the expected line shows 7 at the
// second mark. The pattern is anchored at both ends and so covers the whole line.
void TestSqlQueryUtils::failureLogFillsValues()
{
    // The "?" inside the first value is not taken for the second mark.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^SceneSerializer\\( \"utils\" \\): Failed querying "
                                                           "\"SELECT \\* FROM missing WHERE a=a\\?b AND b=7\" :  \".*no "
                                                           "such table.*\"$")));
    const QSqlError error = query(QStringLiteral("SELECT * FROM missing WHERE a=? AND b=?"),
                                  {QStringLiteral("a?b"), 7}, database);
    QCOMPARE(error.type(), QSqlError::StatementError);
}

namespace {
// Kept outside the class because a Qt message handler is a plain function and cannot capture a
// test's variables. It outlives each data row, so it is cleared before use.
QStringList loggedWarnings;

// Keeps warnings and drops messages of other kinds for as long as it is installed.
void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        loggedWarnings.append(message);
}
} // namespace

void TestSqlQueryUtils::failureLogGivesBlobSizesOnly_data()
{
    // Chooses between the two ways to run a statement, query and PreparedStatements. Both must log
    // a failure in the same form.
    QTest::addColumn<bool>("prepared");
    QTest::newRow("one statement") << false;
    QTest::newRow("a prepared batch") << true;
}

// An image row of 8 MB whose insert fails: its bytes as text made a log line
// of millions of characters, written onto a disk that was full already.
void TestSqlQueryUtils::failureLogGivesBlobSizesOnly()
{
    QFETCH(bool, prepared);
    // 8 * 1024 * 1024 is 8388608, the size the log line has to name.
    const QByteArray blob(8 * 1024 * 1024, 'x');
    const QString statement = QStringLiteral("INSERT INTO missing(a, b, c) VALUES(?, ?, ?)");
    // The text holds a question mark to check that filling skips it, and the null byte array must
    // still show up as a blob of 0 bytes.
    const QList<QVariant> values{QStringLiteral("name?"), blob, QByteArray()};
    loggedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    QSqlError error;
    if (prepared) {
        PreparedStatements statements(database);
        error = statements.run(statement, values);
    } else {
        error = query(statement, values, database);
    }
    // The earlier handler goes back before the first check, because a failing QVERIFY returns at
    // once and would leave recordWarning installed for later tests.
    qInstallMessageHandler(previous);
    QVERIFY(error.type() != QSqlError::NoError);
    QCOMPARE(loggedWarnings.size(), 1);
    const QString line = loggedWarnings.constFirst();
    // On failure this prints the length alone, so that an overlong line does not flood the test
    // output as well.
    QVERIFY2(line.size() < 1000, qPrintable(QString::number(line.size())));
    QVERIFY2(line.contains(QStringLiteral("VALUES(name?, <blob of 8388608 bytes>, <blob of 0 bytes>)")),
             qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("no such table")), qPrintable(line));
}

// With the last argument true, query logs nothing, yet the caller still gets the full error with
// the table's name. failOnWarning turns a stray warning into a failure.
void TestSqlQueryUtils::quietFailuresAreNotLogged()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const QSqlError error = query(QStringLiteral("SELECT * FROM missing"), database, true);
    QVERIFY(error.type() != QSqlError::NoError);
    QVERIFY(error.text().contains(QStringLiteral("missing")));
}

// The statement itself succeeds and the reader callback reports the error. query must hand that
// error back as its own result and must not log it as a failed statement.
void TestSqlQueryUtils::callbackErrorComesBackUnlogged()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const QSqlError mine(QStringLiteral("mine"), QStringLiteral("reader failed"), QSqlError::StatementError);
    const QSqlError error = query(QStringLiteral("SELECT 1"), [&](QSqlQuery&) { return mine; }, database);
    QCOMPARE(error.databaseText(), QStringLiteral("reader failed"));
}

// A scene's item tables are read once, forwards; a query that could go back
// would hold every row it passed, a second copy of the whole table.
void TestSqlQueryUtils::readersKeepNoCopyOfPassedRows()
{
    QCOMPARE(query(QStringLiteral("CREATE TABLE many(id INTEGER PRIMARY KEY)"), database).type(), QSqlError::NoError);
    // The recursive part starts at 1 and adds one while i is below 100, so exactly the ids 1 to
    // 100 are written.
    QCOMPARE(query(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                                  "INSERT INTO many SELECT i FROM n"),
                   database)
                 .type(),
             QSqlError::NoError);
    int rows = 0;
    // Starts as true so that the last check fails if the callback is not run at all.
    bool wentBack = true;
    const QSqlError error = query(
        QStringLiteral("SELECT id FROM many ORDER BY id"),
        [&](QSqlQuery& result) {
            while (result.next())
                ++rows;
            // The loop has moved past the last row. A forward-only query refuses to return to row
            // 0, whereas one that buffers its rows would succeed.
            wentBack = result.seek(0);
            return QSqlError();
        },
        database);
    QCOMPARE(error.type(), QSqlError::NoError);
    QCOMPARE(rows, 100);
    QVERIFY(!wentBack);
}

void TestSqlQueryUtils::valueText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("size") << QVariant(QSize(640, 480)) << "640,480";
    QTest::newRow("point") << QVariant(QPoint(-3, 4)) << "-3,4";
    // Alpha comes first: ff for opaque, then ff0000 for red. The next row shows the order clearly,
    // as red 1, green 2, blue 3, alpha 4 gives #04010203.
    QTest::newRow("opaque red") << QVariant(QColor(Qt::red)) << "#ffff0000";
    QTest::newRow("translucent") << QVariant(QColor(1, 2, 3, 4)) << "#04010203";
    // Expects a null string and not just an empty one; valueText checks the two apart.
    QTest::newRow("invalid colour") << QVariant(QColor()) << QString();
    QTest::newRow("integer") << QVariant(42) << "42";
    QTest::newRow("boolean") << QVariant(true) << "true";
    QTest::newRow("real") << QVariant(0.5) << "0.5";
    // Digits held as text stay text, so the leading zero survives.
    QTest::newRow("text") << QVariant(QStringLiteral("0123")) << "0123";
}

void TestSqlQueryUtils::valueText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    const QString result = qvariantToString(value);
    QCOMPARE(result, text);
    // QCOMPARE treats null and empty strings as equal, hence this separate check.
    QCOMPARE(result.isNull(), text.isNull());
}

void TestSqlQueryUtils::roundTrips_data()
{
    QTest::addColumn<QVariant>("value");

    QTest::newRow("transform") << QVariant(QTransform(1.5, 0.25, 0, -2, 3, 0, 10.125, -20, 1));
    // Nonzero values in the third column, which an affine transform leaves at 0, show that all
    // nine numbers are kept.
    QTest::newRow("projective transform") << QVariant(QTransform(1, 2, 0.001, 3, 4, 0.002, 5, 6, 1));
    QTest::newRow("rectangle") << QVariant(QRectF(-10.5, 3, 200, 100.25));
    QTest::newRow("integer rectangle") << QVariant(QRect(1, 2, 3, 4));
    // A size of -1 by -1 is what QSizeF holds by default. It is invalid as a size but must come
    // back as a valid variant.
    QTest::newRow("real size") << QVariant(QSizeF(-1, -1));
    QPainterPath path;
    // Uses each element type: move, line, and curve with its two data points. The ellipse opens a
    // second subpath, which moves the start index past 0, and the winding rule differs from the
    // default.
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    path.cubicTo(20, 0, 20, 10, 10, 20);
    path.closeSubpath();
    path.addEllipse(QRectF(100, 100, 30, 20));
    path.setFillRule(Qt::WindingFill);
    QTest::newRow("path") << QVariant::fromValue(path);
    QTest::newRow("empty path") << QVariant::fromValue(QPainterPath());
    QTest::newRow("order value") << QVariant::fromValue(BigRational(7, BigInteger(3)));
    // 2^90 times 12345 needs more than 64 bits, so the number spans several limbs. The negative
    // divisor covers the sign, and 7 does not divide 12345, so the fraction cannot shrink to a
    // whole number.
    const BigInteger huge = BigInteger(1 << 30) * BigInteger(1 << 30) * BigInteger(1 << 30) * BigInteger(12345);
    QTest::newRow("large order value") << QVariant::fromValue(BigRational(huge, BigInteger(-7)));
    // Written with the null mark set: it must come back set.
    QTest::newRow("null transform") << QVariant(QMetaType::fromType<QTransform>());
}

void TestSqlQueryUtils::roundTrips()
{
    QFETCH(QVariant, value);
    const QString text = qvariantToString(value);
    // The text carries one byte per character, so a code above 0xff could not be turned back into
    // a byte.
    for (QChar c : text)
        QVERIFY(c.unicode() <= 0xff);
    const QVariant back = stringToQvariant(text);
    QCOMPARE(back.metaType(), value.metaType());
    QCOMPARE(back, value);
    // The null mark is a separate part of the stream and is compared on its own.
    QCOMPARE(back.isNull(), value.isNull());
    // The same text once more: what SQLite keeps as UTF-8 comes back as it was.
    QCOMPARE(stringToQvariant(QString::fromUtf8(text.toUtf8())), value);
}

void TestSqlQueryUtils::hostileTexts_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain text") << QByteArray("hello, this is not a value");
    // This and the next two rows are well-formed streams, refused for the type they carry.
    QTest::newRow("text variant") << streamed(QVariant(QStringLiteral("a string")));
    QTest::newRow("image variant") << streamed(QVariant(QImage(2, 2, QImage::Format_ARGB32)));
    QTest::newRow("list of variants") << streamed(QVariant(QVariantList{1, 2, 3}));
    QTest::newRow("unknown type name") << [] {
        QByteArray bytes = streamed(QVariant::fromValue(BigRational(1)));
        // The replacement has the same length, so the length stored before the name stays right
        // and the unknown name is the sole defect.
        bytes.replace("BigRational", "BigRationaX");
        return bytes;
    }();
    // 30 bytes are the 5-byte head and 25 of the 72 bytes that nine doubles take, so the fourth
    // number breaks off after one byte.
    QTest::newRow("truncated transform") << streamed(QVariant(QTransform())).left(30);
    QTest::newRow("truncated rectangle") << streamed(QVariant(QRectF(1, 2, 3, 4))).chopped(1);
    // A reader that reserved memory by the stated count would ask for room for 2147483647 elements
    // with no data behind them.
    QTest::newRow("path of 2^31-1 elements") << pathWithBody(ints({INT_MAX}));
    // Claims three elements but brings two. The 8 bytes left for start index and fill rule are too
    // few for a third element of 20.
    QTest::newRow("path of more elements than bytes")
        << pathWithBody(ints({3}) + element(0, 0, 0) + element(1, 1, 1) + ints({0, 0}));
    QTest::newRow("negative element count") << pathWithBody(ints({-5}));
    QTest::newRow("unknown element type") << pathWithBody(ints({2}) + element(0, 0, 0) + element(7, 1, 1) + ints({0, 0}));
    // A curve element has to be followed by two data elements, and here the list ends. The next
    // row is the reverse, a data element with no curve before it.
    QTest::newRow("curve without data") << pathWithBody(ints({2}) + element(0, 0, 0) + element(2, 1, 1) + ints({0, 0}));
    QTest::newRow("curve data alone") << pathWithBody(ints({2}) + element(0, 0, 0) + element(3, 1, 1) + ints({0, 0}));
    // With two elements the start index can be 0 or 1, so 9 points outside the list.
    QTest::newRow("start out of range") << pathWithBody(ints({2}) + element(0, 0, 0) + element(1, 1, 1) + ints({9, 0}));
    // Qt knows fill rules 0 and 1.
    QTest::newRow("bad fill rule") << pathWithBody(ints({2}) + element(0, 0, 0) + element(1, 1, 1) + ints({0, 7}));
    QTest::newRow("order value of 2^63-1 limbs") << [] {
        // BigRational(5) ends in two numbers, 5 and 1, each with a 32-bit field, a 64-bit limb
        // count and one 32-bit limb. Cutting 2 * 16 = 32 bytes leaves the variant head with the
        // type name. The count appended next, times four bytes per limb, no longer fits in 64
        // bits.
        QByteArray bytes = streamed(QVariant::fromValue(BigRational(5))).chopped(2 * (4 + 8 + 4));
        QDataStream stream(&bytes, QIODevice::Append);
        stream << qint32(1) << qint64(std::numeric_limits<qint64>::max()) << quint32(5);
        return bytes;
    }();
    QTest::newRow("order value over zero") << [] {
        QByteArray bytes = streamed(QVariant::fromValue(BigRational(5))).chopped(2 * (4 + 8 + 4));
        QDataStream stream(&bytes, QIODevice::Append);
        // Writes 5 as the numerator, then a denominator with no limbs, which is zero.
        stream << qint32(1) << qint64(1) << quint32(5) << qint32(0) << qint64(0);
        return bytes;
    }();
}

void TestSqlQueryUtils::hostileTexts()
{
    QFETCH(QByteArray, bytes);
    // Latin-1 maps each byte to the character of the same code, the form that roundTrips checks
    // for written texts.
    const QVariant value = stringToQvariant(QString::fromLatin1(bytes));
    QVERIFY2(!value.isValid(), value.typeName());
}

void TestSqlQueryUtils::quotedIdentifiers()
{
    QCOMPARE(quoteSqlIdentifier(QStringLiteral("items")), QStringLiteral("\"items\""));
    // A quote inside the name is doubled, so it cannot end the identifier early.
    QCOMPARE(quoteSqlIdentifier(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
    // A name that reads like SQL names only itself.
    QCOMPARE(query(QStringLiteral("CREATE TABLE %0 (x)").arg(quoteSqlIdentifier(QStringLiteral("IF EXISTS t"))), database)
                 .type(),
             QSqlError::NoError);
    // Without the quotes this would read as DROP TABLE IF EXISTS t and remove the shared table.
    // With them it drops the table just created, and the count of 1 below shows that t is still
    // there.
    QCOMPARE(query(QStringLiteral("DROP TABLE %0").arg(quoteSqlIdentifier(QStringLiteral("IF EXISTS t"))), database).type(),
             QSqlError::NoError);
    QCOMPARE(scalar(database, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='t'")).toInt(), 1);
}

// No window is opened, so a core application is enough for the colours, images and paths used
// here.
QTEST_GUILESS_MAIN(TestSqlQueryUtils)
#include "tst_sqlqueryutils.moc"
