/*
 * Runs a scene-file loader on a thread of its own against a store and collects what it reports, so
 * that a test can check a save or load from outside. A test fills the answerer's table and calls
 * save or load; both go through run, which queues the operation on the loader's thread and
 * processes events on the test's thread until the end is announced. Those events carry the
 * loader's blocking questions, so the test's thread has to keep processing them while an operation
 * runs. The free functions and the database reader then examine or prepare the files on disk.
 */
#pragma once

#include "app/files/savefileloader.h"
#include "app/images/imagemagicksetup.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/startup/localserver.h"
#include "app/store/sceneserializersqlite.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>

// What the save/load workflow answers when the loader asks.
enum class Answer {
    None,
    Cancel,
    Convert,  // setOverwriteOldFormat(true)
    KeepOld,  // setOverwriteOldFormat(false)
};

// The workflow's side: lives on the test's thread and answers the loader's
// questions through blocking queued connections, as the program does.
class QuestionAnswerer : public QObject
{
public:
    // Keyed by the question's string as passed to answer(): mostly the signal's name, but
    // "brokenSqlite" or "brokenLegacy" for broken item metadata. A question without an entry
    // counts as Answer::None: it is recorded in asked and nothing is set.
    QHash<QString, Answer> answers;
    QStringList asked;
    // Pairs of loaded and actual checksum from both checksum signals, in order of arrival; asked
    // tells which signal brought them.
    QList<QPair<QString, QString>> checksums;
    QString newerVersion;
    QStringList warnings;
    // Owned here and deleted by the destructor. A fixture that needs the items gone earlier must
    // also clear the list, or they would be deleted twice.
    QList<GraphicsItem*> items;
    QList<SceneStateData> states;
    int sceneClears = 0;

    void connectTo(SaveFileLoader& loader)
    {
        // The emitting thread sleeps until the slot has returned on this object's thread. Emitting
        // one of these signals on that same thread would deadlock.
        const auto blocking = Qt::BlockingQueuedConnection;
        connect(&loader, &SaveFileLoader::checksumLoaded, this,
                [this](QString loaded, QString actual, LoadJob* job) {
                    checksums.append({loaded, actual});
                    answer(QStringLiteral("checksumLoaded"), job);
                }, blocking);
        connect(&loader, &SaveFileLoader::checksumLoadedBeforeSave, this,
                [this](QString loaded, QString actual, LoadJob* job) {
                    checksums.append({loaded, actual});
                    answer(QStringLiteral("checksumLoadedBeforeSave"), job);
                }, blocking);
        connect(&loader, &SaveFileLoader::checksumMismatchDetected, this,
                [this](LoadJob* job, bool) { answer(QStringLiteral("checksumMismatchDetected"), job); }, blocking);
        connect(&loader, &SaveFileLoader::brokenItemMetadataDetected, this,
                [this](LoadJob* job, bool sqlite) {
                    answer(sqlite ? QStringLiteral("brokenSqlite") : QStringLiteral("brokenLegacy"), job);
                }, blocking);
        connect(&loader, &SaveFileLoader::aboutToOverwriteSaveFromNewerVersion, this,
                [this](QString version, LoadJob* job) {
                    newerVersion = version;
                    answer(QStringLiteral("aboutToOverwriteSaveFromNewerVersion"), job);
                }, blocking);
        connect(&loader, &SaveFileLoader::aboutToOverwriteOldFormat, this,
                [this](LoadJob* job) { answer(QStringLiteral("aboutToOverwriteOldFormat"), job); }, blocking);
        connect(&loader, &SaveFileLoader::aboutToOverwriteBrokenFile, this,
                [this](LoadJob* job) { answer(QStringLiteral("aboutToOverwriteBrokenFile"), job); }, blocking);
        // This connection and the next two do not block: from the loader's thread they are queued,
        // and arrive only when the test's thread processes events.
        connect(&loader, &SaveFileLoader::loadWarning, this, [this](QString text) { warnings.append(text); });
        connect(&loader, &SaveFileLoader::loadedSceneState, this,
                [this](SceneStateData state, LoadJob*) { states.append(state); });
        connect(&loader, &SaveFileLoader::sceneClearRequested, this, [this](bool) { ++sceneClears; });
        // Runs on the loader thread; the test reads the list once the run ended.
        connect(&loader, &BaseLoader::itemGenerated, &loader, [this](GraphicsItem* item, LoadJob*) {
            items.append(item);
        }, Qt::DirectConnection);
        loaderPointer = &loader;
    }

    // For the blocking questions the loader's thread is waiting while this runs, so job and loader
    // can be changed directly, and the loader sees the answer as soon as its emit returns.
    void answer(const QString& question, LoadJob* job)
    {
        asked.append(question);
        switch (answers.value(question, Answer::None)) {
        case Answer::None:
            break;
        case Answer::Cancel:
            job->cancel();
            break;
        case Answer::Convert:
            loaderPointer->setOverwriteOldFormat(true);
            break;
        case Answer::KeepOld:
            loaderPointer->setOverwriteOldFormat(false);
            break;
        }
    }

    ~QuestionAnswerer() override { qDeleteAll(items); }

private:
    // Null until connectTo; Convert and KeepOld need it set.
    SaveFileLoader* loaderPointer = nullptr;
};

// One instance's store and scene-file loader, the loader on a thread of its
// own as in the program.
class SceneFileFixture
{
public:
    // Makes the store; a test may hand in one that fails on purpose.
    using StoreFactory = std::function<std::unique_ptr<SceneSerializerSqlite>(LocalServer&)>;

    explicit SceneFileFixture(const StoreFactory& makeStore = {})
    {
        // The settings are static, so all fixtures in the process share one pair, built by the
        // first.
        static SettingsStore settingsStore(nullptr, QDir::temp().filePath(QStringLiteral("scenefile-tests.ini")));
        static SettingsHandler settings(&settingsStore, QStringLiteral("2.0.3"));
        SettingsHandler::instance = &settings;
        server = std::make_unique<LocalServer>(pool);
        // An empty StoreFactory tests as false and gives the plain store.
        store = makeStore ? makeStore(*server) : std::make_unique<SceneSerializerSqlite>(*server, nullptr);
        store->setWarnOnMainThreadDiskUsage(false);
        loader = std::make_unique<SaveFileLoader>(pool, *store);
        answerer.connectTo(*loader);
        // An object can only be moved away by the thread it lives on, so this happens while the
        // test's thread still owns the loader. From here on it is reached through invokeMethod.
        loader->moveToThread(&thread);
        thread.start();
    }

    ~SceneFileFixture()
    {
        // The loader has to push itself back from its own thread, whose event loop must still be
        // running for that. Blocking makes sure the move is done before quit, so that the loader
        // can be deleted here.
        QMetaObject::invokeMethod(loader.get(), [this] { loader->moveToThread(QCoreApplication::instance()->thread()); },
                                  Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        // Reverse order of construction: the loader was built on the store, the store on the
        // server.
        loader.reset();
        store.reset();
        server.reset();
    }

    struct Run
    {
        int jobFinished = 0;
        int loaderFinished = 0;
        // False once the loader announces the end of this job while the job has not finished
        // exactly once, for example 0 or 2 times. It stays true after a timeout, so check
        // loaderFinished as well.
        bool jobBeforeLoader = true;
        QList<Error> errors;
        bool canceled = false;
        QList<int> progress;
    };

    // Runs one operation of the loader on its thread with a job of the
    // test's and waits until the loader announced the end.
    Run run(const std::function<void(SaveFileLoader&, LoadJob*)>& operation)
    {
        Run result;
        LoadJob job;
        // Atomic because the direct connections count on the emitting thread while the test's
        // thread polls.
        std::atomic<int> jobFinished{0};
        std::atomic<int> loaderFinished{0};
        std::atomic<bool> order{true};
        QObject::connect(&job, &LoadJob::finished, &job, [&] { ++jobFinished; }, Qt::DirectConnection);
        QObject::connect(&job, &LoadJob::progressChanged, &job, [&](int value) { result.progress.append(value); },
                         Qt::DirectConnection);
        const QMetaObject::Connection done = QObject::connect(
            loader.get(), &BaseLoader::finished, loader.get(),
            [&](LoadJob* finishedJob) {
                if (finishedJob == &job) {
                    order = order && jobFinished.load() == 1;
                    ++loaderFinished;
                }
            },
            Qt::DirectConnection);
        // Queued, since the loader lives on another thread. A blocking call would deadlock at the
        // loader's first question, which needs this thread to process events.
        QMetaObject::invokeMethod(loader.get(), [&, this] { operation(*loader, &job); });
        QElapsedTimer timer;
        timer.start();
        // Each pass also delivers waiting questions. After 60 seconds the loop gives up and
        // loaderFinished stays 0.
        while (loaderFinished.load() == 0 && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A second finish would arrive right after the first.
        QMetaObject::invokeMethod(loader.get(), [] {}, Qt::BlockingQueuedConnection);
        // Delivers queued signals still waiting, such as warnings and scene states, so the
        // answerer's lists are complete on return.
        QCoreApplication::processEvents();
        // The loader outlives this call, and the lambda refers to locals of it.
        QObject::disconnect(done);
        result.jobFinished = jobFinished;
        result.loaderFinished = loaderFinished;
        result.jobBeforeLoader = order;
        result.errors = job.errors;
        result.canceled = job.isCanceled();
        return result;
    }

    Run save(const QString& path, const QString& checksum = QString(), SceneStateData state = SceneStateData(),
             SaveFileLoader::SaveOptions options = {})
    {
        return run([=](SaveFileLoader& l, LoadJob* job) { l.save(path, checksum, state, job, options); });
    }

    Run load(const QString& path, SaveFileLoader::LoadOptions options = {})
    {
        return run([=](SaveFileLoader& l, LoadJob* job) { l.load(path, job, options); });
    }

    // Declared first and so destroyed last, after everything built with it.
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<SceneSerializerSqlite> store;
    std::unique_ptr<SaveFileLoader> loader;
    QuestionAnswerer answerer;
    QThread thread;
};

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // An empty file and one that cannot be opened give the same empty result.
    return file.readAll();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Starts ImageMagick with its temporary files in a folder of `dir`, as the
// window does, for tests that decode the images of scene files.
inline bool initializeImageMagickIn(const QTemporaryDir& dir)
{
    const QString magick = dir.filePath(QStringLiteral("magick"));
    return QDir().mkpath(magick) && imagemagicksetup::initialize(2, magick);
}

inline QString md5(const QByteArray& bytes)
{
    // Always 32 hex digits, so a checksum can overwrite a 32-character placeholder in a stream
    // without shifting what follows.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The codes of an error and its sub-errors, depth first.
inline QStringList codes(const Error& error)
{
    // An error without a key adds an empty string, keeping one entry per error. An error A with
    // sub-errors B (holding C) and D gives A, B, C, D.
    QStringList list{QString::fromLatin1(error.code().key() ? error.code().key() : "")};
    for (const Error& sub : error.subErrors())
        list += codes(sub);
    return list;
}

// Reads a database file on its own connection.
class DatabaseReader
{
public:
    explicit DatabaseReader(const QString& path)
        : name(QUuid::createUuid().toString())
    {
        // Connection names are global to the process; a random one keeps readers from replacing
        // each other's connection or the store's.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Options take effect only if set before open. Read-only also means that a missing file is
        // not created.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
    }
    // No query may still use the connection here; the methods below keep theirs local.
    ~DatabaseReader() { QSqlDatabase::removeDatabase(name); }

    QVariant value(const QString& statement) const
    {
        QSqlQuery query(QSqlDatabase::database(name));
        // A failing statement and an empty result both give an invalid QVariant.
        if (!query.exec(statement) || !query.next())
            return QVariant();
        return query.value(0);
    }

    QStringList column(const QString& statement) const
    {
        QStringList values;
        QSqlQuery query(QSqlDatabase::database(name));
        // A failing statement gives an empty list, just like one without rows.
        if (query.exec(statement))
            while (query.next())
                values.append(query.value(0).toString());
        return values;
    }

private:
    QString name;
};
