#include "app/files/savefileloader.h"

#include "app/files/scenefileformat.h"
#include "app/files/versionnumbers.h"
#include "app/images/imageutils.h"
#include "app/images/resourceloader.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsitem.h"
#include "framework/core/fileutils.h"
#include "framework/core/savefile.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"
#include "framework/core/versionutils.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QThreadPool>
#include <QtEndian>

#include <thread>

namespace {

TrString errorMessage(const char* text)
{
    return TrString(QStringLiteral("ErrorMessage"), QString::fromUtf8(text));
}

} // namespace

namespace scenefile {

// Registered in this order; "%0" messages carry a text of their own and have
// nothing to translate.
const Error::Code saveopenerr =
    Error::_registerErrorMessage("saveopenerr", errorMessage("Could not open file for save."));
const Error::Code saveerr = Error::_registerErrorMessage("saveerr", errorMessage("Save failed."));
const Error::Code savenospaceerr =
    Error::_registerErrorMessage("savenospaceerr", errorMessage("Not enough space to save."));
const Error::Code savenospaceerr2 =
    Error::_registerErrorMessage("savenospaceerr2", errorMessage("Needs at least %0 on disk '%1'."));
const Error::Code saveheadererr =
    Error::_registerErrorMessage("saveheadererr", errorMessage("Failed writing file header."));
const Error::Code saveerrdetail =
    Error::_registerErrorMessage("saveerrdetail", TrString(QString(), QStringLiteral("%0")));
const Error::Code savecleanerr =
    Error::_registerErrorMessage("savecleanerr", errorMessage("Failed to clean up file before saving."));
const Error::Code savecommiterr = Error::_registerErrorMessage(
    "savecommiterr", errorMessage("Unable to write save file. Try saving to another location."));
const Error::Code savecommiterr2 = Error::_registerErrorMessage(
    "savecommiterr2",
    errorMessage("Unable to write save file. Try saving to another location. No existing file has been modified."));
const Error::Code marksavederr = Error::_registerErrorMessage(
    "marksavederr",
    errorMessage("Failed to update saved status of the temporary save file. All changes were saved successfully but "
                 "upcoming changes might encounter issues unless this is resolved."));
const Error::Code saveimgwriteerr =
    Error::_registerErrorMessage("saveimgwriteerr", TrString(QString(), QStringLiteral("%0")));
const Error::Code savethumberr =
    Error::_registerErrorMessage("savethumberr", errorMessage("Failed writing thumbnail."));
const Error::Code loadopenerr = Error::_registerErrorMessage("loadopenerr", errorMessage("Could not open save file."));
const Error::Code loaderr = Error::_registerErrorMessage("loaderr", errorMessage("Open failed."));
const Error::Code loadtoonewerr = Error::_registerErrorMessage(
    "loadtoonewerr",
    errorMessage("The save file was saved with a newer version of Mirabo, please update to be able to open it."));
const Error::Code loadtoonewerr2 = Error::_registerErrorMessage(
    "loadtoonewerr2", errorMessage("This Mirabo file is from a newer version of Mirabo (%0), you are currently using "
                                   "Mirabo %1. Please update to be able to open it."));
const Error::Code loadunknown =
    Error::_registerErrorMessage("loadunknown", errorMessage("Unrecognized Mirabo save file."));
const Error::Code loadgenericdetails =
    Error::_registerErrorMessage("loadgenericdetails", errorMessage("Failed opening %0."));
const Error::Code loadintegerr = Error::_registerErrorMessage(
    "loadintegerr", errorMessage("Failed to verify the integrity of the file to open."));
const Error::Code loadmigrateerr = Error::_registerErrorMessage(
    "loadmigrateerr", errorMessage("Failed to migrate file to latest save file format."));
const Error::Code loadcleanerr = Error::_registerErrorMessage("loadcleanerr", errorMessage("Failed to clean up file."));
const Error::Code loadsceneerr =
    Error::_registerErrorMessage("loadsceneerr", errorMessage("Failed to load previous scene state."));
const Error::Code loaditemserr =
    Error::_registerErrorMessage("loaditemserr", errorMessage("Failed to load image metadata."));
const Error::Code loadcorrupt = Error::_registerErrorMessage(
    "loadcorrupt", errorMessage("Failed to load image metadata, the save file might be corrupt."));
const Error::Code metadataerr =
    Error::_registerErrorMessage("metadataerr", errorMessage("Corrupt metadata encountered in %0."));
const Error::Code metadataerr2 = Error::_registerErrorMessage(
    "metadataerr2", errorMessage("The Mirabo file you are trying to open is corrupt and can not be opened."));
const Error::Code imgsectdataerr =
    Error::_registerErrorMessage("imgsectdataerr", errorMessage("Corrupt image data sections encountered in %0."));
const Error::Code forceloaderr = Error::_registerErrorMessage(
    "forceloaderr", errorMessage("Encountered error while trying to force open scene."));
const Error::Code recovererror = Error::_registerErrorMessage("recovererror", errorMessage("Recover failed."));
const Error::Code recovererror2 =
    Error::_registerErrorMessage("recovererror2", errorMessage("Failed to recover data from %0."));
const Error::Code forceloadpartialerr =
    Error::_registerErrorMessage("forceloadpartialerr", errorMessage("Some images could not be recovered."));
const Error::Code forcepartialdetailserr =
    Error::_registerErrorMessage("forcepartialdetailserr", errorMessage("Recovered %0 images."));
const Error::Code forceloadcompleteerr =
    Error::_registerErrorMessage("forceloadcompleteerr", errorMessage("Could not recover any images."));

QString checksumPlaceholder()
{
    return QString(32, QLatin1Char('X'));
}

bool writeSceneHeader(QDataStream& stream, QString formatVersion, QString programVersion, qint16 itemCount,
                      qint16 imageCount, SceneStateData state, const QByteArray& thumbnail,
                      SceneHeaderPositions& positions)
{
    QIODevice* device = stream.device();
    stream << formatVersion << itemCount << imageCount;
    positions.offsetPos = device->pos();
    if (!device->seek(positions.offsetPos + 8))
        return false;
    stream << programVersion;
    positions.checksumPos = device->pos();
    stream << checksumPlaceholder();
    positions.hashStart = device->pos();
    if (compareVersions(formatVersion, QStringLiteral("2.1")) >= 0) {
        // A null array would be written as the length 0xFFFFFFFF; the format
        // wants the empty field.
        if (thumbnail.isEmpty())
            stream << quint32(0);
        else
            stream << thumbnail;
    } else if (!thumbnail.isEmpty()) {
        stream << thumbnail;
    }
    if (state.isValid()) {
        stream << qint32(state.nextItemId) << state.sceneRect << state.viewTransform << qint32(state.horizontalScroll)
               << qint32(state.verticalScroll);
    }
    return stream.status() == QDataStream::Ok;
}

// The digest hashFile gives, read in large blocks: on files of hundreds of
// megabytes the cost of many small reads through the device outweighs the
// hashing itself.
QString hashToEnd(QIODevice* device)
{
    if (!device || !device->isOpen() || !device->isReadable())
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block(4 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 count = device->read(block.data(), block.size());
        if (count < 0)
            return QString();
        if (count == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), count));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The digest of hashToEnd, with `beside` run on a thread of its own
// meanwhile: work that reads the same file (a copy of it) then costs no time
// of its own on a cached file.
QString hashToEndBeside(QIODevice* device, const std::function<void()>& beside)
{
    if (!beside)
        return hashToEnd(device);
    std::thread other(beside);
    const QString digest = hashToEnd(device);
    other.join();
    return digest;
}

bool olderThan(const QString& version, const char* other)
{
    return compareVersions(version, QString::fromLatin1(other)) < 0;
}

bool atLeast(const QString& version, const char* other)
{
    return compareVersions(version, QString::fromLatin1(other)) >= 0;
}

Error wrapped(Error error, Error::Code code, const QList<QString>& arguments)
{
    error.specify(code, arguments);
    return error;
}

} // namespace scenefile

using namespace scenefile;

namespace {

const QString ChecksumPlaceholder = checksumPlaceholder();

// A fence around the store, taken in one order and released in the reverse
// order exactly once, whichever way the caller leaves. A save copies the
// working database and only keeps writers out; replacing the database also
// keeps readers out and pauses image loading, which reads from it.
class StoreFence
{
public:
    enum Kind { Copy, Replace };

    StoreFence(SceneSerializer& serializer, Kind kind) : serializer(serializer), kind(kind)
    {
        if (kind == Replace && ResourceLoader::instance)
            ResourceLoader::instance->pause(true);
        serializer.setFlushingPaused(true);
        serializer.lockAccess(kind == Replace ? SceneSerializer::AccessMode::Read | SceneSerializer::AccessMode::Write
                                              : SceneSerializer::AccessMode::Write);
    }
    ~StoreFence() { release(); }

    void release()
    {
        if (released)
            return;
        released = true;
        serializer.unlockAccess();
        serializer.setFlushingPaused(false);
        if (kind == Replace && ResourceLoader::instance)
            ResourceLoader::instance->pause(false);
    }

private:
    SceneSerializer& serializer;
    const Kind kind;
    bool released = false;
};

} // namespace

SaveFileLoader::SaveFileLoader(QThreadPool& pool, SceneSerializer& serializer)
    : threadPool(pool), serializer(serializer)
{
    qRegisterMetaType<SaveFileLoader::LoadOptions>("SaveFileLoader::LoadOptions");
    qRegisterMetaType<QFile*>("QFile*");
    qRegisterMetaType<SceneStateData>("SceneStateData");

    // Connected before init so that a stored value reaches the flag too. The
    // setting stays on the creating thread while the loader moves to the
    // loader thread, so the flag is written directly: it is atomic.
    headerSetting = std::make_unique<Setting>();
    connect(headerSetting.get(), &Setting::changed, this, &SaveFileLoader::onHeaderSettingChanged,
            Qt::DirectConnection);
    headerSetting->init(QStringLiteral("UseCustomSaveFileHeader"), true, Setting::UserOption, Setting::NotSensitive,
                        QStringLiteral("Dev Settings"), {});
}

SaveFileLoader::~SaveFileLoader()
{
    // Image jobs of an old file's load still point into this loader.
    threadPool.waitForDone(-1);
    headerSetting.reset();
    delete currentFile;
    currentFile = nullptr;
}

void SaveFileLoader::onHeaderSettingChanged(const QVariant&, const QVariant& newValue)
{
    useCustomHeader.store(newValue.toBool());
}

void SaveFileLoader::setOverwriteOldFormat(bool overwrite)
{
    overwriteOldFormat = overwrite;
}

QString SaveFileLoader::getLastLoadPath() const
{
    return lastLoadPath;
}

QString SaveFileLoader::getLastLoadChecksum() const
{
    return lastLoadChecksum;
}

void SaveFileLoader::setLegacyColors(LegacyColors colors)
{
    legacyColors = colors;
}

void SaveFileLoader::finishJob(LoadJob* job)
{
    emitFinished(job);
}

// ---- header ----------------------------------------------------------------------

SaveFileLoader::SaveMetadata SaveFileLoader::loadFileMetadata(QFile* file,
                                                              const std::function<void(const SaveMetadata&)>& whileHashing)
{
    const auto beside = [&whileHashing](const SaveMetadata& header) -> std::function<void()> {
        if (!whileHashing)
            return {};
        return [&whileHashing, header] { whileHashing(header); };
    };
    SaveMetadata metadata;
    if (file->size() == 0) {
        metadata.version = versionStringFromInt(formatVersion);
        metadata.applicationVersion = programVersion;
        metadata.hasHeader = false;
        return metadata;
    }

    const Result<SceneSerializer::FileInfo> info = serializer.getFileInfo(file->fileName());
    if (info.isSuccess()) {
        // A database the store reads directly: a scene file without header.
        metadata.version = versionStringFromInt(info.value().userVersion);
        metadata.applicationVersion = info.value().applicationVersion;
        metadata.hasHeader = false;
        metadata.fileSize = file->size();
        metadata.actualChecksum = hashToEndBeside(file, beside(metadata));
        metadata.loadedChecksum = metadata.actualChecksum;
        return metadata;
    }
    if (info.error().type() == Error::DatabaseLocked) {
        metadata.error = info.error();
        return metadata;
    }

    const auto fileOrStreamError = [&](QDataStream& stream) {
        Error error = fileErrorToError(*file);
        if (!error.isError())
            error = dataStreamErrorToError(stream);
        return error;
    };

    QDataStream stream(file);
    stream.setVersion(StreamVersion);
    stream.startTransaction();
    stream >> metadata.version;
    const bool legacy = olderThan(metadata.version, "2.0");
    if (atLeast(metadata.version, "1.6")) {
        stream >> metadata.itemCount >> metadata.imageCount;
    } else {
        qint32 count = 0;
        stream >> count;
        metadata.itemCount = qint16(count);
        metadata.imageCount = qint16(count);
    }
    if (atLeast(metadata.version, "1.4"))
        stream >> metadata.offset;
    if (atLeast(metadata.version, "1.9"))
        stream >> metadata.applicationVersion;
    if (!stream.commitTransaction()) {
        metadata.headerReadable = false;
        metadata.error = fileOrStreamError(stream);
        return metadata;
    }

    const auto recordFileError = [&] {
        if (!metadata.error.isError())
            metadata.error = fileErrorToError(*file);
    };

    stream.startTransaction();
    if (atLeast(metadata.version, "1.10"))
        stream >> metadata.loadedChecksum;
    const qint64 hashStart = file->pos();
    // Where the data begins is known before the hash: the thumbnail's length
    // is the first thing hashed.
    SaveMetadata header = metadata;
    header.fileSize = file->size();
    header.dataStart = hashStart;
    if (atLeast(metadata.version, "2.1")) {
        const QByteArray length = file->peek(4);
        header.dataStart = length.size() == 4 ? hashStart + 4 + qFromBigEndian<quint32>(length.constData()) : -1;
    }
    metadata.actualChecksum = hashToEndBeside(file, beside(header));
    if (metadata.actualChecksum.isEmpty())
        recordFileError();
    if (olderThan(metadata.version, "1.10"))
        metadata.loadedChecksum = metadata.actualChecksum;
    if (!file->seek(hashStart))
        recordFileError();

    if (atLeast(metadata.version, "2.1")) {
        qint32 thumbnailLength = 0;
        stream >> thumbnailLength;
        if (!file->seek(file->pos() + qint64(quint32(thumbnailLength))))
            recordFileError();
    }
    metadata.dataStart = file->pos();

    if (legacy && atLeast(metadata.version, "1.4")) {
        if (!file->seek(metadata.offset)) {
            recordFileError();
        } else {
            // The index ends the file, so an empty one lies at its very end.
            // A database scene file whose version text was changed says it
            // has no images but points into its database instead.
            if (atLeast(metadata.version, "1.6") && metadata.imageCount == 0 && metadata.offset != file->size()
                && !metadata.error.isError())
                metadata.error = Error(metadataerr, {file->fileName()});
            const int count = atLeast(metadata.version, "1.6") ? metadata.imageCount : metadata.itemCount;
            for (int i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
                ImageMetaData entry;
                stream >> entry.id >> entry.start >> entry.end;
                if (stream.status() == QDataStream::Ok)
                    metadata.images.append(entry);
            }
        }
        if (!file->seek(metadata.dataStart))
            recordFileError();
    }

    if (!stream.commitTransaction() && !metadata.error.isError())
        metadata.error = fileOrStreamError(stream);

    if (!metadata.error.isError()) {
        const bool sound = validVersion(metadata.version)
                           && (compareVersions(metadata.version, QStringLiteral("1.3")) <= 0
                               || (metadata.itemCount >= 0 && metadata.imageCount == metadata.images.size()));
        if (!sound)
            metadata.error = Error(metadataerr, {file->fileName()});
    }

    metadata.fileSize = file->size();

    if (!metadata.error.isError()) {
        qint64 bound = 0;
        for (const ImageMetaData& entry : std::as_const(metadata.images)) {
            if (entry.id < 0 || entry.start < 0 || entry.end < entry.start || entry.start < bound
                || entry.end > metadata.fileSize) {
                metadata.error = Error(imgsectdataerr, {file->fileName()});
                break;
            }
            bound = entry.end;
        }
    }
    return metadata;
}

// ---- saving ----------------------------------------------------------------------

void SaveFileLoader::save(QString path, QString expectedChecksum, SceneStateData state, LoadJob* job,
                          SaveOptions options, std::shared_ptr<const LegacyItems> legacyItems)
{
    job = start(TrString(QStringLiteral("SaveFileLoader"), QStringLiteral("Saving scene")), job);
    overwriteOldFormat = !options.testFlag(LegacyFormat);

    const bool checkTarget = !expectedChecksum.isEmpty();
    SaveMetadata targetMetadata;
    if (checkTarget) {
        QFile target(path);
        if (!target.open(QIODevice::ReadOnly)) {
            job->errors.append(Error(saveopenerr, QList<Error>{fileErrorToError(target)}));
            finishJob(job);
            return;
        }
        targetMetadata = loadFileMetadata(&target);
        if (!targetMetadata.error.isError()) {
            emit checksumLoadedBeforeSave(targetMetadata.loadedChecksum, targetMetadata.actualChecksum, job);
            if (job->isCanceled()) {
                finishJob(job);
                return;
            }
            if (targetMetadata.hasHeader && olderThan(targetMetadata.version, "2.0")) {
                overwriteOldFormat = false;
                emit aboutToOverwriteOldFormat(job);
            } else if (compareVersions(targetMetadata.version, versionStringFromInt(formatVersion / 100 * 100)) >= 0) {
                emit aboutToOverwriteSaveFromNewerVersion(targetMetadata.applicationVersion, job);
            }
            if (job->isCanceled()) {
                finishJob(job);
                return;
            }
        } else {
            qDebug() << Q_FUNC_INFO;
            qWarning().noquote() << QStringLiteral("Failed to read metadata of target save file: ")
                                        + targetMetadata.error.errorString();
            emit aboutToOverwriteBrokenFile(job);
            if (job->isCanceled()) {
                finishJob(job);
                return;
            }
        }
        target.close();
    }

    // Read after the questions: the answer to aboutToOverwriteOldFormat decides.
    const bool legacy = !overwriteOldFormat;
    if (legacy) {
        if (!legacyItems)
            legacyItems = takeLegacyItems(state.topLevelItems);
        // The old header counts in 16 bits; a scene it cannot describe is
        // refused before the store or the target is touched.
        constexpr int MaxLegacyCount = 32767;
        if (legacyItems->recordCount > MaxLegacyCount || legacyItems->images.size() > MaxLegacyCount) {
            const QString detail =
                TrString(QStringLiteral("SaveFileLoader"),
                         QStringLiteral("The legacy scene format holds at most %0 items and %0 images."))
                    .tr()
                    .replace(QStringLiteral("%0"), QString::number(MaxLegacyCount));
            job->errors.append(Error(saveerr, QList<Error>{Error(saveerrdetail, {detail})}));
            finishJob(job);
            return;
        }
    }

    // The old format is written over a copy of the target, so that an
    // update in place can keep its image sections.
    const QString source = !legacy ? serializer.getFilePath() : (checkTarget ? path : QString());
    SaveFile saveFile(path, source);

    QByteArray thumbnail;
    {
        StoreFence fence(serializer, StoreFence::Copy);
        const auto stopWith = [&](Error error) {
            job->errors.append(error);
            fence.release();
            finishJob(job);
        };

        Result<EmptyResultType> stored = serializer.storeLastSavePath(QFileInfo(path).dir().path());
        if (stored.isError())
            return stopWith(wrapped(stored.error(), saveerr));
        stored = serializer.storeLastLoadPath(path);
        if (stored.isError())
            return stopWith(wrapped(stored.error(), saveerr));

        // The old format has no thumbnail, and its saves render none: the
        // store keeps the one it has.
        if (!legacy || !state.thumbnail.isNull()) {
            Result<QByteArray> encoded = writeImage(
                state.thumbnail, QStringLiteral("JPEG"), [job](int, int) { return !job->isCanceled(); }, -1);
            if (encoded.isError()) {
                const Error error = wrapped(encoded.error(), savethumberr);
                qDebug() << Q_FUNC_INFO;
                qWarning().noquote() << error.message();
            } else {
                thumbnail = encoded.value();
                stored = serializer.storeThumbnail(thumbnail);
                if (stored.isError())
                    return stopWith(wrapped(stored.error(), saveerr));
            }
        }

        stored = serializer.flush(true);
        if (stored.isError())
            return stopWith(wrapped(stored.error(), saveerr));

        if (!saveFile.open(QIODevice::ReadWrite)) {
            const qint64 sourceSize = QFileInfo(source).size();
            const QStorageInfo volume(QFileInfo(saveFile.fileName()).dir().path());
            if (volume.isValid() && volume.bytesAvailable() < sourceSize) {
                Error detail(savenospaceerr2, {humanReadableFileSize(sourceSize), volume.displayName()});
                detail.appendSubError(fileErrorToError(saveFile));
                return stopWith(Error(savenospaceerr, QList<Error>{detail}));
            }
            return stopWith(Error(saveopenerr, QList<Error>{fileErrorToError(saveFile)}));
        }
    }

    if (legacy) {
        const QString checksum = saveMrbBinary(saveFile, path, expectedChecksum, targetMetadata, state, *legacyItems, job);
        if (checksum.isEmpty() && job->errors.isEmpty() && !job->isCanceled())
            job->errors.append(Error(saveerr)); // nothing may be committed without its checksum
        commitSave(saveFile, path, checksum, job);
        return;
    }

    const auto progress = [this, job](const QString& text) { emit progressMessage(text, true, job); };
    const Result<EmptyResultType> cleaned = serializer.cleanupFile(saveFile.fileName(), progress);
    emit progressMessage(QString(), false, job);
    if (cleaned.isError()) {
        job->errors.append(wrapped(cleaned.error(), savecleanerr));
        finishJob(job);
        return;
    }

    QString checksum;
    if (useCustomHeader.load()) {
        const auto headerFailure = [&](const QString& detail) {
            job->errors.append(Error(saveheadererr, QList<Error>{Error(saveerrdetail, {detail})}));
            finishJob(job);
        };

        const qint64 databaseSize = saveFile.size();
        QByteArray header;
        SceneHeaderPositions positions;
        const auto buildHeader = [&](const QByteArray& thumbnailBytes) {
            header.clear();
            QBuffer buffer(&header);
            buffer.open(QIODevice::WriteOnly);
            QDataStream stream(&buffer);
            stream.setVersion(StreamVersion);
            const bool written = writeSceneHeader(stream, versionStringFromIntShort(formatVersion), programVersion, 0,
                                                  0, SceneStateData(), thumbnailBytes, positions);
            return written ? QString() : (buffer.errorString().isEmpty() ? QStringLiteral("Unknown error")
                                                                         : buffer.errorString());
        };
        QString headerError = buildHeader(thumbnail);
        if (headerError.isEmpty() && header.size() > databaseSize && !thumbnail.isEmpty()) {
            // The moved block must not reach into the header: a database this
            // small goes without its thumbnail.
            qDebug() << Q_FUNC_INFO;
            qWarning().noquote() << Error(savethumberr).message();
            headerError = buildHeader(QByteArray());
        }
        if (headerError.isEmpty() && header.size() > databaseSize)
            headerError = QStringLiteral("The database is smaller than its header.");
        if (!headerError.isEmpty())
            return headerFailure(headerError);

        const qint64 headerLength = header.size();
        // The header's bytes are known now but for the offset and checksum.
        QByteArray movedBlock;
        bool moved = saveFile.seek(0);
        if (moved) {
            movedBlock = saveFile.read(headerLength);
            moved = movedBlock.size() == headerLength && saveFile.seek(databaseSize)
                    && saveFile.write(movedBlock) == headerLength;
        }
        if (moved) {
            QBuffer buffer(&header);
            buffer.open(QIODevice::ReadWrite);
            buffer.seek(positions.offsetPos);
            QDataStream stream(&buffer);
            stream.setVersion(StreamVersion);
            stream << qint64(databaseSize);
            moved = saveFile.seek(0) && saveFile.write(header) == headerLength && saveFile.flush();
        }
        if (!moved)
            return headerFailure(saveFile.errorString());

        if (saveFile.seek(positions.hashStart))
            checksum = hashToEnd(&saveFile);
        if (checksum.size() != ChecksumPlaceholder.size()) {
            // Committing a file whose checksum is wrong would report a corrupt
            // file as saved.
            return headerFailure(saveFile.errorString().isEmpty() ? QStringLiteral("Could not compute the checksum.")
                                                                  : saveFile.errorString());
        }
        bool written = saveFile.seek(positions.checksumPos);
        if (written) {
            QDataStream stream(&saveFile);
            stream.setVersion(StreamVersion);
            stream << checksum;
            written = stream.status() == QDataStream::Ok && saveFile.flush();
        }
        if (!written)
            return headerFailure(saveFile.errorString());
    }

    commitSave(saveFile, path, checksum, job);
}

void SaveFileLoader::commitSave(SaveFile& saveFile, const QString& path, const QString& checksum, LoadJob* job)
{
    if (job->errors.isEmpty() && !job->isCanceled()) {
        const bool existed = QFileInfo::exists(path);
        if (!saveFile.commit(1000)) {
            job->errors.append(
                Error(existed ? savecommiterr2 : savecommiterr, QList<Error>{fileErrorToError(saveFile)}));
        } else {
            const Result<EmptyResultType> stored = serializer.storeLastLoadChecksum(checksum);
            if (stored.isError()) {
                job->errors.append(wrapped(stored.error(), saveerr));
                finishJob(job);
                return;
            }
            emit checksumSaved(checksum, job);
            const Result<EmptyResultType> marked = serializer.markSaved(true);
            if (marked.isError())
                job->errors.append(wrapped(marked.error(), marksavederr));
        }
    }
    finishJob(job);
}

// ---- loading ----------------------------------------------------------------------

void SaveFileLoader::load(QString path, LoadJob* job, LoadOptions options)
{
    const bool recover = options.testFlag(Recover);
    job = start(TrString(QStringLiteral("SaveFileLoader"),
                         recover ? QStringLiteral("Attempting to recover scene") : QStringLiteral("Opening scene")),
                job);

    recoveringLoad = recover;
    lastLoadPath = recover ? QString() : path;
    lastLoadChecksum.clear();

    delete currentFile;
    currentFile = new QFile(path);
    if (!currentFile->open(QIODevice::ReadOnly)) {
        job->errors.append(Error(loadopenerr, QList<Error>{fileErrorToError(*currentFile)}));
        finishLoad(job);
        return;
    }
    const QString fileName = currentFile->fileName();
    // No program writes an empty scene file: one of 0 bytes was cut off or
    // never written, and opening it would only swap the scene for nothing.
    // An instance's own autosave may be empty.
    if (currentFile->size() == 0 && !options.testFlag(RestoreAutoSave)) {
        job->errors.append(Error(loadunknown, QList<Error>{Error(loadgenericdetails, {fileName})}));
        finishLoad(job);
        return;
    }

    const QString nextMajorVersion = versionStringFromInt(formatVersion / 100000 * 100000 + 100000);
    SaveMetadata metadata;
    bool sqlite = true;
    PreparedCopy copy;

    if (options.testFlag(SkipHeader) && recover) {
        // The option meant to rescue what it can: an old binary file has
        // no database to recover, so its images are scanned for instead.
        const SaveMetadata header = loadFileMetadata(currentFile);
        if (header.headerReadable && atLeast(header.version, "1.6") && olderThan(header.version, "2.0")) {
            qDebug() << Q_FUNC_INFO;
            qWarning().noquote() << QStringLiteral("Scanning the old scene file ") + fileName
                                        + QStringLiteral(" for images instead of recovering a database");
            if (header.dataStart > 0)
                currentFile->seek(header.dataStart);
            loadBruteForce(header, job);
            return;
        }
        // The oldest formats have no scan of their own: their readers stop
        // where a record cannot be read and keep what came before.
        if (header.headerReadable && header.dataStart > 0 && currentFile->seek(header.dataStart)
            && loadOldest(header, job))
            return;
        currentFile->seek(0);
    } else if (!options.testFlag(SkipHeader)) {
        // A database is copied to the working store while its checksum is
        // computed: both read the whole file. The copy is marked saved and
        // checked there too, and their outcomes are reported in their turn;
        // the copy is thrown away unused when the header or the checksum
        // ends the load. It is made here, on the loader's thread, which owns
        // it.
        copy.file = std::make_unique<SaveFile>(serializer.getFilePath(), path);
        metadata = loadFileMetadata(currentFile, [&](const SaveMetadata& header) {
            if (header.version.isEmpty() || atLeast(header.version, "2.0"))
                prepareCopy(copy, header, !recover);
        });
        if (!copy.file->isOpen() && copy.file->error() == QFileDevice::NoError)
            copy = PreparedCopy();
        sqlite = metadata.version.isEmpty() || atLeast(metadata.version, "2.0");

        if (metadata.headerReadable && compareVersions(metadata.version, nextMajorVersion) >= 0) {
            Error error(loadgenericdetails, {fileName});
            error.specify(loadtoonewerr2, {metadata.applicationVersion, programVersion});
            job->errors.append(error);
            finishLoad(job);
            return;
        }

        if (metadata.error.isError()) {
            if (recover) {
                if (metadata.error.code() != metadataerr) {
                    qDebug() << Q_FUNC_INFO;
                    qWarning().noquote() << QStringLiteral("Force loading ") + fileName
                                                + QStringLiteral(" despite encountering an error while loading its "
                                                                 "header: ")
                                                + metadata.error.errorString();
                    metadata.error = Error();
                }
            } else if (metadata.error.code() == imgsectdataerr) {
                qDebug() << Q_FUNC_INFO;
                qWarning().noquote() << QStringLiteral("Failed loading ") + fileName + QStringLiteral(": ")
                                            + metadata.error.errorString();
                emit brokenItemMetadataDetected(job, false);
                // Refused, whatever was answered: a "Try to recover" comes
                // back as a load of its own.
                job->errors.append(wrapped(metadata.error, metadataerr2));
                finishLoad(job);
                return;
            }
        } else if (!recover) {
            emit checksumLoaded(metadata.loadedChecksum, metadata.actualChecksum, job);
            if (metadata.loadedChecksum != metadata.actualChecksum) {
                qDebug() << Q_FUNC_INFO;
                qWarning().noquote() << QStringLiteral("Failed loading ") + fileName
                                            + QStringLiteral(": Checksum mismatch.");
                emit checksumMismatchDetected(job, sqlite);
            }
            if (job->isCanceled()) {
                finishLoad(job);
                return;
            }
        }

        lastLoadChecksum = metadata.actualChecksum;

        if (metadata.error.isError() && !options.testFlag(IgnoreHeaderError)) {
            const Error header = metadata.error;
            job->errors.append(wrapped(header, metadataerr2));
            if (sqlite && header.type() == Error::Failure)
                emit brokenItemMetadataDetected(job, true);
            finishLoad(job);
            return;
        }
    }

    if (sqlite) {
        currentFile->close();
        loadSqlite(path, metadata, job, options, std::move(copy));
        return;
    }

    if (olderThan(metadata.version, "1.2")) {
        qDebug() << Q_FUNC_INFO;
        qWarning().noquote() << QStringLiteral("Unsupported scene file version ") + metadata.version
                                    + QStringLiteral(" in ") + fileName;
        job->errors.append(Error(loadunknown, QList<Error>{Error(loadgenericdetails, {fileName})}));
        finishLoad(job);
        return;
    }
    // The readers start right after the header, wherever reading a broken
    // index left the file.
    if (metadata.dataStart > 0)
        currentFile->seek(metadata.dataStart);
    if (loadOldest(metadata, job))
        return;
    if (recover)
        loadBruteForce(metadata, job);
    else
        load110(metadata, options, job);
}

bool SaveFileLoader::loadOldest(const SaveMetadata& metadata, LoadJob* job)
{
    // Exactly these texts: a "1.3.0" is none of them.
    if (metadata.version == QLatin1String("1.2"))
        load12(metadata, job);
    else if (metadata.version == QLatin1String("1.3"))
        load13(metadata, job);
    else if (metadata.version == QLatin1String("1.4"))
        load14(metadata, job);
    else if (metadata.version == QLatin1String("1.5"))
        load15(metadata, job);
    else
        return false;
    return true;
}

Result<EmptyResultType> SaveFileLoader::initLoad(QString path, QString checksum, LoadJob*, bool pauseFlushing)
{
    // A recovered scene is not the file's content: it records no file (a
    // restored autosave of it must not save over the damaged one either)
    // and counts as unsaved until the user saves it somewhere.
    Result<EmptyResultType> result = serializer.storeLastLoadPath(recoveringLoad ? QString() : path);
    if (result.isError())
        return result;
    result = serializer.storeLastLoadChecksum(recoveringLoad ? QString() : checksum);
    if (result.isError())
        return result;
    result = serializer.markSaved(!recoveringLoad);
    if (result.isError())
        return result;
    serializer.setFlushingPaused(pauseFlushing);
    return Result<EmptyResultType>();
}

void SaveFileLoader::emitSceneState(const SceneStateData& state, LoadJob* job)
{
    if (state.isValid())
        emit loadedSceneState(state, job);
}

void SaveFileLoader::finishLoad(LoadJob* job)
{
    if (currentFile) {
        currentFile->close();
        delete currentFile;
        currentFile = nullptr;
    }
    serializer.setFlushingPaused(false);

    if (!job->errors.isEmpty() && job->isCanceled()) {
        bool announced = false;
        for (const Error& error : std::as_const(job->errors)) {
            if (error.type() == Error::Cancelled)
                continue;
            if (!announced) {
                qDebug() << Q_FUNC_INFO;
                qWarning().noquote() << QStringLiteral("Errors encountered during cancelled load: ");
                announced = true;
            }
            QString text = error.errorString();
            text.replace(QStringLiteral("\n\t"), QStringLiteral("\n\t\t"));
            qDebug() << Q_FUNC_INFO;
            qWarning().noquote() << QStringLiteral("\t") + text;
        }
    }
    finishJob(job);
}

namespace {
// A database scene file with a header keeps the first dataStart bytes of the
// database at `offset`, where the header pushed them.
bool hasMovedBlock(const SaveFileLoader::SaveMetadata& metadata)
{
    return metadata.hasHeader && validVersion(metadata.version) && metadata.offset > 0 && metadata.dataStart > 0
           && metadata.offset <= metadata.fileSize - metadata.dataStart;
}

// Puts the bytes the header displaced back to the front of the copy.
void restoreMovedBlock(SaveFile& copy, const SaveFileLoader::SaveMetadata& metadata)
{
    copy.seek(metadata.offset);
    const QByteArray moved = copy.read(metadata.dataStart);
    copy.seek(0);
    copy.write(moved);
    copy.resize(copy.size() - moved.size());
}
} // namespace

void SaveFileLoader::prepareCopy(PreparedCopy& prepared, const SaveMetadata& header, bool check)
{
    prepared.file->open(QIODevice::ReadWrite);
    // A header whose end is unknown leaves the copy's own steps to the load.
    if (check && prepared.file->isOpen() && header.dataStart >= 0)
        finishCopy(prepared, header, true);
}

void SaveFileLoader::finishCopy(PreparedCopy& prepared, const SaveMetadata& header, bool check)
{
    SaveFile& copy = *prepared.file;
    if (hasMovedBlock(header)) {
        restoreMovedBlock(copy, header);
        prepared.restored = true;
        prepared.offset = header.offset;
        prepared.dataStart = header.dataStart;
    } else if (!check && header.hasHeader && header.headerReadable && header.dataStart > 0
               && header.dataStart <= copy.size()) {
        // A recovery reads every byte of the copy, and the header in front
        // holds the thumbnail: a picture of the scene, not one of its items.
        copy.seek(0);
        copy.write(QByteArray(header.dataStart, '\0'));
    }
    copy.flush();
    if (check && copy.size() > 0) {
        prepared.marked = serializer.markSaved(copy.fileName(), true);
        if (prepared.marked.isSuccess())
            prepared.integrity = serializer.integrityCheckFile(copy.fileName());
    }
    prepared.checked = check;
}

void SaveFileLoader::loadSqlite(QString path, SaveMetadata metadata, LoadJob* job, LoadOptions options,
                                PreparedCopy prepared)
{
    const bool recover = options.testFlag(Recover);
    const QString sceneFileName = currentFile ? currentFile->fileName() : path;
    const auto fail = [&](const Error& error, bool broken) {
        if (broken)
            emit brokenItemMetadataDetected(job, true);
        job->errors.append(error);
        finishLoad(job);
    };
    const auto cleanupProgress = [this, job](const QString& text) { emit progressMessage(text, true, job); };

    emitProgressRange(0, 4, job);

    // Work done beside the hash counts only where the full header agrees
    // with what was known before it; otherwise the copy is made again.
    const bool moved = hasMovedBlock(metadata);
    if (prepared.checked
        && (prepared.restored != moved
            || (moved && (prepared.offset != metadata.offset || prepared.dataStart != metadata.dataStart)))) {
        prepared = PreparedCopy();
    }
    if (!prepared.file) {
        prepared.file = std::make_unique<SaveFile>(serializer.getFilePath(), path);
        prepared.file->open(QIODevice::ReadWrite);
    }
    SaveFile& copy = *prepared.file;
    if (!copy.isOpen())
        return fail(Error(loaderr, QList<Error>{fileErrorToError(copy)}), false);

    emitProgress(1, job);
    if (!prepared.checked)
        finishCopy(prepared, metadata, !recover);

    if (!recover) {
        const Result<EmptyResultType>& marked = prepared.marked;
        if (marked.isError())
            return fail(wrapped(marked.error(), loaderr), marked.error().type() != Error::DatabaseLocked);
        const Result<EmptyResultType>& checked = prepared.integrity;
        if (checked.isError())
            return fail(wrapped(checked.error(), loadintegerr), checked.error().type() != Error::DatabaseLocked);

        const Result<SceneSerializer::MigrateInfo> migrated = serializer.migrate(copy.fileName());
        if (migrated.isError())
            return fail(wrapped(migrated.error(), loadmigrateerr), migrated.error().type() != Error::DatabaseLocked);
        if (migrated.value().status == SceneSerializer::MigrateInfo::NewerMajor) {
            Error error(loadgenericdetails, {sceneFileName});
            error.specify(loadtoonewerr2, {metadata.applicationVersion, programVersion});
            return fail(error, false);
        }
        if (migrated.value().status == SceneSerializer::MigrateInfo::NewerMinor) {
            emit loadWarning(TrString(QStringLiteral("SaveFileLoader"),
                                      QStringLiteral("This Mirabo file is from a newer version of Mirabo (%0). Some "
                                                     "features are unavailable until Mirabo is updated."))
                                 .tr()
                                 .replace(QStringLiteral("%0"), metadata.applicationVersion));
        }

        const Result<EmptyResultType> cleaned = serializer.cleanupFile(copy.fileName(), cleanupProgress);
        if (cleaned.isError())
            return fail(wrapped(cleaned.error(), loadcleanerr), cleaned.error().type() != Error::DatabaseLocked);
        emit progressMessage(QString(), false, job);
    }

    emitProgress(2, job);
    emit sceneClearRequested(false);

    QSet<qint64> partialItems;
    {
        StoreFence fence(serializer, StoreFence::Replace);
        if (!recover) {
            serializer.clearConnections();
            if (!copy.commit(1000)) {
                job->errors.append(Error(loaderr, QList<Error>{fileErrorToError(copy)}));
                fence.release();
                // The scene was emptied over a store that still holds the old
                // scene: hand that scene back rather than leave it invisible.
                const Result<SceneStateData> state = serializer.getSceneState();
                if (state.isSuccess())
                    emitSceneState(state.value(), job);
                const Result<QList<GraphicsItem*>> items = serializer.getAllItems();
                if (items.isSuccess()) {
                    for (GraphicsItem* item : items.value()) {
                        if (!item->parentItem())
                            emitItemGenerated(item, job);
                    }
                }
                finishLoad(job);
                return;
            }
            emitProgress(3, job);
        } else {
            serializer.clear();
            emitProgressRange(0, 0, job);
            int lastTotal = 0;
            QString lastText;
            const SceneSerializer::RecoverProgressCallback step =
                [&](int current, int total, long long itemId, SceneSerializer::RecoverStepType type,
                    const QString& text) {
                    if (job->isCanceled())
                        return false;
                    if (current > 0 && total > 0) {
                        if (total != lastTotal) {
                            lastTotal = total;
                            emitProgressRange(0, total, job);
                        }
                        emitProgress(current, job);
                    }
                    if (text != lastText) {
                        lastText = text;
                        emit progressMessage(text, true, job);
                    }
                    if (type == SceneSerializer::RecoverStepType::FoundItem)
                        partialItems.insert(itemId);
                    return true;
                };
            const Result<EmptyResultType> recovered = serializer.recoverFromFile(copy.fileName(), step);
            if (recovered.isError()) {
                Error error = wrapped(recovered.error(), recovererror2, {path});
                error.specify(recovererror);
                job->errors.append(error);
                fence.release();
                finishLoad(job);
                return;
            }
            copy.abort();
            const Result<EmptyResultType> cleaned = serializer.cleanupFile(serializer.getFilePath(), cleanupProgress);
            if (cleaned.isError()) {
                job->errors.append(wrapped(cleaned.error(), loaderr));
                fence.release();
                finishLoad(job);
                return;
            }
            emit progressMessage(QString(), false, job);
        }
    }

    if (options.testFlag(RestoreAutoSave)) {
        lastLoadPath = serializer.getLastLoadPath().value();
        lastLoadChecksum = serializer.getLastLoadChecksum().value();
    } else {
        const Result<EmptyResultType> recorded = initLoad(path, metadata.actualChecksum, job, false);
        if (recorded.isError())
            return fail(wrapped(recorded.error(), loaderr), false);
    }

    const Result<SceneStateData> state = serializer.getSceneState();
    if (state.isError())
        return fail(wrapped(state.error(), loadsceneerr), !recover && state.error().type() == Error::Failure);
    emitSceneState(state.value(), job);

    const Result<QList<GraphicsItem*>> items = serializer.getAllItems();
    if (items.isError())
        return fail(wrapped(items.error(), loaditemserr), !recover && items.error().type() == Error::Failure);
    for (GraphicsItem* item : items.value()) {
        if (item->parentItem())
            continue;
        emitItemGenerated(item, job);
        if (partialItems.contains(item->getId()))
            emit partialItemGenerated(item, job);
    }

    if (options.testFlag(RestoreAutoSave)) {
        const Result<EmptyResultType> marked = serializer.markSaved(false);
        if (marked.isError())
            return fail(wrapped(marked.error(), loaderr), false);
    }
    finishLoad(job);
}
