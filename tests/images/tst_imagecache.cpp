// The still-image cache: level sizes and counts, caching new and stored
// images, computing levels through the stores, and when an image row ends.

#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/resourceloader.h"
#include "app/images/resourceloadrequest.h"
#include "app/startup/localserver.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "testutil_memoryserializer.h"

#include <QBuffer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

// Drives an ImageCache against an in-memory store that counts its calls and can be told to fail,
// so that reads, removals and updates can be asserted by number. Settings, the image library, a
// thread pool and the server live for the whole run, while each data row gets a new store and
// cache. The helpers build gradient pictures whose size and pixels are known in advance, and the
// tests turn them into base handles and then level handles. Much of what is checked is lifetime:
// dropping the last handle to an image, its levels included, removes its row, so the order of
// resets inside a test matters.
Q_DECLARE_METATYPE(ImageCache::CacheMode)

namespace {

// Red rises with x and green with y while blue stays at 200, so a scaled, swapped or greyed
// picture can be told from the original. At (500, 400) in a 1000x800 picture, red is 500 * 255 /
// 999 = 127 and green is 400 * 255 / 799 = 127.
QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The divisor is kept at 1 or more so that a side of one pixel does not divide by zero.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 255) / qMax(1, size.width() - 1), (y * 255) / qMax(1, size.height() - 1), 200));
    return image;
}

// PNG is lossless, so a picture decoded from these bytes can be compared with its gradient pixel
// by pixel.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// The size is part of the path, so pictures of different sizes also differ in source and origin.
// The sourceType is left at its default; tests that need a linked picture set it to 1 themselves.
ImageData embedded(QSize size)
{
    ImageData data;
    data.data = png(gradient(size));
    data.format = QStringLiteral("png");
    data.origin = data.source = QStringLiteral("/pictures/%1x%2.png").arg(size.width()).arg(size.height());
    return data;
}

// Samples every seventh pixel in both directions rather than all of them. A null image has nothing
// to sample and counts as grey, so check the size before relying on a true result.
bool isGrey(const QImage& image)
{
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) {
            const QRgb c = image.pixel(x, y);
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                return false;
        }
    return true;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so call counts start at zero and the
// cache mode at its default every time. Handles held in a test's local variables are gone before
// cleanup() runs.
class TestImageCache : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<QThreadPool> pool;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<MemorySceneSerializer> store;
    std::unique_ptr<ImageCache> cache;

private slots:
    void initTestCase()
    {
        // The settings file lies in the temporary directory, which keeps the run away from the
        // user's own settings.
        settingsStore = std::make_unique<SettingsStore>(nullptr, dir.filePath(QStringLiteral("settings.ini")));
        settings = std::make_unique<SettingsHandler>(settingsStore.get(), QStringLiteral("2.0.3"));
        // The global pointer does not own the handler; cleanupTestCase() clears it before the
        // handler is destroyed.
        SettingsHandler::instance = settings.get();
        QVERIFY(imagemagicksetup::initialize(2, dir.filePath(QStringLiteral("magick"))));
        pool = std::make_unique<QThreadPool>();
        server = std::make_unique<LocalServer>(*pool);
    }

    void cleanupTestCase()
    {
        // Teardown runs opposite to the setup: the server was built on the pool and the handler on
        // the settings store, so each user goes before what it uses.
        server.reset();
        pool.reset();
        imagemagicksetup::terminate();
        SettingsHandler::instance = nullptr;
        settings.reset();
        settingsStore.reset();
    }

    void init()
    {
        store = std::make_unique<MemorySceneSerializer>();
        cache = std::make_unique<ImageCache>(*server, *store);
    }

    void cleanup()
    {
        // The cache was built on the store and calls it when images end, so it has to go first.
        cache.reset();
        store.reset();
    }

    void levelSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("level");
        QTest::addColumn<QSize>("expected");
        // The expected sizes fit scaling each side by 0.4 to the power of the level, rounding,
        // multiplying by 1.5 and rounding again. For level 1, 1000 * 0.4 = 400, then 600.
        QTest::newRow("1000x800 level 1") << QSize(1000, 800) << 1 << QSize(600, 480);
        QTest::newRow("1000x800 level 2") << QSize(1000, 800) << 2 << QSize(240, 192);
        // The halves round up here: 800 * 0.064 = 51.2 gives 51, and 51 * 1.5 = 76.5 gives 77.
        QTest::newRow("1000x800 level 3") << QSize(1000, 800) << 3 << QSize(96, 77);
        // The first rounding goes both ways in one row: 1000 * 0.0256 = 25.6 gives 26 and then 39,
        // while 800 * 0.0256 = 20.48 gives 20 and then 30.
        QTest::newRow("1000x800 level 4") << QSize(1000, 800) << 4 << QSize(39, 30);
        QTest::newRow("1000x1000 level 4") << QSize(1000, 1000) << 4 << QSize(39, 39);
        QTest::newRow("53 level 1, 31.5 rounds up") << QSize(53, 53) << 1 << QSize(32, 32);
        // Rounding twice: 54 * 0.4 = 21.6 -> 22 -> 33, where 54 * 0.6 = 32.4 would give 32.
        QTest::newRow("54 level 1, rounded twice") << QSize(54, 54) << 1 << QSize(33, 33);
        // A thin side can vanish: 1 * 0.4 rounds to 0 and stays 0, so a level size may be empty.
        QTest::newRow("1 level 1") << QSize(25, 1) << 1 << QSize(15, 0);
        QTest::newRow("level 0 unchanged") << QSize(123, 45) << 0 << QSize(123, 45);
        QTest::newRow("negative level unchanged") << QSize(123, 45) << -1 << QSize(123, 45);
    }

    void levelSizes()
    {
        QFETCH(QSize, size);
        QFETCH(int, level);
        QFETCH(QSize, expected);
        QCOMPARE(ImageCache::calculateMipSize(size, level), expected);
        // This is the single-precision value of 0.4 widened to double. The tolerance of QCOMPARE
        // for doubles is far finer than the difference from a double 0.4, so changing the
        // constant's type would show here.
        QCOMPARE(ImageCache::mipLod(1), 0.4000000059604645);
        QCOMPARE(ImageCache::mipLod(0), 1.0);
    }

    void levelCounts_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("mipCount");
        QTest::addColumn<int>("shown");
        // These counts fit counting levels from 0 upward while the smaller side is at least 32.
        // For 1000x800, level 3 is 96x77 and level 4 is 39x30, which leaves levels 0 to 3, so 4.
        QTest::newRow("1000x800") << QSize(1000, 800) << 4 << 4;
        QTest::newRow("1000x1000") << QSize(1000, 1000) << 5 << 5;
        QTest::newRow("53x53") << QSize(53, 53) << 2 << 2;
        // The side of 20 is already below 32 at level 0, so the metadata holds 0, yet the cache
        // still reports one level because the image itself can be shown.
        QTest::newRow("20x500") << QSize(20, 500) << 0 << 1;
        QTest::newRow("54x54") << QSize(54, 54) << 2 << 2;
    }

    void levelCounts()
    {
        QFETCH(QSize, size);
        QFETCH(int, mipCount);
        QFETCH(int, shown);
        const Result<ResourceHandle> cached = cache->cacheImage(embedded(size), false);
        QVERIFY2(cached.isSuccess(), qPrintable(cached.error().errorString()));
        const ResourceHandle& handle = cached.value();
        const auto metadata = handle.metadata<ImageCache::ImageMetadata>();
        QCOMPARE(metadata.mipCount, mipCount);
        QCOMPARE(metadata.size, size);
        QCOMPARE(metadata.mipLevel, 0);
        // A base image names no base of its own; only the handles of levels carry one.
        QVERIFY(!metadata.baseHandle.isValid());
        QCOMPARE(cache->getImageMipCount(handle), shown);

        // Levels off: one level for every image, announced once.
        QSignalSpy spy(cache.get(), &ImageCache::maxMipCountChanged);
        cache->setMipsEnabled(false);
        cache->setMipsEnabled(false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QCOMPARE(cache->getMaxMipCount(), 1);
        QCOMPARE(cache->getImageMipCount(handle), 1);
        cache->setMipsEnabled(true);
        QCOMPARE(cache->getMaxMipCount(), 10);
    }

    void cacheInvalidId()
    {
        // The cast selects the overload that takes a stored row's id. An invalid id is not a
        // failure: the result succeeds with an invalid handle whose status gives the reason, and
        // the store is never asked.
        const Result<ResourceHandle> cached = cache->cacheImage(qint64(-1));
        QVERIFY(cached.isSuccess());
        QVERIFY(!cached.value().isValid());
        QCOMPARE(cached.value().loadStatus().type(), Error::InvalidCache);
        QCOMPARE(cached.value().loadStatus().code().toString(), QStringLiteral("cacheinvaliderr"));
        QCOMPARE(store->calls(MemorySceneSerializer::GetImageMetadata), 0);
    }

    void undecodableData_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("refused") << false;
        QTest::newRow("kept") << true;
    }

    void undecodableData()
    {
        QFETCH(bool, keep);
        ImageData data;
        data.data = QByteArray("this is not a picture at all, only text", 39);
        data.format = QStringLiteral("png");
        data.source = data.origin = QStringLiteral("/pictures/broken.png");
        // The second argument decides what happens to data that cannot be decoded: false refuses
        // it and stores nothing, true keeps a row for it. Either way the handle in the result
        // carries the error, so success alone does not mean there is a picture.
        const Result<ResourceHandle> cached = cache->cacheImage(data, keep);
        QVERIFY(cached.value().loadStatus().isError());
        if (!keep) {
            QVERIFY(cached.isError());
            QCOMPARE(cached.error(), cached.value().loadStatus());
            QVERIFY(!cached.value().isValid());
            QCOMPARE(store->calls(MemorySceneSerializer::StoreImage), 0);
        } else {
            QVERIFY(cached.isSuccess());
            QVERIFY(cached.value().isValid());
            QCOMPARE(store->rowCount(), 1);
            QCOMPARE(cached.value().metadata<ImageCache::ImageMetadata>().mipCount, 0);
        }
    }

    void levelsAreComputedAndKept_data()
    {
        QTest::addColumn<ImageCache::CacheMode>("mode");
        QTest::addColumn<int>("reads");
        // The numbers are reads of the stored image over two loads of one level. Without a cache
        // each load reads the base again; in the other modes even the first load gets by without
        // the store.
        QTest::newRow("no cache") << ImageCache::NoCache << 2;
        QTest::newRow("in memory") << ImageCache::InMemory << 0;
        QTest::newRow("on disk") << ImageCache::OnDisk << 0;
    }

    void levelsAreComputedAndKept()
    {
        QFETCH(ImageCache::CacheMode, mode);
        QFETCH(int, reads);
        QSignalSpy modeSpy(cache.get(), &ImageCache::cacheModeChanged);
        cache->setCacheMode(mode);
        cache->setCacheMode(mode);
        // NoCache is the mode a new cache starts in, so setting it announces nothing. The other
        // modes are announced once although they are set twice.
        QCOMPARE(modeSpy.count(), mode == ImageCache::NoCache ? 0 : 1);

        const QImage source = gradient(QSize(1000, 800));
        ResourceHandle base = cache->cacheImage(embedded(QSize(1000, 800)), false).value();
        ResourceHandle level = cache->getMipHandle(base, 1);
        QImage first = level.load().value<QImage>();
        QCOMPARE(first.size(), QSize(600, 480));
        QVERIFY(!isGrey(first));
        // Releasing drops the loaded picture but leaves the handle usable, so the next load has to
        // go back to the cache or the store.
        level.release();
        QImage second = level.load().value<QImage>();
        QCOMPARE(second.size(), QSize(600, 480));
        level.release();
        QCOMPARE(store->calls(MemorySceneSerializer::GetImage), reads);

        ResourceHandle grey = cache->getMipHandle(base, 1, ImageCache::Grayscale);
        const QImage greyImage = grey.load().value<QImage>();
        QCOMPARE(greyImage.size(), QSize(600, 480));
        QVERIFY(isGrey(greyImage));
        // The grey level reuses the stored plain level where there is one.
        QCOMPARE(store->calls(MemorySceneSerializer::GetImage), mode == ImageCache::NoCache ? 3 : 0);

        // Asking any level for level 0 leads back to the base, even from a grey one, so the
        // picture is in colour again. This load comes after the read counts are checked and cannot
        // disturb them.
        ResourceHandle levelZero = cache->getMipHandle(grey, 0);
        QCOMPARE(levelZero.getId(), base.getId());
        const QImage levelZeroImage = levelZero.load().value<QImage>();
        QCOMPARE(levelZeroImage.size(), source.size());
        QCOMPARE(levelZeroImage.pixel(500, 400), source.pixel(500, 400));

        if (mode == ImageCache::OnDisk)
            QVERIFY(cache->getTempCacheDirSize() > 0);
        else
            QCOMPARE(cache->getTempCacheDirSize(), 0);
    }

    void levelHandlesFindTheirBase()
    {
        ResourceHandle base = cache->cacheImage(embedded(QSize(200, 100)), false).value();
        ResourceHandle two = cache->getMipHandle(base, 2);
        QVERIFY(two.isValid());
        QVERIFY(two.getId() != base.getId());
        QCOMPARE(two.getId().subId, 2);
        // The sub id joins the level with the colour mode: grey adds 256, so grey level 1 is 257
        // and cannot collide with plain level 1.
        QCOMPARE(cache->getMipHandle(base, 1, ImageCache::Grayscale).getId().subId, 257);
        QCOMPARE(cache->getMipHandle(two, 0).getId(), base.getId());
        QCOMPARE(cache->getMipHandle(two, 1).getId(), cache->getMipHandle(base, 1).getId());
        const auto metadata = two.metadata<ImageCache::ImageMetadata>();
        QCOMPARE(metadata.mipLevel, 2);
        QCOMPARE(metadata.baseHandle.getId(), base.getId());
        // Only the base and level 2 are still held. The level 1 and grey handles above were
        // temporaries, and their entries went with them.
        QCOMPARE(cache->getImageCacheSize(), qint64(2));
    }

    void rowEndsWithTheLastHandle_data()
    {
        QTest::addColumn<bool>("baseGoesFirst");
        QTest::addColumn<bool>("levelHeldByRequest");
        QTest::newRow("level goes first") << false << false;
        QTest::newRow("base goes first") << true << false;
        // A request that holds the level is paired only with the base going first, because the
        // other branch checks for the removal while the request would still be alive.
        QTest::newRow("level held by a finished request") << true << true;
    }

    void rowEndsWithTheLastHandle()
    {
        QFETCH(bool, baseGoesFirst);
        QFETCH(bool, levelHeldByRequest);
        cache->setCacheMode(ImageCache::OnDisk);
        QThreadPool workers;
        ResourceLoader loader(workers);

        ResourceHandle base = cache->cacheImage(embedded(QSize(1000, 800)), false).value();
        const qint64 id = base.getResourceId();
        ResourceHandle level = cache->getMipHandle(base, 2);
        level.load();
        // This level is loaded and let go at once, so its file is on disk with no handle left to
        // it. It must still be deleted when the image ends.
        ResourceHandle first = cache->getMipHandle(base, 1);
        first.load();
        first.reset();
        QVERIFY(cache->getTempCacheDirSize() > 0);

        std::unique_ptr<ResourceLoadRequest> request;
        if (levelHeldByRequest) {
            request = std::make_unique<ResourceLoadRequest>(level);
            QSignalSpy spy(request.get(), &ResourceLoadRequest::finished);
            loader.requestResource(request.get(), false);
            // wait() only notices a signal that arrives after it is called, so this relies on the
            // request finishing through the event loop.
            QVERIFY(spy.wait());
            // The job's own copy goes when the pool deletes the job.
            workers.waitForDone();
            level.reset();
        }

        if (baseGoesFirst) {
            base.reset();
            // The level's metadata holds a handle to the base, which keeps the row alive after the
            // caller's own base handle is gone.
            QCOMPARE(store->calls(MemorySceneSerializer::RemoveImage), 0);
            level.reset();
            // With a request, level was already reset above and this second reset changes nothing;
            // the request's copy is the last holder until it is reset too.
            QCOMPARE(store->calls(MemorySceneSerializer::RemoveImage), levelHeldByRequest ? 0 : 1);
            request.reset();
        } else {
            level.reset();
            QCOMPARE(store->calls(MemorySceneSerializer::RemoveImage), 0);
            base.reset();
        }
        QCOMPARE(store->calls(MemorySceneSerializer::RemoveImage), 1);
        QCOMPARE(store->removed(), QList<long long>{id});
        QVERIFY(store->isRemoved(id));
        QCOMPARE(cache->getImageCacheSize(), qint64(0));
        // The level files went with the image.
        QCOMPARE(cache->getTempCacheDirSize(), 0);
    }

    // Pictures let go by newer ones are written off the caller's thread;
    // until then they are still found, and an image that ends meanwhile
    // leaves no file behind.
    void picturesLetGoAreKeptUntilWritten_data()
    {
        QTest::addColumn<bool>("loadFirst");
        QTest::newRow("loaded back at once") << true;
        QTest::newRow("ended at once") << false;
    }

    void picturesLetGoAreKeptUntilWritten()
    {
        QFETCH(bool, loadFirst);
        cache->setCacheMode(ImageCache::OnDisk);
        QList<ResourceHandle> handles;
        QList<QImage> pictures;
        // Three times as many pictures as the cache keeps fresh, so two thirds of them are let go.
        // Each has its own width, so a mix-up between entries would fail the comparison.
        for (int i = 0; i < 3 * ImageCache::FreshPictureCount; ++i) {
            const QSize size(400 + i, 300);
            ImageData data = embedded(size);
            // A linked picture is always written when let go.
            data.sourceType = 1;
            handles << cache->cacheImage(data, false).value();
            pictures << gradient(size);
        }
        QCOMPARE(cache->freshPictureCount(), ImageCache::FreshPictureCount);
        if (loadFirst) {
            for (int i = 0; i < handles.size(); ++i) {
                ResourceHandle& handle = handles[i];
                handle.load();
                // QImage equality covers the format as well as the pixels, so the picture must
                // come back as premultiplied ARGB and not merely look the same.
                QCOMPARE(handle.load().value<QImage>(), pictures.at(i));
            }
        }
        handles.clear();
        // Waiting for the writes comes before the directory is measured, since a write still under
        // way could otherwise leave its file after the check.
        cache->finishWrites();
        QCOMPARE(store->calls(MemorySceneSerializer::RemoveImage), 3 * ImageCache::FreshPictureCount);
        QCOMPARE(cache->getTempCacheDirSize(), 0);
    }

    void storedRowsShareAnEntry()
    {
        // The handle is a temporary, so the image ends within this statement and its removal is
        // counted; the counts are reset next to start from zero.
        const qint64 id = cache->cacheImage(embedded(QSize(300, 200)), false).value().getResourceId();
        store->resetCounts();
        // The handle above is gone, and the row with it; the stand-in keeps it readable.
        Result<ResourceHandle> a = cache->cacheImage(id);
        Result<ResourceHandle> b = cache->cacheImage(id);
        QVERIFY(a.isSuccess() && b.isSuccess());
        QCOMPARE(a.value().getId(), b.value().getId());
        // The first result still holds the entry when the second call comes, so the row's metadata
        // is read once for both.
        QCOMPARE(store->calls(MemorySceneSerializer::GetImageMetadata), 1);
        const auto metadata = a.value().metadata<ImageCache::ImageMetadata>();
        QCOMPARE(metadata.size, QSize(300, 200));
        QCOMPARE(metadata.imageId, id);
        // Level 2 of 300x200 is 72x48 and level 3 is 29x20, so levels 0 to 2 count.
        QCOMPARE(metadata.mipCount, 3);
        QCOMPARE(a.value().load().value<QImage>().size(), QSize(300, 200));
    }

    void failedMetadataReadKeepsTheRow()
    {
        const qint64 id = cache->cacheImage(embedded(QSize(64, 64)), false).value().getResourceId();
        store->resetCounts();
        store->setFailing(MemorySceneSerializer::GetImageMetadata, true);
        const Result<ResourceHandle> failed = cache->cacheImage(id);
        QVERIFY(failed.isError());
        QVERIFY(!failed.value().isValid());
        QCOMPARE(failed.value().loadStatus(), failed.error());
        // A failed read must leave no entry behind, and dropping the failed handle must not remove
        // a row that may be fine.
        QCOMPARE(cache->getImageCacheSize(), qint64(0));
        QCOMPARE(store->calls(MemorySceneSerializer::RemoveImage), 0);

        // A transient failure: the next attempt reads again and succeeds.
        store->setFailing(MemorySceneSerializer::GetImageMetadata, false);
        Result<ResourceHandle> again = cache->cacheImage(id);
        QVERIFY(again.isSuccess());
        QCOMPARE(again.value().metadata<ImageCache::ImageMetadata>().size, QSize(64, 64));
    }

    void failedRemovalIsOnlyLogged()
    {
        store->setFailing(MemorySceneSerializer::RemoveImage, true);
        ResourceHandle base = cache->cacheImage(embedded(QSize(40, 40)), false).value();
        // The expected message has to be registered before the reset that causes it, and the test
        // fails if it never appears. The removal is still counted as tried.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to remove image from the database: "));
        base.reset();
        QCOMPARE(store->calls(MemorySceneSerializer::RemoveImage), 1);
    }

    void failedBaseFailsTheLevel()
    {
        // The mode is left at NoCache so that loading the level has to read the base from the
        // store, which is where the failure is set.
        ResourceHandle base = cache->cacheImage(embedded(QSize(400, 400)), false).value();
        store->setFailing(MemorySceneSerializer::GetImage, true);
        ResourceHandle level = cache->getMipHandle(base, 1);
        QVERIFY(level.load().value<QImage>().isNull());
        QVERIFY(level.loadStatus().isError());
        // Nothing was kept: once the store answers, the level is computed.
        store->setFailing(MemorySceneSerializer::GetImage, false);
        // The same handle is loaded again, so a failure must not stick to it. The size follows
        // from 400 * 0.4 = 160 and 160 * 1.5 = 240.
        QCOMPARE(level.load().value<QImage>().size(), QSize(240, 240));
    }

    void clearLeavesRowsAlone()
    {
        cache->setCacheMode(ImageCache::InMemory);
        ResourceHandle base = cache->cacheImage(embedded(QSize(100, 100)), false).value();
        ResourceHandle level = cache->getMipHandle(base, 1);
        level.load();
        cache->clear();
        QVERIFY(!base.isValid());
        QVERIFY(!cache->getMipHandle(base, 1).isValid());
        // get() is used instead of load() because the entry is gone: the handle still gives the
        // picture it had loaded, 100 * 0.4 = 40 and then 60 on each side.
        QCOMPARE(level.get().value<QImage>().size(), QSize(60, 60));
        base.reset();
        level.reset();
        // Clearing cuts the handles off from their rows, so letting them go afterwards no longer
        // deletes anything from the store.
        QCOMPARE(store->calls(MemorySceneSerializer::RemoveImage), 0);
    }

    void movedLinkedFileIsWrittenBack()
    {
        QTemporaryDir files;
        const QString original = files.filePath(QStringLiteral("old/photo.png"));
        QDir().mkpath(files.filePath(QStringLiteral("old")));
        QVERIFY(gradient(QSize(80, 60)).save(original));
        ImageData data;
        // No picture bytes are given, only the path and a sourceType of 1, so the picture has to
        // come from the file and the metadata reports it as linked.
        data.source = data.origin = original;
        data.format = QStringLiteral("png");
        data.sourceType = 1;
        ResourceHandle base = cache->cacheImage(data, false).value();
        QVERIFY(base.isValid());
        QVERIFY(base.metadata<ImageCache::ImageMetadata>().linked);

        // The file moves next to the scene file last loaded.
        QDir().mkpath(files.filePath(QStringLiteral("new")));
        const QString moved = files.filePath(QStringLiteral("new/photo.png"));
        QVERIFY(QFile::rename(original, moved));
        // The new directory becomes known only through the scene path, which must be set before
        // the load. The missing file is then looked up by name beside the scene, and the found
        // path goes to both the row and the metadata.
        store->setLastPaths(files.filePath(QStringLiteral("new/scene.mrb")), QString());
        QCOMPARE(base.load().value<QImage>().size(), QSize(80, 60));
        QCOMPARE(store->calls(MemorySceneSerializer::UpdateImage), 1);
        QCOMPARE(store->row(base.getResourceId()).data.source, moved);
        QCOMPARE(base.metadata<ImageCache::ImageMetadata>().source, moved);
    }
};

// The main function creates a QCoreApplication, so no display is needed, while the event loop that
// the signal spies wait on still exists.
QTEST_GUILESS_MAIN(TestImageCache)
#include "tst_imagecache.moc"
