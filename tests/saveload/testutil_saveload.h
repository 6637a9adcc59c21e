#pragma once

// The save and load controller over the real store, scene-file loader,
// toasts and undo stack, as the window builds it, with settings that a test
// stores before the controller reads them.

#include "app/commands/scenecommandfactory.h"
#include "app/files/savefileloader.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadscheduler.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/localserver.h"
#include "app/startup/platformhandler.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializersqlite.h"
#include "app/store/scenestateviewinterface.h"
#include "app/store/sqlqueryutils.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/core/versionutils.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/errordialog.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/overlaylayoutprovider.h"

#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QGraphicsView>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVariantHash>
#include <QWidget>

#include <atomic>
#include <memory>

inline Error::Code saveLoadTestStoreFailure()
{
    static const Error::Code code =
        Error::_registerErrorMessage("saveloadteststorefailure", TrString(QString(), QStringLiteral("%0")));
    return code;
}

// The real store; its writes can be made to fail as a locked or full
// database makes them fail.
class SwitchableStore : public SceneSerializerSqlite
{
public:
    using SceneSerializerSqlite::SceneSerializerSqlite;

    Result<EmptyResultType> transaction() override
    {
        if (failWrites)
            return Result<EmptyResultType>(Error(saveLoadTestStoreFailure(), {QStringLiteral("store unavailable")}));
        return SceneSerializerSqlite::transaction();
    }

    bool failWrites = false;
};

// A real QGraphicsView with the reports the scene-state saver follows.
class SaveLoadTestView : public QGraphicsView, public SceneStateViewInterface
{
public:
    using QGraphicsView::QGraphicsView;

    QGraphicsView& stateView() override { return *this; }
    QMetaObject::Connection connectVisibleSceneRectChanged(QObject* context, std::function<void()> handler) override
    {
        return connect(&timer, &QTimer::timeout, context, std::move(handler));
    }
    PlaybackNotifierInterface* playbackNotifier() override { return nullptr; }

private:
    QTimer timer;
};

// The window's loader thread in small: the work runs on a thread of its own,
// so that the loader's blocking questions reach the GUI thread as they do in
// the program.
class SaveLoadTestScheduler : public LoadScheduler
{
public:
    SaveLoadTestScheduler()
    {
        worker.moveToThread(&thread);
        thread.start();
    }
    ~SaveLoadTestScheduler() override { stop(); }

    void scheduleLoad(BaseLoader*, std::function<void()> fn) override
    {
        ++running;
        QMetaObject::invokeMethod(&worker, [this, fn] {
            fn();
            --running;
        });
    }
    bool isLoading() const override { return loading || running.load() > 0; }

    // The loader thread may be waiting for an answer of the GUI thread.
    void stop()
    {
        QElapsedTimer waited;
        waited.start();
        while (running.load() > 0 && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        thread.quit();
        thread.wait();
    }

    // Set by a test to pretend that a load runs.
    bool loading = false;
    std::atomic<int> running{0};
    QThread thread;
    QObject worker;
};

class SaveLoadTestProvider : public OverlayLayoutProvider
{
public:
    QRect availableOverlayRect() const override { return QRect(0, 0, 600, 400); }
    QRect availableBottomBarRect(int) const override { return QRect(); }
};

class SaveLoadFixture
{
public:
    // `stored` holds settings keys and values as the settings file has them
    // before the program starts.
    explicit SaveLoadFixture(const QVariantHash& stored = {})
    {
        settingsStore = std::make_unique<SettingsStore>(nullptr, dir.filePath(QStringLiteral("settings.ini")));
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            settingsStore->set(it.key(), it.value());
        settings = std::make_unique<SettingsHandler>(settingsStore.get(), QStringLiteral("2.0.3"));
        SettingsHandler::instance = settings.get();

        server = std::make_unique<LocalServer>(pool);
        store = std::make_unique<SwitchableStore>(*server, nullptr);
        store->setWarnOnMainThreadDiskUsage(false);

        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        toasts = new ToastHandler(window.get(), &provider);
        platform = new PlatformHandler(window.get());
        commands = std::make_unique<CommandHandler>();
        sceneCommands = std::make_unique<SceneCommandFactory>(*commands);
        scene = std::make_unique<GraphicsScene>(nullptr, *commands, *sceneCommands);
        view = std::make_unique<SaveLoadTestView>(scene.get());
        exporter = std::make_unique<ImageExporter>(*store, *toasts, scheduler, *scene, *window, *platform);
        loader = std::make_unique<SaveFileLoader>(pool, *store);
        // As the window does: a job is gone once its loader reported the end.
        for (BaseLoader* each : {static_cast<BaseLoader*>(loader.get()), static_cast<BaseLoader*>(exporter.get())})
            QObject::connect(each, &BaseLoader::finished, window.get(), [](LoadJob* job) { job->deleteLater(); });
        handler = new SaveLoadHandler(window.get(), *loader, *commands, scheduler, *view, *scene, *platform, *store,
                                      *toasts, *exporter);
        // The window's answer to a load: the old scene is forgotten before
        // the new one arrives.
        QObject::connect(loader.get(), &SaveFileLoader::sceneClearRequested, handler, &SaveLoadHandler::clear,
                         Qt::BlockingQueuedConnection);
    }

    ~SaveLoadFixture()
    {
        // Work still queued for the loader thread runs to its end first.
        scheduler.stop();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete handler;
        loader.reset();
        exporter.reset();
        view.reset();
        scene->clear();
        scene.reset();
        commands.reset();
        window.reset();
        pool.waitForDone();
        store.reset();
        server.reset();
        settings.reset();
        SettingsHandler::instance = nullptr;
        settingsStore.reset();
    }

    // A new group item, added as one undo step. Its row exists already, as
    // the loaders make it, but gets the name only from the step.
    GraphicsGroupItem* addGroup(const QString& name)
    {
        auto* item = new GraphicsGroupItem();
        item->setId(store->storeItem(item, -1).value());
        item->setName(name);
        scene->addItem(item, true);
        return item;
    }

    QTimer* periodicTimer() const { return handler->findChild<QTimer*>(QStringLiteral("periodicSaveTimer")); }
    QFileSystemWatcher* watcher() const
    {
        return handler->findChild<QFileSystemWatcher*>(QStringLiteral("fileWatcher"));
    }

    // One row of the in-memory database (empty when none).
    QSqlRecord memoryRow(const QString& table, qint64 id)
    {
        QSqlRecord record;
        SceneSerializerSqlite::DBConnectionHandle connection =
            store->getMemConnection(SceneSerializer::AccessMode::Read);
        query(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(table),
              [&](QSqlQuery& rows) {
                  if (rows.next())
                      record = rows.record();
                  return QSqlError();
              },
              {id}, connection.database);
        return record;
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<SettingsHandler> settings;
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<SwitchableStore> store;
    SaveLoadTestProvider provider;
    SaveLoadTestScheduler scheduler;
    std::unique_ptr<QWidget> window;
    ToastHandler* toasts = nullptr;
    PlatformHandler* platform = nullptr;
    std::unique_ptr<CommandHandler> commands;
    std::unique_ptr<SceneCommandFactory> sceneCommands;
    std::unique_ptr<GraphicsScene> scene;
    std::unique_ptr<SaveLoadTestView> view;
    std::unique_ptr<ImageExporter> exporter;
    std::unique_ptr<SaveFileLoader> loader;
    SaveLoadHandler* handler = nullptr;
};

// Answers the modal dialogs of the controller, so that no test blocks on
// one. Answers are taken in order: "Title=Button" clicks a question's
// button ("Title=Button+remember" ticks "Remember my choice" first);
// "Save scene=path" or "Save scene=path|filter" chooses in the file dialog.
// A dialog without an answer is closed unanswered; an error dialog is
// recorded and closed.
class DialogAnswerer : public QObject
{
public:
    explicit DialogAnswerer(QStringList answers = {})
        : answers(std::move(answers))
    {
        ErrorDialog::setErrorCallback([this](const Error& error) { errors.append(error); });
        connect(&timer, &QTimer::timeout, this, &DialogAnswerer::answer);
        timer.start(5);
    }
    ~DialogAnswerer() override { ErrorDialog::setErrorCallback(nullptr); }

    QStringList answers;
    // The titles of the dialogs met, "Error" for an error dialog.
    QStringList asked;
    QStringList messages;
    QList<Error> errors;

private:
    QString next(const QString& title)
    {
        for (int i = 0; i < answers.size(); ++i) {
            if (answers.at(i).startsWith(title + QLatin1Char('=')))
                return answers.takeAt(i).mid(title.size() + 1);
        }
        return QString();
    }

    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* question = qobject_cast<ConfirmDialog*>(modal)) {
            auto* label = qobject_cast<QLabel*>(question->getContent());
            asked.append(question->windowTitle());
            messages.append(label ? label->text() : QString());
            QString button = next(question->windowTitle());
            if (button.endsWith(QLatin1String("+remember"))) {
                button.chop(9);
                question->dontShowAgainCheckBox()->setChecked(true);
            }
            if (DialogButton* chosen = button.isEmpty() ? nullptr : question->getButton(button))
                chosen->click();
            else
                question->reject();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            asked.append(files->windowTitle());
            const QString choice = next(files->windowTitle());
            if (choice.isEmpty()) {
                files->reject();
                return;
            }
            const QStringList parts = choice.split(QLatin1Char('|'));
            if (parts.size() > 1) {
                for (const QString& filter : files->nameFilters()) {
                    if (filter.startsWith(parts.at(1)))
                        files->selectNameFilter(filter);
                }
            }
            files->selectFile(parts.first());
            QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
        } else if (auto* error = qobject_cast<ErrorDialog*>(modal)) {
            asked.append(QStringLiteral("Error"));
            error->accept();
        }
    }

    QTimer timer;
};

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The leading fields of a scene file's header, as the writers lay them down.
struct SceneHeader
{
    QString version;
    qint16 itemCount = 0;
    qint16 imageCount = 0;
    qint64 offset = 0;
    QString programVersion;
    QString checksum;

    QByteArray encode() const
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_13);
        stream << version << itemCount << imageCount << offset << programVersion << checksum;
        return bytes;
    }
};

// Gives a scene file another writer's version; the checksummed part stays as
// it is, so the file still counts as the one last saved.
inline bool setWriterVersion(const QString& path, const QString& writer)
{
    const QByteArray bytes = readFile(path);
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_13);
    SceneHeader header;
    stream >> header.version >> header.itemCount >> header.imageCount >> header.offset >> header.programVersion
        >> header.checksum;
    if (stream.status() != QDataStream::Ok)
        return false;
    const qint64 headerLength = stream.device()->pos();
    header.programVersion = writer;
    const QByteArray head = header.encode();
    header.offset += head.size() - headerLength;
    return writeFile(path, header.encode() + bytes.mid(headerLength));
}

// A file of the old binary format whose stored checksum is not its own.
inline QByteArray legacySceneBytes()
{
    SceneHeader header{QStringLiteral("1.10"), 0, 0, 0, QStringLiteral("1.9.5"), QString(32, QLatin1Char('X'))};
    header.offset = header.encode().size() + 40;
    return header.encode() + QByteArray(40, 'l');
}

inline QString errorKey(const Error& error)
{
    return QString::fromLatin1(error.code().key() ? error.code().key() : "");
}
