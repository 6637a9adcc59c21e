// Damaged and altered scene files of every format, made here: an open that
// fails says why and leaves the scene that was open as it was, and a forced
// recovery brings back what it finds without claiming the damaged file.

#include "testutil_legacyscenefiles.h"

#include "app/scene/graphicstextitem.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The scene open before every load: one note.
void openScene(SceneFileFixture& fixture)
{
    GraphicsTextItem note(QPointF(0, 0));
    note.setId(5);
    note.setName(QStringLiteral("open note"));
    QVERIFY(fixture.store->storeItem(&note, 5).isSuccess());
    QVERIFY(fixture.store->flush(true).isSuccess());
}

QStringList storedNames(SceneFileFixture& fixture)
{
    if (!fixture.store->flush(true).isSuccess())
        return {QStringLiteral("flush failed")};
    DatabaseReader reader(fixture.store->getFilePath());
    return reader.column(QStringLiteral("SELECT name FROM items ORDER BY id"));
}

QStringList allCodes(const QList<Error>& errors)
{
    QStringList found;
    for (const Error& error : errors)
        found += codes(error);
    return found;
}

// Runs SQL on a database file through a connection of its own.
bool runSql(const QString& path, const QStringList& statements, const QStringList& before = {})
{
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString& statement : before + statements) {
            if (ok && !query.exec(statement)) {
                qWarning() << statement << query.lastError().text();
                ok = false;
            }
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A current-format scene file around a database, as the writer lays it
// down: the header in front, the bytes it covers moved to the end.
QByteArray sceneFile(const QByteArray& database, const QString& version = QStringLiteral("2.1"),
                     const QByteArray& thumbnail = QByteArray())
{
    const auto header = [&](const QString& checksum) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_13);
        stream << version << qint16(0) << qint16(0) << qint64(database.size()) << QStringLiteral("2.0.3")
               << checksum << (thumbnail.isNull() ? QByteArray("") : thumbnail);
        return bytes;
    };
    const qint64 length = header(QString(32, QLatin1Char('X'))).size();
    const QByteArray body = database.mid(length) + database.left(length);
    // The digest covers the thumbnail with its length and everything after.
    QByteArray covered;
    {
        QDataStream stream(&covered, QIODevice::WriteOnly);
        stream << (thumbnail.isNull() ? QByteArray("") : thumbnail);
    }
    return header(md5(covered + body)) + body;
}

// A picture that compresses badly, so that its bytes fill pages.
QByteArray noisyPng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Cuts `count` bytes off what lies before the image index of an old file
// (`entries` entries at its end) and points the header's offset at the
// index again: a file damaged inside its records, its index intact.
QByteArray cutBeforeIndex(const QByteArray& bytes, qint64 offsetPos, int entries, int count)
{
    const qsizetype indexSize = qsizetype(entries) * 20;
    QByteArray cut = bytes.left(bytes.size() - indexSize - count) + bytes.right(indexSize);
    QDataStream patch(&cut, QIODevice::ReadWrite);
    patch.device()->seek(offsetPos);
    patch << qint64(cut.size() - indexSize);
    return cut;
}

} // namespace

class TestDamagedSceneFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    int fileNumber = 0;

    QString newPath(const QString& suffix = QStringLiteral(".mrb"))
    {
        return dir.filePath(QStringLiteral("file%1%2").arg(++fileNumber).arg(suffix));
    }

    // A database the store wrote, holding one group, edited by `statements`.
    QByteArray storeDatabase(const QStringList& statements)
    {
        const QString path = newPath(QStringLiteral(".db"));
        {
            SceneFileFixture fixture;
            GraphicsGroupItem group;
            group.setId(10);
            group.setName(QStringLiteral("group"));
            if (!fixture.store->storeItem(&group, 10).isSuccess() || !fixture.store->flush(true).isSuccess())
                return QByteArray();
            QFile::copy(fixture.store->getFilePath(), path);
        }
        if (!runSql(path, statements))
            return QByteArray();
        return readAll(path);
    }

    // A database whose text is UTF-16, with the store's item table.
    QByteArray utf16Database()
    {
        const QString path = newPath(QStringLiteral(".db"));
        const bool made = runSql(path,
                                 {QStringLiteral("CREATE TABLE metadata (id INTEGER PRIMARY KEY, saved INTEGER, "
                                                 "application_version TEXT)"),
                                  QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, parent INTEGER)"),
                                  QStringLiteral("INSERT INTO items (id, name) VALUES (1, 'wide')")},
                                 {QStringLiteral("PRAGMA encoding = 'UTF-16le'")});
        return made ? readAll(path) : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(initializeImageMagickIn(dir));
    }

    void cleanupTestCase() { imagemagicksetup::terminate(); }

    void failedOpenKeepsTheScene_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("options");
        QTest::addColumn<QStringList>("errorCodes");

        const QStringList corrupt{QStringLiteral("loadcorrupt"), QStringLiteral("loadgenericdetails")};
        const QStringList migrate{QStringLiteral("loadmigrateerr")};

        QTest::newRow("empty file") << QByteArray() << 0
                                    << QStringList{QStringLiteral("loadunknown"), QStringLiteral("loadgenericdetails")};

        // An intact current file whose version text says 1.10.
        QTest::newRow("current file labelled 1.10")
            << sceneFile(storeDatabase({}), QStringLiteral("1.10")) << 0
            << QStringList{QStringLiteral("metadataerr2"), QStringLiteral("metadataerr")};
        QTest::newRow("no item table") << sceneFile(storeDatabase({QStringLiteral("DROP TABLE items")})) << 0
                                       << migrate + QStringList{QStringLiteral("dbnoitemserr")};
        QTest::newRow("item table without primary key")
            << sceneFile(storeDatabase({QStringLiteral("CREATE TABLE keyless AS SELECT * FROM items"),
                                        QStringLiteral("DROP TABLE items"),
                                        QStringLiteral("ALTER TABLE keyless RENAME TO items")}))
            << 0 << migrate + QStringList{QStringLiteral("dbkeyerr")};
        // The copy made every image empty, and each paint of one read the
        // disk on the window's thread.
        QTest::newRow("images without their table")
            << sceneFile(storeDatabase({QStringLiteral("INSERT INTO items (id, parent, name) VALUES (11, -1, 'p')"),
                                        QStringLiteral("INSERT INTO items_images (id, image) VALUES (11, 1)"),
                                        QStringLiteral("DROP TABLE images")}))
            << 0 << migrate + QStringList{QStringLiteral("dbnoimageserr")};
        // What the database says of them names the file opened, never the
        // working copy.
        const QStringList sqlite{QStringLiteral("sqliteerr"), QStringLiteral("sqliterawerr")};
        QTest::newRow("no metadata table") << sceneFile(storeDatabase({QStringLiteral("DROP TABLE metadata")})) << 0
                                           << QStringList{QStringLiteral("loaderr")} + sqlite;
        QTest::newRow("metadata without its columns")
            << sceneFile(storeDatabase({QStringLiteral("DROP TABLE metadata"),
                                        QStringLiteral("CREATE TABLE metadata (id INTEGER PRIMARY KEY, saved INTEGER)")}))
            << 0 << migrate + sqlite;
        QTest::newRow("UTF-16 text") << sceneFile(utf16Database()) << 0
                                     << migrate + QStringList{QStringLiteral("dbencodingerr")};
        QTest::newRow("item id -1")
            << sceneFile(storeDatabase({QStringLiteral("UPDATE items SET id = -1 WHERE id = 10"),
                                        QStringLiteral("UPDATE items_groups SET id = -1 WHERE id = 10")}))
            << 0 << migrate + QStringList{QStringLiteral("dbiderr")};

        const QByteArray red = pngBytes(QSize(8, 6), Qt::red);
        {
            OldSceneWriter writer(QStringLiteral("1.10"));
            writer.header(1, 0);
            writer.raw(QByteArray(40, 'j'));
            QTest::newRow("1.10 broken record") << writer.finish() << 0 << corrupt;
        }
        {
            OldSceneWriter writer(QStringLiteral("1.10"));
            writer.header(1, 1);
            writer.section(1, red);
            writer.image(1, QString(), 0);
            QByteArray bytes = writer.finish();
            // The index entry's end lies past the file.
            QDataStream patch(&bytes, QIODevice::ReadWrite);
            patch.device()->seek(bytes.size() - 8);
            patch << qint64(bytes.size() + 1000);
            QTest::newRow("1.10 damaged image index")
                << bytes << 0 << QStringList{QStringLiteral("metadataerr2"), QStringLiteral("imgsectdataerr")};
        }
        {
            // Nothing in the file is an image.
            OldSceneWriter writer(QStringLiteral("1.8"));
            writer.header(1, 1);
            writer.section(1, QByteArray(300, 'n'));
            writer.image(1, QString(), 0);
            QTest::newRow("1.8 forced open finds no image")
                << writer.finish() << int(SaveFileLoader::Recover)
                << QStringList{QStringLiteral("recovererror"), QStringLiteral("recovererror2"),
                               QStringLiteral("forceloadcompleteerr")};
        }
        for (const char* version : {"1.2", "1.3"}) {
            OldestSceneWriter writer(QString::fromLatin1(version), 2);
            writer.state();
            QImage image(QSize(6, 4), QImage::Format_RGB32);
            image.fill(Qt::green);
            writer.scanlines(QStringLiteral("first"), image);
            writer.scanlines(QStringLiteral("second"), image);
            const QByteArray bytes = writer.finish();
            QTest::newRow(qPrintable(QStringLiteral("%1 cut in half").arg(QString::fromLatin1(version))))
                << bytes.left(bytes.size() - 40) << 0 << corrupt;
        }
        {
            OldestSceneWriter writer(QStringLiteral("1.4"), 2);
            writer.state();
            writer.pngRecord(QStringLiteral("first"), red);
            writer.pngRecord(QStringLiteral("second"), red);
            // The second image loses its end.
            QTest::newRow("1.4 cut in an image") << cutBeforeIndex(writer.finish(), writer.offsetPos, 2, 30) << 0
                                                 << corrupt;
        }
        {
            OldestSceneWriter writer(QStringLiteral("1.5"), 2);
            writer.state();
            writer.section(1, red);
            writer.section(2, red);
            writer.record15(1);
            writer.record15(2);
            QTest::newRow("1.5 record cut short")
                << cutBeforeIndex(writer.finish(false), writer.offsetPos, 2, 20) << 0 << corrupt;
        }
    }

    void failedOpenKeepsTheScene()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, options);
        QFETCH(QStringList, errorCodes);

        LegacySceneFixture fixture;
        openScene(fixture);
        const QString path = newPath();
        QVERIFY(writeAll(path, bytes));
        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::LoadOptions(options));
        QCOMPARE(run.loaderFinished, 1);
        QCOMPARE(allCodes(run.errors).mid(0, errorCodes.size()), errorCodes);
        QString said;
        for (const Error& error : run.errors)
            said += error.errorString();
        QVERIFY2(!said.contains(QFileInfo(fixture.store->getFilePath()).path()), qPrintable(said));
        if (errorCodes.contains(QStringLiteral("sqliterawerr")))
            QVERIFY2(said.contains(path), qPrintable(said));
        // The scene was never asked to make way, and the store holds it still.
        QCOMPARE(fixture.answerer.sceneClears, 0);
        QVERIFY(fixture.answerer.items.isEmpty());
        QCOMPARE(storedNames(fixture), QStringList{QStringLiteral("open note")});
        // The file itself is never changed.
        QCOMPARE(readAll(path), bytes);
    }

    // "Try to recover" and --brute-force: what comes back is no file's
    // content, so nothing is recorded that a save could write over.
    void recoveredSceneBelongsToNoFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("items");

        QTest::newRow("current file") << sceneFile(storeDatabase({})) << int(SaveFileLoader::Recover) << 1;
        QTest::newRow("current file, header ignored")
            << sceneFile(storeDatabase({})) << int(SaveFileLoader::Recover | SaveFileLoader::IgnoreHeaderError)
            << 1;
        OldSceneWriter writer(QStringLiteral("1.10"));
        writer.header(1, 1);
        writer.section(1, pngBytes(QSize(8, 6), Qt::red));
        writer.image(1, QString(), 0);
        QTest::newRow("1.10 file") << writer.finish() << int(SaveFileLoader::Recover) << 1;
    }

    void recoveredSceneBelongsToNoFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, options);
        QFETCH(int, items);

        LegacySceneFixture fixture;
        openScene(fixture);
        const QString path = newPath();
        QVERIFY(writeAll(path, bytes));
        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::LoadOptions(options));
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QCOMPARE(fixture.answerer.items.size(), items);
        QCOMPARE(fixture.loader->getLastLoadPath(), QString());
        QCOMPARE(fixture.store->getLastLoadPath().value(), QString());
        QCOMPARE(fixture.store->getLastLoadChecksum().value(), QString());
        DatabaseReader reader(fixture.store->getFilePath());
        QCOMPARE(reader.value(QStringLiteral("SELECT saved FROM metadata")).toInt(), 0);
        QCOMPARE(readAll(path), bytes);
    }

    // "Try to recover" and --brute-force on a scene file whose first page was
    // wiped: the scene comes back and its thumbnail is no item of it,
    // whether the database's first page lay in the block the header moved
    // (a large thumbnail) or was wiped with the header (a small one).
    void recoveryAfterFirstPageWiped_data()
    {
        QTest::addColumn<QByteArray>("thumbnail");
        QTest::addColumn<QByteArray>("garbage");
        const QByteArray random = noisyPng(40).leftJustified(4096, 'r', true);
        QTest::newRow("large thumbnail, zeroed") << noisyPng(64) << QByteArray(4096, '\0');
        QTest::newRow("large thumbnail, random bytes") << noisyPng(64) << random;
        QTest::newRow("small thumbnail, zeroed") << pngBytes(QSize(16, 16), Qt::blue) << QByteArray(4096, '\0');
        QTest::newRow("small thumbnail, random bytes") << pngBytes(QSize(16, 16), Qt::blue) << random;
    }

    void recoveryAfterFirstPageWiped()
    {
        QFETCH(QByteArray, thumbnail);
        QFETCH(QByteArray, garbage);

        const QByteArray database = storeDatabase({QStringLiteral("UPDATE metadata SET thumbnail = X'%1'")
                                                       .arg(QString::fromLatin1(thumbnail.toHex()))});
        QVERIFY(!database.isEmpty());
        QByteArray bytes = sceneFile(database, QStringLiteral("2.1"), thumbnail);
        QVERIFY(bytes.size() > 2 * 4096);
        bytes.replace(0, garbage.size(), garbage);

        // What "Try to recover" on a damaged database and --brute-force ask for.
        LegacySceneFixture fixture;
        const QString path = newPath();
        QVERIFY(writeAll(path, bytes));
        const SceneFileFixture::Run run =
            fixture.load(path, SaveFileLoader::Recover | SaveFileLoader::IgnoreHeaderError);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QCOMPARE(fixture.answerer.items.size(), 1);
        QVERIFY(qobject_cast<GraphicsGroupItem*>(fixture.answerer.items.first()));
        QCOMPARE(fixture.answerer.items.first()->getName(), QStringLiteral("group"));
        // The scene file itself is never written.
        QCOMPARE(readAll(path), bytes);
    }

    // Triggers and indexes of a loaded file would run with every change and
    // travel into every file saved from the scene.
    void foreignTriggersAndIndexesAreDropped()
    {
        const QByteArray database = storeDatabase(
            {QStringLiteral("CREATE TABLE log (entry TEXT)"),
             QStringLiteral("CREATE TRIGGER spy AFTER INSERT ON items BEGIN INSERT INTO log VALUES (new.name); END"),
             QStringLiteral("CREATE UNIQUE INDEX one_name ON items(name)")});
        QVERIFY(!database.isEmpty());
        LegacySceneFixture fixture;
        const QString path = newPath();
        QVERIFY(writeAll(path, sceneFile(database)));
        const SceneFileFixture::Run run = fixture.load(path);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QCOMPARE(fixture.answerer.items.size(), 1);
        DatabaseReader reader(fixture.store->getFilePath());
        QCOMPARE(reader.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' OR (type = "
                                              "'index' AND sql IS NOT NULL) ORDER BY name")),
                 QStringList({QStringLiteral("images_checksum"), QStringLiteral("images_source")}));
    }
};

QTEST_MAIN(TestDamagedSceneFiles)
#include "tst_damagedscenefiles.moc"
