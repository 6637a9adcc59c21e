/*
 * Runs a Relinker directly on the test's thread, with image caches from a fixture and no window.
 * init() listens to the loader's start and finish signals to count them and to remember the
 * current job; relink() collects the handle given back for each request. Since the calls are
 * direct, a run is complete when relink() returns, and the tests can compare results, store calls
 * and counters straight away.
 */
#include "app/images/imagecache.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/relinker.h"
#include "tests/scene/testutil_imagecaches.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Pairs a request with its handle, so that order and identity can be checked together.
struct Relinked
{
    Relinker::ItemData item;
    ResourceHandle handle;
};

} // namespace

class TestRelinker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void consecutiveRequestsShareOneLoad_data();
    void consecutiveRequestsShareOneLoad();
    void missingFileFinishesNormally();
    void downscaleBound();
    void givenJobIsReused();

private:
    QString writePng(const QString& name, QSize size);
    // Runs one job and collects what it handed back, in order.
    QList<Relinked> relink(const QList<Relinker::ItemData>& items, LoadJob* job = nullptr);

    // Declared before the relinker and therefore destroyed after it, the same order that cleanup()
    // follows.
    std::unique_ptr<ImageCachesFixture> caches;
    std::unique_ptr<Relinker> relinker;
    int jobFinished = 0;
    int loaderFinished = 0;
    // The job of the latest run, owned by the test. A new run overwrites the pointer, so a test
    // that runs twice has to delete the first job itself.
    LoadJob* lastJob = nullptr;
};

void TestRelinker::init()
{
    caches = std::make_unique<ImageCachesFixture>();
    relinker = std::make_unique<Relinker>();
    jobFinished = loaderFinished = 0;
    lastJob = nullptr;
    // The job does not exist earlier, so its own finish signal can only be connected here, while
    // it is starting.
    connect(relinker.get(), &BaseLoader::started, this, [this](QString, LoadJob* job) {
        lastJob = job;
        connect(job, &LoadJob::finished, this, [this] { ++jobFinished; });
    });
    connect(relinker.get(), &BaseLoader::finished, this, [this](LoadJob* job) {
        // A failed comparison in this lambda leaves only the lambda; the failure is recorded and
        // the run goes on. For the first run the check below reads 1 == 0 + 1.
        QCOMPARE(job, lastJob);
        // The job's own finish comes first.
        QCOMPARE(jobFinished, loaderFinished + 1);
        ++loaderFinished;
    });
}

void TestRelinker::cleanup()
{
    // Does nothing if no job was started. The job goes before the relinker that its loader field
    // points to.
    delete lastJob;
    relinker.reset();
    caches.reset();
}

QString TestRelinker::writePng(const QString& name, QSize size)
{
    const QString path = caches->dir.filePath(name);
    QFile file(path);
    // An empty path tells the caller that the file could not be created.
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(ImageCachesFixture::png(size, Qt::darkCyan));
    return path;
}

QList<Relinked> TestRelinker::relink(const QList<Relinker::ItemData>& items, LoadJob* job)
{
    QList<Relinked> result;
    // The lambda writes to a local list, so the connection must be cut before returning; a later
    // run would otherwise append to a list that is gone.
    auto connection = connect(relinker.get(), &Relinker::itemRelinked, this,
                              [&](Relinker::ItemData item, ResourceHandle handle, LoadJob* loadJob) {
                                  QCOMPARE(loadJob, lastJob);
                                  result.append({item, handle});
                              });
    relinker->relink(items, job);
    disconnect(connection);
    return result;
}

void TestRelinker::consecutiveRequestsShareOneLoad_data()
{
    // Requests name files by letter; `loads` is how many times a file is
    // decoded and stored, `sameAsPrevious` which results share the handle of
    // the request before.
    QTest::addColumn<QString>("files");
    QTest::addColumn<int>("loads");
    QTest::addColumn<QList<bool>>("sameAsPrevious");
    // The first flag is true in each row, because the first result is compared with itself.
    QTest::newRow("two items, one file") << "aa" << 1 << QList<bool>{true, true};
    QTest::newRow("two files") << "ab" << 2 << QList<bool>{true, false};
    // Only neighbouring requests share a load. The second "a" follows "b", so it is loaded again
    // and gets a new handle: three loads in all.
    QTest::newRow("same file after another") << "aba" << 3 << QList<bool>{true, false, false};
    QTest::newRow("three in a row") << "aaa" << 1 << QList<bool>{true, true, true};
}

void TestRelinker::consecutiveRequestsShareOneLoad()
{
    QFETCH(QString, files);
    QFETCH(int, loads);
    QFETCH(QList<bool>, sameAsPrevious);

    QList<Relinker::ItemData> items;
    // For "aba" this writes a.png, b.png and a.png again with the same content, under the ids 100,
    // 101 and 102.
    for (int i = 0; i < files.size(); ++i)
        items.append({100 + i, writePng(files.mid(i, 1) + QStringLiteral(".png"), QSize(8, 8))});
    // From here on, only the stores made by the relinker are counted.
    caches->store->resetCounts();

    const QList<Relinked> result = relink(items);

    QCOMPARE(result.size(), items.size());
    QCOMPARE(caches->store->calls(MemorySceneSerializer::StoreImage), loads);
    for (int i = 0; i < result.size(); ++i) {
        QCOMPARE(result[i].item.itemId, items[i].itemId);
        QCOMPARE(result[i].item.path, items[i].path);
        QVERIFY(result[i].handle.isValid());
        // qMax() keeps the index at 0 for the first result, which has no predecessor.
        QCOMPARE(result[i].handle.getId() == result[qMax(0, i - 1)].handle.getId(), sameAsPrevious[i]);
    }
    QCOMPARE(jobFinished, 1);
    QCOMPARE(loaderFinished, 1);
    QVERIFY(lastJob->errors.isEmpty());
}

void TestRelinker::missingFileFinishesNormally()
{
    const QString good = writePng(QStringLiteral("good.png"), QSize(4, 4));
    const QString missing = caches->dir.filePath(QStringLiteral("gone.png"));

    // The good file comes last, to show that earlier failures do not end the run.
    const QList<Relinked> result = relink({{1, missing}, {2, missing}, {3, good}});

    QCOMPARE(result.size(), 3);
    QVERIFY(!result[0].handle.isValid());
    QVERIFY(!result[1].handle.isValid());
    // The window reads why from the handle; the job collects nothing.
    QVERIFY(result[0].handle.loadStatus().isError());
    QVERIFY(result[2].handle.isValid());
    QCOMPARE(jobFinished, 1);
    QCOMPARE(loaderFinished, 1);
    QVERIFY(lastJob->errors.isEmpty());
    QCOMPARE(lastJob->title, QStringLiteral("Relinking image"));
}

void TestRelinker::downscaleBound()
{
    const QString path = writePng(QStringLiteral("large.png"), QSize(256, 128));

    relinker->setAutoDownscaleSize(QSize(64, 64));
    QList<Relinked> result = relink({{7, path}});
    QCOMPARE(result.size(), 1);
    auto metadata = result[0].handle.metadata<ImageCache::ImageMetadata>();
    // 256x128 fitted into 64x64 keeps its proportions: the width sets the factor of 1/4, giving
    // 64x32.
    QCOMPARE(metadata.size, QSize(64, 32));
    QCOMPARE(metadata.originalSize, QSize(256, 128));
    QVERIFY(metadata.linked);
    QCOMPARE(metadata.source, path);
    // The second run would overwrite the pointer and leak this job. Nulling it also keeps
    // cleanup() from deleting it twice, should that run fail to start one.
    delete std::exchange(lastJob, nullptr);

    // A size of -1 by -1 lifts the bound. The second file has its own name, so nothing kept for
    // the first path can answer for it.
    relinker->setAutoDownscaleSize(QSize(-1, -1));
    const QString other = writePng(QStringLiteral("large2.png"), QSize(256, 128));
    result = relink({{8, other}});
    QCOMPARE(result[0].handle.metadata<ImageCache::ImageMetadata>().size, QSize(256, 128));
}

// A job passed in is used instead of a new one and gets its loader filled in. It is made with new
// because it becomes lastJob, which cleanup() deletes.
void TestRelinker::givenJobIsReused()
{
    auto* job = new LoadJob;
    relink({{1, writePng(QStringLiteral("x.png"), QSize(2, 2))}}, job);
    QCOMPARE(lastJob, job);
    QCOMPARE(job->loader, relinker.get());
    QCOMPARE(loaderFinished, 1);
}

QTEST_MAIN(TestRelinker)
#include "tst_relinker.moc"
