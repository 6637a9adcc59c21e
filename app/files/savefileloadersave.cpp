// Saving: the copy of the working database and its header, and the commit
// that puts the new file in place of the old.

#include "app/files/savefileloader.h"

#include "app/files/scenefileformat.h"
#include "app/files/storefence.h"
#include "app/files/versionnumbers.h"
#include "app/images/imageutils.h"
#include "app/loaders/loadjob.h"
#include "framework/core/filelock.h"
#include "framework/core/fileutils.h"
#include "framework/core/regularfile.h"
#include "framework/core/savefile.h"
#include "framework/core/trstring.h"
#include "framework/core/versionutils.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


using namespace scenefile;

namespace {

const QString ChecksumPlaceholder = checksumPlaceholder();
// How long a save waits for its turn to compare the target once more and
// replace it. A turn takes milliseconds, or the time to read the target
// again when it changed; the lock of a process that died goes with it.
constexpr int CommitLockWaitMs = 60000;

void warnAfterCommit(const Error& error)
{
    qDebug() << Q_FUNC_INFO;
    qWarning().noquote() << error.errorString();
}

} // namespace

// ---- saving ----------------------------------------------------------------------

void SaveFileLoader::save(QString path, QString expectedChecksum, SceneStateData state, LoadJob* job,
                          SaveOptions options, std::shared_ptr<const LegacyItems> legacyItems)
{
    job = start(TrString(QStringLiteral("SaveFileLoader"), QStringLiteral("Saving scene")), job);
    // The job finishes only once every file and lock of the save is let go:
    // a process that ends as soon as its saves have finished (on a stop
    // signal) must leave nothing of them beside the scene.
    writeSceneFile(std::move(path), std::move(expectedChecksum), std::move(state), job, options,
                   std::move(legacyItems));
    finishJob(job);
}

void SaveFileLoader::writeSceneFile(QString path, QString expectedChecksum, SceneStateData state, LoadJob* job,
                                    SaveOptions options, std::shared_ptr<const LegacyItems> legacyItems)
{
    overwriteOldFormat = !options.testFlag(LegacyFormat);

    const bool checkTarget = !expectedChecksum.isEmpty();
    SaveMetadata targetMetadata;
    TargetSeen seen;
    if (checkTarget) {
        RegularFile target(path);
        if (!target.open(QIODevice::ReadOnly)) {
            job->errors.append(Error(saveopenerr, QList<Error>{fileErrorToError(target)}));
            return;
        }
        // Stamped through the file that is read, not by its path: a file
        // that another save puts in its place meanwhile is another file.
        seen = stamp(target.handle(), QString());
        targetMetadata = loadFileMetadata(&target);
        seen.checksum = targetMetadata.actualChecksum;
        if (!targetMetadata.error.isError()) {
            emit checksumLoadedBeforeSave(targetMetadata.loadedChecksum, targetMetadata.actualChecksum, job);
            // Refused with a reason where nobody could be asked.
            if (job->isCanceled() || !job->errors.isEmpty()) {
                return;
            }
            if (targetMetadata.hasHeader && olderThan(targetMetadata.version, "2.0")) {
                overwriteOldFormat = false;
                emit aboutToOverwriteOldFormat(job);
            } else if (compareVersions(targetMetadata.version, versionStringFromInt(formatVersion / 100 * 100)) >= 0) {
                emit aboutToOverwriteSaveFromNewerVersion(targetMetadata.applicationVersion, job);
            }
            if (job->isCanceled()) {
                return;
            }
        } else {
            qDebug() << Q_FUNC_INFO;
            qWarning().noquote() << QStringLiteral("Failed to read metadata of target save file: ")
                                        + targetMetadata.error.errorString();
            emit aboutToOverwriteBrokenFile(job);
            if (job->isCanceled()) {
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
        commitSave(saveFile, path, checksum, job, seen);
        return;
    }

    const auto progress = [this, job](const QString& text) { emit progressMessage(text, true, job); };
    const Result<EmptyResultType> cleaned = serializer.cleanupFile(saveFile.fileName(), progress);
    emit progressMessage(QString(), false, job);
    if (cleaned.isError()) {
        job->errors.append(wrapped(cleaned.error(), savecleanerr));
        return;
    }

    QString checksum;
    if (useCustomHeader.load()) {
        const auto headerFailure = [&](const QString& detail) {
            job->errors.append(Error(saveheadererr, QList<Error>{Error(saveerrdetail, {detail})}));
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

    commitSave(saveFile, path, checksum, job, seen);
}

SaveFileLoader::TargetSeen SaveFileLoader::stamp(int fd, const QString& checksum)
{
    TargetSeen seen;
    seen.checked = true;
    seen.checksum = checksum;
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return seen;
    seen.device = info.st_dev;
    seen.inode = info.st_ino;
    seen.size = info.st_size;
    seen.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    seen.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return seen;
}

bool SaveFileLoader::targetStillAsSeen(const QString& path, TargetSeen seen, ReplacementLock& lock, LoadJob* job)
{
    for (;;) {
        const ReplacementLock::State state =
            lock.lock(path, CommitLockWaitMs, [job] { return job->isCanceled(); });
        switch (state) {
        case ReplacementLock::Missing:
        case ReplacementLock::NotRegular:
            // Nothing to compare: the target is gone, or the commit refuses
            // what took its place.
            return true;
        case ReplacementLock::Stopped:
            return false;
        case ReplacementLock::TimedOut: {
            const QString detail =
                TrString(QStringLiteral("SaveFileLoader"),
                         QStringLiteral("Another save of this file did not end within %0 seconds. The file was not "
                                        "overwritten."))
                    .tr()
                    .replace(QStringLiteral("%0"), QString::number(CommitLockWaitMs / 1000));
            job->errors.append(Error(saveerr, QList<Error>{Error(saveerrdetail, {detail})}));
            return false;
        }
        default:
            break;
        }
        if (!seen.checked)
            return true;

        // Compared through the very file the lock holds; one that cannot be
        // opened counts as changed.
        SaveMetadata metadata;
        TargetSeen now;
        if (lock.handle() >= 0) {
            now = stamp(lock.handle(), seen.checksum);
            if (now.device == seen.device && now.inode == seen.inode && now.size == seen.size
                && now.modifiedNs == seen.modifiedNs && now.changedNs == seen.changedNs)
                return true;
            QFile target;
            const int fd = ::fcntl(lock.handle(), F_DUPFD_CLOEXEC, 0);
            if (fd >= 0 && !target.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                ::close(fd);
            if (target.isOpen() && target.seek(0))
                metadata = loadFileMetadata(&target);
        }
        if (!metadata.actualChecksum.isEmpty() && metadata.actualChecksum == seen.checksum)
            return true;
        // Asked without the lock: the other side may take its time too.
        lock.unlock();
        seen = now;
        seen.checked = true;
        seen.checksum = metadata.actualChecksum;
        emit checksumLoadedBeforeSave(metadata.loadedChecksum, metadata.actualChecksum, job);
        if (job->isCanceled() || !job->errors.isEmpty())
            return false;
    }
}

void SaveFileLoader::commitSave(SaveFile& saveFile, const QString& path, const QString& checksum, LoadJob* job,
                                const TargetSeen& seen)
{
    if (!job->errors.isEmpty() || job->isCanceled())
        return;
    // Another instance may have replaced the target while this save was
    // written: it is compared once more, in a turn the instances take one
    // after the other, right before it is replaced. The turn ends right
    // after the rename.
    ReplacementLock lock;
    if (!targetStillAsSeen(path, seen, lock, job))
        return;

    const bool existed = QFileInfo::exists(path);
    const bool committed = saveFile.commit(1000);
    lock.unlock();
    if (!committed) {
        job->errors.append(Error(existed ? savecommiterr2 : savecommiterr, QList<Error>{fileErrorToError(saveFile)}));
        return;
    }
    // The new file is in place and complete. What follows only keeps the
    // working database's own records of it; failing that is no failed save:
    // "Save failed" would send the user to save again a scene that is
    // saved, so it is a warning in the log.
    const Result<EmptyResultType> stored = serializer.storeLastLoadChecksum(checksum);
    if (stored.isError())
        warnAfterCommit(wrapped(stored.error(), marksavederr));
    // The workflow compares the file with this checksum before it writes
    // over it again: it is the file's, whatever the store kept.
    emit checksumSaved(checksum, job);
    const Result<EmptyResultType> marked = serializer.markSaved(true);
    if (marked.isError())
        warnAfterCommit(wrapped(marked.error(), marksavederr));
}
