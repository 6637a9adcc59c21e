#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class BaseFrame;
class CommandHandler;
class GraphicsView;
class PlatformHandler;
class SlideshowControls;
class QCommandLineParser;
class QLabel;
class QThreadPool;
class LocalServer;
class LoggingHandler;
class SceneSerializerSqlite;
class Setting;
class ToastHandler;
class ToolTipHandler;

// The program's top-level window.
//
// For now it only does what the start-up relies on: it acts on the command
// line (the error-message dump; the other dumps and command-line commands
// report that they are not available yet), keeps the files it is asked to
// open, answers which scene file it has open (none yet) and shows an empty
// window. Closing it deletes it, and its destruction ends the event loop.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    MainWindow(LocalServer& server, QThreadPool& pool, QCommandLineParser& parser, LoggingHandler& logging);
    ~MainWindow() override;

    void handleOpenFileRequest(QList<QUrl> urls);
    QString currentSaveFile() const;

    // The files received so far, in the order they came.
    QList<QUrl> requestedFiles() const { return openRequests; }

private:
    // Writes the requested dumps; true when one was asked for and the
    // process is to end.
    bool writeDumps(QCommandLineParser& parser);
    void updateText();

    LocalServer& server;
    QThreadPool& pool;
    LoggingHandler& logging;
    QList<QUrl> openRequests;
    // The window's frame until the main frame with its modes takes over.
    BaseFrame* frame = nullptr;
    QLabel* label = nullptr;
    // The one scene store, a child of the window.
    SceneSerializerSqlite* sceneSerializer = nullptr;
    // The undo stack and the canvas with its collaborators.
    CommandHandler* commandHandler = nullptr;
    SlideshowControls* slideshowControls = nullptr;
    PlatformHandler* platformHandler = nullptr;
    GraphicsView* view = nullptr;
    // Until the window set-up exists: the program's tool tips, and the
    // toasts over the content area.
    ToolTipHandler* toolTipHandler = nullptr;
    ToastHandler* toastHandler = nullptr;
    // Declared here, before the settings are closed, as the settings window
    // will show it; the application reads the same key when files arrive.
    std::unique_ptr<Setting> openFilesIn;
};
