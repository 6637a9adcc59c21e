// Forced loads of damaged SQLite-based scene files: "Try to recover" on a
// database file and --brute-force run the store's recovery on a copy, and
// the user's file stays as it was.

#include "testutil_scenefiles.h"
#include "tests/images/testutil_noise.h"

#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/moviecache.h"
#include "app/scene/graphicsimageitem.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The image caches over the fixture's own store, as the window wires them:
// reading image items back asks them for handles.
struct Caches
{
    explicit Caches(SceneFileFixture& fixture)
        : fixture(fixture)
        , images(*fixture.server, *fixture.store)
        , movies(*fixture.store)
    {
        images.setCacheMode(ImageCache::InMemory);
        ImageCache::instance = &images;
        MovieCache::instance = &movies;
    }
    // The items read back hold handles of these caches.
    ~Caches()
    {
        qDeleteAll(fixture.answerer.items);
        fixture.answerer.items.clear();
        MovieCache::instance = nullptr;
        ImageCache::instance = nullptr;
    }

    SceneFileFixture& fixture;
    ImageCache images;
    MovieCache movies;
};

} // namespace

class TestForcedRecovery : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    int fileNumber = 0;

    // A saved scene of image items with their header in front.
    QString savedScene(int count)
    {
        const QString path = dir.filePath(QStringLiteral("scene%1.mrb").arg(++fileNumber));
        SceneFileFixture fixture;
        Caches caches(fixture);
        QList<ResourceHandle> handles;
        for (int i = 0; i < count; ++i) {
            const ImageData data = noiseImageData(quint32(i + 1), QStringLiteral("/pictures/picture%1.png").arg(i));
            handles.append(caches.images.cacheImage(data, false).value());
            GraphicsImageItem item(QStringLiteral("picture %1").arg(i));
            item.setImage(handles.last());
            item.setComment(QString(200, QLatin1Char('c')));
            fixture.store->storeItem(&item, -1);
        }
        fixture.store->flush(true);
        const SceneFileFixture::Run run = fixture.save(path, QString(), SceneStateData());
        if (!run.errors.isEmpty())
            qWarning() << run.errors.first().errorString();
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(initializeImageMagickIn(dir));
    }

    void cleanupTestCase() { imagemagicksetup::terminate(); }

    void forcedLoads_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("partial");
        const int tryToRecover = SaveFileLoader::Recover | SaveFileLoader::IgnoreHeaderError;
        const int bruteForce = SaveFileLoader::Recover | SaveFileLoader::SkipHeader;
        QTest::newRow("try to recover, damaged page") << tryToRecover << "page" << true << false;
        QTest::newRow("try to recover, intact") << tryToRecover << "" << true << false;
        // The header in front, unread: the block it displaced is found by the
        // database header it starts with, and the scene is whole again.
        QTest::newRow("brute force, header in front") << bruteForce << "" << true << false;
    }

    void forcedLoads()
    {
        QFETCH(int, options);
        QFETCH(QString, damage);
        QFETCH(bool, named);
        QFETCH(bool, partial);

        const QString path = savedScene(20);
        QByteArray bytes = readAll(path);
        if (damage == QLatin1String("page")) {
            // A page in the middle of the database, which lies in place
            // behind the header.
            const qint64 page = (bytes.size() / 4096 / 2) * 4096;
            bytes.replace(page, 4096, QByteArray(4096, char(0x5a)));
            QVERIFY(writeAll(path, bytes));
        }
        const QString before = md5(bytes);

        SceneFileFixture fixture;
        Caches caches(fixture);
        QList<GraphicsItem*> partialItems;
        QObject::connect(fixture.loader.get(), &SaveFileLoader::partialItemGenerated, fixture.loader.get(),
                         [&](GraphicsItem* item, LoadJob*) { partialItems.append(item); }, Qt::DirectConnection);
        const SceneFileFixture::Run run = fixture.load(path, SaveFileLoader::LoadOptions(options));
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.value(0).errorString()));
        QCOMPARE(run.loaderFinished, 1);
        // A forced load asks nothing and compares no checksum.
        QVERIFY(fixture.answerer.asked.isEmpty());

        const QList<GraphicsItem*>& items = fixture.answerer.items;
        QVERIFY(!items.isEmpty());
        QVERIFY(items.size() <= 20);
        for (GraphicsItem* item : items) {
            QVERIFY(qobject_cast<GraphicsImageItem*>(item));
            if (named)
                QVERIFY2(item->getName().startsWith(QStringLiteral("picture ")), qPrintable(item->getName()));
            else
                QVERIFY(!item->getName().startsWith(QStringLiteral("picture ")));
        }
        QCOMPARE(partialItems.size(), partial ? items.size() : 0);
        // What came back belongs to no file: no save writes over the damaged one.
        QCOMPARE(fixture.loader->getLastLoadPath(), QString());
        QCOMPARE(fixture.store->getLastLoadPath().value(), QString());
        // Recovered into the autosave file, which no longer holds loose records.
        DatabaseReader reader(fixture.store->getFilePath());
        QCOMPARE(reader.value(QStringLiteral("SELECT COUNT(1) FROM items")).toInt(), items.size());
        QCOMPARE(reader.value(QStringLiteral("SELECT COUNT(1) FROM sqlite_master WHERE name='lost_and_found'")).toInt(),
                 0);
        // The user's file is never written.
        QCOMPARE(md5(readAll(path)), before);
    }

    void failedRecovery()
    {
        const QString path = dir.filePath(QStringLiteral("noise.mrb"));
        QByteArray bytes(20000, '\0');
        QRandomGenerator random(7);
        for (char& byte : bytes)
            byte = char(random.generate());
        QVERIFY(writeAll(path, bytes));

        SceneFileFixture fixture;
        Caches caches(fixture);
        const SceneFileFixture::Run run =
            fixture.load(path, SaveFileLoader::Recover | SaveFileLoader::SkipHeader);
        QCOMPARE(run.errors.size(), 1);
        const QStringList errorCodes = codes(run.errors.first());
        QCOMPARE(errorCodes.mid(0, 2), (QStringList{QStringLiteral("recovererror"), QStringLiteral("recovererror2")}));
        QVERIFY(run.errors.first().subErrors().first().arguments().contains(path));
        QVERIFY(fixture.answerer.items.isEmpty());
        // The store was cleared; the file stays as it was.
        QVERIFY(!QFile::exists(fixture.store->getFilePath()));
        QCOMPARE(readAll(path), bytes);
    }
};

QTEST_MAIN(TestForcedRecovery)
#include "tst_forcedrecovery.moc"
