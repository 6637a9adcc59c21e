/*
 * Runs the real main window inside a test process, on settings, actions and a local server that a
 * fixture builds first and tears down after the window. A test calls start(), adds a controlled
 * loader once the window exists, and schedules jobs through that window. The jobs are made and
 * ended on the loader thread, while the test reads their lists from its own thread under a mutex.
 * Questions the window asks are answered by a polling timer, which keeps firing inside the nested
 * event loop of a modal dialog.
 */
#include "testutil_mainwindow.h"

#include "app/loaders/loadjob.h"
#include "app/startup/application.h"
#include "app/startup/imagemagickhandler.h"
#include "app/startup/localserver.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/logginghandler.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/frames/confirmdialog.h"
#include "framework/customize/mainframe.h"
#include "framework/widgets/popuplabel.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QThread>
#include <QTest>

// The queue's last entry is preferred to the notice on display; content() counts only when nothing
// waits.
QString lastPopupText(MainWindow* window)
{
    auto* popup = window->getFrame()->findChild<PopupLabel*>();
    if (!popup)
        return QString();
    if (!popup->queue().isEmpty())
        return popup->queue().last().text;
    return popup->content() ? popup->content()->text : QString();
}

ConfirmDialogAnswerer::ConfirmDialogAnswerer(std::function<void(ConfirmDialog*)> answer)
    : answer(std::move(answer))
{
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [this] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<ConfirmDialog*>(widget);
            // An answered dialog may stay visible for further ticks, so it must be skipped. The
            // list holds QPointers: the entry of a deleted dialog turns null, so a new dialog at
            // the same address is still answered, while asked() keeps its count.
            if (!dialog || !dialog->isVisible() || handled.contains(dialog))
                continue;
            // Recorded before the callback runs, since the callback may close or delete the
            // dialog.
            handled.append(dialog);
            // Only a QLabel as content adds a text, so an index into `texts` need not match the
            // order of the questions.
            if (auto* label = dialog->getContent() ? qobject_cast<QLabel*>(dialog->getContent()) : nullptr)
                texts.append(label->text().remove(QRegularExpression(QStringLiteral("<style>.*</style>"))));
            if (auto* browser = dialog->findChild<QTextBrowser*>(QStringLiteral("errorBrowser")))
                errorTexts.append(browser->toHtml());
            this->answer(dialog);
        }
    });
    timer.start();
}

bool writePng(const QString& path, QSize size, QColor colour)
{
    // An empty size gives a null image, whose save() fails, so the result is false.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path, "png");
}

LoadSource writePngs(const QString& folder, int count, QSize size)
{
    LoadSource source;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/picture%2.png").arg(folder).arg(i);
        // Hues run 0, 67, 134, 201, 268, 335, 42 and so on; 67 and 360 share no factor, so a hue
        // repeats only after 360 files. On a failure the files already written stay in the folder.
        if (!writePng(path, size, QColor::fromHsv((i * 67) % 360, 200, 200)))
            return LoadSource();
        source.urls.append(QUrl::fromLocalFile(path));
    }
    return source;
}

void setGeneralSetting(const QString& name, const QVariant& value)
{
    const auto setting = Setting::create(name, value, Setting::UserOption, Setting::NotSensitive,
                                         QStringLiteral("General Settings"));
    setting->set(value);
}

MainWindowFixture::MainWindowFixture(const QHash<QString, QVariant>& stored)
{
    settingsStore.values = stored;
    // Inserted after the caller's values, so it replaces an answer given in `stored`, and before
    // the handler is built on the store.
    settingsStore.values.insert(QStringLiteral("Analytics Settings/AllowAnalytics"), false);
    logging = std::make_unique<LoggingHandler>();
    settings = std::make_unique<SettingsHandler>(&settingsStore, QStringLiteral("2.0.3"));
    // The instance pointer is shared by the whole process, so one fixture should live at a time.
    // It is set before the action registry and the window are built.
    SettingsHandler::instance = settings.get();
    actions = std::make_unique<ActionHandler>(nullptr);
    ActionHandler::instance = actions.get();
    server = std::make_unique<LocalServer>(pool);
    magick = std::make_unique<ImageMagickHandler>(*server, 2);
}

MainWindowFixture::~MainWindowFixture()
{
    // The window goes first because it was handed the server, pool, parser and logging that are
    // released below.
    closeWindow();
    // The loader thread has ended with the window.
    qDeleteAll(loaders);
    loaders.clear();
    parser.reset();
    magick.reset();
    server.reset();
    // Cleared only while it still points to this fixture's object, so that a registry set by
    // someone else is left alone.
    if (ActionHandler::instance == actions.get())
        ActionHandler::instance = nullptr;
    actions.reset();
    if (SettingsHandler::instance == settings.get())
        SettingsHandler::instance = nullptr;
    settings.reset();
    logging.reset();
}

MainWindow* MainWindowFixture::start(const QStringList& arguments)
{
    parser = std::make_unique<QCommandLineParser>();
    Application::setupCommandLineParser(*parser);
    // process() ends the whole test program on an unknown option or a help request. An earlier
    // window must be closed before this call, as the parser it was given has just been replaced.
    parser->process(QStringList{QStringLiteral("mirabo")} + arguments);
    m_window = new MainWindow(*server, pool, *parser, *logging);
    return m_window.data();
}

MainWindow* MainWindowFixture::startActive(const QStringList& arguments)
{
    MainWindow* window = start(arguments);
    // Both waits use Qt's default time-out. After a null result from a wait the window still
    // exists, and window() returns it.
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    return window;
}

void MainWindowFixture::closeWindow()
{
    delete m_window.data();
    m_window.clear();
}

bool MainWindowFixture::waitIdle(int timeoutMs)
{
    if (!m_window)
        return true;
    // A job scheduled from another job's end starts only after that end has
    // cleared the loading state: idle counts once it has lasted a while.
    constexpr int SettleMs = 100;
    // Each poll that finds loading restarts the settling time. Idle from 40 ms, loading at 90 and
    // idle again from 120 gives true at about 220, not at 140. A time-out of 100 ms or less
    // therefore cannot succeed while the window lives.
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer idleFor;
    while (m_window && timer.elapsed() < timeoutMs) {
        if (m_window->isLoading()) {
            idleFor.invalidate();
        } else if (!idleFor.isValid()) {
            idleFor.start();
        } else if (idleFor.elapsed() >= SettleMs) {
            return true;
        }
        QTest::qWait(5);
    }
    // Events run by qWait() may delete the window; that counts as idle, not as a time-out.
    return !m_window;
}

ControlledLoader::ControlledLoader(MainWindow* window)
    : window(window)
{
    // From here on, functors invoked with this object as context run on the loader thread.
    moveToThread(window->getLoaderThread());
    // As the window connects its own loaders; its answering slots are
    // private, so they are named through the meta-object system.
    connect(this, SIGNAL(started(QString,LoadJob*)), window, SLOT(loaderStarted(QString,LoadJob*)),
            Qt::BlockingQueuedConnection);
    // These connections are queued when emitted on the loader thread, so the window handles them
    // later, in the order they were sent.
    connect(this, SIGNAL(progressRangeChanged(int,int,LoadJob*)), window, SLOT(setProgressRange(int,int,LoadJob*)));
    connect(this, SIGNAL(progressChanged(int,LoadJob*)), window, SLOT(setProgress(int,LoadJob*)));
    connect(this, SIGNAL(progressMessage(QString,bool,LoadJob*)), window,
            SLOT(setProgressMessage(QString,bool,LoadJob*)));
    // Direct, so the window's slot runs on the loader thread and has returned before the next item
    // is handed over.
    connect(this, SIGNAL(itemGenerated(GraphicsItem*,LoadJob*)), window, SLOT(itemGenerated(GraphicsItem*,LoadJob*)),
            Qt::DirectConnection);
    connect(this, SIGNAL(finished(LoadJob*)), window, SLOT(loaderFinished(LoadJob*)));
}

LoadJob* ControlledLoader::startJob(const QString& title)
{
    auto* newJob = new LoadJob;
    // Listed once the window has taken the job on, so that a test that sees
    // it may rely on the job's row and hooks.
    start(TrString(QString(), title), newJob);
    // Locked only after start(): the started signal blocks this thread until the window's thread
    // has answered, and a test waiting for the mutex there would deadlock with it.
    QMutexLocker lock(&mutex);
    jobs.append(newJob);
    madeOn = QThread::currentThread();
    return newJob;
}

void ControlledLoader::finish(LoadJob* job)
{
    // A job ends once, whether its end or its cancel comes first.
    if (job->property("endedByTest").toBool())
        return;
    job->setProperty("endedByTest", true);
    {
        QMutexLocker lock(&mutex);
        // Kept in the order of ending, not of starting: if job 1 ends before job 0, the first
        // entry belongs to job 1. The lock is released before finished is emitted.
        canceledAtEnd.append(job->isCanceled());
    }
    emitFinished(job);
}

void ControlledLoader::beginJob(const QString& title, bool endWhenCanceled)
{
    window->scheduleLoad(this, [this, title, endWhenCanceled] {
        LoadJob* job = startJob(title);
        if (endWhenCanceled) {
            connect(job, &LoadJob::canceledCalled, this, [this, job] { finish(job); });
            // Catches a cancel that came before the connection was made; finish() ignores the
            // second call if both arrive.
            if (job->isCanceled())
                finish(job);
        }
    });
}

void ControlledLoader::endJob(int index)
{
    // Returns before the job has ended when called from the test's thread. The index is looked up
    // on the loader thread and must already be below jobCount(), as finish() needs a job.
    QMetaObject::invokeMethod(this, [this, index] { finish(job(index)); });
}

void ControlledLoader::generateJob(std::function<QList<GraphicsItem*>()> make)
{
    window->scheduleLoad(this, [this, make] {
        LoadJob* job = startJob(QStringLiteral("Generating"));
        // Cancelling is not checked here: all items are handed over, and finish() then records
        // whether a cancel came.
        for (GraphicsItem* item : make())
            emitItemGenerated(item, job);
        finish(job);
    });
}

void ControlledLoader::busyJob()
{
    window->scheduleLoad(this, [this] {
        LoadJob* job = startJob(QStringLiteral("Busy"));
        QElapsedTimer timer;
        timer.start();
        // Polls because this thread serves no events meanwhile; an endJob() call waits in the
        // queue and then finds the job ended.
        while (!job->isCanceled() && timer.elapsed() < 10000)
            QThread::msleep(2);
        finish(job);
    });
}

void ControlledLoader::reportProgress(int index, int min, int max, int value, const QString& message)
{
    QMetaObject::invokeMethod(this, [this, index, min, max, value, message] {
        LoadJob* target = job(index);
        emitProgressRange(min, max, target);
        emitProgress(value, target);
        emit progressMessage(message, false, target);
    });
}

int ControlledLoader::jobCount() const
{
    QMutexLocker lock(&mutex);
    return int(jobs.size());
}

LoadJob* ControlledLoader::job(int index) const
{
    QMutexLocker lock(&mutex);
    // Gives null for an index that no job has yet.
    return jobs.value(index);
}

QThread* ControlledLoader::lastMadeOn() const
{
    QMutexLocker lock(&mutex);
    return madeOn;
}

QList<bool> ControlledLoader::endedCanceled() const
{
    QMutexLocker lock(&mutex);
    return canceledAtEnd;
}

ControlledLoader* MainWindowFixture::addControlledLoader()
{
    // Needs a started window, which the constructor uses at once. The loader has no parent, since
    // Qt cannot move an object with a parent to another thread.
    auto* loader = new ControlledLoader(m_window.data());
    loaders.append(loader);
    return loader;
}
