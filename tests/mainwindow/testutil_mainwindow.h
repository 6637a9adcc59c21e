#pragma once

#include "tests/core/testutil_settingsstore.h"
#include "app/loaders/baseloader.h"
#include "app/loaders/loadsource.h"
#include "app/mainwindow/mainwindow.h"
#include "framework/core/settingsstoreinterface.h"

#include <QColor>
#include <QHash>
#include <QSize>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

class ActionHandler;
class ConfirmDialog;
class GraphicsItem;
class LoadJob;
class ImageMagickHandler;
class LocalServer;
class LoggingHandler;
class QCommandLineParser;
class SettingsHandler;

// Writes a plain PNG file of the size and colour; false when it could not.
bool writePng(const QString& path, QSize size, QColor colour);
// Writes `count` plain PNG files of the size into the folder, each of its own
// colour, and gives the source that loads them; no addresses when a file
// could not be written.
LoadSource writePngs(const QString& folder, int count, QSize size);
// Writes a window setting of the group "General Settings" as the settings
// window would: every object of the key follows.
void setGeneralSetting(const QString& name, const QVariant& value);
// The text of the window's newest popup notice, queued or shown; empty when
// there is none.
QString lastPopupText(MainWindow* window);

// Answers every question (ConfirmDialog) the window asks while this lives; a
// question left open would block the test. Keeps what each one said: the
// text of a plain question, the error (as HTML) of one about an error.
class ConfirmDialogAnswerer : public QObject
{
public:
    explicit ConfirmDialogAnswerer(std::function<void(ConfirmDialog*)> answer);

    int asked() const { return int(handled.size()); }
    QStringList texts;
    QStringList errorTexts;

private:
    std::function<void(ConfirmDialog*)> answer;
    QList<QPointer<ConfirmDialog>> handled;
    QTimer timer;
};

// Settings kept in memory, with every key removed, in order.
class WindowSettingsStore : public MemorySettingsStore
{
public:
    void remove(const QString& key) override
    {
        removed.append(key);
        MemorySettingsStore::remove(key);
    }

    QStringList removed;
};

// A loader whose jobs the test drives, wired to the window as its own
// loaders are (no job hook). Every job is started through the window's
// scheduleLoad and runs on the loader thread.
class ControlledLoader : public BaseLoader
{
public:
    explicit ControlledLoader(MainWindow* window);

    // A job that stays open until endJob, or until it is cancelled when
    // endWhenCanceled is set.
    void beginJob(const QString& title = QStringLiteral("Waiting"), bool endWhenCanceled = true);
    void endJob(int index);
    // A job that hands over the items `make` builds on the loader thread,
    // then ends.
    void generateJob(std::function<QList<GraphicsItem*>()> make);
    // A job that keeps the loader thread busy until it is cancelled (or ten
    // seconds passed, so that a fault cannot hang the run).
    void busyJob();
    void reportProgress(int index, int min, int max, int value, const QString& message);

    // Jobs in the order they started; safe from any thread.
    int jobCount() const;
    LoadJob* job(int index) const;
    QThread* lastMadeOn() const;
    // Whether the job was cancelled when it ended, per ended job.
    QList<bool> endedCanceled() const;

private:
    LoadJob* startJob(const QString& title);
    // Loader thread only.
    void finish(LoadJob* job);

    MainWindow* window;
    mutable QMutex mutex;
    QList<LoadJob*> jobs;
    QList<bool> canceledAtEnd;
    QThread* madeOn = nullptr;
};

// What the application gives its window: a settings registry on a memory
// store, the action registry, the local server, the image decoder set-up and
// the parsed command line. Create it, put stored values into `settingsStore`
// if a test needs them, then start() the window.
//
// The consent question of the usage statistics is a modal dialog; the store
// holds an answer from the start so that no test waits on it.
class MainWindowFixture
{
public:
    // `stored` is the settings file as it was before the program started,
    // the version that last wrote it included.
    explicit MainWindowFixture(const QHash<QString, QVariant>& stored = {});
    ~MainWindowFixture();
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    // Parses the arguments (without the program name) as the application
    // would and constructs the window. Null when the window was already
    // gone when the constructor returned.
    MainWindow* start(const QStringList& arguments = {});
    // start(), then waits until the window is shown and takes keys: no
    // window manager runs under Xvfb to give it the focus. Null when it
    // never does.
    MainWindow* startActive(const QStringList& arguments = {});
    // Deletes the window, if it is still there.
    void closeWindow();

    // Runs events until nothing has loaded for a moment; false on time-out.
    bool waitIdle(int timeoutMs = 20000);

    // A test loader on the window's loader thread; deleted after the window.
    ControlledLoader* addControlledLoader();

    MainWindow* window() const { return m_window.data(); }

    QThreadPool pool;
    WindowSettingsStore settingsStore;
    std::unique_ptr<LoggingHandler> logging;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<ActionHandler> actions;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<ImageMagickHandler> magick;
    std::unique_ptr<QCommandLineParser> parser;

private:
    QPointer<MainWindow> m_window;
    QList<ControlledLoader*> loaders;
};
