#pragma once

#include "app/images/resourcehandle.h"
#include "app/loaders/baseloader.h"
#include "app/scene/itemrecordcodec.h"
#include "app/store/sceneserializer.h"
#include "app/store/scenestatedata.h"
#include "framework/core/error.h"
#include "framework/core/result.h"

#include <QColor>
#include <QDateTime>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class GraphicsImageItem;
class GraphicsItem;
class GraphicsTextItem;
class ImageLoaderRunner;
class LoadJob;
class QDataStream;
class QFile;
class QThreadPool;
class ReplacementLock;
class SaveFile;
class Setting;

// Saves the open scene as one scene file and opens scene files back into the
// store. Lives on the loader thread; every operation runs inside one LoadJob
// and ends it with LoadJob::finished() and then finished(job).
//
// The save/load workflow on the GUI thread connects the questions below with
// blocking queued connections: the loader thread stands still in the emit
// until the answer (a cancelled job, or setOverwriteOldFormat) is in place.
class SaveFileLoader : public BaseLoader, public ItemRecordCodec
{
    Q_OBJECT

public:
    // One entry of an old file's image index: where an image's bytes lie.
    struct ImageMetaData
    {
        qint32 id = 0;
        qint64 start = 0;
        qint64 end = 0;
    };

    // What a scene file's header says, and what went wrong reading it.
    struct SaveMetadata
    {
        QString version;
        QString applicationVersion;
        // The stored checksum; for files without one a copy of actualChecksum.
        QString loadedChecksum;
        // Computed from the file's present content.
        QString actualChecksum;
        qint16 itemCount = 0;
        qint16 imageCount = 0;
        QList<ImageMetaData> images;
        Error error;
        qint64 fileSize = 0;
        // Old files: the image index; database files: the moved block.
        qint64 offset = 0;
        // Just after the header: the length of the moved block.
        qint64 dataStart = 0;
        // False for an empty file and for a bare database.
        bool hasHeader = true;
        bool headerReadable = true;
    };

    enum SaveOption {
        // Write the old binary format instead of the database format.
        LegacyFormat = 1,
    };
    Q_DECLARE_FLAGS(SaveOptions, SaveOption)

    enum LoadOption {
        // Salvage what can be read of a damaged file.
        Recover = 1,
        // The file is this instance's autosave: it keeps the path and
        // checksum it records and counts as unsaved.
        RestoreAutoSave = 4,
        // Treat the file as a bare database without reading a header.
        SkipHeader = 8,
        // Go on reading although the header reported an error.
        IgnoreHeaderError = 16,
    };
    Q_DECLARE_FLAGS(LoadOptions, LoadOption)

    enum WriteMetadataOption {
        // Every record's child count is 0.
        NoChildren = 1,
        // Records for the old binary format: unset note colours take the
        // legacy colours and only note children of listed items are written.
        LegacyCompatible = 2,
    };
    Q_DECLARE_FLAGS(WriteMetadataOptions, WriteMetadataOption)

    // Note colours that old files need where a note has none of its own.
    struct LegacyColors
    {
        QColor textColor;
        QColor backgroundColor;
    };

    // An item of an old file that received its image during the load. The
    // handle keeps the image cached until the load ends, so that the items
    // sharing it still find it.
    struct ImageOwner
    {
        GraphicsImageItem* item = nullptr;
        ResourceHandle handle;
    };

    // What the old binary writer needs of the scene's items, taken on the
    // thread that owns them when the save is scheduled: the user may change
    // or delete items while a long save runs on the loader thread.
    struct LegacyItems
    {
        struct Image
        {
            qint64 id = -1;
            ResourceHandle handle;
            bool hasImage = false;
        };
        // The item records, written as if the first one began at position 0.
        QByteArray records;
        int recordCount = 0;
        // The image items among the records, in record order.
        QList<Image> images;
    };

    SaveFileLoader(QThreadPool& pool, SceneSerializer& serializer);
    ~SaveFileLoader() override;

    // legacyItems: what an old-format save writes, taken from
    // state.topLevelItems on the items' own thread; when absent, the save
    // takes it from those items itself, which is safe only while nobody
    // changes them.
    void save(QString path, QString expectedChecksum, SceneStateData state, LoadJob* job = nullptr,
              SaveOptions options = {}, std::shared_ptr<const LegacyItems> legacyItems = nullptr);
    void load(QString path, LoadJob* job = nullptr, LoadOptions options = {});
    // A save that its caller refused before anything was written: it ends
    // at once with the error, as a save that failed.
    void refuseSave(LoadJob* job, const Error& error);

    // Reads the header of a file open for reading at its start. Never fails
    // as a call: every problem ends up in the record's error. `whileHashing`
    // runs on another thread while the file's checksum is computed, given
    // the header as far as it is known before the hash: the version, and
    // for a header the moved block's offset and dataStart (-1 when the
    // header's end could not be read).
    SaveMetadata loadFileMetadata(QFile* file, const std::function<void(const SaveMetadata&)>& whileHashing = {});

    // Item records, shared by old scene files, the clipboard and drags.
    void writeItemMetadata(QDataStream& stream, QList<GraphicsItem*> items, WriteMetadataOptions options = {});
    bool loadItemMetadata(QString version, QDataStream& stream, int count, QList<GraphicsItem*>& items);
    // The same with tables of its own, so that it may run on any thread
    // beside a load that fills the loader's tables.
    static bool readItemMetadata(const QString& version, QDataStream& stream, int count,
                                 QList<GraphicsItem*>& items);
    // The same records for those that see the loader only as ItemRecordCodec.
    void writeRecords(QDataStream& stream, const QList<GraphicsItem*>& items) override;
    bool loadRecords(const QString& version, QDataStream& stream, int count,
                     QList<GraphicsItem*>& items) override;
    bool readRecords(const QString& version, QDataStream& stream, int count,
                     QList<GraphicsItem*>& items) const override;

    // Call on the thread that owns the items (and their parents).
    std::shared_ptr<const LegacyItems> takeLegacyItems(const QList<GraphicsItem*>& topLevelItems);
    // Whether the file begins with the header of an old binary format, so
    // that a save over it may keep that format.
    static bool isLegacySceneFile(const QString& path);

    // The answer to aboutToOverwriteOldFormat: true converts the file.
    void setOverwriteOldFormat(bool overwrite);
    QString getLastLoadPath() const;
    QString getLastLoadChecksum() const;
    void setLegacyColors(LegacyColors colors);

    // The tables the record readers fill for each image item they create.
    const QHash<GraphicsImageItem*, QSize>& imageSizes() const { return imageSizeTable; }
    const QHash<GraphicsImageItem*, QString>& imageSources() const { return imageSourceTable; }

signals:
    void checksumLoaded(QString loadedChecksum, QString actualChecksum, LoadJob* loadJob);
    void checksumLoadedBeforeSave(QString loadedChecksum, QString actualChecksum, LoadJob* loadJob);
    void checksumSaved(QString checksum, LoadJob* loadJob);
    void checksumMismatchDetected(LoadJob* loadJob, bool sqlite);
    void brokenItemMetadataDetected(LoadJob* loadJob, bool sqlite);
    void loadedSceneState(SceneStateData sceneState, LoadJob* loadJob);
    void loadWarning(QString warning);
    void itemImageLoaded(GraphicsImageItem* item, ResourceHandle image, LoadJob* loadJob);
    void aboutToOverwriteSaveFromNewerVersion(QString applicationVersion, LoadJob* loadJob);
    void aboutToOverwriteOldFormat(LoadJob* loadJob);
    void aboutToOverwriteBrokenFile(LoadJob* loadJob);
    void sceneClearRequested(bool clearSceneSerializer);
    void partialItemGenerated(GraphicsItem* item, LoadJob* loadJob);

private:
    friend class ImageLoaderRunner;
    struct ImageLoadContext;

    // Records the loaded file in the store; readers call it once the store
    // holds (or is about to receive) the file's content.
    Result<EmptyResultType> initLoad(QString path, QString checksum, LoadJob* job, bool pauseFlushing);
    void emitSceneState(const SceneStateData& state, LoadJob* job);
    // The last step of every load, on every path.
    void finishLoad(LoadJob* job);
    // The working copy of a database-format scene file, made while the
    // file's checksum is computed, with the steps that touch only the copy
    // done there too. Their outcomes wait here to be reported in their turn.
    struct PreparedCopy
    {
        std::unique_ptr<SaveFile> file;
        // The block the header displaced was put back, from these bounds.
        bool restored = false;
        qint64 offset = 0;
        qint64 dataStart = 0;
        // The copy was marked saved and checked; the results below hold.
        bool checked = false;
        Result<EmptyResultType> marked;
        Result<EmptyResultType> integrity;
    };
    // Opens the copy and, with `check`, finishes it; runs beside the hash.
    void prepareCopy(PreparedCopy& prepared, const SaveMetadata& header, bool check);
    // Puts the block the header displaced back and, with `check`, marks the
    // copy saved and checks its integrity.
    void finishCopy(PreparedCopy& prepared, const SaveMetadata& header, bool check);
    // `prepared.file`, when given, is the working copy of the scene file,
    // opened (or failed to open) already.
    void loadSqlite(QString path, SaveMetadata metadata, LoadJob* job, LoadOptions options,
                    PreparedCopy prepared);
    void finishJob(LoadJob* job);
    // What a save writes, between starting its job and finishing it; every
    // early end is a plain return.
    void writeSceneFile(QString path, QString expectedChecksum, SceneStateData state, LoadJob* job,
                        SaveOptions options, std::shared_ptr<const LegacyItems> legacyItems);
    // What a save saw of its target when it checked it: which file it was
    // (not only which path) and its state then.
    struct TargetSeen
    {
        bool checked = false;
        QString checksum;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = -1;
        qint64 changedNs = -1;
    };
    // The open file's state; `checksum` is what was read of it.
    static TargetSeen stamp(int fd, const QString& checksum);
    // Takes the target's lock and tells whether the target is still what
    // the save saw (or gone), asking again about each change found
    // meanwhile; holds the lock when it says yes. A save that checked
    // nothing only waits for its turn.
    bool targetStillAsSeen(const QString& path, TargetSeen seen, ReplacementLock& lock, LoadJob* job);
    // Replaces the target with the written file unless the job failed or was
    // cancelled.
    void commitSave(SaveFile& saveFile, const QString& path, const QString& checksum, LoadJob* job,
                    const TargetSeen& seen);

    // The old binary format (savefileloaderlegacy.cpp).
    QString saveMrbBinary(SaveFile& file, QString path, QString expectedChecksum, SaveMetadata target,
                          SceneStateData state, const LegacyItems& items, LoadJob* job);
    void load110(SaveMetadata metadata, LoadOptions options, LoadJob* job);
    void loadBruteForce(SaveMetadata metadata, LoadJob* job);
    // The oldest binary formats (savefileloaderoldest.cpp): 1.2 and 1.3
    // store raw scanlines in their records, 1.4 a PNG, 1.5 an image index.
    void load12(SaveMetadata metadata, LoadJob* job);
    void load13(SaveMetadata metadata, LoadJob* job);
    void load14(SaveMetadata metadata, LoadJob* job);
    void load15(SaveMetadata metadata, LoadJob* job);
    // `cut` tells whether a record was cut short.
    QList<GraphicsItem*> loadItemMetadata15(QDataStream& stream, int count, bool& cut);
    // Hands a file of 1.2 to 1.5 to its reader; false for other versions.
    bool loadOldest(const SaveMetadata& metadata, LoadJob* job);
    // Progress, the scene cleared, the file recorded in the store; false
    // when recording failed and the load has ended with the error. Called
    // only once the file has been read: an open that fails keeps the scene.
    bool beginOldestLoad(const SaveMetadata& metadata, int progressMaximum, LoadJob* job);
    // Ends the load of a damaged old file with the open scene untouched.
    void failDamaged(LoadJob* job);
    // The frame the readers of 1.2 to 1.4 share; `version` is 12, 13 or 14.
    void loadOldestRecords(int version, SaveMetadata metadata, LoadJob* job);
    // Stores a record's image and then its notes and reports the image;
    // false when the store failed and the load has ended.
    bool storeOldestItem(GraphicsImageItem* image, const QList<GraphicsTextItem*>& notes, qint64 id,
                         qint64& nextNoteId, LoadJob* job);
    // Called by a runner on its pool thread as its last act.
    void handleRunnerFinished(ImageLoaderRunner* runner);
    void processRunnerResult(ImageLoaderRunner* runner);
    bool attachImage(GraphicsImageItem* item, const ResourceHandle& handle, LoadJob* job);
    void cancelRunners(quint64 loadNumber);
    void cleanupLoad(quint64 loadNumber);

    // Item records (savefileloaderrecords.cpp).
    void writeSingleItemMetadata(QDataStream& stream, const GraphicsItem* item, double lowestZ,
                                 WriteMetadataOptions options, int nesting);

    // ---- item record helpers (savefileloaderrecords.cpp) -------------------
    // Declarations private to the record reader and writer go here.
    // ---- end of item record helpers -----------------------------------------

    void onHeaderSettingChanged(const QVariant& oldValue, const QVariant& newValue);

    QFile* currentFile = nullptr;
    bool overwriteOldFormat = false;

    // State of a running load of an old binary file.
    LoadJob* legacyLoadJob = nullptr;
    uchar* legacyMappedFile = nullptr;
    QFile* legacyMappedFileOwner = nullptr;
    QHash<long long, QList<GraphicsImageItem*>> legacySharedImages;
    QHash<long long, ImageOwner> legacyImageOwners;
    QHash<ImageLoaderRunner*, GraphicsImageItem*> legacyImageJobs;
    // Runners started and not yet counted; the load ends when none is left.
    int legacyPendingImages = 0;
    int legacyStartedImages = 0;
    std::shared_ptr<ImageLoadContext> legacyContext;
    // Tells a late cancel or clean-up of an ended load from the running one.
    quint64 legacyLoadNumber = 0;
    bool legacyCleanupQueued = false;
    QMetaObject::Connection legacyCancelConnection;

    QString programVersion = QStringLiteral("2.0.3");
    int formatVersion = 200101;
    QString legacyFormatVersion = QStringLiteral("1.10");
    QThreadPool& threadPool;
    SceneSerializer& serializer;
    QHash<GraphicsImageItem*, QSize> imageSizeTable;
    QHash<GraphicsImageItem*, QString> imageSourceTable;
    QString lastLoadPath;
    QString lastLoadChecksum;
    // The running load is a forced recovery: what it brings back belongs to
    // no file, so that no save can write over the damaged one.
    bool recoveringLoad = false;
    std::unique_ptr<Setting> headerSetting;
    std::atomic<bool> useCustomHeader{true};
    LegacyColors legacyColors;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SaveFileLoader::SaveOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(SaveFileLoader::LoadOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(SaveFileLoader::WriteMetadataOptions)
Q_DECLARE_METATYPE(SaveFileLoader::LoadOptions)
