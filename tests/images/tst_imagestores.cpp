// The image stores, above all the level files of the on-disk store: their
// exact bytes, and that a damaged or forged file is never used.

#include "app/images/hashutils.h"
#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/inmemoryimagestore.h"
#include "app/images/noimagestore.h"
#include "app/images/ondiskimagestore.h"
#include "app/startup/localserver.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "testutil_memoryserializer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>
#include <QtTest>

#include <lz4.h>

#include <functional>
#include <memory>

namespace {

// One opaque colour everywhere, so LZ4 shrinks it to a small fraction. Tests that need a
// compressed level file, or a picture that is quick to compare, start from this.
QImage flat(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgb(40, 120, 200));
    return image;
}

// Random pixels hardly shrink under LZ4, which drives a compressing store to its raw fallback. The
// fixed seed gives the same pixels on every run, so a failure can be repeated.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // Alpha is forced to 255 because in a premultiplied format no colour channel may exceed
        // alpha; an opaque pixel is valid whatever its random colour.
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

// The tests use 32-bit formats, whose rows need no padding, so the bytes are exactly width x
// height x 4. The array is a copy and does not depend on the image afterwards.
QByteArray imageBytes(const QImage& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

// An unreadable file gives an empty array, just as an empty file does. Callers that index into the
// result have to check its size first.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when unknown.
qint64 processMemory(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon belongs to the prefix, so that a field whose name merely begins with the given one
    // does not match.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   2048 kB" leaves "2048 kB" after the cut and the trim; its first
        // word times 1024 gives 2097152 bytes.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// A failed check here returns from this function alone: the failure is recorded, but the calling
// test runs on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Reads the byte order QDataStream writes by default. There is no range check, so the four bytes
// from `offset` must exist.
qint32 be32(const QByteArray& bytes, int offset)
{
    return qFromBigEndian<qint32>(bytes.constData() + offset);
}

// Header bytes with a checksum that matches them, so that only the checks
// beyond the checksum can refuse the file.
QByteArray withHeader(const QByteArray& file, QSize size, int format, bool compressed, qint32 uncompressed,
                      qint32 stored)
{
    QByteArray header;
    QDataStream stream(&header, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    // Three 4-byte numbers, one byte for the bool and two more 4-byte numbers make 21 bytes. They
    // belong at offsets 4 to 24, behind the 4-byte length that starts the file.
    stream << qint32(size.width()) << qint32(size.height()) << qint32(format) << compressed << uncompressed << stored;
    QByteArray result = file;
    // 21 bytes replace 21 bytes, so the checksum and the payload behind the header keep their
    // offsets.
    result.replace(4, 21, header);
    const QString checksum = hashData(header);
    // The checksum text is stored as big-endian UTF-16 from offset 29, that is 4 + 21 + 4 for its
    // own length. 32 characters take 64 bytes, so the last one ends at offset 92 and the payload
    // starts at 93.
    for (int i = 0; i < 32; ++i) {
        result[29 + 2 * i] = char(checksum.at(i).unicode() >> 8);
        result[29 + 2 * i + 1] = char(checksum.at(i).unicode() & 0xff);
    }
    return result;
}

// An LZ4 block of exactly `length` bytes made of literals only; it
// decompresses to fewer bytes than it takes.
QByteArray literalBlock(int length)
{
    // Searches downwards for a literal count whose token, extension bytes and literals add up to
    // `length`. For 20 it passes 20 (22 bytes) and 19 (21 bytes) and stops at 18: 1 + 1 + 18.
    for (int n = length; n > 0; --n) {
        const int extension = n >= 15 ? (n - 15) / 255 + 1 : 0;
        if (1 + extension + n != length)
            continue;
        QByteArray block;
        // The upper four bits of the token hold the literal count, 15 meaning that more length
        // bytes follow. Five literals give 0x50. The lower bits stay zero, as the block ends
        // before a match would be read.
        block.append(char(n >= 15 ? 0xf0 : n << 4));
        if (n >= 15) {
            int rest = n - 15;
            // A length byte of 255 tells the decoder to read another one, so the run has to end
            // with a smaller byte, even a zero. 270 literals leave 255 after the token, written as
            // 255 and then 0.
            while (rest >= 255) {
                block.append(char(255));
                rest -= 255;
            }
            block.append(char(rest));
        }
        block.append(QByteArray(n, 'x'));
        return block;
    }
    // Some lengths cannot be met: 14 literals take 15 bytes and 15 literals take 17, so a length
    // of 16 ends here with an empty block.
    return QByteArray();
}

// Must follow the file naming of the store: picture id, level and options, so level 2 of picture
// 42 without options is "42-2-0".
QString levelPath(const QString& dir, qint64 id, int level, int options = 0)
{
    return QStringLiteral("%1/%2-%3-%4").arg(dir).arg(id).arg(level).arg(options);
}

} // namespace

// The stores under test need a live ImageCache, so one chain of objects is built for the whole run
// and shared by the tests. A test that changes the cache has to put it back.
class TestImageStores : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The fields stand in order of dependence: the handler uses the store, the server uses the
    // pool, and the cache uses the server and the serializer. Each must outlive what is built on
    // it.
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<QThreadPool> pool;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<MemorySceneSerializer> serializer;
    std::unique_ptr<ImageCache> cache;

    // The store is tied to the shared cache by reference, so it has to go before cleanupTestCase()
    // does. Tests ask it for tempDirPath(), because its files lie in a folder of its own and not
    // at the base given here.
    std::unique_ptr<OnDiskImageStore> onDisk(bool compress, const QString& base = QString())
    {
        return std::make_unique<OnDiskImageStore>(base.isEmpty() ? dir.filePath(QStringLiteral("levels")) : base,
                                                  compress, *cache);
    }

private slots:
    void initTestCase()
    {
        settingsStore = std::make_unique<SettingsStore>(nullptr, dir.filePath(QStringLiteral("settings.ini")));
        settings = std::make_unique<SettingsHandler>(settingsStore.get(), QStringLiteral("2.0.3"));
        // A global pointer without ownership: `settings` keeps the object alive, and
        // cleanupTestCase() clears the pointer before deleting it. It is set before the pool,
        // server and cache are made.
        SettingsHandler::instance = settings.get();
        QVERIFY(imagemagicksetup::initialize(2, dir.filePath(QStringLiteral("magick"))));
        pool = std::make_unique<QThreadPool>();
        server = std::make_unique<LocalServer>(*pool);
        serializer = std::make_unique<MemorySceneSerializer>();
        cache = std::make_unique<ImageCache>(*server, *serializer);
    }

    // Undoes the set-up backwards. The cache goes before the server and serializer it refers to,
    // and the server before its pool; ImageMagick is shut down once none of them is left.
    void cleanupTestCase()
    {
        cache.reset();
        serializer.reset();
        server.reset();
        pool.reset();
        imagemagicksetup::terminate();
        SettingsHandler::instance = nullptr;
        settings.reset();
        settingsStore.reset();
    }

    void simpleStores()
    {
        const QImage image = flat(QSize(10, 8));
        NoImageStore none;
        none.storeMip({1, 0, 0}, image, 1);
        QImage out;
        QVERIFY(!none.loadMip({1, 0, 0}, out));

        InMemoryImageStore memory;
        memory.storeMip({1, 2, 1}, image, 5);
        // Differs from the stored key in the last part, the options, alone. Such a level is
        // another entry and must not be found.
        QVERIFY(!memory.loadMip({1, 2, 0}, out));
        QVERIFY(memory.loadMip({1, 2, 1}, out));
        QCOMPARE(out, image);
        // Takes the picture id alone, so levels go whatever their level number and options.
        memory.destroyMips(1);
        QVERIFY(!memory.loadMip({1, 2, 1}, out));
    }

    void levelFileBytes_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<bool>("compressible");
        QTest::addColumn<bool>("expectCompressed");
        QTest::addColumn<QSize>("size");
        // Pictures of 2 MiB and more are read back straight into their final
        // memory, compressed ones decompressed in place: a path of its own.
        for (const QSize size : {QSize(64, 48), QSize(1101, 801)}) {
            // 64 x 48 pixels take 12288 bytes and 1101 x 801 take 3527604, one on each side of the
            // 2 MiB mark of 2097152 bytes.
            const QByteArray suffix = size.width() > 64 ? ", large" : "";
            QTest::newRow("raw" + suffix) << false << true << false << size;
            QTest::newRow("lz4" + suffix) << true << true << true << size;
            QTest::newRow("lz4 that does not shrink is raw" + suffix) << true << false << false << size;
        }
    }

    // Pins the whole layout: length 21, 21 header bytes, length 64, 64 checksum bytes, then the
    // payload at 4 + 21 + 4 + 64 = 93. Files written with any other layout would fail here.
    void levelFileBytes()
    {
        QFETCH(bool, compress);
        QFETCH(bool, compressible);
        QFETCH(bool, expectCompressed);
        QFETCH(QSize, size);
        auto store = onDisk(compress);
        const QImage image = compressible ? flat(size) : noise(size);
        store->storeMip({42, 2, 0}, image, 5);
        const QString path = levelPath(store->tempDirPath(), 42, 2);
        const QByteArray bytes = readAll(path);
        // Guards the fixed offsets below, which reach up to byte 92, and shows that there is some
        // payload.
        QVERIFY(bytes.size() > 93);

        QCOMPARE(quint32(be32(bytes, 0)), 21u);
        QCOMPARE(be32(bytes, 4), size.width());
        QCOMPARE(be32(bytes, 8), size.height());
        QCOMPARE(be32(bytes, 12), int(QImage::Format_ARGB32_Premultiplied));
        // The flag takes a single byte, which is why the two counts behind it start at the odd
        // offsets 17 and 21.
        QCOMPARE(int(bytes[16]), expectCompressed ? 1 : 0);
        QCOMPARE(be32(bytes, 17), int(image.sizeInBytes()));
        const int stored = be32(bytes, 21);
        QCOMPARE(quint32(be32(bytes, 25)), 64u);
        QString decoded;
        for (int i = 0; i < 32; ++i)
            decoded.append(QChar(ushort((uchar(bytes[29 + 2 * i]) << 8) | uchar(bytes[30 + 2 * i]))));
        // The checksum covers the 21 header bytes and not the payload. Damage to the pixels
        // therefore has to show in the file length or while decompressing.
        QCOMPARE(decoded, hashData(bytes.mid(4, 21)));
        QCOMPARE(bytes.size(), 93 + stored);

        const QByteArray payload = bytes.mid(93);
        if (expectCompressed) {
            QVERIFY(stored < image.sizeInBytes());
            QByteArray out(image.sizeInBytes(), Qt::Uninitialized);
            // The function returns the number of bytes written, or a negative number for a
            // malformed block, so equality shows that the block yields the full picture and no
            // less.
            QCOMPARE(LZ4_decompress_safe(payload.constData(), out.data(), stored, int(out.size())),
                     int(image.sizeInBytes()));
            QCOMPARE(out, imageBytes(image));
        } else {
            QCOMPARE(stored, int(image.sizeInBytes()));
            QCOMPARE(payload, imageBytes(image));
        }

        QImage loaded;
        QVERIFY(store->loadMip({42, 2, 0}, loaded));
        QCOMPARE(loaded, image);
        QVERIFY(store->tempDirSize() >= bytes.size());
    }

    // A large level that compresses well is written without taking memory
    // for its worst-case compressed size: only what the compressed bytes
    // need beside the picture. (Its output buffer was once filled up front,
    // as large again as the picture.)
    void compressingALargeLevelTakesOnlyItsOutput()
    {
        // Writing 5 to this Linux file resets the peak resident size of the process to its current
        // size. Without that, the peak of an earlier test could hide what this one takes.
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (!refs.open(QIODevice::WriteOnly))
            QSKIP("The kernel does not let the peak resident size be reset");
        auto store = onDisk(true);
        // Made and filled before the baseline is read, so that its own 33554432 bytes are already
        // part of `before` and do not count as growth.
        const QImage image = flat(QSize(4096, 2048));
        const qint64 before = processMemory("VmRSS");
        QCOMPARE(refs.write("5"), qint64(1));
        refs.close();
        store->storeMip({7, 0, 0}, image, 5);
        // The peak since the reset less the size before it, so memory taken and given back within
        // storeMip() counts too. The check below allows a quarter of the picture, 8388608 bytes.
        const qint64 growth = processMemory("VmHWM") - before;
        const QString path = levelPath(store->tempDirPath(), 7, 0);
        QVERIFY(QFileInfo(path).size() < image.sizeInBytes() / 50);
        // 32 MiB of pixels; the compressed bytes take some huge pages at most.
        QVERIFY2(growth < image.sizeInBytes() / 4, qPrintable(QString::number(growth)));
        QImage loaded;
        QVERIFY(store->loadMip({7, 0, 0}, loaded));
        QCOMPARE(loaded, image);
    }

    void smallestLevelStaysInMemory_data()
    {
        QTest::addColumn<int>("mipCount");
        QTest::addColumn<int>("files");
        // With three levels, level 2 is the last and stays in memory, leaving two files. With a
        // count of 0 none of the levels is treated as the last, so all three become files.
        QTest::newRow("three levels") << 3 << 2;
        QTest::newRow("image below 32 pixels") << 0 << 3;
    }

    void smallestLevelStaysInMemory()
    {
        QFETCH(int, mipCount);
        QFETCH(int, files);
        auto store = onDisk(true);
        for (int level = 0; level < 3; ++level)
            store->storeMip({7, level, 0}, flat(QSize(40 - level * 10, 40 - level * 10)), mipCount);
        const QString folder = store->tempDirPath();
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), files);
        // Loading must not show where a level is kept: widths 40, 30 and 20 come back from file
        // and memory alike.
        for (int level = 0; level < 3; ++level) {
            QImage out;
            QVERIFY(store->loadMip({7, level, 0}, out));
            QCOMPARE(out.width(), 40 - level * 10);
        }
        store->destroyMips(7);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 0);
        QImage out;
        QVERIFY(!store->loadMip({7, 0, 0}, out));

        // A null level is known, and leaves the caller's picture alone.
        store->storeMip({8, 0, 0}, QImage(), 3);
        out = flat(QSize(2, 2));
        QVERIFY(store->loadMip({8, 0, 0}, out));
        QCOMPARE(out.size(), QSize(2, 2));
    }

    void damagedFilesAreNotUsed_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<std::function<QByteArray(const QByteArray&)>>("damage");
        using Damage = std::function<QByteArray(const QByteArray&)>;
        const QSize size(64, 48);
        const int bytes = 64 * 48 * 4;

        QTest::newRow("header byte changed") << true << "^File has corrupted metadata: "
                                             << Damage([](const QByteArray& file) {
                                                    QByteArray damaged = file;
                                                    // Offset 10 lies in the height, at offsets 8 to 11.
                                                    // Flipping its lowest bit turns 48 into 304, and the
                                                    // stored checksum no longer fits.
                                                    damaged[10] = char(damaged[10] ^ 0x01);
                                                    return damaged;
                                                });
        // The header stays intact, so the checksum passes. The file must be refused because 100 of
        // its payload bytes are missing.
        QTest::newRow("short payload") << false << "^File has corrupted metadata: "
                                       << Damage([](const QByteArray& file) { return file.left(file.size() - 100); });
        // 50 bytes end within the checksum, which runs from offset 29 to 92.
        QTest::newRow("short header") << false << "^File has corrupted metadata: "
                                      << Damage([](const QByteArray& file) { return file.left(50); });
        // A header that fits its checksum but not the level: a huge count
        // would size a buffer of gigabytes.
        QTest::newRow("forged counts")
            << false << "^File has corrupted metadata: "
            << Damage([size](const QByteArray& file) {
                   return withHeader(file, size, QImage::Format_ARGB32_Premultiplied, false, 0x7fff0000, 0x7fff0000);
               });
        // The counts fit the payload of 12288 bytes, but 4000 x 4000 pixels need 64000000. Using
        // the header's size without comparing would read far past the data.
        QTest::newRow("forged size against counts")
            << false << "^File has corrupted metadata: "
            << Damage([bytes](const QByteArray& file) {
                   return withHeader(file, QSize(4000, 4000), QImage::Format_ARGB32_Premultiplied, false, bytes,
                                     bytes);
               });
        // The header is untouched and valid. A run of 0xff announces more literals than the block
        // holds, so it is the decompressor that has to report the error.
        QTest::newRow("garbage instead of lz4") << true << "^Failed to decompress image: "
                                                << Damage([](const QByteArray& file) {
                                                       QByteArray damaged = file;
                                                       for (int i = 93; i < damaged.size(); ++i)
                                                           damaged[i] = char(0xff);
                                                       return damaged;
                                                   });
        QTest::newRow("lz4 decompresses short") << true << "^The decompressed size is different"
                                                << Damage([](const QByteArray& file) {
                                                       // The replacement is made for the stored length, so
                                                       // that the counts still agree with the file. It is
                                                       // valid LZ4, but its literals fall short of the
                                                       // 12288 bytes the header promises.
                                                       const int stored = be32(file, 21);
                                                       return file.left(93) + literalBlock(stored);
                                                   });
        // An empty array is the sign for the test below to delete the file instead of rewriting
        // it.
        QTest::newRow("file removed") << true << "^Failed to open file: "
                                      << Damage([](const QByteArray&) { return QByteArray(); });
    }

    void damagedFilesAreNotUsed()
    {
        QFETCH(bool, compress);
        QFETCH(QString, warning);
        QFETCH(std::function<QByteArray(const QByteArray&)>, damage);
        auto store = onDisk(compress);
        QImage image = flat(QSize(64, 48));
        // Some variation so that LZ4 leaves a block worth damaging.
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, x % 48, qRgb(x * 4, 0, 0));
        store->storeMip({3, 1, 0}, image, 4);
        const QString path = levelPath(store->tempDirPath(), 3, 1);
        const QByteArray original = readAll(path);
        // Makes sure the file is of the intended kind; a raw file in an LZ4 row would not reach
        // the decompressor at all.
        QCOMPARE(int(original[16]), compress ? 1 : 0);

        const QByteArray damaged = damage(original);
        if (damaged.isEmpty())
            QVERIFY(QFile::remove(path));
        else
            writeAll(path, damaged);

        // The test also fails if the announced warning does not arrive, so each row pins which
        // check refused the file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        // A picture of another size than the level, to show that a refused file leaves the
        // caller's picture as it was.
        QImage out = flat(QSize(1, 1));
        QVERIFY(!store->loadMip({3, 1, 0}, out));
        QCOMPARE(out.size(), QSize(1, 1));

        // Storing the level again rewrites the file, which is then used.
        store->storeMip({3, 1, 0}, image, 4);
        QCOMPARE(readAll(path), original);
        QVERIFY(store->loadMip({3, 1, 0}, out));
        QCOMPARE(out, image);
    }

    // Through the cache: a level whose file is damaged is computed again.
    void damagedLevelIsComputedAgain()
    {
        // The cache is shared by the tests, so the mode is set back to NoCache at the end.
        cache->setCacheMode(ImageCache::OnDisk);
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ImageData data;
        QBuffer buffer(&data.data);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "png");
        data.format = QStringLiteral("png");
        data.source = data.origin = QStringLiteral("/pictures/cyan.png");
        ResourceHandle base = cache->cacheImage(data, false).value();
        ResourceHandle level = cache->getMipHandle(base, 1);
        // Loading computes level 1, three fifths of 300 x 200, and has it written to the store.
        // The file searched for below does not exist before this.
        QCOMPARE(level.load().value<QImage>().size(), QSize(180, 120));
        // Lets go of the loaded picture but keeps the handle, so that the next load has to turn to
        // the store and meets the damaged file.
        level.release();

        // The store's folder is the instance's "imagecache" folder with a unique ending.
        const QFileInfo folder(server->getTempFolderPath(QStringLiteral("imagecache")));
        QString path;
        const QStringList candidates =
            QDir(folder.path()).entryList({folder.fileName() + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& candidate : candidates) {
            const QString file = levelPath(folder.path() + QLatin1Char('/') + candidate, base.getResourceId(), 1);
            if (QFile::exists(file))
                path = file;
        }
        QVERIFY2(!path.isEmpty(), qPrintable(folder.path()));
        const QByteArray original = readAll(path);
        QByteArray damaged = original;
        // Changes the first byte of the pixel format, at offsets 12 to 15, so the checksum does
        // not fit any more.
        damaged[12] = char(damaged[12] ^ 0x10);
        writeAll(path, damaged);

        serializer->resetCounts();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^File has corrupted metadata: "));
        const QImage again = level.load().value<QImage>();
        QCOMPARE(again.size(), QSize(180, 120));
        QCOMPARE(again.pixel(10, 10), picture.pixel(10, 10));
        // The level was not just computed again but also written back, byte for byte as before.
        QCOMPARE(readAll(path), original);
        level.reset();
        base.reset();
        cache->setCacheMode(ImageCache::NoCache);
    }

    void folderRemovedFromOutside()
    {
        auto store = onDisk(false);
        const QString first = store->tempDirPath();
        // The store is not told. It has to notice the loss when the next level is stored, and that
        // same level must not get lost.
        QVERIFY(QDir(first).removeRecursively());

        QTest::ignoreMessage(QtWarningMsg, "Failed to query temporary cache directories storage info.");
        QTest::ignoreMessage(QtWarningMsg, "Trying to recreate cache...");
        store->storeMip({5, 0, 0}, flat(QSize(40, 40)), 3);
        const QString second = store->tempDirPath();
        QVERIFY(second != first);
        QVERIFY(QFile::exists(levelPath(second, 5, 0)));
        QImage out;
        QVERIFY(store->loadMip({5, 0, 0}, out));
        QCOMPARE(out.size(), QSize(40, 40));
    }

    void folderCannotBeRecreated()
    {
        // A base of its own, because the parent folder is destroyed here and the other tests share
        // "levels".
        const QString parent = dir.filePath(QStringLiteral("doomed"));
        QVERIFY(QDir().mkpath(parent));
        QSignalSpy errors(cache.get(), &ImageCache::errorEncountered);
        auto store = onDisk(true, parent + QStringLiteral("/levels"));
        QCOMPARE(errors.count(), 0);
        // The folder goes, and a file takes the parent's place, so that
        // nothing can be made there again.
        QVERIFY(QDir(parent).removeRecursively());
        writeAll(parent, "in the way");

        QTest::ignoreMessage(QtWarningMsg, "Failed to query temporary cache directories storage info.");
        QTest::ignoreMessage(QtWarningMsg, "Trying to recreate cache...");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Recreating cache failed: "));
        const QImage image = flat(QSize(40, 40));
        store->storeMip({6, 0, 0}, image, 3);
        QCOMPARE(errors.count(), 1);
        // The signal carries one error that wraps the cause: the outer code speaks of the cache,
        // the inner one of the folder that could not be made.
        const Error error = errors.at(0).at(0).value<Error>();
        QCOMPARE(error.code().toString(), QStringLiteral("cacheerr"));
        QCOMPARE(error.subErrors().size(), 1);
        QCOMPARE(error.subErrors().at(0).code().toString(), QStringLiteral("tmpdirerr"));

        // No further attempts: later levels stay in memory.
        QTest::ignoreMessage(QtWarningMsg, "Failed to query temporary cache directories storage info.");
        // Level 1 of 3 would otherwise go to a file. The "Trying to recreate" warning is not
        // announced this time, and the error count must stay at one.
        store->storeMip({6, 1, 0}, image, 3);
        QCOMPARE(errors.count(), 1);
        QImage out;
        QVERIFY(store->loadMip({6, 0, 0}, out));
        QCOMPARE(out, image);
        QVERIFY(store->loadMip({6, 1, 0}, out));
        // Both pictures were loaded, yet no bytes lie on disk: they came from memory.
        QCOMPARE(store->tempDirSize(), 0);
        QFile::remove(parent);
    }
};

// Runs with a core application alone, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(TestImageStores)
#include "tst_imagestores.moc"
