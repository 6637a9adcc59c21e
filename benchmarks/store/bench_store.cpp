// How the scene store keeps up with editing and importing.
//
// Edits: one item's transform written by the command saver in its store
// transaction, then merged into the autosave file with flush(true), timed
// per edit in a 10-item and in a 10000-item scene. Only the changed row
// travels, so the two should cost about the same.
//
// Images: storeImage of distinct blobs from 50 KB to 4 MB next to a bare
// loop of one-row INSERT transactions of the same blobs into a table of the
// same shape, with the same pragmas, on the same system SQLite, in the same
// folder. The store adds an MD5 checksum, the look-up of an identical row
// and the removal-mark bookkeeping in the in-memory database. An import
// makes the checksum on its worker, beside the decode, and hands it over;
// that call is timed too, so the figure shows what the storing thread pays.
//
// Usage: bench_store [edits per scene, default 200] [blobs, default 120]

#include "app/commands/itembasecommand.h"
#include "app/commands/transformcommand.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/images/hashutils.h"
#include "app/store/commandsaver.h"
#include "app/store/sceneserializersqlite.h"
#include "app/store/sqlqueryutils.h"
#include "app/store/unsavedchangesinterface.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "benchmarks/store/benchutil_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

class NeverSaved : public UnsavedChangesInterface
{
public:
    bool hasUnsavedChanges() const override { return true; }
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Milliseconds per edit (median) in a scene of `itemCount` groups.
double timeEdits(int itemCount, int edits)
{
    StoreInstance instance;
    SceneSerializerSqlite& store = *instance.store;
    std::vector<std::unique_ptr<GraphicsGroupItem>> items;
    for (int i = 0; i < itemCount; ++i) {
        auto item = std::make_unique<GraphicsGroupItem>();
        item->setName(QStringLiteral("item %1").arg(i));
        item->setTransform(QTransform::fromTranslate(i, i));
        item->setId(store.storeItem(item.get(), -1).value());
        items.push_back(std::move(item));
    }
    store.flush(true);

    CommandHandler handler;
    NeverSaved saveState;
    CommandSaver saver(handler, store, saveState);
    QObject::connect(&saver, &CommandSaver::saveFailed, [](const Error& error) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error.errorString()));
    });

    QList<double> times;
    QRandomGenerator random(7);
    for (int i = 0; i < edits; ++i) {
        GraphicsGroupItem* item = items.at(random.bounded(itemCount)).get();
        item->setTransform(QTransform::fromTranslate(i, -i));
        TransformCommand command(QList<GraphicsItem*>{item}, QPointF());
        QElapsedTimer clock;
        clock.start();
        saver.saveCommand({&command}, CommandHandler::Execute);
        const Result<EmptyResultType> flushed = store.flush(true);
        times.append(clock.nsecsElapsed() / 1e6);
        if (flushed.isError())
            std::fprintf(stderr, "flush failed: %s\n", qPrintable(flushed.error().errorString()));
    }
    return median(times);
}

QList<QByteArray> makeBlobs(int count)
{
    QList<QByteArray> blobs;
    QRandomGenerator random(11);
    const double smallest = 50 * 1024, largest = 4 * 1024 * 1024;
    for (int i = 0; i < count; ++i) {
        const double share = count > 1 ? double(i) / (count - 1) : 0;
        const qsizetype size = qsizetype(smallest * std::pow(largest / smallest, share));
        QByteArray blob(size, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(blob.data()), size / 4);
        blobs.append(blob);
    }
    // Small and large interleaved, so neither run sees only one end.
    QList<QByteArray> mixed;
    for (int i = 0; i < count; ++i)
        mixed.append(blobs.at(i % 2 ? count - 1 - i / 2 : i / 2));
    return mixed;
}

// The same table, pragmas and SQLite as the autosave file, with nothing but
// one INSERT per transaction.
struct BareTable
{
    explicit BareTable(const QString& path)
    {
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        database.setDatabaseName(path);
        database.open();
        for (const char* statement :
             {"PRAGMA auto_vacuum = 1", "PRAGMA encoding = 'UTF-8'", "PRAGMA journal_mode = DELETE",
              "PRAGMA synchronous = EXTRA",
              "CREATE TABLE images (id INTEGER PRIMARY KEY, origin TEXT, source TEXT, format TEXT, checksum TEXT, "
              "source_type INTEGER, data BLOB, width INTEGER, height INTEGER)"}) {
            QSqlQuery query(database);
            if (!query.exec(QString::fromLatin1(statement)))
                std::fprintf(stderr, "bare: %s\n", qPrintable(query.lastError().text()));
        }
    }
    ~BareTable()
    {
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    }
    bool insert(long long id, const QByteArray& blob)
    {
        if (!database.transaction())
            return false;
        QSqlQuery query(database);
        query.prepare(QStringLiteral("INSERT INTO images(id,origin,source,format,checksum,source_type,data,width,"
                                     "height) VALUES(?,?,?,?,?,?,?,?,?)"));
        const QList<QVariant> values{id, QStringLiteral("/origin"), QStringLiteral("/source"), QStringLiteral("png"),
                                     QStringLiteral("0123456789abcdef0123456789abcdef"), 1, blob, 100, 100};
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec())
            return false;
        return database.commit();
    }
    QSqlDatabase database;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    useTemporaryHome(home);
    QApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));
    const int edits = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int blobCount = std::max(100, argc > 2 ? QByteArray(argv[2]).toInt() : 120);

    SettingsStore settingsStore(nullptr, home.filePath(QStringLiteral("bench.ini")));
    SettingsHandler settings(&settingsStore, QStringLiteral("2.0.3"));
    SettingsHandler::instance = &settings;

    std::printf("edits: %d per scene, each written by the command saver and merged with flush(true)\n", edits);
    const double small = timeEdits(10, edits);
    std::printf("edit, 10 items: %.3f ms (median)\n", small);
    const double large = timeEdits(10000, edits);
    std::printf("edit, 10000 items: %.3f ms (median)\n", large);

    const QList<QByteArray> blobs = makeBlobs(blobCount);
    qint64 totalBytes = 0;
    for (const QByteArray& blob : blobs)
        totalBytes += blob.size();
    StoreInstance instance;
    SceneSerializerSqlite& store = *instance.store;
    const QString folder = QFileInfo(store.getFilePath()).absolutePath();
    QDir().mkpath(folder);
    store.getConnection(SceneSerializer::AccessMode::Write).commit(); // creates the autosave file
    BareTable bare(QDir(folder).filePath(QStringLiteral("bench-bare.sqlite")));

    // The same blobs again, with their checksums made beforehand as an
    // import's workers make them: distinct bytes, so that no call finds the
    // other's row.
    QList<QByteArray> hashedBlobs;
    QList<QString> checksums;
    for (QByteArray blob : blobs) {
        blob[0] = char(~blob.at(0));
        checksums.append(hashData(blob));
        hashedBlobs.append(blob);
    }

    // Alternating, so that all see the same state of the disk and caches.
    qint64 storeNs = 0, givenNs = 0, bareNs = 0;
    for (int i = 0; i < blobs.size(); ++i) {
        for (const bool given : {false, true}) {
            ImageData data;
            data.data = given ? hashedBlobs.at(i) : blobs.at(i);
            if (given)
                data.checksum = checksums.at(i);
            data.format = QStringLiteral("png");
            data.source = data.origin = QStringLiteral("/pictures/%1%2.png").arg(given ? "given-" : "").arg(i);
            data.size = QSize(100, 100);
            QElapsedTimer clock;
            clock.start();
            const Result<long long> stored = store.storeImage(data);
            (given ? givenNs : storeNs) += clock.nsecsElapsed();
            if (stored.isError())
                std::fprintf(stderr, "storeImage failed: %s\n", qPrintable(stored.error().errorString()));
        }
        QElapsedTimer clock;
        clock.start();
        if (!bare.insert(i, blobs.at(i)))
            std::fprintf(stderr, "bare insert failed: %s\n", qPrintable(bare.database.lastError().text()));
        bareNs += clock.nsecsElapsed();
    }
    const double megabytes = totalBytes / (1024.0 * 1024.0);
    const double storeRate = megabytes / (storeNs / 1e9);
    const double givenRate = megabytes / (givenNs / 1e9);
    const double bareRate = megabytes / (bareNs / 1e9);
    std::printf("blobs: %d, %.1f MB, 50 KB to 4 MB\n", int(blobs.size()), megabytes);
    std::printf("storeImage: %.1f MB/s (%.2f ms per blob)\n", storeRate, storeNs / 1e6 / blobs.size());
    std::printf("storeImage, checksum given: %.1f MB/s (%.2f ms per blob)\n", givenRate,
                givenNs / 1e6 / blobs.size());
    std::printf("bare insert: %.1f MB/s (%.2f ms per blob)\n", bareRate, bareNs / 1e6 / blobs.size());
    std::printf("edit ratio (10000 items / 10 items): %.2f\n", small > 0 ? large / small : 0.0);
    std::printf("blob ratio (store / bare insert): %.2f\n", bareRate > 0 ? storeRate / bareRate : 0.0);
    std::printf("blob ratio, checksum given as an import gives it (store / bare insert): %.2f\n",
                bareRate > 0 ? givenRate / bareRate : 0.0);
    return 0;
}

