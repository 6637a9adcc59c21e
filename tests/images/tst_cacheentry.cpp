/*
 * Runs image data through cacheImage() and MovieCache against an in-memory store and checks the
 * handles that come back. Animated GIFs should end in the movie cache and other pictures in the
 * image cache, while refused data leaves no row behind. The local server and ImageMagick are set
 * up once for the program; store and caches are rebuilt around each test, so counts start from
 * zero. Later tests follow a handle further: loading it, finding a moved file and turning it into
 * a QImage.
 */
#include "app/images/cacheutils.h"
#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/moviecache.h"
#include "app/startup/localserver.h"
#include "testutil_gif.h"
#include "testutil_memoryserializer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPair>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

QByteArray pngBytes(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// Leaves the size unset. The store asserts a valid size, so the cache has to fill it in before
// storing.
ImageData embedded(const QByteArray& bytes, const QString& format, const QString& origin = QString())
{
    ImageData data;
    data.origin = origin;
    data.format = format;
    data.data = bytes;
    return data;
}

} // namespace

// The movie cache and the one door through which image data enters the
// caches: which cache takes what, what each refuses, and what a handle shows.
class TestCacheEntry : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before the server that is built on it, so that it is destroyed after it. The store
    // stands before the two caches for the same reason.
    QThreadPool m_pool;
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<MemorySceneSerializer> m_store;
    std::unique_ptr<ImageCache> m_images;
    std::unique_ptr<MovieCache> m_movies;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString magick = m_dir.filePath(QStringLiteral("magick"));
        // The folder is made first, so that it exists when ImageMagick is initialized with its
        // path.
        QDir().mkpath(magick);
        imagemagicksetup::initialize(2, magick);
        m_server = std::make_unique<LocalServer>(m_pool);
    }

    // Qt Test runs this before each test function and again before each data row, so a row never
    // sees entries left by the one before.
    void init()
    {
        m_store = std::make_unique<MemorySceneSerializer>();
        m_images = std::make_unique<ImageCache>(*m_server, *m_store);
        m_movies = std::make_unique<MovieCache>(*m_store);
        // cacheImage() is handed no cache, so the global instances must point at this test's
        // objects before it is called.
        ImageCache::instance = m_images.get();
        MovieCache::instance = m_movies.get();
    }

    // The global pointers are cleared while the caches still exist, so they never dangle. The
    // caches go before the store, which they were given by reference.
    void cleanup()
    {
        ImageCache::instance = nullptr;
        MovieCache::instance = nullptr;
        m_movies.reset();
        m_images.reset();
        m_store.reset();
    }

    void cleanupTestCase()
    {
        // The server goes first, so that it no longer exists when ImageMagick is shut down.
        m_server.reset();
        imagemagicksetup::terminate();
    }

    // The spellings gif, Gif and GIF must route alike. The two fallback rows carry a GIF format
    // but bytes the movie cache refuses, a single frame or a PNG, and must still come back as
    // valid handles of the image cache.
    void routing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("movie");
        const QByteArray animated = testgif::makeGif(QSize(6, 4), 3);
        QTest::newRow("animated gif") << animated << QStringLiteral("gif") << true;
        QTest::newRow("animated Gif") << animated << QStringLiteral("Gif") << true;
        QTest::newRow("animated GIF") << animated << QStringLiteral("GIF") << true;
        QTest::newRow("one frame falls back") << testgif::makeGif(QSize(6, 4), 1) << QStringLiteral("gif") << false;
        QTest::newRow("png called gif falls back") << pngBytes(QSize(6, 4), Qt::red) << QStringLiteral("GIF") << false;
        // Only the format decides: these bytes never reach the movie cache.
        QTest::newRow("animated gif called png") << animated << QStringLiteral("png") << false;
        QTest::newRow("png") << pngBytes(QSize(6, 4), Qt::red) << QStringLiteral("png") << false;
    }

    void routing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, format);
        QFETCH(bool, movie);
        const ImageData data = embedded(bytes, format);
        const Result<ResourceHandle> result = cacheImage(data);
        QVERIFY2(result.isSuccess(), qPrintable(result.error().errorString()));
        const ResourceHandle& handle = result.value();
        QVERIFY(handle.isValid());
        QCOMPARE(isMovieHandle(handle), movie);
        // The casts give both branches of the conditional the common base type; pointers to two
        // unrelated cache classes would not compile there.
        QCOMPARE(handle.getId().provider,
                 movie ? static_cast<ResourceProvider*>(m_movies.get()) : static_cast<ResourceProvider*>(m_images.get()));
        // Zero in the fallback rows shows that a refused movie leaves no entry behind in the movie
        // cache.
        QCOMPARE(m_movies->resourceCount(), movie ? 1 : 0);
        QCOMPARE(data.format, format); // the caller's payload is not changed
        // One row whichever cache took the data. The store merges equal bytes, so this counts
        // pictures, not store calls.
        QCOMPARE(m_store->rowCount(), 1);
    }

    // Bytes that no PNG decoder accepts must be refused before the store gets a row. The error
    // result still has a readable value, an invalid handle.
    void undecodableGivesNoHandle()
    {
        const Result<ResourceHandle> result = cacheImage(embedded(QByteArray(64, '\x07'), QStringLiteral("png")));
        QVERIFY(result.isError());
        QVERIFY(!result.value().isValid());
        QCOMPARE(m_store->rowCount(), 0);
    }

    void moviesRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("code");
        QTest::newRow("one frame") << testgif::makeGif(QSize(5, 5), 1) << QStringLiteral("cachetoofewframes");
        QTest::newRow("png bytes") << pngBytes(QSize(5, 5), Qt::blue) << QStringLiteral("cachenotamovie");
        // Empty bytes make the test switch to a linked file, and the empty code means that only
        // the presence of an error is checked, not which one.
        QTest::newRow("empty linked file") << QByteArray() << QString();
    }

    void moviesRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, code);
        ImageData data = embedded(bytes, QStringLiteral("gif"));
        if (bytes.isEmpty()) {
            // A linked file that is not there: the file error is passed on.
            data.sourceType = 1;
            // This path is inside the temporary folder but the file is never created, so reading
            // it must fail.
            data.source = m_dir.filePath(QStringLiteral("gone.gif"));
        }
        const Result<ResourceHandle> result = m_movies->cacheMovie(data);
        QVERIFY(result.isError());
        if (!code.isEmpty())
            QCOMPARE(QString::fromLatin1(result.error().code().key()), code);
        QVERIFY(!result.value().isValid());
        // The invalid handle carries the same error as the result, so code that keeps only the
        // handle can still report why.
        QCOMPARE(result.value().loadStatus(), result.error());
        // Counts calls rather than rows, so even a failed attempt to store would show up here.
        QCOMPARE(m_store->calls(MemorySceneSerializer::StoreImage), 0);
    }

    // The size checked here was never set by the test, so it shows that the cache reads it from
    // the GIF and passes it on to the store.
    void newMovieIsStoredWithItsMetadata()
    {
        const QByteArray gif = testgif::makeGif(QSize(30, 20), 4);
        const Result<ResourceHandle> first = m_movies->cacheMovie(embedded(gif, QStringLiteral("gif"), "first"));
        QVERIFY(first.isSuccess());
        const auto metadata = first.value().metadata<MovieCache::MovieMetadata>();
        QCOMPARE(metadata.size, QSize(30, 20));
        QCOMPARE(metadata.origin, QStringLiteral("first"));
        QCOMPARE(metadata.dataSize, qint64(gif.size()));
        QCOMPARE(m_store->row(first.value().getResourceId()).data.size, QSize(30, 20));

        // The store gives back the row of the same bytes: same entry, and the
        // entry's metadata stays that of the first caching.
        const Result<ResourceHandle> second = m_movies->cacheMovie(embedded(gif, QStringLiteral("gif"), "second"));
        QVERIFY(second.isSuccess());
        QCOMPARE(second.value().getId(), first.value().getId());
        // Both calls got the same id from the store, so the second handle joins the existing entry
        // instead of adding one.
        QCOMPARE(m_movies->resourceCount(), 1);
        QCOMPARE(second.value().metadata<MovieCache::MovieMetadata>().origin, QStringLiteral("first"));

        // Loading gives the encoded file; dropping every handle keeps the row.
        ResourceHandle loaded = second.value();
        QCOMPARE(loaded.load().toByteArray(), gif);
        const qint64 id = loaded.getResourceId();
        loaded.reset();
        Result<ResourceHandle> dropFirst = first;
        dropFirst = Result<ResourceHandle>();
        QVERIFY(!m_store->isRemoved(id));
    }

    void storedMovies()
    {
        const Result<ResourceHandle> made =
            m_movies->cacheMovie(embedded(testgif::makeGif(QSize(8, 8), 2), QStringLiteral("gif")));
        QVERIFY(made.isSuccess());
        const qint64 id = made.value().getResourceId();
        // Empties the cache but not the store, so the id is still good and the next lookup has to
        // start from the row.
        m_movies->clear(); // as when a scene is read back
        m_store->resetCounts();

        const Result<ResourceHandle> a = m_movies->cacheMovie(id);
        const Result<ResourceHandle> b = m_movies->cacheMovie(id);
        QVERIFY(a.isSuccess() && b.isSuccess());
        QCOMPARE(a.value().getId(), b.value().getId());
        // The second lookup finds the entry made by the first and does not ask the store again.
        QCOMPARE(m_store->calls(MemorySceneSerializer::GetImageMetadata), 1);
        QCOMPARE(a.value().metadata<MovieCache::MovieMetadata>().size, QSize(8, 8));
        // The store's metadata call returns no bytes, so the size of the data is not known at this
        // point.
        QCOMPARE(a.value().metadata<MovieCache::MovieMetadata>().dataSize, qint64(0)); // until loaded

        // A negative id is not an error of the call: the result succeeds with an invalid handle,
        // and the reason is found in that handle's load status.
        const Result<ResourceHandle> negative = m_movies->cacheMovie(qint64(-1));
        QVERIFY(negative.isSuccess());
        QVERIFY(!negative.value().isValid());
        QCOMPARE(int(negative.value().loadStatus().type()), 2);
        QCOMPARE(QString::fromLatin1(negative.value().loadStatus().code().key()), QStringLiteral("cacheinvaliderr2"));

        m_store->setFailing(MemorySceneSerializer::GetImageMetadata, true);
        // An id not asked for before has no entry, so the lookup has to reach the store and meet
        // the failure. The earlier id would be answered from the cache.
        const Result<ResourceHandle> failed = m_movies->cacheMovie(id + 100);
        QVERIFY(failed.isError());
        QVERIFY(!failed.value().isValid());
    }

    void movedLinkedMovieIsFoundAndRemembered()
    {
        const QByteArray gif = testgif::makeGif(QSize(8, 8), 3);
        QDir root(m_dir.filePath(QStringLiteral("moved")));
        QVERIFY(root.mkpath(QStringLiteral("now/clips")));
        QFile file(root.filePath(QStringLiteral("now/clips/anim.gif")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(gif);
        file.close();

        ImageData data;
        data.format = QStringLiteral("gif");
        data.sourceType = 1;
        data.source = file.fileName();
        const Result<ResourceHandle> made = m_movies->cacheMovie(data);
        QVERIFY2(made.isSuccess(), qPrintable(made.error().errorString()));
        ResourceHandle handle = made.value();
        const qint64 id = handle.getResourceId();

        // The file moves away from where the row says it is; the scene file
        // was loaded from the folder it now sits in.
        const QString before = root.filePath(QStringLiteral("then/clips/anim.gif"));
        // Edits the row directly without counting as an update, so the single UpdateImage call
        // checked below comes from the load.
        m_store->setSource(id, before);
        m_store->setLastPaths(root.filePath(QStringLiteral("now/scene.mrb")), QString());
        m_store->resetCounts();

        QCOMPARE(handle.load().toByteArray(), gif);
        QCOMPARE(m_store->calls(MemorySceneSerializer::UpdateImage), 1);
        // The row held the old path until the load, so this shows that the found place was written
        // back.
        QCOMPARE(m_store->row(id).data.source, file.fileName());
        QCOMPARE(handle.metadata<MovieCache::MovieMetadata>().source, file.fileName());
        QCOMPARE(handle.metadata<MovieCache::MovieMetadata>().dataSize, qint64(gif.size()));
    }

    void frameOfAMovieHandle()
    {
        const Result<ResourceHandle> made =
            m_movies->cacheMovie(embedded(testgif::makeGif(QSize(6, 6), 5), QStringLiteral("gif")));
        QVERIFY(made.isSuccess());
        ResourceHandle handle = made.value();
        // A movie handle has no picture until its data is loaded, even though the cache already
        // knows its size.
        QVERIFY(resourceImageIsNull(handle));
        handle.load();
        QVERIFY(!resourceImageIsNull(handle));

        // The pair belongs to this handle: the first value picks the frame, the second asks for it
        // in grey. It can be changed after loading without another load, as the second half of the
        // test does.
        handle.setHandleMetadata(QPair<int, bool>(3, true));
        QImage frame = resourceToImage(handle);
        QCOMPARE(frame.size(), QSize(6, 6));
        // Alpha is forced to opaque before comparing, so only the colour channels count.
        QCOMPARE(frame.pixel(2, 2) | 0xff000000, testgif::greyOf(testgif::frameColour(3)));
        handle.setHandleMetadata(QPair<int, bool>(3, false));
        QCOMPARE(resourceToImage(handle).pixel(2, 2) | 0xff000000, testgif::frameColour(3));
    }

    // The same helpers must work for a plain image: null before loading, the full 7 x 5 picture
    // after it. A default handle, which belongs to no cache, must give a null image.
    void pictureOfAnImageHandle()
    {
        const Result<ResourceHandle> made = cacheImage(embedded(pngBytes(QSize(7, 5), Qt::green), "png"));
        QVERIFY(made.isSuccess());
        ResourceHandle handle = made.value();
        QVERIFY(resourceToImage(handle).isNull()); // nothing loaded yet
        QVERIFY(resourceImageIsNull(handle));
        handle.load();
        QVERIFY(!resourceImageIsNull(handle));
        QCOMPARE(resourceToImage(handle).size(), QSize(7, 5));
        QCOMPARE(resourceToImage(ResourceHandle()), QImage());
    }
};

// Runs on QCoreApplication, which is enough for QImage and needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCacheEntry)
#include "tst_cacheentry.moc"
