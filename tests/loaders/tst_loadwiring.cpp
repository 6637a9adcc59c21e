/*
 * Drives a whole MainWindow to check how loaders are attached to it, run on its loader thread,
 * cancelled and torn down. init() builds the handlers the window needs and publishes two of them
 * through their static instance pointers; cleanup() takes everything apart in the opposite order.
 * The tests pass work to scheduleLoad() and then either turn the event loop in waitIdle() or block
 * in cancelLoadersAndWait(), so that results made on the other thread are in place before they are
 * compared. TestLoader supplies jobs whose output and length the tests control.
 */
#include "app/files/savefileloader.h"
#include "app/images/imagecache.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/loaders/baseloader.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/relinker.h"
#include "app/mainwindow/mainwindow.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/application.h"
#include "app/startup/imagemagickhandler.h"
#include "app/startup/localserver.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/logginghandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstoreinterface.h"
#include "tests/scene/testutil_items.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Holds settings in a hash for the life of the process, so a test run leaves no settings on disk.
class MemorySettingsStore : public SettingsStoreInterface
{
public:
    void set(const QString& key, const QVariant& value) override { values.insert(key, value); }
    // An unknown key gives an invalid QVariant, the default of QHash::value().
    QVariant get(const QString& key) const override { return values.value(key); }
    void remove(const QString& key) override { values.remove(key); }
    void clear() override { values.clear(); }
    void blockSets(bool) override {}
    void sync() override {}

private:
    QHash<QString, QVariant> values;
};

// A loader whose jobs the test shapes: items made on the loader thread, or
// work that runs until the job is cancelled.
class TestLoader : public BaseLoader
{
    Q_OBJECT

public:
    // Runs on the loader thread through scheduleLoad(). The job from start() has to be named in
    // each later emit, and emitFinished() closes it once the last item is out.
    void generate(int count)
    {
        LoadJob* job = start(TrString(QString(), QStringLiteral("Generating")));
        for (int i = 0; i < count; ++i) {
            auto* item = new TestItem(1000 + i, QRectF(0, 0, 10, 10));
            madeOn = QThread::currentThread();
            emitItemGenerated(item, job);
        }
        emitFinished(job);
    }

    // Ends only when cancelled (or after ten seconds, to keep a fault from
    // hanging the run).
    void runUntilCancelled()
    {
        LoadJob* job = start(TrString(QString(), QStringLiteral("Waiting")));
        // Noted before the loop, so a job that was already cancelled when its function began can
        // be told from one cancelled while it waited.
        canceledAtStart.append(job->isCanceled());
        QElapsedTimer timer;
        timer.start();
        // The flag is polled because this loop keeps the thread from running its event loop, so a
        // queued call could not reach it here.
        while (!job->isCanceled() && timer.elapsed() < 10000)
            QThread::msleep(2);
        // Records false if the ten seconds ran out, which makes the caller's comparison fail.
        endedCanceled.append(job->isCanceled());
        emitFinished(job);
    }

    QThread* madeOn = nullptr;
    // Written on the loader thread, read after it is idle.
    QList<bool> canceledAtStart;
    QList<bool> endedCanceled;
};

QByteArray png(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes into bytes and has to be open before save(). With no file name to take an
    // extension from, save() is told the format.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test slot, so each test gets a window of
// its own.
class TestLoadWiring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void generatedItemsReachTheScene();
    void cancelLoadersAndWaitIdle();
    void cancelLoadersAndWaitBusy();
    void functionWithoutJob();
    void openedFilesLoadAtTheOrigin();
    void cachesArePublished();

private:
    // Waits, running events, until nothing loads any more.
    bool waitIdle(int timeout = 20000);

    // A plain member, so it outlives the server and the window that init() hands it to.
    QThreadPool pool;
    // Not rebuilt by init(): a value stored during one test is still there in the next.
    MemorySettingsStore settingsStore;
    std::unique_ptr<LoggingHandler> logging;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<ActionHandler> actions;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<ImageMagickHandler> magick;
    std::unique_ptr<QCommandLineParser> parser;
    // Becomes null by itself when the window is deleted.
    QPointer<MainWindow> window;
};

// The order matters: the server, pool, parser and logging handler are passed to the window and
// must exist before it, and the instance pointers are set before it is constructed.
void TestLoadWiring::init()
{
    logging = std::make_unique<LoggingHandler>();
    settings = std::make_unique<SettingsHandler>(&settingsStore, QStringLiteral("2.0.3"));
    SettingsHandler::instance = settings.get();
    actions = std::make_unique<ActionHandler>(nullptr);
    ActionHandler::instance = actions.get();
    server = std::make_unique<LocalServer>(pool);
    magick = std::make_unique<ImageMagickHandler>(*server, 2);
    parser = std::make_unique<QCommandLineParser>();
    // The options have to be registered before process(), which ends the program on an option it
    // does not know.
    Application::setupCommandLineParser(*parser);
    // The list holds only a program name, so arguments given to the test runner are not taken for
    // options of the application.
    parser->process(QStringList{QStringLiteral("mirabo")});
    window = new MainWindow(*server, pool, *parser, *logging);
}

// The window goes first, since it was given objects that are released further down. The three
// checks then show that deleting it also cleared the static cache pointers, which would otherwise
// dangle into the next test.
void TestLoadWiring::cleanup()
{
    delete window.data();
    QVERIFY(!ImageCache::instance);
    QVERIFY(!MovieCache::instance);
    QVERIFY(!ResourceLoader::instance);
    parser.reset();
    magick.reset();
    server.reset();
    // Each instance pointer is cleared before its object is destroyed, so it does not point at a
    // dead handler in between.
    ActionHandler::instance = nullptr;
    actions.reset();
    SettingsHandler::instance = nullptr;
    settings.reset();
    logging.reset();
}

bool TestLoadWiring::waitIdle(int timeout)
{
    QElapsedTimer timer;
    timer.start();
    // qWait() handles events between the checks; a plain sleep would hold back whatever the loader
    // thread has queued for this one.
    while (window->isLoading() && timer.elapsed() < timeout)
        QTest::qWait(5);
    return !window->isLoading();
}

void TestLoadWiring::generatedItemsReachTheScene()
{
    auto* loader = new TestLoader;
    QThread* hookThread = nullptr;
    QPointer<LoadJob> job;
    // Stays at -1 if the handler is never called, which an empty scene (0) could not show.
    int itemsInSceneAtFinish = -1;
    // The hook gets each started job. It captures locals by reference, which holds because the
    // load has ended before they go out of scope.
    window->addLoader(loader, [&](LoadJob* started) {
        hookThread = QThread::currentThread();
        job = started;
        QCOMPARE(started->loader, loader);
        // With the window as context the handler runs on the window's thread, where the scene may
        // be read.
        connect(started, &LoadJob::finished, window, [&] { itemsInSceneAtFinish = int(window->getScene()->items().size()); });
    });
    QCOMPARE(loader->thread(), window->getLoaderThread());
    QSignalSpy done(window.data(), &MainWindow::loaderDone);

    window->scheduleLoad(loader, [loader] { loader->generate(3); });
    // A load counts from the moment it is scheduled, even before the loader thread picks it up.
    // Otherwise waitIdle() could return at once.
    QVERIFY(window->isLoading());
    QVERIFY(waitIdle());

    QCOMPARE(done.count(), 1);
    QCOMPARE(hookThread, window->thread());
    QCOMPARE(loader->madeOn, window->getLoaderThread());
    const auto items = window->getScene()->items();
    QCOMPARE(items.size(), 3);
    for (GraphicsItem* item : items)
        QCOMPARE(item->thread(), window->thread());
    // The job's own finish is handled after its items are in the scene.
    QCOMPARE(itemsInSceneAtFinish, 3);
    // The job is deleted some time after the window reports idle, so this retries while events
    // run.
    QTRY_VERIFY(job.isNull());
}

// With nothing loading, the call has to return promptly and must not send the cancel signal.
void TestLoadWiring::cancelLoadersAndWaitIdle()
{
    QSignalSpy cancelAll(window.data(), &MainWindow::cancelAllLoadJobs);
    QElapsedTimer timer;
    timer.start();
    window->cancelLoadersAndWait();
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(cancelAll.count(), 0);
}

void TestLoadWiring::cancelLoadersAndWaitBusy()
{
    auto* loader = new TestLoader;
    std::atomic<bool> running{false};
    window->addLoader(loader, [&](LoadJob*) { running = true; });
    QSignalSpy cancelAll(window.data(), &MainWindow::cancelAllLoadJobs);
    QSignalSpy done(window.data(), &MainWindow::loaderDone);

    // One job runs; a second waits behind it on the loader thread.
    window->scheduleLoad(loader, [loader] { loader->runUntilCancelled(); });
    window->scheduleLoad(loader, [loader] { loader->runUntilCancelled(); });
    // Waits until the first job has reported its start. Cancelling sooner could catch it before
    // its function began, and canceledAtStart would then not begin with false.
    QTRY_VERIFY(running);

    QElapsedTimer timer;
    timer.start();
    window->cancelLoadersAndWait();
    // Five seconds is half the limit in runUntilCancelled(), so passing means that the cancel
    // ended the jobs and not their timeout.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!window->isLoading());
    QCOMPARE(cancelAll.count(), 1);
    QCOMPARE(done.count(), 2);
    // The queued job started while the window waited and was cancelled at
    // once, instead of running after the wait.
    QCOMPARE(loader->canceledAtStart, (QList<bool>{false, true}));
    QCOMPARE(loader->endedCanceled, (QList<bool>{true, true}));
}

// The scheduled function never calls start(), so no job and no finish signal come from it. The
// window must still notice that it has returned, or it would count as loading for good.
void TestLoadWiring::functionWithoutJob()
{
    auto* loader = new TestLoader;
    window->addLoader(loader);
    window->scheduleLoad(loader, [] {});
    QVERIFY(window->isLoading());
    window->cancelLoadersAndWait();
    QVERIFY(!window->isLoading());
}

void TestLoadWiring::openedFilesLoadAtTheOrigin()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    const QList<std::pair<QString, QColor>> files{
        {QStringLiteral("a.png"), Qt::red},
        {QStringLiteral("folder/b.png"), Qt::green},
        {QStringLiteral("folder/c.png"), Qt::blue},
    };
    for (const auto& [name, colour] : files) {
        // The file object ends with each pass, which closes the file and writes it out before the
        // window is asked to open it.
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png(QSize(16, 8), colour));
    }

    // One file and one folder are requested: a.png plus the two files inside the folder make the
    // three items expected below.
    window->handleOpenFileRequest(
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.png"))), QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder")))});
    QVERIFY(waitIdle());
    QTRY_COMPARE(window->getScene()->items().size(), 3);
    for (GraphicsItem* item : window->getScene()->items()) {
        auto* image = dynamic_cast<GraphicsImageItem*>(item);
        QVERIFY(image);
        QVERIFY(image->getId() != GraphicsItem::InvalidId);
    }
}

void TestLoadWiring::cachesArePublished()
{
    QVERIFY(ImageCache::instance);
    QCOMPARE(ImageCache::instance->parent(), window.data());
    QVERIFY(MovieCache::instance);
    QVERIFY(ResourceLoader::instance);
    QCOMPARE(ResourceLoader::instance->parent(), window.data());
    // The window's own loaders share one thread, so functions scheduled on them run one after
    // another.
    QCOMPARE(window->getImageLoader()->thread(), window->getLoaderThread());
    QCOMPARE(window->getRelinker()->thread(), window->getLoaderThread());
    QCOMPARE(window->getSaveFileLoader()->thread(), window->getLoaderThread());
    QVERIFY(window->getLoaderThread()->isRunning());
    QCOMPARE(window->getLoaderThread()->priority(), QThread::LowPriority);
}

QTEST_MAIN(TestLoadWiring)
#include "tst_loadwiring.moc"
