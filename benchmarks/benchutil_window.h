#pragma once

#include "tests/core/testutil_settingsstore.h"
#include "app/mainwindow/mainwindow.h"
#include "app/saveload/saveloadhandler.h"
#include "app/startup/application.h"
#include "app/startup/imagemagickhandler.h"
#include "app/startup/localserver.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/logginghandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstoreinterface.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>


// What the application gives its window: settings, actions, the local server
// and ImageMagick, with no update check and no statistics. Windows are opened
// one after another; each one's end no longer quits the application.
struct WindowHost
{
    WindowHost()
    {
        settingsStore.values.insert(QStringLiteral("Analytics Settings/AllowAnalytics"), false);
        settingsStore.values.insert(QStringLiteral("General Settings/CheckForUpdates"), false);
        logging = std::make_unique<LoggingHandler>();
        settings = std::make_unique<SettingsHandler>(&settingsStore, QStringLiteral("2.0.3"));
        SettingsHandler::instance = settings.get();
        actions = std::make_unique<ActionHandler>(nullptr);
        ActionHandler::instance = actions.get();
        server = std::make_unique<LocalServer>(pool);
        magick = std::make_unique<ImageMagickHandler>(*server, 2);
    }
    ~WindowHost()
    {
        closeWindow();
        parser.reset();
        magick.reset();
        server.reset();
        pool.waitForDone();
        ActionHandler::instance = nullptr;
        actions.reset();
        SettingsHandler::instance = nullptr;
        settings.reset();
        logging.reset();
    }

    // `arguments` as the command line gives them after the program's name.
    MainWindow* open(const QStringList& arguments = {})
    {
        parser = std::make_unique<QCommandLineParser>();
        Application::setupCommandLineParser(*parser);
        parser->process(QStringList{QStringLiteral("mirabo")} + arguments);
        window = new MainWindow(*server, pool, *parser, *logging);
        window->getSaveLoadHandler()->setSilent(true);
        return window.data();
    }
    void closeWindow()
    {
        // A window's end quits the application; here the next one follows.
        if (window)
            QObject::disconnect(window.data(), &QObject::destroyed, QCoreApplication::instance(), nullptr);
        delete window.data();
        window.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QThreadPool pool;
    MemorySettingsStore settingsStore;
    std::unique_ptr<LoggingHandler> logging;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<ActionHandler> actions;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<ImageMagickHandler> magick;
    std::unique_ptr<QCommandLineParser> parser;
    QPointer<MainWindow> window;
};

// Marks the first paint of a widget that begins once `placed` holds (every
// item placed), and its end: the turn of the event loop after it, when the
// frame is out. Also adds up the time spent painting, so that a step timed
// while frames come in between (a long open) can leave them out.
class PaintWatcher : public QObject
{
public:
    PaintWatcher(const QElapsedTimer& clock, std::function<bool()> placed)
        : clock(clock)
        , placed(std::move(placed))
    {
    }

    qint64 firstPaint = -1;
    qint64 firstPlacedPaintStart = -1;
    qint64 firstPlacedPaintEnd = -1;
    int paints = 0;
    // Nanoseconds inside the widget's paint events so far.
    qint64 paintNanoseconds = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || delivering)
            return QObject::eventFilter(watched, event);
        ++paints;
        const qint64 now = clock.nsecsElapsed();
        if (firstPaint < 0)
            firstPaint = now;
        if (firstPlacedPaintStart < 0 && placed()) {
            firstPlacedPaintStart = now;
            QTimer::singleShot(0, this, [this] { firstPlacedPaintEnd = clock.nsecsElapsed(); });
        }
        // The filter sees the event before the widget does and nothing after
        // it, so the paint is delivered from here (to the filters installed
        // before this one and the widget, as it would have been) and timed.
        delivering = true;
        QCoreApplication::sendEvent(watched, event);
        delivering = false;
        paintNanoseconds += clock.nsecsElapsed() - now;
        return true;
    }

private:
    const QElapsedTimer& clock;
    std::function<bool()> placed;
    bool delivering = false;
};

// Runs events until `done` holds; false on time-out.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A ticking timer wakes the wait, so that checking costs no busy core
    // while the pool decodes.
    QTimer tick;
    tick.start(1);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs events until the window has loaded nothing for quietMs.
inline bool waitIdle(MainWindow* window, int timeoutMs, int quietMs)
{
    QElapsedTimer idle;
    return runUntil(
        [&] {
            if (window->isLoading()) {
                idle.invalidate();
                return false;
            }
            if (!idle.isValid())
                idle.start();
            return idle.elapsed() >= quietMs;
        },
        timeoutMs);
}
