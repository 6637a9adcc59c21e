// Loading: the database scene files, the copy of the file into the working
// store and the replacement of the store with it; the older formats are in
// savefileloaderlegacy.cpp and savefileloaderoldest.cpp.

#include "app/files/savefileloader.h"

#include "app/files/scenefileformat.h"
#include "app/files/storefence.h"
#include "app/files/versionnumbers.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsitem.h"
#include "framework/core/fileutils.h"
#include "framework/core/regularfile.h"
#include "framework/core/savefile.h"
#include "framework/core/trstring.h"
#include "framework/core/versionutils.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <thread>

using namespace scenefile;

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
    // Never waits in the open: a pipe in a scene's place fails the load.
    currentFile = new RegularFile(path);
    // The autosave of an instance that died may hold a write it did not
    // finish; the copy below takes the file alone, without its journal.
    if (options.testFlag(RestoreAutoSave)) {
        const Result<EmptyResultType> settled = serializer.rollBackInterruptedWrite(path);
        if (settled.isError()) {
            job->errors.append(wrapped(settled.error(), loaderr));
            finishLoad(job);
            return;
        }
    }
    if (!currentFile->open(QIODevice::ReadOnly)) {
        job->errors.append(Error(loadopenerr, QList<Error>{fileErrorToError(*currentFile)}));
        finishLoad(job);
        return;
    }
    const QString fileName = currentFile->fileName();
    // What saves killed half-way left beside the scene goes when the scene
    // is opened, not only at its next save.
    SaveFile::removeLeftovers(QFileInfo(fileName).absolutePath());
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

const QByteArray sqliteMagic("SQLite format 3", 16); // with its closing zero

// Where the block that the header displaced begins when the header can no
// longer say so: the block starts with the database's own header, at a page
// boundary, and the pages before it are exactly the database's size that
// its header records. 0 when no such block is found, and for a copy that
// starts as a database itself.
qint64 findMovedBlock(SaveFile& copy)
{
    constexpr qint64 databaseHeaderSize = 100;
    constexpr qint64 smallestPage = 512;
    const qint64 size = copy.size();
    if (!copy.seek(0) || copy.read(sqliteMagic.size()) == sqliteMagic)
        return 0;
    for (qint64 at = (size - databaseHeaderSize) / smallestPage * smallestPage; at > 0; at -= smallestPage) {
        if (!copy.seek(at))
            return 0;
        const QByteArray header = copy.read(databaseHeaderSize);
        if (header.size() < databaseHeaderSize || !header.startsWith(sqliteMagic))
            continue;
        const auto number = [&](int from, int bytes) {
            qint64 value = 0;
            for (int i = 0; i < bytes; ++i)
                value = (value << 8) | uchar(header.at(from + i));
            return value;
        };
        const qint64 pageSize = number(16, 2) == 1 ? 65536 : number(16, 2);
        const bool powerOfTwo = pageSize >= smallestPage && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
        // The block is no longer than what comes before it.
        if (powerOfTwo && at % pageSize == 0 && number(28, 4) * pageSize == at && size - at <= at)
            return at;
    }
    return 0;
}

// The errors of the working copy name the copy, a file of the program's own
// that nobody opened: an error about what the copy holds names the scene
// file it came from instead. Errors of the working file itself (it could not
// be written, opened or locked) keep its name.
Error namingSceneFile(const Error& error, const QStringList& workingFiles, const QString& sceneFile)
{
    if (error.type() == Error::DatabaseLocked)
        return error;
    QList<QString> arguments = error.arguments();
    for (QString& argument : arguments) {
        for (const QString& working : workingFiles) {
            if (working.isEmpty())
                continue;
            argument.replace(QUrl::fromLocalFile(working).toString(), sceneFile);
            argument.replace(working, sceneFile);
        }
    }
    Error named(error.type(), error.code(), arguments);
    for (const Error& sub : error.subErrors())
        named.appendSubError(namingSceneFile(sub, workingFiles, sceneFile));
    return named;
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
    } else if (const qint64 offset = !check ? findMovedBlock(copy) : 0; offset > 0) {
        // A recovery of a file whose header was damaged: the database is
        // whole again once the block is back where it was, and its first
        // page, the schema, was in that block.
        SaveMetadata found;
        found.offset = offset;
        found.dataStart = copy.size() - offset;
        restoreMovedBlock(copy, found);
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
    // What the copy and then the store holding it say of their content.
    const QStringList workingFiles{copy.fileName(), serializer.getFilePath()};
    const auto content = [&](const Error& error, Error::Code code) {
        return wrapped(namingSceneFile(error, workingFiles, sceneFileName), code);
    };

    emitProgress(1, job);
    if (!prepared.checked)
        finishCopy(prepared, metadata, !recover);

    if (!recover) {
        const Result<EmptyResultType>& marked = prepared.marked;
        if (marked.isError())
            return fail(content(marked.error(), loaderr), marked.error().type() != Error::DatabaseLocked);
        const Result<EmptyResultType>& checked = prepared.integrity;
        if (checked.isError())
            return fail(content(checked.error(), loadintegerr), checked.error().type() != Error::DatabaseLocked);

        const Result<SceneSerializer::MigrateInfo> migrated = serializer.migrate(copy.fileName());
        if (migrated.isError())
            return fail(content(migrated.error(), loadmigrateerr), migrated.error().type() != Error::DatabaseLocked);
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
            return fail(content(cleaned.error(), loadcleanerr), cleaned.error().type() != Error::DatabaseLocked);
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
        return fail(content(state.error(), loadsceneerr), !recover && state.error().type() == Error::Failure);
    emitSceneState(state.value(), job);

    const Result<QList<GraphicsItem*>> items = serializer.getAllItems();
    if (items.isError())
        return fail(content(items.error(), loaditemserr), !recover && items.error().type() == Error::Failure);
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
