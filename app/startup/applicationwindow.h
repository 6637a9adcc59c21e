#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class LocalServer;
class LoggingHandler;
class QCommandLineParser;
class QThreadPool;
class QWidget;

// The main window as the application sees it. The window's library sits
// above the start-up, so it registers how the window is made and how the
// settings of older versions are carried forward (setStarter) from a static
// initialiser; the program links every library whole, so that registration
// has run before main.
class ApplicationWindow
{
public:
    virtual ~ApplicationWindow() = default;

    // The window itself; it deletes itself when closed.
    virtual QWidget* windowWidget() = 0;
    // Files to open from outside (the system, another instance). Returns
    // why they cannot be opened, or an empty text when they are opened now
    // or once the window is free to.
    virtual QString handleOpenFileRequest(QList<QUrl> files) = 0;
    // Why handleOpenFileRequest would refuse files now, without doing
    // anything; empty when it would take them.
    virtual QString openFilesRefusal() = 0;
    // A stop signal arrived: close as a quit would, keeping what can be kept.
    virtual void stopOnSignal() = 0;
    // The scene file open in the window; empty for a new scene.
    virtual QString currentSaveFile() const = 0;

    struct Starter
    {
        std::function<ApplicationWindow*(LocalServer&, QThreadPool&, QCommandLineParser&, LoggingHandler&)> create;
        // Registers the settings migrations before any window exists.
        std::function<void()> addSettingsMigrators;
    };
    static void setStarter(Starter starter);
    static const Starter& starter();
};
