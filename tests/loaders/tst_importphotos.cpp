#include "testutil_loaders.h"

#include "app/images/cacheutils.h"
#include "app/images/gifreader.h"
#include "app/images/imageutils.h"
#include "app/images/magickmemorypool.h"
#include "app/images/pngdecoder.h"
#include "app/images/turbojpegdecoder.h"
#include "tests/images/testutil_bands.h"
#include "tests/images/testutil_gif.h"
#include "tests/loaders/testutil_slowfile.h"
#include "tests/store/testutil_failingwrites.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

Q_DECLARE_METATYPE(ImageCache::CacheMode)

// Importing files as a dropped folder does: read, checked and decoded on the
// worker pool, yet arriving in the order given, stored once per picture and
// cached as every cache mode keeps images.
class TestImportPhotos : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void importKeepsOrderRowsAndLevels_data();
    void importKeepsOrderRowsAndLevels();
    void cancelPartWayLeavesNothingHalfMade();
    void importStaysWithinItsBudget_data();
    void importStaysWithinItsBudget();
    void fullPicturesAreReleasedAndComeBackIdentical();
    void largePicturesAreNotHeldFresh();
    void pictureLargerThanTheBudgetGoesThroughInBands_data();
    void pictureLargerThanTheBudgetGoesThroughInBands();
    void picturesTheirChecksNeedAreDecodedOneAtATime();
    void newestLargePhotoServesItsFullLevelWithoutADecode();
    void smallLevelOfAReleasedPhotoIsDecodedReduced_data();
    void smallLevelOfAReleasedPhotoIsDecodedReduced();
    void windowHasTheJobBeforeAnyFileIsRead_data();
    void windowHasTheJobBeforeAnyFileIsRead();
    void storeIsReadyBeforeTheFirstPicture();
    void windowHasTheJobBeforeTheStoreIsSetUp();
    void firstItemIsShownBeforeTheOtherRowsAreStored();
    void photosShareCommitsAndAreInTheFileWhenShown();
    void fullDiskDropsTheItemsOfTheFailedCommit();
    void failedPhotoDropsOnlyTheItemsOfItsCommit();
    void itemRowsFollowTheirPicturesRows();
    void cancelBetweenHandOversKeepsTheCommittedItems();

private:
    QString path(const QString& name) const { return folder->filePath(name); }
    // A noisy picture, as photos are; each seed another one.
    static QImage photo(QSize size, quint32 seed);
    // Photos of 640 x 480 in `format`: "jpg", or "gif" (still, of 256
    // colours, encoded by ImageMagick).
    QList<QString> writePhotos(int count, const QString& format = QStringLiteral("jpg"),
                               QSize size = QSize(640, 480));
    // The image rows the store still holds: those of the autosave file not
    // marked removed.
    QSet<qint64> liveImageRows(ImageLoaderFixture& fixture) const;

    std::unique_ptr<QTemporaryDir> folder;
};

void TestImportPhotos::initTestCase()
{
    // Before any connection: only connections opened later go through it.
    failingwrites::install();
}

void TestImportPhotos::init()
{
    // Outside the temporary folders, as a user's photos are.
    folder = std::make_unique<QTemporaryDir>(QDir::home().filePath(QStringLiteral("photos-XXXXXX")));
    QVERIFY(folder->isValid());
}

void TestImportPhotos::cleanup()
{
    failingwrites::stopFailing();
    folder.reset();
}

QImage TestImportPhotos::photo(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(random.bounded(24));
            row[x] = qRgb((x * 200) / size.width() + n, (y * 200) / size.height() + n, int(seed * 40 % 200) + n);
        }
    }
    return image;
}

QList<QString> TestImportPhotos::writePhotos(int count, const QString& format, QSize size)
{
    QList<QString> paths;
    for (int i = 0; i < count; ++i) {
        paths << path(QStringLiteral("photo%1.%2").arg(i).arg(format));
        const QImage picture = photo(size, quint32(i + 1));
        if (format == QLatin1String("gif")) {
            const Result<QByteArray> gif = writeImage(picture, QStringLiteral("GIF"));
            if (gif.isError())
                return {};
            ImageLoaderFixture::writeFile(paths.last(), gif.value());
        } else if (!picture.save(paths.last(), "jpg", 90)) {
            return {};
        }
    }
    return paths;
}

QSet<qint64> TestImportPhotos::liveImageRows(ImageLoaderFixture& fixture) const
{
    QSet<qint64> rows;
    {
        SceneSerializerSqlite::DBConnectionHandle disk = fixture.store->getConnection(
            SceneSerializerSqlite::DBType::Disk, SceneSerializer::AccessMode::Read, nullptr, false);
        for (const QVariant& id : column(disk.database, QStringLiteral("SELECT id FROM images")))
            rows.insert(id.toLongLong());
    }
    SceneSerializerSqlite::DBConnectionHandle memory =
        fixture.store->getMemConnection(SceneSerializer::AccessMode::Read);
    for (const QVariant& id : column(memory.database, QStringLiteral("SELECT id FROM images")))
        rows.remove(id.toLongLong());
    return rows;
}

void TestImportPhotos::importKeepsOrderRowsAndLevels_data()
{
    QTest::addColumn<ImageCache::CacheMode>("mode");
    QTest::addColumn<bool>("mips");
    QTest::newRow("on disk") << ImageCache::OnDisk << true;
    QTest::newRow("in memory") << ImageCache::InMemory << true;
    QTest::newRow("in memory without levels") << ImageCache::InMemory << false;
    QTest::newRow("no cache") << ImageCache::NoCache << true;
}

void TestImportPhotos::importKeepsOrderRowsAndLevels()
{
    QFETCH(ImageCache::CacheMode, mode);
    QFETCH(bool, mips);

    QVERIFY(photo(QSize(640, 480), 1).save(path("b-photo.jpg"), "jpg", 90));
    QVERIFY(photo(QSize(480, 640), 2).save(path("a-photo.jpg"), "jpg", 90));
    QImage alpha(300, 200, QImage::Format_ARGB32);
    for (int y = 0; y < alpha.height(); ++y)
        for (int x = 0; x < alpha.width(); ++x)
            alpha.setPixel(x, y, qRgba(200, x % 256, 40, (y * 255) / alpha.height()));
    QVERIFY(alpha.save(path("d-alpha.png"), "png"));
    ImageLoaderFixture::writeFile(path("c-anim.gif"), testgif::makeGif(QSize(8, 8), 3));
    ImageLoaderFixture::writeFile(
        path("e-shape.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\">"
                             "<rect x=\"10\" y=\"10\" width=\"100\" height=\"60\" fill=\"#3a6\"/></svg>");
    QVERIFY(QFile::copy(path("b-photo.jpg"), path("f-copy.jpg")));
    ImageLoaderFixture::writeFile(path("g-broken.jpg"), QByteArray("no picture, only words in a JPEG's name"));
    // Formats with decoders of their own (libwebp) and ImageMagick's.
    const Result<QByteArray> webp = writeImage(alpha, QStringLiteral("WEBP"));
    QVERIFY(webp.isSuccess());
    ImageLoaderFixture::writeFile(path("h-alpha.webp"), webp.value());
    const Result<QByteArray> tiff = writeImage(photo(QSize(320, 240), 3), QStringLiteral("TIFF"));
    QVERIFY(tiff.isSuccess());
    ImageLoaderFixture::writeFile(path("i-scan.tif"), tiff.value());
    const Result<QByteArray> still = writeImage(photo(QSize(200, 150), 4), QStringLiteral("GIF"));
    QVERIFY(still.isSuccess());
    ImageLoaderFixture::writeFile(path("j-still.gif"), still.value());

    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(mode);
    fixture.images->setMipsEnabled(mips);
    // Neither alphabetical nor by size: the order given is the order kept.
    const QList<QString> order{"b-photo.jpg", "d-alpha.png",  "g-broken.jpg", "c-anim.gif", "a-photo.jpg",
                               "e-shape.svg", "f-copy.jpg",   "h-alpha.webp", "i-scan.tif", "j-still.gif"};
    LoadSource source;
    for (const QString& name : order)
        source.urls << QUrl::fromLocalFile(path(name));
    RunRecord& record = fixture.load(source);

    QCOMPARE(record.jobFinished, 1);
    QCOMPARE(record.errors.size(), 1);
    QVERIFY(record.errors.first().errorString().contains(QLatin1String("g-broken.jpg")));
    QCOMPARE(record.progress, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QList<QString> sources;
    for (GraphicsItem* item : std::as_const(record.items))
        sources << QFileInfo(imageItem(item)->getSource()).fileName();
    // The copy's item shows the picture it shares, under the first name.
    QCOMPARE(sources, (QList<QString>{"b-photo.jpg", "d-alpha.png", "c-anim.gif", "a-photo.jpg", "e-shape.svg",
                                      "b-photo.jpg", "h-alpha.webp", "i-scan.tif", "j-still.gif"}));

    // One row per picture: the copy shares the photo's.
    QList<qint64> ids;
    for (GraphicsItem* item : std::as_const(record.items))
        ids << imageItem(item)->getImage().getResourceId();
    QCOMPARE(ids.at(5), ids.at(0));
    QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), 8);
    QCOMPARE(liveImageRows(fixture), QSet<qint64>(ids.cbegin(), ids.cend()));
    QVERIFY(isMovieHandle(imageItem(record.items.at(2))->getImage()));

    // Each still picture as a plain decode of its file gives it, and each
    // level as the view asks for it, the same when asked for again.
    for (int i : {0, 1, 3, 4, 6, 7, 8}) {
        const ResourceHandle base = imageItem(record.items.at(i))->getImage();
        QVERIFY(!isMovieHandle(base));
        QFile file(path(sources.at(i)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString format = QFileInfo(file.fileName()).suffix();
        QSize size(-1, -1);
        QSize original;
        const Result<QImage> reference = loadImageFromData(file.readAll(), format, size, original);
        QVERIFY(reference.isSuccess());

        const int smallest = fixture.images->getImageMipCount(base) - 1;
        QCOMPARE(smallest > 0, mips && base.metadata<ImageCache::ImageMetadata>().mipCount > 1);
        ResourceHandle level = fixture.images->getMipHandle(base, smallest);
        const QImage first = level.load().value<QImage>();
        QCOMPARE(first.size(), reference.value().size().scaled(
                                   ImageCache::calculateMipSize(reference.value().size(), smallest), Qt::KeepAspectRatio));
        level.release();
        QCOMPARE(level.load().value<QImage>(), first);

        ResourceHandle levelZero = fixture.images->getMipHandle(base, 0);
        QCOMPARE(levelZero.load().value<QImage>(), reference.value());
    }
    if (mode == ImageCache::OnDisk)
        QVERIFY(fixture.images->getTempCacheDirSize() > 0);
    else
        QCOMPARE(fixture.images->getTempCacheDirSize(), 0);
}

void TestImportPhotos::cancelPartWayLeavesNothingHalfMade()
{
    const QList<QString> paths = writePhotos(8);
    QCOMPARE(paths.size(), 8);
    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::OnDisk);
    // Room for two photos: when the run stops, some are still held.
    const ImportBudget budget(2 * (QFileInfo(paths.first()).size() + 640 * 480 * 4) + 4096);
    fixture.loader->setImportBudget(budget);
    LoadJob* job = nullptr;
    QMetaObject::Connection cancelling = QObject::connect(
        fixture.loader.get(), &BaseLoader::itemGenerated, [&job](GraphicsItem*, LoadJob* itemJob) {
            job = itemJob;
            job->cancel();
        });
    RunRecord& record = fixture.run([&] { fixture.loader->load(paths, 0.f, 0.f, nullptr); });
    QObject::disconnect(cancelling);

    QVERIFY(record.canceled);
    QCOMPARE(record.jobFinished, 1);
    QCOMPARE(record.items.size(), 1);
    QCOMPARE(imageItem(record.items.first())->getSource(), paths.first());
    // The decodes still in work when the run stopped end without a row.
    fixture.pool.waitForDone();
    QCOMPARE(liveImageRows(fixture), QSet<qint64>{imageItem(record.items.first())->getImage().getResourceId()});
    QVERIFY(fixture.images->freshPictureCount() <= 1);
    // Whatever was in work gave its share back.
    QVERIFY(budget.highWater() > 0);
    QCOMPARE(budget.reserved(), qint64(0));
    QCOMPARE(budget.holders(), 0);
}

void TestImportPhotos::importStaysWithinItsBudget_data()
{
    QTest::addColumn<double>("photosOfRoom");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    const QSize small(640, 480);
    QTest::newRow("room for three photos") << 3.5 << "jpg" << small;
    QTest::newRow("room for one photo") << 1.2 << "jpg" << small;
    // Each photo is larger than the whole budget: one after another.
    QTest::newRow("smaller than any photo") << 0.3 << "jpg" << small;
    QTest::newRow("still GIFs, room for one") << 1.2 << "gif" << small;
    // Pictures large enough for blocks of the memory pool, which the run
    // keeps for the next pictures.
    const QSize large(1280, 960);
    QTest::newRow("pooled, room for three photos") << 3.5 << "jpg" << large;
    QTest::newRow("pooled, room for one photo") << 1.2 << "jpg" << large;
    QTest::newRow("pooled, smaller than any photo") << 0.3 << "jpg" << large;
}

void TestImportPhotos::importStaysWithinItsBudget()
{
    QFETCH(double, photosOfRoom);
    QFETCH(QString, format);
    QFETCH(QSize, size);
    const QList<QString> paths = writePhotos(12, format, size);
    QCOMPARE(paths.size(), 12);
    const qint64 onePicture = qint64(size.width()) * size.height() * 4;
    // What a photo holds from its read to its store: its bytes and its
    // picture.
    qint64 largest = 0;
    for (const QString& photoPath : paths)
        largest = qMax(largest, QFileInfo(photoPath).size() + onePicture);
    const ImportBudget budget(qint64(photosOfRoom * double(largest)));

    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::OnDisk);
    fixture.loader->setImportBudget(budget);
    // The memory pool keeps the blocks the run's pictures let go, within
    // its free bound, and none once the run is over.
    MagickMemoryPool& memoryPool = MagickMemoryPool::instance();
    memoryPool.trim();
    const std::size_t freeBoundBefore = memoryPool.freeBound();
    const long long reusesBefore = memoryPool.statistics().reuses;
    bool freeWithinBound = true;
    // What is alive as an item arrives: the shares of the files in work
    // (the arriving one's too), the full pictures the cache holds after
    // their store, of which the arriving one's is the picture its share
    // counts already, and the pool's free blocks.
    qint64 mostHeld = 0;
    const QMetaObject::Connection watching =
        QObject::connect(fixture.loader.get(), &BaseLoader::itemGenerated, [&] {
            const MagickMemoryPool::Statistics pooled = memoryPool.statistics();
            freeWithinBound = freeWithinBound && pooled.freeBytes <= memoryPool.freeBound();
            mostHeld = std::max(mostHeld, budget.reserved() + fixture.images->freshPictureBytes()
                                              + qint64(pooled.freeBytes) - onePicture);
        });
    RunRecord& record = fixture.run([&] { fixture.loader->load(paths, 0.f, 0.f, nullptr); });
    QObject::disconnect(watching);
    const long long reuses = memoryPool.statistics().reuses - reusesBefore;
    fixture.pool.waitForDone();
    QVERIFY(freeWithinBound);
    QCOMPARE(memoryPool.freeBound(), freeBoundBefore);
    if (std::size_t(onePicture) >= MagickMemoryPool::MinimumBlockSize && photosOfRoom > 1) {
        // Most pictures were decoded into blocks that earlier ones let go.
        QVERIFY2(reuses >= paths.size() / 2, qPrintable(QString::number(reuses)));
    }

    QList<QString> sources;
    for (GraphicsItem* item : std::as_const(record.items))
        sources << imageItem(item)->getSource();
    QCOMPARE(sources, paths);
    QVERIFY(record.errors.isEmpty());
    // Never more held than the budget, or than one photo when a photo alone
    // is more than the budget.
    QVERIFY2(budget.highWater() <= qMax(budget.limit(), largest),
             qPrintable(QStringLiteral("%1 > %2").arg(budget.highWater()).arg(budget.limit())));
    QVERIFY(budget.highWater() >= largest / 2);
    // The full pictures kept after their store count too: none is held
    // beside work that the budget would not take without it.
    QVERIFY2(mostHeld <= qMax(budget.limit(), largest),
             qPrintable(QStringLiteral("%1 > %2").arg(mostHeld).arg(budget.limit())));
    QCOMPARE(budget.reserved(), qint64(0));
    QCOMPARE(budget.holders(), 0);
}

void TestImportPhotos::fullPicturesAreReleasedAndComeBackIdentical()
{
    const QList<QString> paths = writePhotos(2 * ImageCache::FreshPictureCount + 2);
    QVERIFY(!paths.isEmpty());
    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::OnDisk);
    RunRecord& record = fixture.run([&] { fixture.loader->load(paths, 0.f, 0.f, nullptr); });
    QCOMPARE(record.items.size(), paths.size());
    // However many photos arrive, only a few full pictures wait for their
    // smaller levels.
    QCOMPARE(fixture.images->freshPictureCount(), ImageCache::FreshPictureCount);

    const ResourceHandle newest = imageItem(record.items.last())->getImage();
    ResourceHandle levelZero = fixture.images->getMipHandle(newest, 0);
    const QImage imported = levelZero.load().value<QImage>();
    levelZero.release();
    QVERIFY(!imported.isNull());

    const QSize levelTwo = QSize(640, 480).scaled(ImageCache::calculateMipSize(QSize(640, 480), 2), Qt::KeepAspectRatio);
    QList<QImage> firstLevels;
    for (GraphicsItem* item : std::as_const(record.items)) {
        ResourceHandle level = fixture.images->getMipHandle(imageItem(item)->getImage(), 2);
        firstLevels << level.load().value<QImage>();
        QCOMPARE(firstLevels.last().size(), levelTwo);
    }
    // Every smaller level made: no full picture is held any more.
    QCOMPARE(fixture.images->freshPictureCount(), 0);

    // Released and asked for again: the same pixels, from the level files or
    // decoded again from the stored bytes.
    for (int i = 0; i < record.items.size(); ++i) {
        ResourceHandle level = fixture.images->getMipHandle(imageItem(record.items.at(i))->getImage(), 2);
        QCOMPARE(level.load().value<QImage>(), firstLevels.at(i));
    }
    QCOMPARE(levelZero.load().value<QImage>(), imported);
}

void TestImportPhotos::largePicturesAreNotHeldFresh()
{
    // Over the bound of fresh pictures on its own; held, it would stay in
    // memory until four more pictures pushed it out. Only the newest one is
    // held whatever its size, until the next one comes.
    const QSize large(2400, 1800);
    QVERIFY(qint64(large.width()) * large.height() * 4 > ImageCache::FreshPictureBytes);
    QVERIFY(photo(large, 7).save(path("a-large.jpg"), "jpg", 90));
    QVERIFY(photo(large, 8).save(path("b-large.png"), "png"));
    QVERIFY(photo(QSize(640, 480), 9).save(path("c-small.jpg"), "jpg", 90));
    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::OnDisk);
    const QList<QString> paths{path("a-large.jpg"), path("b-large.png"), path("c-small.jpg")};
    RunRecord& record = fixture.run([&] { fixture.loader->load(paths, 0.f, 0.f, nullptr); });
    QCOMPARE(record.items.size(), 3);
    QCOMPARE(fixture.images->freshPictureCount(), 1);

    // Let go at once, they still give every level as a plain decode does.
    for (int i = 0; i < 2; ++i) {
        QFile file(paths.at(i));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString format = QFileInfo(file.fileName()).suffix();
        QSize size(-1, -1);
        QSize original;
        const Result<QImage> reference = loadImageFromData(file.readAll(), format, size, original);
        QVERIFY(reference.isSuccess());
        const ResourceHandle base = imageItem(record.items.at(i))->getImage();
        ResourceHandle level = fixture.images->getMipHandle(base, 1);
        QCOMPARE(level.load().value<QImage>().size(),
                 large.scaled(ImageCache::calculateMipSize(large, 1), Qt::KeepAspectRatio));
        ResourceHandle levelZero = fixture.images->getMipHandle(base, 0);
        QCOMPARE(levelZero.load().value<QImage>(), reference.value());
    }
}

void TestImportPhotos::pictureLargerThanTheBudgetGoesThroughInBands_data()
{
    QTest::addColumn<ImageCache::CacheMode>("mode");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("inBands");
    QTest::newRow("on disk") << ImageCache::OnDisk << "jpg" << true;
    QTest::newRow("no cache") << ImageCache::NoCache << "jpg" << true;
    QTest::newRow("still GIF") << ImageCache::OnDisk << "gif" << true;
    QTest::newRow("PNG") << ImageCache::OnDisk << "png" << true;
    // The store keeps every level 0 whole: nothing to gain.
    QTest::newRow("in memory") << ImageCache::InMemory << "jpg" << false;
}

void TestImportPhotos::pictureLargerThanTheBudgetGoesThroughInBands()
{
    QFETCH(ImageCache::CacheMode, mode);
    QFETCH(QString, suffix);
    QFETCH(bool, inBands);
    // Beyond the smallest budget of a run on its own, and smooth, as
    // wallpapers are, so that its file is small beside its picture.
    const QSize large(5000, 3000);
    const qint64 pictureBytes = qint64(large.width()) * large.height() * 4;
    QVERIFY(pictureBytes > ImportBudget::MinBytes);
    const QString largePath = path(QStringLiteral("a-large.") + suffix);
    QImage wallpaper(large, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(wallpaper.scanLine(y));
        for (int x = 0; x < large.width(); ++x)
            row[x] = qRgb(x * 255 / large.width(), y * 255 / large.height(), (x + y) % 256);
    }
    if (suffix == QLatin1String("gif")) {
        // Of few colours, as the GIF writer keeps it, in broad stripes.
        for (int y = 0; y < large.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(wallpaper.scanLine(y));
            std::fill(row, row + large.width(), qRgb(y * 16 / large.height() * 16, 90, 200));
        }
        const Result<QByteArray> gif = writeImage(wallpaper, QStringLiteral("GIF"));
        QVERIFY(gif.isSuccess());
        ImageLoaderFixture::writeFile(largePath, gif.value());
    } else if (suffix == QLatin1String("png")) {
        // Smooth in every channel, as a rendered wallpaper is: the noise of
        // the blue channel above would make the file as large as its rows.
        for (int y = 0; y < large.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(wallpaper.scanLine(y));
            for (int x = 0; x < large.width(); ++x)
                row[x] = qRgb(x * 255 / large.width(), y * 255 / large.height(), 160);
        }
        QVERIFY(wallpaper.save(largePath, "png"));
    } else {
        QVERIFY(wallpaper.save(largePath, "jpg", 90));
    }
    wallpaper = QImage();
    QVERIFY(photo(QSize(640, 480), 5).save(path("b-small.jpg"), "jpg", 90));
    const QList<QString> paths{largePath, path("b-small.jpg")};

    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(mode);
    // ImageMagick's module, which the small JPEG's check opens the first
    // time, is mapped before the measure: it is no part of the picture.
    QVERIFY(canLoadImage(path("b-small.jpg"), QStringLiteral("jpg")).isSuccess());
    const qint64 before = testbands::startPeak();
    if (before < 0)
        QSKIP("the kernel does not reset the peak memory");
    const quint64 checksBefore = TurboJpegDecoder::checkedCount();
    const quint64 stillsBefore = GifReader::stillPictureCount();
    const quint64 pngChecksBefore = PngDecoder::checkedCount();
    const quint64 pngDecodesBefore = PngDecoder::decodedCount();
    RunRecord& record = fixture.run([&] { fixture.loader->load(paths, 0.f, 0.f, nullptr); });
    fixture.pool.waitForDone();
    // Unmapped pictures bring the mark up to date; a held one is resident.
    const qint64 rise = std::max(testbands::processMemory("VmHWM"), testbands::processMemory("VmRSS")) - before;
    QCOMPARE(record.items.size(), 2);
    QVERIFY(record.errors.isEmpty());
    if (inBands) {
        QVERIFY2(rise < pictureBytes / 4, qPrintable(QStringLiteral("%1 MB held for a %2 MB picture")
                                                         .arg(rise >> 20)
                                                         .arg(pictureBytes >> 20)));
    }
    if (suffix == QLatin1String("gif")) {
        QCOMPARE(GifReader::stillPictureCount() - stillsBefore, quint64(0));
    } else if (suffix == QLatin1String("png")) {
        QCOMPARE(PngDecoder::checkedCount() - pngChecksBefore, quint64(1));
        QCOMPARE(PngDecoder::decodedCount() - pngDecodesBefore, quint64(0));
    } else
        QCOMPARE(TurboJpegDecoder::checkedCount() - checksBefore, quint64(inBands ? 1 : 0));

    // The row is the one a whole decode stores, and every level comes as a
    // plain decode gives it.
    QFile file(paths.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QString format = suffix;
    QSize size(-1, -1);
    QSize original;
    const Result<QImage> reference = loadImageFromData(bytes, format, size, original);
    QVERIFY(reference.isSuccess());
    const ResourceHandle base = imageItem(record.items.first())->getImage();
    const Result<ImageData> row = fixture.store->getImage(base.getResourceId());
    QVERIFY(row.isSuccess());
    QCOMPARE(row.value().data, bytes);
    QCOMPARE(row.value().format, format);
    QCOMPARE(row.value().size, large);
    QCOMPARE(row.value().sourceType, 0);
    const auto metadata = base.metadata<ImageCache::ImageMetadata>();
    QCOMPARE(metadata.size, large);
    QCOMPARE(metadata.originalSize, large);
    QCOMPARE(metadata.format, format);
    QCOMPARE(metadata.dataSize, qint64(bytes.size()));
    ResourceHandle levelOne = fixture.images->getMipHandle(base, 1);
    const QImage first = levelOne.load().value<QImage>();
    QCOMPARE(first.size(), large.scaled(ImageCache::calculateMipSize(large, 1), Qt::KeepAspectRatio));
    levelOne.release();
    QCOMPARE(levelOne.load().value<QImage>(), first);
    ResourceHandle levelZero = fixture.images->getMipHandle(base, 0);
    QCOMPARE(levelZero.load().value<QImage>(), reference.value());
}

namespace {

// The chunk's checksum: CRC-32 of its type and data.
quint32 chunkCrc(const QByteArray& typeAndData)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : typeAndData) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// `png` with a transparent colour after its header chunk, which the short
// way of PNGs leaves to Qt's reader.
QByteArray withTransparentColour(const QByteArray& png)
{
    const QByteArray typeAndData = QByteArray("tRNS") + QByteArray::fromHex("000100020003");
    QByteArray chunk;
    chunk.append(QByteArray::fromHex("00000006"));
    chunk.append(typeAndData);
    const quint32 crc = chunkCrc(typeAndData);
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char((crc >> shift) & 0xff));
    // The signature (8 bytes) and the header chunk (25) come first.
    return png.left(33) + chunk + png.mid(33);
}

} // namespace

void TestImportPhotos::picturesTheirChecksNeedAreDecodedOneAtATime()
{
    // Each beyond the budget, so sent to be checked in bands, which their
    // transparent colour makes the check decline: each has to be decoded
    // whole after all, with a share that holds only its bytes. Decoded at
    // once by the workers they would hold three pictures together.
    const QSize large(5000, 3000);
    const qint64 pictureBytes = qint64(large.width()) * large.height() * 4;
    QImage wallpaper(large, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(wallpaper.scanLine(y));
        for (int x = 0; x < large.width(); ++x)
            row[x] = qRgb(x * 255 / large.width(), y * 255 / large.height(), 160);
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(wallpaper.save(&buffer, "png"));
    }
    wallpaper = QImage();
    png = withTransparentColour(png);
    QList<QString> paths;
    for (int i = 0; i < 3; ++i) {
        paths << path(QStringLiteral("wallpaper%1.png").arg(i));
        ImageLoaderFixture::writeFile(paths.last(), png);
    }
    QVERIFY(photo(QSize(640, 480), 5).save(path("small.jpg"), "jpg", 90));

    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::OnDisk);
    // ImageMagick's module, mapped before the measure.
    QVERIFY(canLoadImage(path("small.jpg"), QStringLiteral("jpg")).isSuccess());
    const qint64 before = testbands::startPeak();
    if (before < 0)
        QSKIP("the kernel does not reset the peak memory");
    const quint64 checksBefore = PngDecoder::checkedCount();
    RunRecord& record = fixture.run([&] { fixture.loader->load(paths, 0.f, 0.f, nullptr); });
    fixture.pool.waitForDone();
    const qint64 rise = std::max(testbands::processMemory("VmHWM"), testbands::processMemory("VmRSS")) - before;
    QCOMPARE(record.items.size(), 3);
    QVERIFY(record.errors.isEmpty());
    QCOMPARE(PngDecoder::checkedCount(), checksBefore);
    // One whole decode of such a PNG holds about two pictures at its peak
    // (Qt's reader's and the converted one); decoded at once, the three
    // held three.
    QVERIFY2(rise < 5 * pictureBytes / 2, qPrintable(QStringLiteral("%1 MB held for pictures of %2 MB each")
                                                     .arg(rise >> 20)
                                                     .arg(pictureBytes >> 20)));
    for (GraphicsItem* item : std::as_const(record.items)) {
        const ResourceHandle base = imageItem(item)->getImage();
        QCOMPARE(base.metadata<ImageCache::ImageMetadata>().size, large);
    }
}

void TestImportPhotos::newestLargePhotoServesItsFullLevelWithoutADecode()
{
    // Each photo alone over the bound of fresh pictures. A canvas at a close
    // zoom asks for the newest item's level 0 as soon as the item arrives:
    // the picture the import has just decoded serves it, not a second decode
    // of the stored bytes. The older ones are let go as the next arrives.
    const QSize large(2400, 1800);
    QVERIFY(qint64(large.width()) * large.height() * 4 > ImageCache::FreshPictureBytes);
    QList<QString> paths;
    for (int i = 0; i < 3; ++i) {
        paths << path(QStringLiteral("large%1.jpg").arg(i));
        QVERIFY(photo(large, quint32(20 + i)).save(paths.last(), "jpg", 90));
    }
    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::OnDisk);
    RunRecord& record = fixture.run([&] { fixture.loader->load(paths, 0.f, 0.f, nullptr); });
    QCOMPARE(record.items.size(), paths.size());
    fixture.pool.waitForDone();
    QCOMPARE(fixture.images->freshPictureCount(), 1);

    auto plainDecode = [](const QString& file) {
        QFile bytes(file);
        bytes.open(QIODevice::ReadOnly);
        QString format = QStringLiteral("jpg");
        QSize size(-1, -1);
        QSize original;
        return loadImageFromData(bytes.readAll(), format, size, original).value();
    };

    // Newest first, then the first one, which has to be decoded again, or
    // read from its level file where its decode was slow enough (a busy
    // machine) for the file to be worth writing.
    fixture.images->finishWrites();
    const struct
    {
        qsizetype index;
        quint64 mostDecodes;
    } cases[] = {{paths.size() - 1, 0}, {0, 1}};
    for (const auto& entry : cases) {
        const QImage expected = plainDecode(paths.at(entry.index));
        const quint64 before = TurboJpegDecoder::decodedCount();
        ResourceHandle levelZero = fixture.images->getMipHandle(imageItem(record.items.at(entry.index))->getImage(), 0);
        const QImage shown = levelZero.load().value<QImage>();
        QVERIFY(TurboJpegDecoder::decodedCount() - before <= entry.mostDecodes);
        QCOMPARE(shown, expected);
    }
}

void TestImportPhotos::smallLevelOfAReleasedPhotoIsDecodedReduced_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("reduced");
    // Of 640 x 480, level 1 asks 384 x 288, which no reduction keeps; level 2
    // asks 154 x 115, which a quarter (160 x 120) keeps; level 3 an eighth.
    QTest::newRow("level 1: whole") << 1 << false;
    QTest::newRow("level 2: a quarter") << 2 << true;
    QTest::newRow("level 3: an eighth") << 3 << true;
}

void TestImportPhotos::smallLevelOfAReleasedPhotoIsDecodedReduced()
{
    QFETCH(int, level);
    QFETCH(bool, reduced);
    const QList<QString> paths = writePhotos(ImageCache::FreshPictureCount + 1);
    QVERIFY(!paths.isEmpty());
    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::OnDisk);
    RunRecord& record = fixture.run([&] { fixture.loader->load(paths, 0.f, 0.f, nullptr); });
    QCOMPARE(record.items.size(), paths.size());

    // The first photo's full picture has been let go; the newest is at hand.
    // A picture let go is still found, and scaled from, until its level file
    // is written, so the level below must wait for the writer.
    fixture.images->finishWrites();
    const QSize levelSize =
        QSize(640, 480).scaled(ImageCache::calculateMipSize(QSize(640, 480), level), Qt::KeepAspectRatio);
    QFile file(paths.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString format = QStringLiteral("jpg");
    QSize size(-1, -1);
    QSize original;
    const Result<QImage> whole = loadImageFromData(file.readAll(), format, size, original);
    QVERIFY(whole.isSuccess());
    // As a level is scaled from the whole picture.
    const QImage expected = whole.value().scaled(ImageCache::calculateMipSize(whole.value().size(), level),
                                                 Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QCOMPARE(expected.size(), levelSize);

    const quint64 reducedBefore = TurboJpegDecoder::reducedCount();
    const ResourceHandle base = imageItem(record.items.first())->getImage();
    ResourceHandle handle = fixture.images->getMipHandle(base, level);
    const QImage made = handle.load().value<QImage>();
    QCOMPARE(made.size(), levelSize);
    QCOMPARE(TurboJpegDecoder::reducedCount() - reducedBefore, quint64(reduced ? 1 : 0));
    // Close to the level scaled from the whole picture: the codec's block
    // averages differ from smooth scaling only in the last levels.
    const QImage a = made.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    qint64 total = 0;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                total += qAbs(d);
                largest = qMax(largest, qAbs(d));
            }
        }
    }
    const double mean = double(total) / (3.0 * a.width() * a.height());
    QVERIFY2(mean < 2.0, qPrintable(QString::number(mean)));
    QVERIFY2(largest <= 16, qPrintable(QString::number(largest)));

    // The newest photo's level comes from its full picture, still at hand.
    const quint64 reducedThen = TurboJpegDecoder::reducedCount();
    ResourceHandle newest = fixture.images->getMipHandle(imageItem(record.items.last())->getImage(), level);
    QCOMPARE(newest.load().value<QImage>().size(), levelSize);
    QCOMPARE(TurboJpegDecoder::reducedCount(), reducedThen);
}

void TestImportPhotos::windowHasTheJobBeforeAnyFileIsRead_data()
{
    QTest::addColumn<bool>("asFolder");
    QTest::newRow("files") << false;
    QTest::newRow("folder") << true;
}

// A walk through a large folder and the probes of its headers take long on
// a slow disk: the window has the job, and with it the progress panel and
// the cancel, before the first file is read. A file that answers only when
// written to comes first; the window's taking of the job lets it answer.
void TestImportPhotos::windowHasTheJobBeforeAnyFileIsRead()
{
    QFETCH(bool, asFolder);
    const QList<QString> paths = writePhotos(4);
    QVERIFY(!paths.isEmpty());
    // Outside the folder: a walk lists no pipes.
    QTemporaryDir elsewhere;
    const QString slowPath = elsewhere.filePath(QStringLiteral("slow.png"));
    SlowFile slow(slowPath, 20000);
    QVERIFY(slow.isMade());
    ImageLoaderFixture fixture;
    LoadSource source;
    source.urls << QUrl::fromLocalFile(slowPath);
    if (asFolder) {
        source.urls << QUrl::fromLocalFile(folder->path());
    } else {
        for (const QString& path : paths)
            source.urls << QUrl::fromLocalFile(path);
    }
    const quint64 before = TurboJpegDecoder::decodedCount();
    quint64 decodedBefore = 0;
    RunRecord& record = fixture.load(source, [&](LoadJob*) {
        decodedBefore = TurboJpegDecoder::decodedCount() - before;
        slow.release();
    });
    QVERIFY(!slow.answeredByItself());
    QCOMPARE(decodedBefore, quint64(0));
    // The pipe is no file to import; only the probe reads it.
    QCOMPARE(record.items.size(), paths.size());
    QCOMPARE(record.errors.size(), 1);
    // Each file decoded once.
    QCOMPARE(TurboJpegDecoder::decodedCount() - before, quint64(paths.size()));
}

void TestImportPhotos::storeIsReadyBeforeTheFirstPicture()
{
    // The autosave file and its tables are made while the first pictures
    // decode: made only when the first one is ready to be stored, they held
    // up the whole import behind that picture.
    const QList<QString> paths = writePhotos(3);
    QVERIFY(!paths.isEmpty());
    ImageLoaderFixture fixture;
    const QString autosave = fixture.store->getFilePath();
    QVERIFY(!QFileInfo::exists(autosave));
    // Every worker is kept busy until the autosave holds its tables, so that
    // no picture can be decoded before; a watcher lets them go.
    const int workers = fixture.pool.maxThreadCount();
    QSemaphore release;
    for (int i = 0; i < workers; ++i)
        fixture.pool.start([&release] { release.acquire(); });
    const quint64 before = TurboJpegDecoder::decodedCount();
    std::atomic<bool> readyFirst{false};
    std::thread watcher([&] {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && QFileInfo(autosave).size() <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        readyFirst = QFileInfo(autosave).size() > 0 && TurboJpegDecoder::decodedCount() == before;
        release.release(workers);
    });
    LoadSource source;
    source.urls << QUrl::fromLocalFile(folder->path());
    RunRecord& record = fixture.load(source);
    watcher.join();
    QVERIFY(readyFirst);
    QCOMPARE(record.items.size(), paths.size());
    QVERIFY(record.errors.isEmpty());
}

void TestImportPhotos::windowHasTheJobBeforeTheStoreIsSetUp()
{
    // The autosave file's making syncs it many times, which a busy disk
    // stretches to seconds: made before the window had the job, neither the
    // progress panel nor an item could show meanwhile.
    const QList<QString> paths = writePhotos(3);
    QVERIFY(!paths.isEmpty());
    ImageLoaderFixture fixture;
    const QString autosave = fixture.store->getFilePath();
    QVERIFY(!QFileInfo::exists(autosave));
    bool madeBeforeTheJob = true;
    LoadSource source;
    source.urls << QUrl::fromLocalFile(folder->path());
    RunRecord& record =
        fixture.load(source, [&](LoadJob*) { madeBeforeTheJob = QFileInfo(autosave).size() > 0; });
    QVERIFY(!madeBeforeTheJob);
    QCOMPARE(record.items.size(), paths.size());
    QVERIFY(record.errors.isEmpty());
    QVERIFY(QFileInfo(autosave).size() > 0);
}

void TestImportPhotos::firstItemIsShownBeforeTheOtherRowsAreStored()
{
    // Every file is decoded before the first row is stored, so that nothing
    // makes the import wait: the first item still goes to the window at
    // once, not with the rows of the next half second.
    const QList<QString> paths = writePhotos(6);
    QCOMPARE(paths.size(), 6);
    ImageLoaderFixture fixture;
    const QString file = fixture.store->getFilePath();
    QList<int> rowsWhenShown;
    const QMetaObject::Connection checking =
        QObject::connect(fixture.loader.get(), &BaseLoader::itemGenerated,
                         [&](GraphicsItem*, LoadJob*) { rowsWhenShown << int(rowsInFile(file).size()); });
    LoadSource source;
    for (const QString& photoPath : paths)
        source.urls << QUrl::fromLocalFile(photoPath);
    RunRecord& record = fixture.load(source, [&fixture](LoadJob*) { fixture.pool.waitForDone(); });
    QObject::disconnect(checking);
    QCOMPARE(record.items.size(), paths.size());
    QCOMPARE(rowsWhenShown.size(), paths.size());
    QCOMPARE(rowsWhenShown.first(), 1);
    QCOMPARE(rowsWhenShown.last(), paths.size());
}

void TestImportPhotos::photosShareCommitsAndAreInTheFileWhenShown()
{
    const QList<QString> paths = writePhotos(6);
    QCOMPARE(paths.size(), 6);
    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::OnDisk);
    // A merge would add commits of its own.
    fixture.store->setFlushingPaused(true);
    const QString file = fixture.store->getFilePath();
    fixture.store->prepareImageRows();
    const quint32 before = commitCount(file);
    QList<bool> inFile;
    const QMetaObject::Connection checking =
        QObject::connect(fixture.loader.get(), &BaseLoader::itemGenerated, [&](GraphicsItem* item, LoadJob*) {
            inFile << rowsInFile(file).contains(imageItem(item)->getImage().getResourceId());
        });
    LoadSource source;
    for (const QString& photoPath : paths)
        source.urls << QUrl::fromLocalFile(photoPath);
    // The first files are decoded before the first row is stored, so that
    // their rows follow one another without a wait.
    RunRecord& record = fixture.load(source, [&fixture](LoadJob*) { fixture.pool.waitForDone(); });
    QObject::disconnect(checking);

    QCOMPARE(record.errors.size(), 0);
    QCOMPARE(record.items.size(), paths.size());
    // No item is shown before its picture's row would survive a crash.
    QCOMPARE(inFile, QList<bool>(paths.size(), true));
    QCOMPARE(rowsInFile(file).size(), paths.size());
    const quint32 commits = commitCount(file) - before;
    QVERIFY2(commits >= 1 && commits < quint32(paths.size()), qPrintable(QString::number(commits)));
}

// The autosave file cannot grow (a full disk; here a bound on the size of
// any file this process writes): the commit of the held rows fails. No item
// whose row is not in the file is shown, the error is reported, the file
// stays a sound database, and once there is room again an import stores and
// shows its photos as before.
void TestImportPhotos::fullDiskDropsTheItemsOfTheFailedCommit()
{
    const QList<QString> paths = writePhotos(8);
    QCOMPARE(paths.size(), 8);
    qint64 photoBytes = 0;
    for (const QString& photoPath : paths)
        photoBytes = qMax(photoBytes, QFileInfo(photoPath).size());
    ImageLoaderFixture fixture;
    // No level files: they would meet the bound too, and this is about the
    // autosave file alone.
    fixture.images->setCacheMode(ImageCache::InMemory);
    fixture.store->setFlushingPaused(true);
    const QString file = fixture.store->getFilePath();
    fixture.store->prepareImageRows();

    rlimit previousLimit{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    // Writing past the bound gives an error instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(previousHandler != SIG_ERR);
    bool bounded = true;
    const auto unbound = [&] {
        if (!std::exchange(bounded, false))
            return;
        setrlimit(RLIMIT_FSIZE, &previousLimit);
        std::signal(SIGXFSZ, previousHandler);
    };
    const auto unboundOnFailure = qScopeGuard(unbound);
    // Room for about two photos' rows, not for all eight.
    rlimit bound = previousLimit;
    bound.rlim_cur = std::min(rlim_t(QFileInfo(file).size() + 2 * photoBytes + 64 * 1024), previousLimit.rlim_max);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &bound), 0);

    LoadSource source;
    for (const QString& photoPath : paths)
        source.urls << QUrl::fromLocalFile(photoPath);
    QSet<qint64> shown;
    {
        RunRecord& record = fixture.load(source);
        QCOMPARE(record.jobFinished, 1);
        QVERIFY(!record.errors.isEmpty());
        QVERIFY(record.items.size() < paths.size());
        for (GraphicsItem* item : std::as_const(record.items))
            shown.insert(imageItem(item)->getImage().getResourceId());
    }
    unbound();
    // What a crash would leave: the shown items' rows, and no more.
    QCOMPARE(rowsInFile(file), shown);
    QCOMPARE(liveImageRows(fixture), shown);
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        probe.setDatabaseName(file);
        QVERIFY(probe.open());
        QCOMPARE(column(probe, QStringLiteral("PRAGMA integrity_check")), QList<QVariant>{QStringLiteral("ok")});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));

    RunRecord& again = fixture.load(source);
    QCOMPARE(again.errors.size(), 0);
    QCOMPARE(again.items.size(), paths.size());
    QSet<qint64> ids;
    for (GraphicsItem* item : std::as_const(again.items))
        ids.insert(imageItem(item)->getImage().getResourceId());
    QVERIFY(ids.contains(shown));
    QCOMPARE(rowsInFile(file), ids);
}

// One picture of the import does not fit on the disk: SQLite ends the held
// transaction with its row, so the photos held with it go too. The photos
// after it fit and are committed on their own: they are shown, and the
// failure is reported as what it was.
void TestImportPhotos::failedPhotoDropsOnlyTheItemsOfItsCommit()
{
    QList<QString> paths = writePhotos(5);
    QCOMPARE(paths.size(), 5);
    qint64 room = 256 * 1024;
    for (const QString& photoPath : paths)
        room += QFileInfo(photoPath).size();
    // Uncompressed, so that its row is larger than SQLite holds back until
    // the commit: it goes to the file while it is stored.
    const QString poster = path(QStringLiteral("poster.bmp"));
    QVERIFY(photo(QSize(2400, 1800), 9).save(poster, "bmp"));
    QVERIFY(QFileInfo(poster).size() > 4 * room);
    paths.insert(2, poster);

    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::InMemory);
    fixture.store->setFlushingPaused(true);
    const QString file = fixture.store->getFilePath();
    fixture.store->prepareImageRows();
    // Room for every photo, not for the poster.
    failingwrites::boundFile(file, QFileInfo(file).size() + room);

    LoadSource source;
    for (const QString& photoPath : paths)
        source.urls << QUrl::fromLocalFile(photoPath);
    // Decoded first, so that the rows follow one another in one hold. The
    // log of the failed statement would spell out all of the poster's bytes.
    const QtMessageHandler previousHandler =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    RunRecord& record = fixture.load(source, [&fixture](LoadJob*) { fixture.pool.waitForDone(); });
    qInstallMessageHandler(previousHandler);
    QVERIFY(failingwrites::failedWrites() > 0);
    failingwrites::stopFailing();

    QSet<qint64> shown;
    QList<QString> sources;
    for (GraphicsItem* item : std::as_const(record.items)) {
        shown.insert(imageItem(item)->getImage().getResourceId());
        sources << imageItem(item)->getSource();
    }
    // The photos after the poster were stored after the failure.
    QCOMPARE(sources.mid(sources.size() - 3), paths.mid(3));
    QVERIFY(!sources.contains(poster));
    // Every shown item's row is in the file, and no other row.
    QCOMPARE(rowsInFile(file), shown);
    QCOMPARE(liveImageRows(fixture), shown);
    QCOMPARE(record.jobFinished, 1);
    // The failure is reported as what it was.
    QVERIFY(!record.errors.isEmpty());
    for (const Error& error : std::as_const(record.errors)) {
        QVERIFY2(error.errorString().contains(QLatin1String("database or disk is full"), Qt::CaseInsensitive),
                 qPrintable(error.errorString()));
        QVERIFY2(!error.errorString().contains(QLatin1String("no transaction"), Qt::CaseInsensitive),
                 qPrintable(error.errorString()));
    }
    // Their items reach the file with the next merge, and only theirs.
    fixture.store->setFlushingPaused(false);
    QVERIFY(fixture.store->flush(true).isSuccess());
    QSqlDatabase disk =
        fixture.store->getConnection(SceneSerializerSqlite::DBType::Disk, SceneSerializer::AccessMode::Read, nullptr, false)
            .database;
    QCOMPARE(scalar(disk, QStringLiteral("SELECT count(*) FROM items")).toInt(), int(shown.size()));
    QCOMPARE(scalar(disk, QStringLiteral("SELECT count(*) FROM items_images WHERE image NOT IN (SELECT id FROM images)"))
                 .toInt(),
             0);
}

// A merge may come at any time and writes whatever the in-memory database
// holds: an item's rows are there only once its picture's row is in the
// file, so that a failed commit never leaves an item without its picture.
void TestImportPhotos::itemRowsFollowTheirPicturesRows()
{
    const QList<QString> paths = writePhotos(6);
    QCOMPARE(paths.size(), 6);
    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::InMemory);
    fixture.store->setFlushingPaused(true);
    const QString file = fixture.store->getFilePath();
    fixture.store->prepareImageRows();
    QList<QString> early;
    const auto check = [&] {
        QList<QVariant> pictures;
        {
            SceneSerializerSqlite::DBConnectionHandle memory =
                fixture.store->getMemConnection(SceneSerializer::AccessMode::Read);
            pictures = column(memory.database, QStringLiteral("SELECT image FROM items_images"));
        }
        const QSet<qint64> rows = rowsInFile(file);
        for (const QVariant& picture : std::as_const(pictures)) {
            if (!rows.contains(picture.toLongLong()))
                early << picture.toString();
        }
    };
    int checks = 0;
    LoadSource source;
    for (const QString& photoPath : paths)
        source.urls << QUrl::fromLocalFile(photoPath);
    RunRecord& record = fixture.load(source, [&](LoadJob* job) {
        fixture.pool.waitForDone();
        // After each photo is stored, while its row may still be held.
        QObject::connect(job, &LoadJob::progressChanged, [&](int) {
            check();
            ++checks;
        });
    });
    QCOMPARE(checks, paths.size());
    QCOMPARE(record.items.size(), paths.size());
    QVERIFY2(early.isEmpty(), qPrintable(early.join(QLatin1Char(','))));
}

// The job is cancelled after some photos were made and before they were
// handed over: those are still handed over, with their rows in the file,
// and nothing of the photos after them is left.
void TestImportPhotos::cancelBetweenHandOversKeepsTheCommittedItems()
{
    const QList<QString> paths = writePhotos(6);
    QCOMPARE(paths.size(), 6);
    ImageLoaderFixture fixture;
    fixture.images->setCacheMode(ImageCache::InMemory);
    fixture.store->setFlushingPaused(true);
    const QString file = fixture.store->getFilePath();
    LoadSource source;
    for (const QString& photoPath : paths)
        source.urls << QUrl::fromLocalFile(photoPath);
    RunRecord& record = fixture.load(source, [&](LoadJob* job) {
        fixture.pool.waitForDone();
        QObject::connect(job, &LoadJob::progressChanged, [job](int made) {
            if (made == 3)
                job->cancel();
        });
    });
    QVERIFY(record.canceled);
    QCOMPARE(record.jobFinished, 1);
    QList<QString> sources;
    QSet<qint64> shown;
    for (GraphicsItem* item : std::as_const(record.items)) {
        sources << imageItem(item)->getSource();
        shown.insert(imageItem(item)->getImage().getResourceId());
    }
    QCOMPARE(sources, paths.mid(0, 3));
    fixture.pool.waitForDone();
    QCOMPARE(rowsInFile(file), shown);
    QCOMPARE(liveImageRows(fixture), shown);
}

QTEST_MAIN(TestImportPhotos)
#include "tst_importphotos.moc"
