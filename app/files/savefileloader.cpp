// The scene files' error codes, what the scene-file sources share, and the
// reading of a file's header. Saving is in savefileloadersave.cpp, loading in
// savefileloaderload.cpp, the older formats in savefileloaderlegacy.cpp and
// savefileloaderoldest.cpp, the item records in savefileloaderrecords.cpp.

#include "app/files/savefileloader.h"

#include "app/files/scenefileformat.h"
#include "app/files/versionnumbers.h"
#include "app/loaders/loadjob.h"
#include "framework/core/fileutils.h"
#include "framework/core/savefile.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"
#include "framework/core/versionutils.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtEndian>

#include <thread>

namespace scenefile {

// Registered in this order; "%0" messages carry a text of their own and have
// nothing to translate.
const Error::Code saveopenerr =
    Error::_registerErrorMessage("saveopenerr", errorMessage("Could not open file for save."));
// These constants get their values from calls made during static initialisation, so static
// initialisers in other sources cannot count on them being set.
const Error::Code saveerr = Error::_registerErrorMessage("saveerr", errorMessage("Save failed."));
const Error::Code savenospaceerr =
    Error::_registerErrorMessage("savenospaceerr", errorMessage("Not enough space to save."));
// The arguments of an Error fill the numbered places in order: here the size comes first, then the
// disk.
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
// %0 takes the version of the file and %1 that of the running program; swapped arguments would
// give a message that reads well but is wrong.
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
// Set by loadFileMetadata when the header can be read but contradicts itself, with the file name
// for %0.
const Error::Code metadataerr =
    Error::_registerErrorMessage("metadataerr", errorMessage("Corrupt metadata encountered in %0."));
const Error::Code metadataerr2 = Error::_registerErrorMessage(
    "metadataerr2", errorMessage("The Mirabo file you are trying to open is corrupt and can not be opened."));
// Set by loadFileMetadata when the sections of the image index are out of order, overlap or leave
// the file.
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

// As long as an MD5 digest in hex, 16 bytes giving 32 digits. A string of the same length takes
// the same number of bytes in the stream, so a digest can be written over the placeholder without
// moving what follows.
QString checksumPlaceholder()
{
    return QString(32, QLatin1Char('X'));
}

// Writes the fields in the order in which loadFileMetadata reads them. The offset and the checksum
// depend on data that comes later, so only their places are kept, and positions tells the caller
// where they are. The digest covers everything from hashStart on, thus the thumbnail and the
// state, but not the offset or the versions before it; filling in those two places later does not
// change it.
bool writeSceneHeader(QDataStream& stream, QString formatVersion, QString programVersion, qint16 itemCount,
                      qint16 imageCount, SceneStateData state, const QByteArray& thumbnail,
                      SceneHeaderPositions& positions)
{
    QIODevice* device = stream.device();
    stream << formatVersion << itemCount << imageCount;
    positions.offsetPos = device->pos();
    // Steps over the eight bytes of the offset, so that the program version lands behind them.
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
        // Before 2.1 an absent thumbnail leaves no length field either: loadFileMetadata looks for
        // none in those versions and lets the data start right at hashStart.
        stream << thumbnail;
    }
    if (state.isValid()) {
        // The casts fix the integers at four bytes in the file, whatever types the struct uses.
        stream << qint32(state.nextItemId) << state.sceneRect << state.viewTransform << qint32(state.horizontalScroll)
               << qint32(state.verticalScroll);
    }
    // A stream keeps its first error until it is reset, so one look at the end covers all the
    // writes above.
    return stream.status() == QDataStream::Ok;
}

// The digest hashFile gives, read in large blocks: on files of hundreds of
// megabytes the cost of many small reads through the device outweighs the
// hashing itself.
QString hashToEnd(QIODevice* device)
{
    // An empty string means failure. It cannot be confused with a device that has nothing left to
    // read, which still gives the 32 digits of the digest of no bytes. Hashing starts at the
    // current position and leaves the device at its end, so callers that read on must seek back.
    if (!device || !device->isOpen() || !device->isReadable())
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Blocks of 4 MiB (4 << 20 = 4194304 bytes), left unfilled because read() overwrites what is
    // used.
    QByteArray block(4 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 count = device->read(block.data(), block.size());
        if (count < 0)
            return QString();
        if (count == 0)
            break;
        // A read may return less than a full block, and the last one usually does; hashing the
        // whole block would take in stale bytes.
        hash.addData(QByteArrayView(block.constData(), count));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The digest of hashToEnd, with `beside` run on a thread of its own
// meanwhile: work that reads the same file (a copy of it) then costs no time
// of its own on a cached file.
QString hashToEndBeside(QIODevice* device, const std::function<void()>& beside)
{
    // Without work to do no thread is started; calling an empty function on one would throw there
    // and end the program.
    if (!beside)
        return hashToEnd(device);
    // The function runs while this thread reads from device, so it must open the file for itself
    // and not touch device. An exception that leaves it would end the program.
    std::thread other(beside);
    const QString digest = hashToEnd(device);
    // Waiting here, even when the hash has failed, guarantees that whatever the function refers to
    // is still alive while it runs.
    other.join();
    return digest;
}

// Versions must not be compared as text, where "1.10" would sort before "1.9".
bool olderThan(const QString& version, const char* other)
{
    return compareVersions(version, QString::fromLatin1(other)) < 0;
}

bool atLeast(const QString& version, const char* other)
{
    return compareVersions(version, QString::fromLatin1(other)) >= 0;
}

// The error is taken by value, so the caller's own object stays as it was and only the returned
// one carries the added code.
Error wrapped(Error error, Error::Code code, const QList<QString>& arguments)
{
    error.specify(code, arguments);
    return error;
}

} // namespace scenefile

using namespace scenefile;


SaveFileLoader::SaveFileLoader(QThreadPool& pool, SceneSerializer& serializer)
    : threadPool(pool), serializer(serializer)
{
    // Registered by name so that values of these types can travel through queued connections
    // between threads.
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

// Waits without a time limit for everything in the pool, not just this loader's jobs. The pool
// must therefore outlive the loader, and the loader must not be destroyed from a job of that pool,
// which would wait for itself.
SaveFileLoader::~SaveFileLoader()
{
    // Image jobs of an old file's load still point into this loader.
    threadPool.waitForDone(-1);
    // Once the setting is gone, nothing can emit its change into a loader that is being taken
    // down.
    headerSetting.reset();
    // The loader owns the file it has open; deleting a null pointer does nothing.
    delete currentFile;
    currentFile = nullptr;
}

// Runs directly on the thread that emits the change, which need not be the loader's own, so it
// must touch nothing but the atomic flag.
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

// Reports a save that cannot begin as a job that starts and ends with an error, so that whoever
// follows jobs needs no separate path for it. The job returned by start is the one to use from
// then on, and the error has to be in it before the finish is announced.
void SaveFileLoader::refuseSave(LoadJob* job, const Error& error)
{
    job = start(TrString(QStringLiteral("SaveFileLoader"), QStringLiteral("Saving scene")), job);
    job->errors.append(error);
    finishJob(job);
}

// ---- header ----------------------------------------------------------------------

SaveFileLoader::SaveMetadata SaveFileLoader::loadFileMetadata(QFile* file,
                                                              const std::function<void(const SaveMetadata&)>& whileHashing)
{
    // Binds the header known so far to the caller's function, or gives an empty function so that
    // hashToEndBeside starts no thread. The header is copied, while whileHashing is held by
    // reference; that holds because the thread is joined before loadFileMetadata returns.
    const auto beside = [&whileHashing](const SaveMetadata& header) -> std::function<void()> {
        if (!whileHashing)
            return {};
        return [&whileHashing, header] { whileHashing(header); };
    };
    // The file is taken in turn as empty, as a database and as a binary file with a header.
    // Failures are not returned apart but stored in metadata.error, with the fields read up to
    // then left in place, so a caller must look at the error before relying on the rest. The file
    // has to be open and at its start, since both the hash and the header are read from the
    // current position.
    SaveMetadata metadata;
    // An empty file passes for a scene of the current format, without header, checksum or error.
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
        // The size is set above because the copy handed to whileHashing is made here; the
        // checksums are not in that copy yet.
        metadata.actualChecksum = hashToEndBeside(file, beside(metadata));
        // Such a file stores no checksum, so both get the same value and a comparison of the two
        // finds no difference.
        metadata.loadedChecksum = metadata.actualChecksum;
        return metadata;
    }
    // Only a lock ends the attempt here. Any other failure is taken to mean that this is no
    // database, and the binary header is tried; for a locked database that would hide the real
    // cause behind a header error.
    if (info.error().type() == Error::DatabaseLocked) {
        metadata.error = info.error();
        return metadata;
    }

    // The file's own error comes first, as it names the cause; the stream knows only that data was
    // missing or malformed.
    const auto fileOrStreamError = [&](QDataStream& stream) {
        Error error = fileErrorToError(*file);
        if (!error.isError())
            error = dataStreamErrorToError(stream);
        return error;
    };

    QDataStream stream(file);
    stream.setVersion(StreamVersion);
    // Lets the whole header be read without a check after each field: if the data runs out, the
    // commit fails and the file goes back to where it stood.
    stream.startTransaction();
    stream >> metadata.version;
    const bool legacy = olderThan(metadata.version, "2.0");
    if (atLeast(metadata.version, "1.6")) {
        stream >> metadata.itemCount >> metadata.imageCount;
    } else {
        qint32 count = 0;
        stream >> count;
        // Before 1.6 a single 32-bit count serves for both. Narrowing can turn it negative, as
        // 40000 becomes -25536; the check of the counts further down refuses that for versions
        // after 1.3.
        metadata.itemCount = qint16(count);
        metadata.imageCount = qint16(count);
    }
    if (atLeast(metadata.version, "1.4"))
        stream >> metadata.offset;
    if (atLeast(metadata.version, "1.9"))
        stream >> metadata.applicationVersion;
    if (!stream.commitTransaction()) {
        // Tells a header that could not be read at all from the errors below, which leave the
        // version and the counts usable.
        metadata.headerReadable = false;
        metadata.error = fileOrStreamError(stream);
        return metadata;
    }

    // Keeps the first error, since later ones are often just its consequences.
    const auto recordFileError = [&] {
        if (!metadata.error.isError())
            metadata.error = fileErrorToError(*file);
    };

    // A second transaction, so that a failure from here on does not undo the header fields already
    // committed.
    stream.startTransaction();
    if (atLeast(metadata.version, "1.10"))
        stream >> metadata.loadedChecksum;
    // The checksum cannot cover itself, so hashing begins right behind it, at the place
    // writeSceneHeader reports as hashStart.
    const qint64 hashStart = file->pos();
    // Where the data begins is known before the hash: the thumbnail's length
    // is the first thing hashed.
    SaveMetadata header = metadata;
    header.fileSize = file->size();
    header.dataStart = hashStart;
    if (atLeast(metadata.version, "2.1")) {
        const QByteArray length = file->peek(4);
        // With hashStart at 200 and a thumbnail of 1000 bytes the data starts at 200 + 4 + 1000 =
        // 1204. The peek keeps the file at hashStart, so the length is still part of the hash; -1
        // says that the file ends before the length does.
        header.dataStart = length.size() == 4 ? hashStart + 4 + qFromBigEndian<quint32>(length.constData()) : -1;
    }
    metadata.actualChecksum = hashToEndBeside(file, beside(header));
    if (metadata.actualChecksum.isEmpty())
        recordFileError();
    // No checksum was stored before 1.10, so the computed one stands in and the two agree.
    if (olderThan(metadata.version, "1.10"))
        metadata.loadedChecksum = metadata.actualChecksum;
    // Hashing left the file at its end.
    if (!file->seek(hashStart))
        recordFileError();

    if (atLeast(metadata.version, "2.1")) {
        qint32 thumbnailLength = 0;
        stream >> thumbnailLength;
        // The length is unsigned in the file. Taken as signed, 0xFFFFFFF0 would be -16 and move
        // the file backwards. A null array's length of 0xFFFFFFFF would skip about 4 GB, which is
        // why writeSceneHeader writes 0 for an empty thumbnail.
        if (!file->seek(file->pos() + qint64(quint32(thumbnailLength))))
            recordFileError();
    }
    metadata.dataStart = file->pos();

    // Only the versions from 1.4 up to but not including 2.0 have their image index read here, at
    // the offset the header gives.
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
            // Stops at the first entry that cannot be read, so a count far too high costs no more
            // than the entries that exist. A half-read entry is not kept.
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

    // On success the file stands at dataStart, where the scene's data can be read next. If the
    // data ran out, it goes back to where this transaction began.
    if (!stream.commitTransaction() && !metadata.error.isError())
        metadata.error = fileOrStreamError(stream);

    if (!metadata.error.isError()) {
        // Files up to 1.3 have no index to compare the count with. From 2.0 on none is read here,
        // so metadata.images is empty and the header has to count 0 images to pass. In between,
        // each counted image needs its entry.
        const bool sound = validVersion(metadata.version)
                           && (compareVersions(metadata.version, QStringLiteral("1.3")) <= 0
                               || (metadata.itemCount >= 0 && metadata.imageCount == metadata.images.size()));
        if (!sound)
            metadata.error = Error(metadataerr, {file->fileName()});
    }

    metadata.fileSize = file->size();

    if (!metadata.error.isError()) {
        // The end of the previous section. Sections must follow each other without overlap: 100 to
        // 200 and then 200 to 300 passes, while a second one starting at 150 is refused. An empty
        // section, with its start equal to its end, is allowed. The first bad entry ends the
        // search, and entries stay in the list even then, so the error has to be checked before
        // they are used.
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
