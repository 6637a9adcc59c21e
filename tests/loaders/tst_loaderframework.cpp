/*
 * Exercises the loader base class, its job object and the source built from mime data. A tiny
 * loader checks the signals in isolation: which job they carry, what start writes into it, and the
 * order they arrive in on one thread or across two. The image loader fixture then runs real files
 * through success, failure and cancelling, and compares the recorded events, items and toasts with
 * the expected row. Receivers are connected before a run starts, since signals sent earlier would
 * be lost.
 */
#include "testutil_loaders.h"

#include "app/loaders/baseloader.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadsource.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// The smallest loader: one run that starts and finishes.
class EchoLoader : public BaseLoader
{
    Q_OBJECT

public:
    void run(LoadJob* job)
    {
        // The returned pointer replaces the argument because a null job makes start create one;
        // the later signals must all carry that job.
        job = start(TrString(QStringLiteral("EchoLoader"), QStringLiteral("Echoing")), job);
        emitProgressRange(0, 1, job);
        emitProgress(1, job);
        emitFinished(job);
    }
};

} // namespace

class TestLoaderFramework : public QObject
{
    Q_OBJECT

private slots:
    void startCreatesOrReusesTheJob_data();
    void startCreatesOrReusesTheJob();
    void cancelAnnouncesOnce();
    void queuedAcrossThreadsKeepsOrder();
    void oneFinishPairOnEveryPath_data();
    void oneFinishPairOnEveryPath();
    void mimeDataFillsTheSource_data();
    void mimeDataFillsTheSource();
};

void TestLoaderFramework::startCreatesOrReusesTheJob_data()
{
    QTest::addColumn<bool>("given");
    QTest::newRow("without a job") << false;
    QTest::newRow("with a job") << true;
}

void TestLoaderFramework::startCreatesOrReusesTheJob()
{
    QFETCH(bool, given);
    EchoLoader loader;
    EchoLoader previousOwner;
    LoadJob* passed = nullptr;
    if (given) {
        // The job starts with another owner and title, so the checks below pass only if start
        // overwrites both.
        passed = new LoadJob;
        passed->loader = &previousOwner;
        passed->title = QStringLiteral("Old title");
    }

    QList<QString> order;
    LoadJob* announced = nullptr;
    connect(&loader, &BaseLoader::started, this, [&](QString name, LoadJob* job) {
        order << QStringLiteral("loader:") + name;
        announced = job;
    });
    if (passed)
        connect(passed, &LoadJob::started, this, [&](QString name) { order << QStringLiteral("job:") + name; });

    LoadJob* job = nullptr;
    // In the row without a job, this signal is how the test gets hold of the one that was created.
    connect(&loader, &BaseLoader::finished, this, [&](LoadJob* j) { job = j; });
    loader.run(passed);

    QVERIFY(job);
    if (given)
        QCOMPARE(job, passed);
    QCOMPARE(announced, job);
    QCOMPARE(job->loader, &loader);
    QCOMPARE(job->title, QStringLiteral("Echoing"));
    QVERIFY(!job->isCanceled());
    QVERIFY(job->errors.isEmpty());
    // Only a job passed in can be connected before the run, so the job-then-loader order is
    // checked for that row alone.
    if (given)
        QCOMPARE(order, (QList<QString>{QStringLiteral("job:Echoing"), QStringLiteral("loader:Echoing")}));
    // The job outlives the run, and the test deletes it in both rows, whether it made the job or
    // start did.
    delete job;
}

void TestLoaderFramework::cancelAnnouncesOnce()
{
    LoadJob job;
    QSignalSpy spy(&job, &LoadJob::canceledCalled);
    // Two threads racing, then a third call: one announcement.
    std::atomic<bool> go{false};
    // Both threads spin until the flag is set, so their cancel calls land as close together as
    // possible.
    auto cancel = [&] {
        while (!go.load()) {
        }
        job.cancel();
    };
    std::unique_ptr<QThread> a(QThread::create(cancel));
    std::unique_ptr<QThread> b(QThread::create(cancel));
    a->start();
    b->start();
    go = true;
    a->wait();
    b->wait();
    job.cancel();
    QVERIFY(job.isCanceled());
    QCOMPARE(spy.count(), 1);
}

// The window receives the loader's signals queued on the GUI thread: they
// must arrive, job pointer included, in the order they were sent.
void TestLoaderFramework::queuedAcrossThreadsKeepsOrder()
{
    QThread thread;
    auto* loader = new EchoLoader;
    // A queued signal copies its arguments through the meta type system, so these pointer types
    // must be known to it by name.
    QVERIFY(QMetaType::fromName("LoadJob*").isValid());
    QVERIFY(QMetaType::fromName("GraphicsItem*").isValid());
    loader->moveToThread(&thread);
    thread.start();

    QList<QString> received;
    LoadJob* finishedJob = nullptr;
    // The worker stops here until this thread has handled the signal. That works only because the
    // two threads differ; on one thread it would deadlock. The other connections become queued
    // automatically, as the signals are sent from a thread other than the receiver's.
    connect(loader, &BaseLoader::started, this, [&](QString, LoadJob*) { received << QStringLiteral("started"); },
            Qt::BlockingQueuedConnection);
    connect(loader, &BaseLoader::progressRangeChanged, this,
            [&](int, int max, LoadJob*) { received << QStringLiteral("range %1").arg(max); });
    connect(loader, &BaseLoader::progressChanged, this,
            [&](int value, LoadJob*) { received << QStringLiteral("value %1").arg(value); });
    connect(loader, &BaseLoader::finished, this, [&](LoadJob* job) {
        received << QStringLiteral("finished");
        finishedJob = job;
    });
    // With the loader as context, the lambda is queued to the worker thread, so run and the job it
    // creates belong there.
    QMetaObject::invokeMethod(loader, [loader] { loader->run(nullptr); });

    // This waits while processing events. A plain blocking wait would hang, because the worker is
    // held in the blocking started signal until this thread handles it.
    QTRY_VERIFY(finishedJob);
    QCOMPARE(received, (QList<QString>{QStringLiteral("started"), QStringLiteral("range 1"),
                                       QStringLiteral("value 1"), QStringLiteral("finished")}));
    QCOMPARE(finishedJob->loader, loader);
    QCOMPARE(finishedJob->thread(), &thread);
    // Both objects live in the worker thread, so their deletion is posted to it before quit; the
    // thread carries out pending deletions as it finishes. It must have ended before the local
    // QThread is destroyed.
    finishedJob->deleteLater();
    loader->deleteLater();
    thread.quit();
    thread.wait();
}

void TestLoaderFramework::oneFinishPairOnEveryPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("cancelWhen");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("toast");
    // The folder holds three images, so success gives 3 items, and cancelling on the first
    // progress signal leaves 1. Nothing is written for missing.png, which gives no item and one
    // toast. Cancelling shows no toast.
    QTest::newRow("success") << "folder" << "" << 3 << false;
    QTest::newRow("failure") << "missing.png" << "" << 0 << true;
    QTest::newRow("cancelled at start") << "folder" << "start" << 0 << false;
    QTest::newRow("cancelled after the first file") << "folder" << "progress" << 1 << false;
    QTest::newRow("scene file") << "scene.mrb" << "" << 0 << false;
}

void TestLoaderFramework::oneFinishPairOnEveryPath()
{
    QFETCH(QString, path);
    QFETCH(QString, cancelWhen);
    QFETCH(int, items);
    QFETCH(bool, toast);

    ImageLoaderFixture fixture;
    QTemporaryDir files;
    for (int i = 0; i < 3; ++i)
        ImageLoaderFixture::writeFile(files.filePath(QStringLiteral("folder/%1.png").arg(i)),
                                      ImageLoaderFixture::encoded(QSize(8, 8), Qt::red, "png"));

    LoadSource source;
    source.urls = {QUrl::fromLocalFile(files.filePath(path))};
    // The callback gets the job in time to cancel it or to connect to its progress. Using the job
    // as context ends that connection with the job.
    RunRecord& record = fixture.load(source, [&](LoadJob* job) {
        if (cancelWhen == QLatin1String("start"))
            job->cancel();
        else if (cancelWhen == QLatin1String("progress"))
            connect(job, &LoadJob::progressChanged, job, [job] { job->cancel(); });
    });
    // Delivers anything still queued, so a second finish signal arriving late would be counted
    // before the exact checks below.
    QCoreApplication::processEvents();

    QCOMPARE(record.jobFinished, 1);
    QCOMPARE(record.loaderFinished, 1);
    QCOMPARE(record.events, (QList<QString>{QStringLiteral("job:finished"), QStringLiteral("loader:finished")}));
    QCOMPARE(record.items.size(), items);
    QCOMPARE(record.toasts.size(), toast ? 1 : 0);
    QCOMPARE(record.canceled, !cancelWhen.isEmpty());
}

void TestLoaderFramework::mimeDataFillsTheSource_data()
{
    QTest::addColumn<bool>("withUrls");
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<bool>("withHtml");
    QTest::newRow("text only") << false << false << false;
    QTest::newRow("everything") << true << true << true;
}

void TestLoaderFramework::mimeDataFillsTheSource()
{
    QFETCH(bool, withUrls);
    QFETCH(bool, withImage);
    QFETCH(bool, withHtml);
    QMimeData mime;
    mime.setText(QStringLiteral("just words"));
    const QList<QUrl> urls{QUrl(QStringLiteral("https://example.com/a.png")), QUrl::fromLocalFile("/tmp/b.png")};
    // Unequal sides make swapped width and height show up in the size check.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    if (withUrls)
        mime.setUrls(urls);
    if (withImage)
        mime.setImageData(image);
    if (withHtml)
        mime.setHtml(QStringLiteral("<img src=\"a.png\">"));

    const LoadSource source = LoadSource::fromQMimeData(&mime);
    QCOMPARE(source.text, QStringLiteral("just words"));
    QCOMPARE(source.urls, withUrls ? urls : QList<QUrl>());
    QCOMPARE(source.images.size(), withImage ? 1 : 0);
    if (withImage)
        QCOMPARE(source.images.first().size(), QSize(4, 3));
    QCOMPARE(source.html.isEmpty(), !withHtml);
    // Neither field is filled from mime data, so both keep these values even in the row that sets
    // everything.
    QVERIFY(source.data.isEmpty());
    QCOMPARE(source.position, QPointF(0, 0));
}

// The moc include below is needed because the classes with Q_OBJECT are declared in this source
// file, not in a header.
QTEST_MAIN(TestLoaderFramework)
#include "tst_loaderframework.moc"
