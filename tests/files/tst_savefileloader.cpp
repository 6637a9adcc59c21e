/*
 * Exercises saving, opening and restoring scene files, and checks the bytes on disk, the questions
 * asked, the error codes and what stays beside the file. Saves are driven through a
 * SceneFileFixture: its store is filled by fillScene, the loader writes the scene file, and
 * parseSceneFile takes that file apart without the loader's help. Loading tests start from
 * hand-built headers or from a file that savedScene wrote, and often use a second fixture so that
 * nothing is left over from the writer. The tests share one temporary folder and one counter for
 * names. The failing file system has to be installed in initTestCase, before a database connection
 * opens.
 */
#include "testutil_failingvfs.h"
#include "testutil_scenefiles.h"

#include "app/files/versionnumbers.h"
#include "app/images/imagemagicksetup.h"
#include "app/scene/graphicsgroupitem.h"
#include "framework/core/versionutils.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Has the 32 characters of an MD5 in hex, so a header holding it is as long as a real one, yet it
// matches no real content. In the stream it takes 68 bytes: a four-byte length and 32 UTF-16
// units.
const QString Placeholder = QString(32, QLatin1Char('X'));

// A header as old and current writers laid it down, built field by field.
struct HeaderFields
{
    // The version decides which of the other fields encodeHeader writes, so a field set for a
    // version that lacks it has no effect.
    QString version;
    qint16 itemCount = 0;
    qint16 imageCount = 0;
    // Written in place of itemCount and imageCount, as four bytes where those two take two each.
    qint32 oldCount = 0; // before 1.6: one count
    qint64 offset = 0;
    QString programVersion = QStringLiteral("2.0.3");
    // Left unset it is a null string, which QDataStream writes as a bare four-byte marker. Tests
    // that need the full header length set Placeholder.
    QString checksum;
    QByteArray thumbnail;
    // Separate from the thumbnail itself, so that a header can end right after its checksum or
    // carry an empty thumbnail field.
    bool writeThumbnail = false;
};

// Fields are appended in a fixed order and later versions only add to it. For "1.5" the result is
// 10 bytes of version, 4 of count and 8 of offset, 22 together. For "2.1" with a 32-character
// checksum it is 10 + 2 + 2 + 8 + 14 + 68 = 104 bytes before the thumbnail.
QByteArray encodeHeader(const HeaderFields& fields)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The stream version is pinned, because the encoding of some Qt types depends on it and the
    // tests rely on exact byte positions.
    stream.setVersion(QDataStream::Qt_5_13);
    stream << fields.version;
    // Versions are compared part by part as numbers, so "1.10" counts as later than "1.6" and
    // "1.9". A plain text comparison would drop fields from 1.10 headers.
    if (compareVersions(fields.version, QStringLiteral("1.6")) >= 0)
        stream << fields.itemCount << fields.imageCount;
    else
        stream << fields.oldCount;
    if (compareVersions(fields.version, QStringLiteral("1.4")) >= 0)
        stream << fields.offset;
    if (compareVersions(fields.version, QStringLiteral("1.9")) >= 0)
        stream << fields.programVersion;
    if (compareVersions(fields.version, QStringLiteral("1.10")) >= 0)
        stream << fields.checksum;
    // The zero length is written by hand because a default-constructed QByteArray is null, and
    // QDataStream would write 0xFFFFFFFF for it instead of a length of 0.
    if (fields.writeThumbnail && fields.thumbnail.isEmpty())
        stream << quint32(0);
    else if (fields.writeThumbnail)
        stream << fields.thumbnail;
    return bytes;
}

// One image entry of the old formats: 4 + 8 + 8 = 20 bytes, big-endian as QDataStream writes
// integers. The values are not checked here, so tests can build entries that are out of order or
// out of range.
QByteArray indexEntry(qint32 id, qint64 start, qint64 end)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << id << start << end;
    return bytes;
}

// The file's database, put back together from the format: the moved block
// at the header's offset goes back over the header.
struct ParsedSceneFile
{
    QString version;
    // The -1 defaults show only in an object that was not parsed. QDataStream sets a number to 0
    // when it cannot read it, so a file cut short gives 0 here.
    qint16 itemCount = -1;
    qint16 imageCount = -1;
    qint64 offset = -1;
    QString programVersion;
    QString checksum;
    QByteArray thumbnail;
    // Where the stream stood after the thumbnail, which makes it the full header size, thumbnail
    // included. It is also the size of the block that was moved to the end of the file.
    qint64 headerLength = 0;
    // Stays empty when the offset and the header length do not add up to the file's size.
    QByteArray database;
};

// Knows just the layout with two counts, an offset, a program version, a checksum and a thumbnail.
// For a 1.10 file, which encodeHeader can build without a thumbnail, the version is still right,
// but the thumbnail and the header length are not to be relied on.
ParsedSceneFile parseSceneFile(const QByteArray& file)
{
    ParsedSceneFile parsed;
    QDataStream stream(file);
    stream.setVersion(QDataStream::Qt_5_13);
    stream >> parsed.version >> parsed.itemCount >> parsed.imageCount >> parsed.offset >> parsed.programVersion
        >> parsed.checksum >> parsed.thumbnail;
    parsed.headerLength = stream.device()->pos();
    // The header covers the first bytes of the database, and those bytes sit at the offset
    // instead. With a 108-byte header and a 40960-byte database the file has 41068 bytes and the
    // offset is 40960: the last 108 bytes come first, then the 40852 bytes from position 108 on,
    // which gives 40960 again.
    if (parsed.offset > 0 && parsed.offset + parsed.headerLength == file.size())
        parsed.database = file.mid(parsed.offset, parsed.headerLength) + file.mid(parsed.headerLength,
                                                                                parsed.offset - parsed.headerLength);
    return parsed;
}

// The size of 64 by 48 is what saveWritesTheFormat expects back from the thumbnail stored in the
// header.
QImage thumbnailImage()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    return image;
}

// The same values go into the store through fillScene and into the save call, and roundTrip
// compares the rectangle and the horizontal scroll after loading. Changing them here means
// changing them there.
SceneStateData sceneState()
{
    SceneStateData state;
    state.nextItemId = 30;
    state.sceneRect = QRectF(-100, -50, 800, 600);
    state.horizontalScroll = 12;
    state.verticalScroll = -7;
    state.thumbnail = thumbnailImage();
    return state;
}

// What lies at a path, to tell afterwards whether anything about it changed:
// its kind, inode and times, and its bytes, link target or entries.
struct Snapshot
{
    bool exists = false;
    // Filled by lstat, so for a link it describes the link itself and not the file it points to.
    struct stat info = {};
    QByteArray content;

    explicit Snapshot(const QString& path)
    {
        // The path is encoded the way Qt encodes file names, so the system call and the Qt calls
        // below mean the same entry.
        const QByteArray encoded = QFile::encodeName(path);
        exists = ::lstat(encoded.constData(), &info) == 0;
        if (!exists)
            return;
        // A pipe matches none of the branches and leaves the content empty: reading it could
        // block, and would take bytes out of it. For a folder only the names of its direct entries
        // are kept, not what lies inside them.
        if (S_ISREG(info.st_mode))
            content = readAll(path);
        else if (S_ISLNK(info.st_mode))
            content = QFile::encodeName(QFile::symLinkTarget(path));
        else if (S_ISDIR(info.st_mode))
            content = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                          .join(QLatin1Char('/'))
                          .toUtf8();
    }

    // Access time is left out on purpose of the comparison, since taking a snapshot reads the file
    // and may itself move that time. A file replaced by an equal copy still shows, because its
    // inode differs.
    bool operator==(const Snapshot& other) const
    {
        return exists == other.exists && info.st_ino == other.info.st_ino && info.st_mode == other.info.st_mode
               && info.st_size == other.info.st_size && info.st_mtim.tv_sec == other.info.st_mtim.tv_sec
               && info.st_mtim.tv_nsec == other.info.st_mtim.tv_nsec && content == other.content;
    }
};

// A reader that waits in the open of a pipe (what the program must never
// do) is let go, so that a failing test still ends.
void releasePipeReaders(const QString& pipe)
{
    // With O_NONBLOCK this open fails at once when no reader holds the pipe, and otherwise it lets
    // a blocked reader through, which then sees the end of the data on close. There is no O_TRUNC,
    // so calling it on a regular file or on a link to one leaves the contents as they were.
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

// The journal a transaction of another, smaller database leaves when its
// process dies half-way: SQLite plays such a journal back into whatever
// database it finds it beside.
QByteArray journalOfAnotherDatabase(const QString& folder)
{
    // The database is created in the folder handed in, and removed before returning, so the
    // caller's folder holds nothing of it when the real test begins.
    const QByteArray database = QFile::encodeName(folder + QStringLiteral("/other.db"));
    sqlite3* db = nullptr;
    QByteArray journal;
    // Twenty rows of 3000 random bytes are committed first, then updated in a transaction left
    // open. With a cache of one page SQLite has to write changed pages out before the commit, so
    // the journal on disk already holds the old pages. It is read at that moment, because the
    // rollback deletes it.
    if (sqlite3_open(database.constData(), &db) == SQLITE_OK
        && sqlite3_exec(db,
                        "PRAGMA journal_mode=DELETE; CREATE TABLE t(x);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)"
                        " INSERT INTO t SELECT randomblob(3000) FROM n;"
                        "PRAGMA cache_size=1; BEGIN; UPDATE t SET x = randomblob(3000);",
                        nullptr, nullptr, nullptr)
               == SQLITE_OK)
        journal = readAll(QFile::decodeName(database) + QStringLiteral("-journal"));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QFile::remove(QFile::decodeName(database));
    // Empty when one of the SQL steps failed, so the caller has to check the size before relying
    // on it.
    return journal;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row. The tests build
// their own fixtures, so what they share is the folder, the name counter and process-wide state
// such as settings, limits and the message handler, which a test must put back.
class TestSaveFileLoader : public QObject
{
    Q_OBJECT

private:
    // Deleted with its contents when the test object goes, which fails for folders left read-only
    // or immutable. Tests that lock a folder therefore unlock it before their first check.
    QTemporaryDir dir;
    QString magickTemp;
    // Counted up by both newPath and newFolder, so a name is not handed out twice in one run.
    int fileNumber = 0;

    // Only makes up a name, such as file7.mrb; nothing exists there until the caller writes it.
    // Tests use this for a save to a new target, where no question about overwriting comes up.
    QString newPath(const QString& suffix = QStringLiteral(".mrb"))
    {
        return dir.filePath(QStringLiteral("file%1%2").arg(++fileNumber).arg(suffix));
    }

    // A new empty folder of its own, named after `kind`.
    QString newFolder(const QString& kind)
    {
        // An empty string tells the caller that the folder could not be made. Callers check for
        // it, since a path built on it would point to the root of the file system.
        const QString folder = dir.filePath(kind + QString::number(++fileNumber));
        return QDir().mkpath(folder) ? folder : QString();
    }

    // Two top-level groups, one with a nested child, and one embedded image.
    static void fillScene(SceneFileFixture& fixture)
    {
        // A failed QVERIFY in here returns from this helper only. The test that called it is
        // marked as failed but runs on with a store that is partly filled.
        SceneSerializerSqlite& store = *fixture.store;
        GraphicsGroupItem outer;
        outer.setId(10);
        outer.setName(QStringLiteral("outer"));
        outer.setZValue(2);
        QVERIFY(store.storeItem(&outer, 10).isSuccess());
        GraphicsGroupItem inner;
        inner.setId(11);
        inner.setName(QStringLiteral("inner"));
        // The parent is set before the item is stored, and saveWritesTheFormat later finds 10 in
        // the parent column of item 11.
        inner.setParentItem(&outer);
        QVERIFY(store.storeItem(&inner, 11).isSuccess());
        GraphicsGroupItem other;
        // This is 2147483648, one more than a signed 32-bit integer can hold. An id cut to 32 bits
        // anywhere on the way would show in the names that the loading tests compare.
        other.setId(qint64(1) << 31);
        other.setName(QStringLiteral("other"));
        QVERIFY(store.storeItem(&other, other.getId()).isSuccess());
        inner.setParentItem(nullptr);

        ImageData image;
        // Filler rather than a real PNG, whatever the format says: storing does not depend on the
        // bytes being decodable. The size spreads the database over several pages.
        image.data = QByteArray(20000, 'p');
        image.format = QStringLiteral("png");
        image.size = QSize(10, 10);
        image.origin = QStringLiteral("origin.png");
        QVERIFY(store.storeImage(image).isSuccess());

        QVERIFY(store.storeSceneState(sceneState()).isSuccess());
        // Flushed so that the rows are in the working file itself, which several tests open
        // through a DatabaseReader of their own.
        QVERIFY(store.flush(true).isSuccess());
    }

    // What lies beside the working store: a copy left behind would show here.
    static QStringList storeFolderFiles(SceneFileFixture& fixture)
    {
        // Compared before and after a load, so a leftover shows as an extra name. Hidden files are
        // not listed.
        return QDir(QFileInfo(fixture.store->getFilePath()).path()).entryList(QDir::Files, QDir::Name);
    }

    // Gives one text per top-level item with its direct children added, such as "10:outer/inner".
    // The list is sorted as text, so the order in which items arrive does not matter. The cast
    // holds because the children in these scenes are GraphicsGroupItems.
    static QStringList itemNames(const QList<GraphicsItem*>& items)
    {
        QStringList names;
        for (GraphicsItem* item : items) {
            QString name = QStringLiteral("%1:%2").arg(item->getId()).arg(item->getName());
            for (QGraphicsItem* child : item->childItems())
                name += QStringLiteral("/%1").arg(static_cast<GraphicsItem*>(child)->getName());
            names.append(name);
        }
        names.sort();
        return names;
    }

    // A saved fixture scene: the file's path and checksum.
    QPair<QString, QString> savedScene()
    {
        // The fixture is gone when this returns, so the caller gets a file that no open store
        // belongs to any more.
        SceneFileFixture fixture;
        fillScene(fixture);
        const QString path = newPath();
        const SceneFileFixture::Run run = fixture.save(path, QString(), sceneState());
        if (!run.errors.isEmpty())
            qWarning() << run.errors.first().errorString();
        // The checksum is the one stored in the header, read back from the file and not taken from
        // the loader. After a failed save the warning above is the only hint, and callers notice
        // when their own checks fail.
        return {path, parseSceneFile(readAll(path)).checksum};
    }

private slots:
    void initTestCase()
    {
        // Everything below writes into this folder, so there is no point in going on without it.
        QVERIFY(dir.isValid());
        // Before any connection opens: each picks its file system then.
        QVERIFY(FailingVfs::install());
        // Created before ImageMagick is set up, because its path is handed to the initialisation.
        magickTemp = dir.filePath(QStringLiteral("magick"));
        QDir().mkpath(magickTemp);
        QVERIFY(imagemagicksetup::initialize(2, magickTemp));
        // The file-size limit must fail the write, not end the process.
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void cleanupTestCase() { imagemagicksetup::terminate(); }

    // --- versions ---------------------------------------------------------------

    void versionTexts_data()
    {
        // The expected number is major * 100000 + minor * 100 + patch: "2.0.3" gives 200003 and
        // "1.10" gives 100000 + 1000 = 101000. A part that is missing, not a number or too large
        // counts as 0, so "99999999999.1" leaves just the minor part, 100.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("major only") << "2" << 200000;
        QTest::newRow("program") << "2.0.3" << 200003;
        QTest::newRow("two digit minor") << "1.10" << 101000;
        QTest::newRow("not a number") << "1.x.3" << 100003;
        QTest::newRow("empty parts") << ".." << 0;
        QTest::newRow("fourth part ignored") << "2.1.1.9" << 200101;
        QTest::newRow("out of range") << "99999999999.1" << 100;
    }

    void versionTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(versionStringToInt(text), number);
    }

    void versionFromInt()
    {
        // The way back: 200101 splits into 2, 1 and 1, and the short form drops the patch. The
        // short form is what stands in the header of a saved file, while the database keeps the
        // full number.
        QCOMPARE(versionStringFromInt(200101), QStringLiteral("2.1.1"));
        QCOMPARE(versionStringFromIntShort(200101), QStringLiteral("2.1"));
        QCOMPARE(versionStringFromInt(101000), QStringLiteral("1.10.0"));
        // A missing part equals zero in a comparison, so "2.1" and "2.1.0" are the same version.
        QCOMPARE(compareVersions(QStringLiteral("2.1"), QStringLiteral("2.1.0")), 0);
        QCOMPARE(compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 1);
    }

    // --- header reading -------------------------------------------------------------

    void readHeader_data()
    {
        // The columns after the bytes are the first error code, the number of image entries the
        // loader kept, and whether the header could be read to its end. A header can be readable
        // and still be refused for its values.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<int>("imageEntries");
        QTest::addColumn<bool>("headerReadable");

        const QByteArray body(500, 'b');

        HeaderFields v15{QStringLiteral("1.5")};
        v15.oldCount = 3;
        // The offset takes eight bytes whatever its value, so the header can be measured before
        // the offset is set. Here that is 22 bytes, and with the 500 of the body the index starts
        // at 522. The single count of 3 then announces three entries.
        v15.offset = encodeHeader(v15).size() + body.size();
        QTest::newRow("1.5 one count for both")
            << encodeHeader(v15) + body + indexEntry(1, 40, 50) + indexEntry(2, 50, 60) + indexEntry(3, 60, 70)
            << QString() << 3 << true;

        // A 1.3 header ends after the count, so it has no offset and no index to look for, and a
        // negative count is let through with no entries.
        HeaderFields v13{QStringLiteral("1.3")};
        v13.oldCount = -4;
        QTest::newRow("1.3 negative count accepted") << encodeHeader(v13) + body << QString() << 0 << true;

        HeaderFields v14{QStringLiteral("1.4")};
        // The difference from 1.3 is the offset: from 1.4 on there is an index to find, and a
        // negative count is an error.
        v14.oldCount = -1;
        v14.offset = 30;
        QTest::newRow("1.4 negative count") << encodeHeader(v14) + body << "metadataerr" << 0 << true;

        HeaderFields v21{QStringLiteral("2.1")};
        // Files of this version keep their images in the database, so the header's counts have to
        // be 0. The header itself is complete, hence readable.
        v21.imageCount = 1;
        v21.writeThumbnail = true;
        QTest::newRow("2.1 with image count") << encodeHeader(v21) + body << "metadataerr" << 0 << true;

        HeaderFields v110{QStringLiteral("1.10")};
        v110.itemCount = 2;
        v110.imageCount = 2;
        v110.checksum = Placeholder;
        // The header takes 106 bytes, two more than for "2.1" because "1.10" is one character
        // longer. With the body the index starts at 606, and a file with two entries ends at 646.
        v110.offset = encodeHeader(v110).size() + body.size();
        // The second entry starts at 50, before the first one ends at 200. Both entries are still
        // reported, so the count of 2 shows that the check does not empty the list.
        QTest::newRow("index out of order")
            << encodeHeader(v110) + body + indexEntry(1, 100, 200) + indexEntry(2, 50, 60) << "imgsectdataerr" << 2
            << true;
        // An end of 99999 lies far past the 646 bytes of the file.
        QTest::newRow("index past the end")
            << encodeHeader(v110) + body + indexEntry(1, 100, 200) + indexEntry(2, 200, 99999) << "imgsectdataerr"
            << 2 << true;
        QTest::newRow("index negative id")
            << encodeHeader(v110) + body + indexEntry(-1, 100, 200) + indexEntry(2, 200, 300) << "imgsectdataerr"
            << 2 << true;
        // The header announces two entries and the file ends after the first, so one is kept and
        // the second read runs off the end.
        QTest::newRow("index cut short") << encodeHeader(v110) + body + indexEntry(1, 100, 200) << "streampastenderr"
                                         << 1 << true;

        QTest::newRow("invalid version") << encodeHeader(HeaderFields{QStringLiteral("two")}) + body << "metadataerr"
                                         << 0 << true;
        // Twenty bytes hold the version (10) and the counts (4), but just six of the eight bytes
        // of the offset. This is the row where the header cannot be read to its end.
        QTest::newRow("cut short") << encodeHeader(v21).left(20) << "streampastenderr" << 0 << false;
    }

    void readHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, errorCode);
        QFETCH(int, imageEntries);
        QFETCH(bool, headerReadable);

        SceneFileFixture fixture;
        // The bytes are written out and read back through a QFile, because loadFileMetadata works
        // on an open file.
        const QString path = newPath();
        QVERIFY(writeAll(path, bytes));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const SaveFileLoader::SaveMetadata metadata = fixture.loader->loadFileMetadata(&file);
        // Only the outermost code is compared, and an empty text stands for no error.
        QCOMPARE(metadata.error.isError() ? codes(metadata.error).first() : QString(), errorCode);
        QCOMPARE(metadata.images.size(), imageEntries);
        QCOMPARE(metadata.headerReadable, headerReadable);
        // Holds for the cut and the refused headers too: hasHeader is about bytes being there, not
        // about them being valid. The empty file in the next test is the opposite case.
        QVERIFY(metadata.hasHeader);
        if (metadata.headerReadable && errorCode.isEmpty()) {
            // Files before 1.10 store no checksum: they always match.
            QCOMPARE(metadata.loadedChecksum, metadata.actualChecksum);
            QCOMPARE(metadata.fileSize, qint64(bytes.size()));
        }
    }

    void readHeaderCurrentAndEmpty()
    {
        SceneFileFixture fixture;
        HeaderFields fields{QStringLiteral("2.1")};
        fields.checksum = Placeholder;
        fields.writeThumbnail = true;
        fields.offset = 1000;
        const QByteArray header = encodeHeader(fields);
        // Fixes the layout that other checks count on: 104 bytes up to the end of the checksum and
        // four for the length of an empty thumbnail. If this number changes, the positions 36 and
        // 104 used elsewhere have to change with it.
        QCOMPARE(header.size(), 108);
        const QString path = newPath();
        QVERIFY(writeAll(path, header + QByteArray(900, 'd')));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        SaveFileLoader::SaveMetadata metadata = fixture.loader->loadFileMetadata(&file);
        QVERIFY(!metadata.error.isError());
        QCOMPARE(metadata.dataStart, qint64(108));
        QCOMPARE(metadata.offset, qint64(1000));
        // The stored text is returned as it is, although it does not match the content. A mismatch
        // is not an error at this stage; whether to go on is asked later, during a load.
        QCOMPARE(metadata.loadedChecksum, Placeholder);
        // The hash starts right after the checksum field, so it covers the thumbnail and the rest
        // of the file, but neither itself nor the version, counts and offset before it.
        QCOMPARE(metadata.actualChecksum, md5(readAll(path).mid(104)));

        const QString empty = newPath();
        QVERIFY(writeAll(empty, QByteArray()));
        QFile emptyFile(empty);
        QVERIFY(emptyFile.open(QIODevice::ReadOnly));
        // An empty file counts as a scene without a header. It takes the current versions instead
        // of ones read from the file, and it is not an error.
        metadata = fixture.loader->loadFileMetadata(&emptyFile);
        QVERIFY(!metadata.error.isError());
        QVERIFY(!metadata.hasHeader);
        QCOMPARE(metadata.version, QStringLiteral("2.1.1"));
        QCOMPARE(metadata.applicationVersion, QStringLiteral("2.0.3"));
    }

    // --- saving ---------------------------------------------------------------------

    void saveWritesTheFormat()
    {
        SceneFileFixture fixture;
        fillScene(fixture);
        // The spy is attached before the save, since the signal comes while the save runs.
        QSignalSpy saved(fixture.loader.get(), &SaveFileLoader::checksumSaved);
        const QString path = newPath();
        const SceneFileFixture::Run run = fixture.save(path, QString(), sceneState());
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QVERIFY(run.jobBeforeLoader);
        // The target did not exist, so there was nothing to overwrite and nothing to ask about.
        QVERIFY(fixture.answerer.asked.isEmpty());

        const QByteArray file = readAll(path);
        const ParsedSceneFile parsed = parseSceneFile(file);
        QCOMPARE(parsed.version, QStringLiteral("2.1"));
        QCOMPARE(parsed.itemCount, qint16(0));
        QCOMPARE(parsed.imageCount, qint16(0));
        QCOMPARE(parsed.programVersion, QStringLiteral("2.0.3"));
        // The file is the database plus one header length, as the displaced start of the database
        // is appended at the end. The offset therefore equals the size of the database.
        QCOMPARE(parsed.offset, file.size() - parsed.headerLength);
        QCOMPARE(parsed.checksum, md5(file.mid(104)));
        // FF D8 is how a JPEG begins, so the thumbnail is stored encoded and not as raw pixels.
        QVERIFY(parsed.thumbnail.startsWith("\xFF\xD8"));
        QCOMPARE(QImage::fromData(parsed.thumbnail).size(), QSize(64, 48));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().first().toString(), parsed.checksum);
        // The store remembers the same checksum and path, which makes a later save able to tell
        // whether the file was changed in between.
        QCOMPARE(fixture.store->getLastLoadChecksum().value(), parsed.checksum);
        QCOMPARE(fixture.store->getLastLoadPath().value(), path);

        const QString restored = newPath(QStringLiteral(".db"));
        QVERIFY(writeAll(restored, parsed.database));
        // Opening the reassembled bytes with a separate connection proves that both blocks went
        // back to their places; a shift by one byte would fail the integrity check.
        DatabaseReader reader(restored);
        QCOMPARE(reader.value(QStringLiteral("PRAGMA application_id")).toInt(), 940753918);
        QCOMPARE(reader.value(QStringLiteral("PRAGMA user_version")).toInt(), 200101);
        QCOMPARE(reader.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(reader.column(QStringLiteral("SELECT name FROM items ORDER BY id")),
                 QStringList({QStringLiteral("outer"), QStringLiteral("inner"), QStringLiteral("other")}));
        QCOMPARE(reader.value(QStringLiteral("SELECT parent FROM items WHERE id=11")).toLongLong(), qint64(10));
    }

    void saveWithoutHeaderSetting()
    {
        SceneFileFixture fixture;
        fillScene(fixture);
        // Another object for the same setting: what it sets is what the loader reads during the
        // save below.
        Setting setting(QStringLiteral("UseCustomSaveFileHeader"), true, Setting::UserOption, Setting::NotSensitive,
                        QStringLiteral("Dev Settings"));
        setting.set(false);
        QSignalSpy saved(fixture.loader.get(), &SaveFileLoader::checksumSaved);
        const QString path = newPath();
        const SceneFileFixture::Run run = fixture.save(path, QString(), sceneState());
        // Put back before the first check, because a failing QVERIFY leaves the function and the
        // following tests would then save without headers.
        setting.set(true);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QVERIFY(readAll(path).startsWith("SQLite format 3"));
        QCOMPARE(saved.size(), 1);
        // The signal still comes once, with an empty checksum: without a header there is no place
        // to store one. The store records the same empty value.
        QCOMPARE(saved.first().first().toString(), QString());
        QCOMPARE(fixture.store->getLastLoadChecksum().value(), QString());
        DatabaseReader reader(path);
        QCOMPARE(reader.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    }

    void saveQuestions_data()
    {
        // The rows name the question that gets an answer; others stay unanswered. The column
        // "asked" lists the questions in the order they must come, up to the one that ends the
        // save. The error code is empty in each row, since a cancelled save is not reported as an
        // error.
        QTest::addColumn<QString>("target");   // "current", "legacy" or "broken"
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("errorCode");

        const QString before = QStringLiteral("checksumLoadedBeforeSave");
        const QString newer = QStringLiteral("aboutToOverwriteSaveFromNewerVersion");
        const QString old = QStringLiteral("aboutToOverwriteOldFormat");
        const QString broken = QStringLiteral("aboutToOverwriteBrokenFile");

        // Two questions are asked and neither gets an answer, and the save goes through: silence
        // counts as consent here.
        QTest::newRow("current, no answer") << "current" << newer << int(Answer::None) << QStringList{before, newer}
                                            << true << QString();
        // Cancelling the first question keeps the second from being asked.
        QTest::newRow("current, checksum cancelled") << "current" << before << int(Answer::Cancel)
                                                     << QStringList{before} << false << QString();
        QTest::newRow("current, newer cancelled") << "current" << newer << int(Answer::Cancel)
                                                  << QStringList{before, newer} << false << QString();
        QTest::newRow("legacy, converted") << "legacy" << old << int(Answer::Convert) << QStringList{before, old}
                                           << true << QString();
        // Without an answer the file keeps its old format.
        QTest::newRow("legacy, no answer") << "legacy" << old << int(Answer::None) << QStringList{before, old}
                                           << true << QString();
        QTest::newRow("legacy, kept") << "legacy" << old << int(Answer::KeepOld) << QStringList{before, old} << true
                                      << QString();
        QTest::newRow("legacy, cancelled") << "legacy" << old << int(Answer::Cancel) << QStringList{before, old}
                                           << false << QString();
        // A file whose header cannot be read is not compared with a checksum, so the question
        // about the broken file is the only one.
        QTest::newRow("broken, no answer") << "broken" << broken << int(Answer::None) << QStringList{broken} << true
                                           << QString();
        QTest::newRow("broken, cancelled") << "broken" << broken << int(Answer::Cancel) << QStringList{broken}
                                           << false << QString();
    }

    void saveQuestions()
    {
        QFETCH(QString, target);
        QFETCH(QString, question);
        QFETCH(int, answer);
        QFETCH(QStringList, asked);
        QFETCH(bool, written);
        QFETCH(QString, errorCode);

        QByteArray existing;
        if (target == QLatin1String("current")) {
            existing = readAll(savedScene().first);
        } else if (target == QLatin1String("legacy")) {
            HeaderFields fields{QStringLiteral("1.10")};
            fields.checksum = Placeholder;
            // A legacy file without images: the offset points to the very end of the file, 106 +
            // 40 = 146, and the counts of 0 announce no index there.
            fields.offset = encodeHeader(fields).size() + 40;
            existing = encodeHeader(fields) + QByteArray(40, 'l');
        } else {
            // A length of 2 and one UTF-16 unit: a version text that is no version, with nothing
            // after it. The explicit size is needed because the bytes start with zeros, which
            // would end a C string.
            existing = QByteArray("\x00\x00\x00\x02zz", 6);
        }
        QVERIFY(!existing.isEmpty());

        SceneFileFixture fixture;
        fillScene(fixture);
        // The scene gets a folder to itself, so that the listing at the end shows leftovers of the
        // save and nothing from other tests.
        const QString folder = newFolder(QStringLiteral("target"));
        QVERIFY(!folder.isEmpty());
        const QString path = folder + QStringLiteral("/scene.mrb");
        QVERIFY(writeAll(path, existing));
        fixture.answerer.answers.insert(question, Answer(answer));
        // The checksum passed in belongs to none of the targets, which leads to the question
        // before saving wherever the target has a readable header.
        const SceneFileFixture::Run run = fixture.save(path, QStringLiteral("expected"), sceneState());

        QCOMPARE(fixture.answerer.asked, asked);
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QVERIFY(run.jobBeforeLoader);
        QCOMPARE(run.errors.isEmpty() ? QString() : codes(run.errors.first()).first(), errorCode);
        if (asked.contains(QStringLiteral("aboutToOverwriteSaveFromNewerVersion")))
            QCOMPARE(fixture.answerer.newerVersion, QStringLiteral("2.0.3"));
        const QByteArray now = readAll(path);
        // Unless conversion is chosen, a legacy target is rewritten in its own format. Only the
        // version is checked, as parseSceneFile does not fit the rest of a 1.10 header and its
        // checksum field ends at 106, not at 104.
        if (written && target == QLatin1String("legacy") && Answer(answer) != Answer::Convert) {
            QVERIFY(now != existing);
            QCOMPARE(parseSceneFile(now).version, QStringLiteral("1.10"));
        } else if (written) {
            QVERIFY(now != existing);
            QCOMPARE(parseSceneFile(now).checksum, md5(now.mid(104)));
        } else {
            QCOMPARE(now, existing);
        }
        // Hidden files are listed too, so a temporary file would show whether the save went
        // through or was cancelled.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("scene.mrb")});
    }

    void saveFailuresLeaveTheTarget_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("errorCode");
        QTest::newRow("read-only folder") << "readonly" << "saveopenerr";
        QTest::newRow("file-size limit") << "fsize" << "saveopenerr";
        QTest::newRow("missing target with checksum") << "missing" << "saveopenerr";
    }

    void saveFailuresLeaveTheTarget()
    {
        QFETCH(QString, failure);
        QFETCH(QString, errorCode);

        SceneFileFixture fixture;
        fillScene(fixture);
        const QString folder = newFolder(QStringLiteral("target"));
        QVERIFY(!folder.isEmpty());
        const QString path = folder + QStringLiteral("/scene.mrb");
        const QByteArray existing("previous contents");
        QString checksum;
        if (failure == QLatin1String("fsize")) {
            // A first save leaves the store holding what the second one
            // writes into it, so that under the limit only the copy grows a
            // file; a large image makes the copy cross the limit.
            ImageData image;
            // Three MiB against a limit of one MiB, so the copy has to hit the limit well before
            // it is complete.
            image.data = QByteArray(3 * 1024 * 1024, 'q');
            image.format = QStringLiteral("png");
            image.size = QSize(10, 10);
            QVERIFY(fixture.store->storeImage(image).isSuccess());
            QVERIFY(fixture.store->flush(true).isSuccess());
            QVERIFY(fixture.save(path, QString(), sceneState()).errors.isEmpty());
        }
        // For the missing target a checksum is passed while nothing lies at the path: the save
        // expects a file it has seen before and refuses when it is gone. The other rows pass no
        // checksum, and their target holds bytes that must survive.
        if (failure != QLatin1String("missing"))
            QVERIFY(writeAll(path, existing));
        else
            checksum = QStringLiteral("expected");

        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        // Root ignores permissions: it gets an immutable folder instead.
        const bool root = geteuid() == 0;
        if (failure == QLatin1String("readonly")) {
            // The attribute needs support from the file system and the right privileges. Where it
            // cannot be set the failure cannot be produced, so the row is skipped and not passed.
            if (root && QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) != 0)
                QSKIP("The folder could not be made read-only.");
            // Read and execute are kept so that the target can still be looked up and read; only
            // new entries in the folder are refused.
            if (!root)
                QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        SceneFileFixture::Run run;
        if (failure == QLatin1String("fsize")) {
            // Only the copy runs under the limit: the store wrote everything
            // it had before.
            rlimit limit = previous;
            // Only the soft limit is lowered. The hard limit stays, so the process may raise the
            // soft one again without privileges.
            limit.rlim_cur = 1024 * 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
            run = fixture.save(path, checksum, sceneState());
            // The limit holds for the whole process, so it is lifted right after the save, before
            // the test log or another file can run into it.
            setrlimit(RLIMIT_FSIZE, &previous);
        } else {
            run = fixture.save(path, checksum, sceneState());
        }
        if (failure == QLatin1String("readonly") && root)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
        // Comes after the attribute is taken off, since an immutable folder refuses a change of
        // permissions, and before the checks, since a failing one returns and the temporary folder
        // could not be removed.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QCOMPARE(run.errors.size(), 1);
        // Hitting the size limit may be reported as a failed open or as a lack of space, and
        // either is accepted. The other rows have to match their code exactly.
        QVERIFY2(codes(run.errors.first()).first() == errorCode
                     || (failure == QLatin1String("fsize")
                         && codes(run.errors.first()).first() == QLatin1String("savenospaceerr")),
                 qPrintable(run.errors.first().errorString()));
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        if (failure != QLatin1String("missing"))
            QCOMPARE(readAll(path), existing);
        // A missing target stays missing, so that folder is empty, and in the other rows the old
        // file is the one entry.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                 failure == QLatin1String("missing") ? 0 : 1);
    }

    // Once the new file has replaced the target, the save is done: the
    // working database's records of it that fail to be written afterwards
    // are warned about, the save does not fail.
    void recordsAfterReplacementFailOnlyWithWarning()
    {
        SceneFileFixture fixture;
        fillScene(fixture);
        const QString path = newPath();
        QString savedChecksum;
        // The direct connection runs the lambda inside the emit, so the value is there when save
        // returns, without waiting for an event loop.
        QObject::connect(fixture.loader.get(), &SaveFileLoader::checksumSaved, fixture.loader.get(),
                         [&savedChecksum](QString checksum, LoadJob*) { savedChecksum = checksum; },
                         Qt::DirectConnection);

        // Static because a message handler is a plain function pointer: the lambda may not
        // capture, but it can reach a static. It outlives the call, so it is cleared first.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                                                    const QString& message) {
            if (type == QtWarningMsg)
                warnings.append(message);
        });
        // Every write into the working database (and its journal) fails from
        // the moment the target exists, which is the rename.
        FailingVfs::failWritesTo(fixture.store->getFilePath(), [path] { return QFileInfo::exists(path); });
        const SceneFileFixture::Run run = fixture.save(path, QString(), sceneState());
        // Read before the rule is cleared, and the handler goes back before the first check, so
        // that a failure here does not swallow the messages of later tests.
        const int failedWrites = FailingVfs::failedWrites();
        FailingVfs::clear();
        qInstallMessageHandler(previous);

        // Without a failed write the rest would pass and prove nothing, so this makes sure that
        // the situation came about.
        QVERIFY2(failedWrites > 0, "no write after the replacement failed");
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QVERIFY(!run.canceled);
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        const QStringList bookkeeping =
            warnings.filter(QStringLiteral("Failed to update saved status of the temporary save file"));
        QVERIFY2(!bookkeeping.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));

        // The file is the whole new scene, and the workflow learnt its
        // checksum for the next save over it.
        const ParsedSceneFile parsed = parseSceneFile(readAll(path));
        QCOMPARE(savedChecksum, parsed.checksum);
        // Loaded into a fresh fixture, so the result comes from the file and not from the store
        // whose writes failed.
        SceneFileFixture other;
        const SceneFileFixture::Run loaded = other.load(path);
        QVERIFY2(loaded.errors.isEmpty(), qPrintable(loaded.errors.value(0).errorString()));
        QCOMPARE(itemNames(other.answerer.items),
                 QStringList({QStringLiteral("10:outer/inner"), QStringLiteral("2147483648:other")}));
    }

    void saveWithoutThumbnail()
    {
        SceneFileFixture fixture;
        fillScene(fixture);
        SceneStateData state = sceneState();
        // Only the state passed to the save loses its image; the store still holds the one from
        // fillScene, and the header follows the state that was passed.
        state.thumbnail = QImage();
        const QString path = newPath();
        const SceneFileFixture::Run run = fixture.save(path, QString(), state);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        const QByteArray file = readAll(path);
        const ParsedSceneFile parsed = parseSceneFile(file);
        QCOMPARE(parsed.headerLength, qint64(108));
        QVERIFY(parsed.thumbnail.isEmpty());
        // The empty thumbnail is stored as a length of 0, not as the marker for a null array, and
        // these four bytes belong to the hashed part.
        QCOMPARE(file.mid(104, 4), QByteArray(4, '\0'));
        QCOMPARE(parsed.checksum, md5(file.mid(104)));

        SceneFileFixture other;
        const SceneFileFixture::Run loaded = other.load(path);
        QVERIFY2(loaded.errors.isEmpty(), qPrintable(loaded.errors.value(0).errorString()));
        QCOMPARE(itemNames(other.answerer.items).size(), 2);
    }

    // --- opening --------------------------------------------------------------------

    void roundTrip()
    {
        // The writing fixture no longer exists, so the loader below knows nothing but the file.
        const auto [path, checksum] = savedScene();
        SceneFileFixture fixture;
        const SceneFileFixture::Run run = fixture.load(path);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QVERIFY(run.jobBeforeLoader);
        QCOMPARE(run.progress, QList<int>({1, 2, 3}));
        // The checksum question is asked although both values match, and it is the only one. The
        // pair handed over holds the stored and the computed checksum, which are equal here.
        QCOMPARE(fixture.answerer.asked, QStringList{QStringLiteral("checksumLoaded")});
        QCOMPARE(fixture.answerer.checksums.first().first, checksum);
        QCOMPARE(fixture.answerer.checksums.first().second, checksum);
        QCOMPARE(fixture.answerer.sceneClears, 1);
        QCOMPARE(itemNames(fixture.answerer.items),
                 QStringList({QStringLiteral("10:outer/inner"), QStringLiteral("2147483648:other")}));
        QCOMPARE(fixture.answerer.states.size(), 1);
        QCOMPARE(fixture.answerer.states.first().sceneRect, QRectF(-100, -50, 800, 600));
        QCOMPARE(fixture.answerer.states.first().horizontalScroll, 12);
        // Loader and store have to agree on path and checksum, because either may be asked for
        // them before the next save.
        QCOMPARE(fixture.loader->getLastLoadPath(), path);
        QCOMPARE(fixture.loader->getLastLoadChecksum(), checksum);
        QCOMPARE(fixture.store->getLastLoadPath().value(), path);
        QCOMPARE(fixture.store->getLastLoadChecksum().value(), checksum);
        // The scene file itself is never changed.
        QCOMPARE(md5(readAll(path).mid(104)), checksum);
    }

    void alteredChecksum_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("answered") << false;
        QTest::newRow("cancelled") << true;
    }

    void alteredChecksum()
    {
        QFETCH(bool, cancel);
        const QString path = savedScene().first;
        QByteArray bytes = readAll(path);
        // Flips one bit well behind the checksum field. The header stays readable and the stored
        // checksum stays as it was, so only the computed one differs.
        bytes[bytes.size() - 200] = char(bytes.at(bytes.size() - 200) ^ 0x01);
        QVERIFY(writeAll(path, bytes));

        SceneFileFixture fixture;
        fillScene(fixture);
        if (cancel)
            fixture.answerer.answers.insert(QStringLiteral("checksumMismatchDetected"), Answer::Cancel);
        // Taken before the load, as the reference for finding a working copy left behind.
        const QStringList storeFolder = storeFolderFiles(fixture);
        const SceneFileFixture::Run run = fixture.load(path);
        QCOMPARE(fixture.answerer.asked,
                 QStringList({QStringLiteral("checksumLoaded"), QStringLiteral("checksumMismatchDetected")}));
        QCOMPARE(run.loaderFinished, 1);
        if (cancel) {
            QVERIFY(run.errors.isEmpty());
            QCOMPARE(fixture.answerer.sceneClears, 0);
            // An empty path shows that the store was not replaced: fillScene stores no path, while
            // a finished load would have recorded one. The three rows below are the ones from
            // before.
            QCOMPARE(fixture.store->getLastLoadPath().value(), QString());
            DatabaseReader reader(fixture.store->getFilePath());
            QCOMPARE(reader.column(QStringLiteral("SELECT name FROM items ORDER BY id")).size(), 3);
            // The working copy made while the checksum was computed is gone.
            QCOMPARE(storeFolderFiles(fixture), storeFolder);
        } else {
            QCOMPARE(fixture.answerer.sceneClears, 1);
        }
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("options");
        QTest::addColumn<QStringList>("errorCodes");
        QTest::addColumn<QStringList>("asked");

        HeaderFields v30{QStringLiteral("3.0")};
        v30.programVersion = QStringLiteral("3.0.1");
        v30.checksum = Placeholder;
        v30.writeThumbnail = true;
        // Refused on the version alone, before the checksum is asked about; hence the empty list.
        QTest::newRow("version 3.0") << encodeHeader(v30) + QByteArray(300, 'x') << 0
                                     << QStringList{QStringLiteral("loadtoonewerr2"),
                                                    QStringLiteral("loadgenericdetails")}
                                     << QStringList();
        // Too old for the loader, but that comes out only after the question about the checksum,
        // unlike with a version that is too new.
        QTest::newRow("version 1.1") << encodeHeader(HeaderFields{QStringLiteral("1.1")}) + QByteArray(300, 'x') << 0
                                     << QStringList{QStringLiteral("loadunknown"),
                                                    QStringLiteral("loadgenericdetails")}
                                     << QStringList{QStringLiteral("checksumLoaded")};
        HeaderFields bad{QStringLiteral("2.1")};
        bad.imageCount = 2;
        bad.checksum = Placeholder;
        bad.writeThumbnail = true;
        // Two images announced in a 2.1 header contradict the format. The user is asked about a
        // broken file, and the error carries the reason as its second code.
        QTest::newRow("corrupt header") << encodeHeader(bad) + QByteArray(300, 'x') << 0
                                        << QStringList{QStringLiteral("metadataerr2"), QStringLiteral("metadataerr")}
                                        << QStringList{QStringLiteral("brokenSqlite")};
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, options);
        QFETCH(QStringList, errorCodes);
        QFETCH(QStringList, asked);

        SceneFileFixture fixture;
        fillScene(fixture);
        const QString path = newPath();
        QVERIFY(writeAll(path, bytes));
        const QStringList storeFolder = storeFolderFiles(fixture);
        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::LoadOptions(options));
        QCOMPARE(run.errors.size(), 1);
        // The codes are compared as a list, the outer error first and its cause after it, so a
        // change of nesting shows as well.
        QCOMPARE(codes(run.errors.first()), errorCodes);
        QCOMPARE(fixture.answerer.asked, asked);
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QVERIFY(run.jobBeforeLoader);
        // Neither the scene nor the store was touched.
        QCOMPARE(fixture.answerer.sceneClears, 0);
        QCOMPARE(fixture.store->getLastLoadPath().value(), QString());
        DatabaseReader reader(fixture.store->getFilePath());
        QCOMPARE(reader.column(QStringLiteral("SELECT name FROM items ORDER BY id")).size(), 3);
        QCOMPARE(storeFolderFiles(fixture), storeFolder);
    }

    void userVersions_data()
    {
        QTest::addColumn<int>("userVersion");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<int>("warnings");
        // Measured against the current 200101: 300000 is version 3.0.0 and refused, 200201 is
        // 2.2.1 and loads with a warning, and 200102 is 2.1.2 and loads without one.
        QTest::newRow("newer major") << 300000 << "loadtoonewerr2" << 0;
        QTest::newRow("newer minor") << 200201 << QString() << 1;
        QTest::newRow("newer patch") << 200102 << QString() << 0;
    }

    void userVersions()
    {
        QFETCH(int, userVersion);
        QFETCH(QString, errorCode);
        QFETCH(int, warnings);

        // A bare database, as the header setting off writes it.
        QString path;
        {
            // The writing fixture ends with this block, so its store is closed before the file is
            // changed and loaded.
            SceneFileFixture fixture;
            fillScene(fixture);
            Setting setting(QStringLiteral("UseCustomSaveFileHeader"), true, Setting::UserOption,
                            Setting::NotSensitive, QStringLiteral("Dev Settings"));
            setting.set(false);
            path = newPath();
            const SceneFileFixture::Run run = fixture.save(path, QString(), sceneState());
            setting.set(true);
            QVERIFY(run.errors.isEmpty());
        }
        {
            const QString name = QStringLiteral("version");
            {
                // The connection and its query must be gone before removeDatabase is called, or Qt
                // warns that the connection is still in use. The inner block sees to that.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery query(db);
                QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(userVersion)));
                // The program version is what the warning shows to the user, in brackets, as
                // checked below.
                QVERIFY(query.exec(QStringLiteral("UPDATE metadata SET application_version='2.5.0'")));
            }
            QSqlDatabase::removeDatabase(name);
        }

        SceneFileFixture fixture;
        const SceneFileFixture::Run run = fixture.load(path);
        QCOMPARE(run.errors.isEmpty() ? QString() : codes(run.errors.first()).first(), errorCode);
        QCOMPARE(fixture.answerer.warnings.size(), warnings);
        if (warnings)
            QVERIFY(fixture.answerer.warnings.first().contains(QStringLiteral("(2.5.0)")));
        if (errorCode.isEmpty())
            QCOMPARE(itemNames(fixture.answerer.items).size(), 2);
        else
            QVERIFY(run.errors.first().subErrors().first().arguments().contains(path));
    }

    void restoreAutoSaveKeepsRecordedPath()
    {
        const QString saved = savedScene().first;
        // The autosave of another instance: a bare database that records
        // the scene file it came from.
        const ParsedSceneFile parsed = parseSceneFile(readAll(saved));
        const QString autosave = newPath(QStringLiteral(".db"));
        // The reassembled database is written without its header, which is why the load below has
        // to skip the header.
        QVERIFY(writeAll(autosave, parsed.database));

        SceneFileFixture fixture;
        const SceneFileFixture::Run run =
            fixture.load(autosave, SaveFileLoader::RestoreAutoSave | SaveFileLoader::SkipHeader);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QVERIFY(fixture.answerer.asked.isEmpty());
        // The last path is the scene recorded in the database and not the autosave that was
        // opened, so a following save goes to the user's file.
        QCOMPARE(fixture.loader->getLastLoadPath(), saved);
        QCOMPARE(fixture.store->getLastLoadPath().value(), saved);
        QCOMPARE(itemNames(fixture.answerer.items).size(), 2);
        DatabaseReader reader(fixture.store->getFilePath());
        // Restored work counts as unsaved, or closing the program could drop it without a
        // question.
        QCOMPARE(reader.value(QStringLiteral("SELECT saved FROM metadata")).toInt(), 0);
    }

    // The copy is checked while the file is hashed, yet what the check finds
    // comes after the checksum's question, and not at all once it is
    // cancelled.
    void damagedPage_data()
    {
        // With a fixed checksum only the database check can find the damage. With an altered one
        // the checksum question comes first and may end the load.
        QTest::addColumn<bool>("checksumFixed");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("checksum matches") << true << false;
        QTest::newRow("checksum altered, answered") << false << false;
        QTest::newRow("checksum altered, cancelled") << false << true;
    }

    void damagedPage()
    {
        QFETCH(bool, checksumFixed);
        QFETCH(bool, cancel);
        const QString path = savedScene().first;
        QByteArray bytes = readAll(path);
        // Past the first pages the database body starts; overwrite a page's
        // header bytes and fix the stored checksum so that only SQLite notices.
        const ParsedSceneFile parsed = parseSceneFile(bytes);
        // There must be pages after the first one to damage, or the loop would change nothing and
        // the test would check a sound file.
        QVERIFY(parsed.offset > 8192);
        // Between the header and the offset a byte has the same position in the file as in the
        // database, so 4096 is where the second page begins. For an offset of 40960 the loop
        // covers nine pages, 4096 to 36864. The first page is left alone, so the file is still
        // recognised as a database.
        for (qint64 page = 4096; page + 4096 <= parsed.offset; page += 4096)
            for (qint64 i = page; i < page + 16; ++i)
                bytes[i] = char(0xEE);
        if (checksumFixed) {
            // The checksum field is not part of the hashed bytes, so the value can be computed
            // before it is written.
            const QString checksum = md5(bytes.mid(104));
            QByteArray field;
            QDataStream stream(&field, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_5_13);
            stream << checksum;
            // The field starts at 36: 10 bytes of version, 4 of counts, 8 of offset and 14 of
            // program version. The new one has the same 68 bytes as the old one, so nothing behind
            // it moves.
            bytes.replace(36, field.size(), field);
        }
        QVERIFY(writeAll(path, bytes));

        SceneFileFixture fixture;
        fillScene(fixture);
        if (cancel)
            fixture.answerer.answers.insert(QStringLiteral("checksumMismatchDetected"), Answer::Cancel);
        const QStringList storeFolder = storeFolderFiles(fixture);
        const SceneFileFixture::Run run = fixture.load(path);
        QStringList asked{QStringLiteral("checksumLoaded")};
        if (!checksumFixed)
            asked << QStringLiteral("checksumMismatchDetected");
        if (cancel) {
            QCOMPARE(fixture.answerer.asked, asked);
            QVERIFY(run.errors.isEmpty());
            QCOMPARE(fixture.answerer.sceneClears, 0);
            QCOMPARE(storeFolderFiles(fixture), storeFolder);
            return;
        }
        // The question about the damage comes last, after those about the checksum, even though
        // the copy may have been checked earlier.
        QCOMPARE(fixture.answerer.asked, asked << QStringLiteral("brokenSqlite"));
        QCOMPARE(run.errors.size(), 1);
        // Marking the copy saved may already meet the damage.
        const QString code = codes(run.errors.first()).first();
        QVERIFY2(code == QLatin1String("loadintegerr") || code == QLatin1String("loaderr"),
                 qPrintable(run.errors.first().errorString()));
        QCOMPARE(fixture.answerer.sceneClears, 0);
        QCOMPARE(storeFolderFiles(fixture), storeFolder);
        // The working database is still the old one with its three items: the damaged copy did not
        // take its place.
        DatabaseReader reader(fixture.store->getFilePath());
        QCOMPARE(reader.column(QStringLiteral("SELECT name FROM items ORDER BY id")).size(), 3);
    }

    void failedReplacementHandsTheSceneBack()
    {
        const QString path = savedScene().first;
        SceneFileFixture fixture;
        fillScene(fixture);
        // The copy is made, but its rename over the working database fails:
        // the folder refuses new entries once the scene was emptied. Root
        // ignores permissions, so it gets an immutable folder instead.
        const QString folder = QFileInfo(fixture.store->getFilePath()).path();
        const bool root = geteuid() == 0;
        bool denied = false;
        // The direct connection locks the folder inside the emit. At that moment the copy exists
        // and the scene is being emptied, but the rename has not happened yet. Locked any earlier,
        // the copy itself would fail and a different path would be tested.
        QObject::connect(fixture.loader.get(), &SaveFileLoader::sceneClearRequested, fixture.loader.get(),
                         [&](bool) {
                             denied = root ? QProcess::execute(QStringLiteral("chattr"),
                                                               {QStringLiteral("+i"), folder}) == 0
                                           : QFile::setPermissions(folder,
                                                                   QFileDevice::ReadOwner | QFileDevice::ExeOwner);
                         },
                         Qt::DirectConnection);
        const SceneFileFixture::Run run = fixture.load(path);
        if (root)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Checked after the folder is unlocked, so that a skipped test leaves nothing locked
        // behind.
        if (!denied)
            QSKIP("The folder could not be made to refuse the replacement.");
        QCOMPARE(run.errors.size(), 1);
        QCOMPARE(codes(run.errors.first()).first(), QStringLiteral("loaderr"));
        QCOMPARE(run.jobFinished, 1);
        QCOMPARE(run.loaderFinished, 1);
        QCOMPARE(fixture.answerer.sceneClears, 1);
        // The scene was emptied once and then filled again from the store. Both scenes come from
        // fillScene, so these names alone do not tell which one came back; the empty path below
        // does, as a replaced store would hold the path of the file.
        QCOMPARE(itemNames(fixture.answerer.items),
                 QStringList({QStringLiteral("10:outer/inner"), QStringLiteral("2147483648:other")}));
        QCOMPARE(fixture.answerer.states.size(), 1);
        QCOMPARE(fixture.store->getLastLoadPath().value(), QString());
        // The fence was released: the store takes writes again.
        QVERIFY(fixture.store->storeLastSavePath(QStringLiteral("/x")).isSuccess());
    }

    // --- files beside the scene ---------------------------------------------------
    void neighboursOfTheScene_data()
    {
        // Each row puts something beside the scene whose name looks like a lock file, and then
        // saves over the scene. The checked rows pass the checksum of the first save, the
        // unchecked ones an empty one.
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("neighbour");
        // "old file", "fresh file", "pipe", "link" (to a user's file) or "folder".
        QTest::addColumn<QString>("kind");
        // Whether the save compares the target with what it saw first.
        QTest::addColumn<bool>("checked");

        QTest::newRow("yarn beside an hour-old yarn.lock") << "yarn" << "yarn.lock" << "old file" << true;
        QTest::newRow("yarn beside yarn.lock, unchecked") << "yarn" << "yarn.lock" << "old file" << false;
        QTest::newRow("fresh <scene>.lock") << "scene.mrb" << "scene.mrb.lock" << "fresh file" << true;
        QTest::newRow("pipe <scene>.lock") << "scene.mrb" << "scene.mrb.lock" << "pipe" << true;
        QTest::newRow("pipe <scene>.lock, unchecked") << "scene.mrb" << "scene.mrb.lock" << "pipe" << false;
        QTest::newRow("link <scene>.lock") << "scene.mrb" << "scene.mrb.lock" << "link" << true;
        QTest::newRow("folder <scene>.lock") << "scene.mrb" << "scene.mrb.lock" << "folder" << true;
    }

    void neighboursOfTheScene()
    {
        QFETCH(QString, scene);
        QFETCH(QString, neighbour);
        QFETCH(QString, kind);
        QFETCH(bool, checked);

        SceneFileFixture fixture;
        fillScene(fixture);
        const QString folder = newFolder(QStringLiteral("beside"));
        QVERIFY(!folder.isEmpty());
        const QString path = folder + QLatin1Char('/') + scene;
        // The first save creates the scene, so the one under test has a target to replace.
        const SceneFileFixture::Run first = fixture.save(path, QString(), sceneState());
        QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.value(0).errorString()));
        const QString checksum = checked ? parseSceneFile(readAll(path)).checksum : QString();

        const QString other = folder + QLatin1Char('/') + neighbour;
        // The folder may hold these two entries at the end, and for a link also the file it points
        // to. Anything more was left by the save.
        QStringList expected{scene, neighbour};
        if (kind.endsWith(QLatin1String("file"))) {
            QVERIFY(writeAll(other, "# a project's lock file\n"));
            if (kind == QLatin1String("old file")) {
                // Access and modification time both go back by 3600 seconds, which makes the file
                // look abandoned to code that judges a lock by its age.
                const struct timespec hourAgo = {::time(nullptr) - 3600, 0};
                const struct timespec times[2] = {hourAgo, hourAgo};
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
            }
        } else if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(other).constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            QVERIFY(writeAll(folder + QStringLiteral("/notes.txt"), "the user's notes"));
            QVERIFY(QFile::link(folder + QStringLiteral("/notes.txt"), other));
            expected.append(QStringLiteral("notes.txt"));
        } else {
            // The folder gets an entry of its own, so it cannot be removed as an empty one, and a
            // change to its entries shows in the snapshot.
            QVERIFY(QDir().mkpath(other + QStringLiteral("/inside")));
        }
        expected.sort();
        // Taken last, when the neighbour has its final times, since the comparison includes the
        // modification time.
        const Snapshot before(other);
        const QByteArray notes = readAll(folder + QStringLiteral("/notes.txt"));

        QElapsedTimer timer;
        timer.start();
        const SceneFileFixture::Run run = fixture.save(path, checksum, sceneState());
        // Read before the pipe is released, so that the time covers the save alone.
        const qint64 took = timer.elapsed();
        releasePipeReaders(other);

        // Saved at once: no file of anyone else is waited for, deleted or
        // changed, whatever its name.
        QCOMPARE(run.loaderFinished, 1);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QVERIFY2(took < 9500, qPrintable(QStringLiteral("the save took %1 ms").arg(took)));
        QVERIFY(Snapshot(other) == before);
        // The snapshot of a link covers the link and its target path, so the contents of the file
        // behind it are compared separately.
        QCOMPARE(readAll(folder + QStringLiteral("/notes.txt")), notes);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name),
                 expected);
        QCOMPARE(parseSceneFile(readAll(path)).checksum, md5(readAll(path).mid(104)));
    }

    void nothingLeftWhenTheJobFinishes_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("saved") << false;
        QTest::newRow("cancelled while written") << true;
    }

    void nothingLeftWhenTheJobFinishes()
    {
        // A process may end the moment a save's job says it has ended (a
        // stop signal waits for that, then ends without destructors): by
        // then nothing of the save may be left beside the scene.
        QFETCH(bool, cancel);
        SceneFileFixture fixture;
        fillScene(fixture);
        const QString folder = newFolder(QStringLiteral("finish"));
        QVERIFY(!folder.isEmpty());
        const QString path = folder + QStringLiteral("/scene.mrb");
        // Gives the second save a file to replace, and the cancelled row a content that must still
        // be there afterwards.
        QVERIFY(fixture.save(path, QString(), sceneState()).errors.isEmpty());
        const QByteArray before = readAll(path);

        QStringList atFinish;
        SaveFileLoader* loader = fixture.loader.get();
        // Reads the folder inside the emit of finished. Looking after save returned would miss a
        // file that is cleaned up late. If the signal did not come, the list would stay empty and
        // the comparison below would fail.
        QObject::connect(loader, &BaseLoader::finished, loader,
                         [&](LoadJob*) {
                             atFinish = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                               | QDir::NoDotAndDotDot);
                         },
                         Qt::DirectConnection);
        if (cancel) {
            // Once the copy is cleaned up, before it is committed.
            QObject::connect(loader, &BaseLoader::progressMessage, loader,
                             [](const QString& text, bool, LoadJob* job) {
                                 // The text turns empty when a progress message is taken down,
                                 // which marks the point between writing the copy and putting it
                                 // in place.
                                 if (text.isEmpty())
                                     job->cancel();
                             },
                             Qt::DirectConnection);
        }
        const SceneFileFixture::Run run = fixture.save(path, parseSceneFile(before).checksum, sceneState());
        QCOMPARE(run.canceled, cancel);
        // Holds for the cancelled row too: cancelling is reported through the flag and not as an
        // error.
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QCOMPARE(atFinish, QStringList{QStringLiteral("scene.mrb")});
        if (cancel)
            QCOMPARE(readAll(path), before);
    }

    void pipeInTheScenesPlace_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("errorCode");
        QTest::newRow("load") << "load" << "loadopenerr";
        QTest::newRow("save over the scene") << "save" << "saveopenerr";
    }

    void pipeInTheScenesPlace()
    {
        QFETCH(QString, operation);
        QFETCH(QString, errorCode);
        const auto [scene, checksum] = savedScene();
        // The pipe takes the very path of a scene that was saved before, so the save row passes a
        // checksum that was once right.
        QVERIFY(QFile::remove(scene));
        QCOMPARE(::mkfifo(QFile::encodeName(scene).constData(), 0600), 0);

        SceneFileFixture fixture;
        fillScene(fixture);
        const SceneFileFixture::Run run =
            operation == QLatin1String("load") ? fixture.load(scene) : fixture.save(scene, checksum, sceneState());
        releasePipeReaders(scene);

        // Refused at once, without waiting in the open for a writer.
        QCOMPARE(run.loaderFinished, 1);
        QCOMPARE(run.errors.size(), 1);
        QCOMPARE(codes(run.errors.first()).first(), errorCode);
        QVERIFY2(run.errors.first().errorString().contains(QStringLiteral("Not a regular file")),
                 qPrintable(run.errors.first().errorString()));
        struct stat info;
        // lstat confirms that the pipe is still there, neither replaced by a new scene nor
        // removed.
        QCOMPARE(::lstat(QFile::encodeName(scene).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QCOMPARE(fixture.answerer.sceneClears, 0);
    }

    void legacyCheckNeverReadsAPipe()
    {
        // Asked on the GUI thread before a save: a pipe in the scene's place
        // is neither waited for nor read from.
        const QString pipe = dir.filePath(QStringLiteral("legacy-pipe.mrb"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Opened for reading and writing, which on Linux does not wait for the other end. It also
        // keeps a reader on the pipe, so the write below does not fail for want of one.
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writer >= 0);
        // More than a reader asks for at once, so that one that reads does not
        // wait for more.
        const QByteArray header = QByteArray("\0\0\0\x08\0\x31\0.\0\x31\0\x30", 12) + QByteArray(32768, 'x');
        // The bytes begin like a legacy scene: a length of 8 and "1.10" in UTF-16, with the digits
        // as hex escapes because a digit after \0 would be read as part of an octal one. The 32780
        // bytes fit into a Linux pipe of default size, so the write does not block.
        QCOMPARE(::write(writer, header.constData(), size_t(header.size())), ssize_t(header.size()));
        // False although the bytes name an old version, so the answer came from the kind of file
        // and not from its contents.
        QVERIFY(!SaveFileLoader::isLegacySceneFile(pipe));
        int unread = 0;
        QCOMPARE(::ioctl(writer, FIONREAD, &unread), 0);
        ::close(writer);
        // The full count is still waiting in the pipe, which shows that nothing was read from it,
        // not even the first few bytes.
        QCOMPARE(unread, int(header.size()));
    }

    void staleJournalIsNeverPlayedBack()
    {
        // A journal that a save killed long ago left under this process's
        // id (ids come back: every start in a pid namespace gets the same
        // one) belongs to no file of this save.
        SceneFileFixture fixture;
        fillScene(fixture);
        const QString folder = newFolder(QStringLiteral("journal"));
        QVERIFY(!folder.isEmpty());
        const QByteArray journal = journalOfAnotherDatabase(folder);
        // Makes sure that there is a real journal to plant; with an empty one the test would pass
        // without testing anything.
        QVERIFY(journal.size() > 512);
        const QString path = folder + QStringLiteral("/scene.mrb");
        // The name is built from the target's path and the id of this process, so it is one that a
        // save from this very process could run into.
        const QString stale =
            QStringLiteral("%1.%2.mirabo-save-journal").arg(path).arg(QCoreApplication::applicationPid());
        QVERIFY(writeAll(stale, journal));

        const SceneFileFixture::Run run = fixture.save(path, QString(), sceneState());
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        const ParsedSceneFile parsed = parseSceneFile(readAll(path));
        QCOMPARE(parsed.checksum, md5(readAll(path).mid(104)));
        const QString restored = newPath(QStringLiteral(".db"));
        QVERIFY(writeAll(restored, parsed.database));
        // A journal played back into the copy would have put pages of the other database into it.
        // The integrity check and the three items rule that out, and the checksum alone would not,
        // as it is computed over whatever was written.
        DatabaseReader reader(restored);
        QCOMPARE(reader.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(reader.column(QStringLiteral("SELECT name FROM items ORDER BY id")).size(), 3);
        // The old journal keeps its bytes: the save neither used nor cleaned it up.
        QCOMPARE(readAll(stale), journal);
    }
};

// Supplies main with an application object. The include after it is needed because the class with
// Q_OBJECT is defined in a source file, so its generated code has to be compiled here.
QTEST_MAIN(TestSaveFileLoader)
#include "tst_savefileloader.moc"
