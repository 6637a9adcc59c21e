// The old binary scene format (1.6 to 1.10): its writer, the steps its
// readers share, the reader of 1.6 to 1.10, which decodes the images on the
// worker pool after the items appear, and the forced recovery that scans a
// damaged file for the images it embeds.

#include "app/files/legacyreadersteps.h"
#include "app/files/recordfields.h"
#include "app/files/savefileloader.h"
#include "app/files/scenefileformat.h"

#include "app/images/cacheutils.h"
#include "app/images/imagecache.h"
#include "app/images/imageheader.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/itemlistutils.h"
#include "framework/core/fileutils.h"
#include "framework/core/regularfile.h"
#include "framework/core/savefile.h"
#include "framework/core/transformutils.h"
#include "framework/core/trstring.h"
#include "framework/core/versionutils.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QQueue>
#include <QRunnable>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace scenefile;

namespace {

QString trText(const char* text)
{
    return TrString(QStringLiteral("SaveFileLoader"), QString::fromUtf8(text)).tr();
}

bool isImage(const GraphicsItem* item)
{
    return qobject_cast<const GraphicsImageItem*>(item) != nullptr;
}

bool isNote(const GraphicsItem* item)
{
    return qobject_cast<const GraphicsTextItem*>(item) != nullptr;
}

// The items the old format writes as top-level records: every image and
// note of the scene except the notes nested in an image or a note, sorted by
// id. Drawings and groups have no place in the format; their members stand
// on their own, their records holding where they are in the scene.
QList<GraphicsItem*> legacyRecordList(const QList<GraphicsItem*>& topLevelItems)
{
    QList<GraphicsItem*> list = topLevelItems;
    for (int i = 0; i < list.size(); ++i) {
        const GraphicsItem* item = list.at(i);
        if (!item)
            continue;
        const bool host = isImage(item) || isNote(item);
        for (GraphicsItem* child : item->childItems(false)) {
            if (host && isNote(child))
                list.append(child->childItems(false)); // the note itself travels inside its host's record
            else
                list.append(child);
        }
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const GraphicsItem* item) { return !item || !(isImage(item) || isNote(item)); }),
               list.end());
    graphicsItemsSortById(list, Qt::AscendingOrder);
    return list;
}

// The scene state as the header writer lays it down, and its length.
constexpr qint64 SceneStateBytes = 4 + 4 * 8 + 9 * 8 + 4 + 4;

qint64 streamedStringBytes(const QString& text)
{
    return 4 + 2 * qint64(text.size());
}

// The id a 4-byte section holds; false when it cannot be read.
bool readSectionId(QFileDevice& file, const SaveFileLoader::ImageMetaData& entry, qint32& id)
{
    char bytes[4];
    if (!file.seek(entry.start) || file.read(bytes, 4) != 4)
        return false;
    id = qFromBigEndian<qint32>(bytes);
    return true;
}

bool isReference(const SaveFileLoader::ImageMetaData& entry)
{
    return entry.end - entry.start == 4;
}

// Squeezes the sections of images no longer saved out of an old file, in
// place: the sections after a removed one move down; the first section that
// referred to a removed image takes over its bytes, and the later ones refer
// to that section's item. Sections only ever move towards the start, into
// space already read. `index` is updated as the sections move.
bool updateSectionsInPlace(QFileDevice& file, QList<SaveFileLoader::ImageMetaData>& index,
                           const QList<SaveFileLoader::LegacyItems::Image>& images)
{
    const auto failed = [&file] {
        qDebug() << Q_FUNC_INFO;
        qWarning().noquote() << QStringLiteral("Updating the image sections in place failed: ") + file.errorString();
        return false;
    };

    int t = 0;
    int i = 0;
    while (i < images.size() && t < index.size()) {
        if (qint64(index.at(t).id) == images.at(i).id) {
            ++t;
            ++i;
            continue;
        }
        const SaveFileLoader::ImageMetaData removed = index.at(t);
        const qint64 length = removed.end - removed.start;
        if (!file.seek(removed.start))
            return failed();
        const QByteArray bytes = file.read(length);
        if (bytes.size() != length)
            return failed();
        qint64 write = removed.start;

        for (int j = t + 1; j < index.size(); ++j) {
            SaveFileLoader::ImageMetaData& entry = index[j];
            const qint64 size = entry.end - entry.start;
            qint32 refersTo = -1;
            if (isReference(entry) && !readSectionId(file, entry, refersTo))
                return failed();
            if (isReference(entry) && refersTo == removed.id) {
                if (!file.seek(write) || file.write(bytes) != length)
                    return failed();
                for (int k = j + 1; k < index.size(); ++k) {
                    qint32 other = -1;
                    if (!isReference(index.at(k)))
                        continue;
                    if (!readSectionId(file, index.at(k), other))
                        return failed();
                    if (other != removed.id)
                        continue;
                    char id[4];
                    qToBigEndian<qint32>(entry.id, id);
                    if (!file.seek(index.at(k).start) || file.write(id, 4) != 4)
                        return failed();
                }
                entry.start = write;
                entry.end = write + length;
                write = entry.end;
                continue;
            }
            if (!file.seek(entry.start))
                return failed();
            const QByteArray moved = file.read(size);
            if (moved.size() != size || !file.seek(write) || file.write(moved) != size)
                return failed();
            const qint64 shift = entry.start - write;
            entry.start -= shift;
            entry.end -= shift;
            write += size;
        }
        index.removeAt(t);
    }
    return true;
}

} // namespace

// ---- shared steps of the readers ---------------------------------------------------

namespace legacyscene {

SceneStateData readSceneState(QDataStream& stream, const QString& version, qint16 itemCount)
{
    SceneStateData state;
    if (compareVersions(version, QStringLiteral("1.4")) < 0) {
        state.nextItemId = qint32(itemCount);
    } else {
        qint32 next = 0;
        stream >> next;
        if (next == 0)
            return SceneStateData();
        state.nextItemId = next;
    }
    QRectF rect;
    QTransform transform;
    stream >> rect >> transform >> state.horizontalScroll >> state.verticalScroll;
    // An infinite rectangle would reach the scene and the view: such a state
    // counts as not stored, as a broken view transform does.
    const bool finite = std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
                        && std::isfinite(rect.height());
    state.sceneRect = finite ? rect : QRectF();
    state.viewTransform = validateTransform(transform);
    return state;
}

ImageData imageDataFromData(const QString& source, const QSize& size, const QByteArray& bytes)
{
    ImageData data;
    data.origin = source;
    data.source = source;
    data.format = QStringLiteral("PNG");
    data.data = bytes;
    data.size = size;
    data.originalSize = QSize();
    data.sourceType = 0;
    return data;
}

void validateIdAndDepth(QList<GraphicsItem*> items)
{
    if (items.isEmpty())
        return;
    graphicsItemsSortByDepth(items);
    qreal z = 1;
    for (GraphicsItem* item : std::as_const(items))
        item->setZValue(z++);

    graphicsItemsSortById(items, Qt::AscendingOrder);
    qint64 next = items.last()->getId() + 1;
    qint64 previous = -1;
    for (GraphicsItem* item : std::as_const(items)) {
        if (item->getId() != previous)
            previous = item->getId();
        else
            item->setId(next++);
    }
}

void cleanupItemList(QList<GraphicsItem*> items, int first)
{
    if (first < 0)
        first = 0;
    if (first >= items.size())
        return;
    // Only the items none of whose ancestors is deleted too are deleted
    // themselves; the others go with their ancestor.
    const QSet<GraphicsItem*> doomed(items.begin() + first, items.end());
    QList<GraphicsItem*> roots;
    for (int i = first; i < items.size(); ++i) {
        GraphicsItem* item = items.at(i);
        if (!item || roots.contains(item))
            continue;
        bool ancestorDoomed = false;
        for (GraphicsItem* ancestor = item->parentItem(); ancestor && !ancestorDoomed; ancestor = ancestor->parentItem())
            ancestorDoomed = doomed.contains(ancestor);
        if (!ancestorDoomed)
            roots.append(item);
    }
    qDeleteAll(roots);
}

bool onlySaveFolderFollows(QIODevice& device, int imageCount, qint64 indexOffset)
{
    if (imageCount != 0)
        return false;
    const qint64 end = indexOffset > 0 && indexOffset < device.size() ? indexOffset : device.size();
    const qint64 left = end - device.pos();
    if (left <= 0)
        return true;
    // A text of the longest path is far shorter than this.
    if (left > 4 + 2 * 65536)
        return false;
    const QByteArray rest = device.peek(left);
    QDataStream stream(rest);
    stream.setVersion(StreamVersion);
    scenefile::FieldReader fields(stream);
    QString saveFolder;
    fields >> saveFolder;
    return !fields.refused() && stream.status() == QDataStream::Ok && stream.atEnd();
}

} // namespace legacyscene

// ---- writer --------------------------------------------------------------------------

std::shared_ptr<const SaveFileLoader::LegacyItems>
SaveFileLoader::takeLegacyItems(const QList<GraphicsItem*>& topLevelItems)
{
    auto items = std::make_shared<LegacyItems>();
    const QList<GraphicsItem*> records = legacyRecordList(topLevelItems);
    items->recordCount = int(records.size());
    for (GraphicsItem* item : records) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item))
            items->images.append({image->getId(), image->getImage(), image->hasImage()});
    }
    // A scene the format cannot count is refused by the save; its records
    // are not worth encoding.
    if (items->recordCount > 32767)
        return items;
    QBuffer buffer(&items->records);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream.setVersion(StreamVersion);
    writeItemMetadata(stream, records, LegacyCompatible);
    return items;
}

bool SaveFileLoader::isLegacySceneFile(const QString& path)
{
    // Asked on the GUI thread: a pipe in the file's place must not stop it.
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A version text is short; anything else (a database) is not a header.
    const QByteArray head = file.read(4);
    if (head.size() != 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    if (length == 0 || length > 64 || (length & 1u) != 0)
        return false;
    const QByteArray text = file.read(length);
    if (text.size() != qint64(length))
        return false;
    QDataStream stream(head + text);
    stream.setVersion(StreamVersion);
    QString version;
    stream >> version;
    return validVersion(version) && olderThan(version, "2.0");
}

QString SaveFileLoader::saveMrbBinary(SaveFile& file, QString path, QString expectedChecksum, SaveMetadata target,
                                      SceneStateData state, const LegacyItems& items, LoadJob* job)
{
    const QList<LegacyItems::Image>& images = items.images;
    const int imageCount = int(images.size());
    const auto fail = [job](const Error& error) {
        job->errors.append(error);
        return QString();
    };
    const auto fileFailure = [&] { return fail(Error(saveerr, QList<Error>{fileErrorToError(file)})); };

    // Each image maps to the first item of the list showing the same image,
    // or to itself.
    QHash<qint64, qint64> sharedWith;
    for (int i = imageCount - 1; i >= 0; --i) {
        const LegacyItems::Image& image = images.at(i);
        sharedWith.insert(image.id, image.id);
        for (int j = i - 1; j >= 0; --j) {
            const LegacyItems::Image& earlier = images.at(j);
            if (image.hasImage && earlier.hasImage
                && image.handle.getResourceId() == earlier.handle.getResourceId())
                sharedWith.insert(image.id, earlier.id);
        }
    }

    emitProgressRange(0, imageCount, job);

    bool fullWrite = expectedChecksum.isEmpty();
    const auto switchToFullWrite = [&](const char* message) {
        emit progressMessage(QStringLiteral("%0<br>%1").arg(trText(message), trText("This might take longer than usual.")),
                             false, job);
        fullWrite = true;
    };

    // The scene state goes into the file only when a reader can tell it is
    // there: a next item id of 0 stands for "no state", so a state with that
    // id is not written either.
    const bool writeState = state.isValid() && state.nextItemId != 0;
    QString writtenProgramVersion = programVersion;
    QList<ImageMetaData> index;

    if (!expectedChecksum.isEmpty()) {
        if (target.error.isError() || target.loadedChecksum != target.actualChecksum)
            switchToFullWrite("Updating incorrect metadata...");
        else if (target.version != legacyFormatVersion)
            switchToFullWrite("Updating format information...");
        else if (expectedChecksum != target.loadedChecksum)
            fullWrite = true;

        if (compareVersions(target.applicationVersion, programVersion) > 0) {
            emit aboutToOverwriteSaveFromNewerVersion(target.applicationVersion, job);
            if (job->isCanceled())
                return QString();
        }

        if (!fullWrite) {
            // The header is rewritten over the old one and must keep its
            // length to the byte, or every section behind it would shift
            // under a correct checksum.
            if (target.applicationVersion.size() > programVersion.size())
                fullWrite = true;
            else
                writtenProgramVersion = programVersion.left(target.applicationVersion.size());
        }
        if (!fullWrite) {
            qint32 storedNext = -1;
            char bytes[4];
            qint64 storedState = -1;
            if (file.seek(target.dataStart) && file.read(bytes, 4) == 4) {
                storedNext = qFromBigEndian<qint32>(bytes);
                storedState = storedNext == 0 ? 4 : SceneStateBytes;
            }
            const qint64 oldLength = target.dataStart + storedState;
            const qint64 newLength = streamedStringBytes(legacyFormatVersion) + 2 + 2 + 8
                                     + streamedStringBytes(writtenProgramVersion)
                                     + streamedStringBytes(checksumPlaceholder()) + (writeState ? SceneStateBytes : 4);
            if (storedState < 0 || oldLength != newLength)
                fullWrite = true;
        }
        if (!fullWrite && !target.images.isEmpty()) {
            index = target.images;
            if (!updateSectionsInPlace(file, index, images)) {
                switchToFullWrite("Failed updating image data, trying to rebuild it...");
                index.clear();
            }
        }
    }
    if (fullWrite)
        writtenProgramVersion = programVersion;

    if (!file.seek(0))
        return fileFailure();
    QDataStream stream(&file);
    stream.setVersion(StreamVersion);

    SceneHeaderPositions positions;
    if (!writeSceneHeader(stream, legacyFormatVersion, writtenProgramVersion, qint16(items.recordCount),
                          qint16(imageCount), writeState ? state : SceneStateData(), QByteArray(), positions))
        return fileFailure();
    if (!writeState)
        stream << qint32(0);

    QImageWriter writer(&file, "png");
    QList<ImageMetaData> entries;
    entries.reserve(imageCount);
    for (int i = 0; i < imageCount; ++i) {
        const LegacyItems::Image& image = images.at(i);
        ImageMetaData entry;
        entry.id = qint32(quint32(quint64(image.id)));
        entry.start = file.pos();
        const qint64 owner = sharedWith.value(image.id, image.id);
        if (!fullWrite && i < index.size()) {
            // Kept in place: never encoded again.
            if (!file.seek(index.at(i).end))
                return fileFailure();
        } else if (owner != image.id) {
            stream << qint32(quint32(quint64(owner)));
        } else {
            bool embed = image.hasImage;
            if (image.handle.getResourceId() >= 0) {
                const Result<ImageData> metadata = serializer.getImageMetadata(image.handle.getResourceId());
                if (metadata.isError())
                    return fail(wrapped(metadata.error(), saveerr));
                // A linked file that is still there stays linked.
                if (metadata.value().sourceType == 1 && QFileInfo::exists(metadata.value().source))
                    embed = false;
            }
            if (embed) {
                ResourceHandle handle = image.handle;
                handle.load();
                if (!writer.write(resourceToImage(handle))) {
                    Error error(saveimgwriteerr, {writer.errorString(), path});
                    return fail(wrapped(error, saveerr));
                }
            } else {
                stream << qint32(-1);
            }
        }
        if (stream.status() != QDataStream::Ok)
            return fileFailure();
        entry.end = file.pos();
        entries.append(entry);
        emitProgress(i + 1, job);
        if (job->isCanceled())
            return QString();
    }

    // The records were encoded from position 0; their end positions are
    // absolute in the file, so each is moved by where the records begin.
    QByteArray records = items.records;
    const qint64 recordsStart = file.pos();
    for (qint64 at = 0; at + 8 <= records.size();) {
        const qint64 end = qFromBigEndian<qint64>(records.constData() + at);
        qToBigEndian<qint64>(end + recordsStart, records.data() + at);
        if (end <= at)
            break;
        at = end;
    }
    if (!records.isEmpty() && stream.writeRawData(records.constData(), int(records.size())) != records.size())
        return fileFailure();

    stream << QFileInfo(path).dir().path();

    const qint64 indexStart = file.pos();
    if (!file.seek(positions.offsetPos))
        return fileFailure();
    stream << indexStart;
    if (!file.seek(indexStart))
        return fileFailure();
    for (const ImageMetaData& entry : std::as_const(entries))
        stream << entry.id << entry.start << entry.end;
    if (stream.status() != QDataStream::Ok || !file.resize(file.pos()))
        return fileFailure();

    if (!file.flush() || !file.seek(positions.hashStart))
        return fileFailure();
    const QString digest = hashToEnd(&file);
    if (digest.size() != checksumPlaceholder().size())
        return fileFailure();
    if (!file.seek(positions.checksumPos))
        return fileFailure();
    stream << digest;
    if (stream.status() != QDataStream::Ok || !file.flush()) {
        Error error = fileErrorToError(file);
        if (!error.isError())
            error = dataStreamErrorToError(stream);
        return fail(Error(saveerr, QList<Error>{error}));
    }
    return digest;
}

// ---- reader of 1.6 to 1.10 ----------------------------------------------------------

// What the runners of one load share. It outlives the load for the runners
// that still hold it.
struct SaveFileLoader::ImageLoadContext
{
    LoadJob* job = nullptr;
    const uchar* data = nullptr;
    qint64 size = 0;
    SaveFileLoader* loader = nullptr;
    int imageCount = 0;
    QFile* file = nullptr;

    // Runners handed to the pool that have not ended.
    QMutex mutex;
    QWaitCondition idle;
    int running = 0;

    void runnerQueued()
    {
        QMutexLocker locker(&mutex);
        ++running;
    }
    void runnerEnded()
    {
        QMutexLocker locker(&mutex);
        if (--running == 0)
            idle.wakeAll();
    }
    void waitForRunners()
    {
        QMutexLocker locker(&mutex);
        while (running > 0)
            idle.wait(&mutex);
    }
};

// Decodes the image of one item of an old file on the worker pool.
class ImageLoaderRunner : public QRunnable
{
public:
    ImageLoaderRunner(SaveFileLoader::ImageMetaData section, QSize size,
                      std::shared_ptr<SaveFileLoader::ImageLoadContext> context, QString source)
        : section(section)
        , size(size)
        , context(std::move(context))
        , source(std::move(source))
    {
        setAutoDelete(false);
    }

    void run() override
    {
        QByteArray view;
        if (section.id >= 0 && section.start >= 0 && section.end >= section.start && section.end <= context->size) {
            view = QByteArray::fromRawData(reinterpret_cast<const char*>(context->data + section.start),
                                           section.end - section.start);
        }
        bool decode = true;
        ImageData data;
        if (view.size() == 4) {
            QDataStream stream(view);
            stream.setVersion(StreamVersion);
            stream >> sourceItemId;
            if (sourceItemId != -1) {
                decode = false;
            } else {
                data.origin = source;
                data.source = source;
                data.size = size;
                data.originalSize = QSize();
                data.sourceType = 1;
            }
        } else {
            // The cache may keep the bytes beyond the mapping's life: they
            // are copied out of it.
            data = legacyscene::imageDataFromData(source, size, QByteArray(view.constData(), view.size()));
        }
        if (decode) {
            if (ImageCache* cache = ImageCache::instance)
                result = cache->cacheImage(data, true);
            else
                result = Result<ResourceHandle>(Error(loaderr));
        }

        // Nothing of this runner may be touched once it has reported.
        const std::shared_ptr<SaveFileLoader::ImageLoadContext> shared = context;
        shared->loader->handleRunnerFinished(this);
        shared->runnerEnded();
    }

    const SaveFileLoader::ImageMetaData section;
    const QSize size;
    const std::shared_ptr<SaveFileLoader::ImageLoadContext> context;
    const QString source;
    Result<ResourceHandle> result;
    qint32 sourceItemId = -1;
    bool handedToPool = false;
};

void SaveFileLoader::load110(SaveMetadata metadata, LoadOptions, LoadJob* job)
{
    QFile* file = currentFile;
    const QString fileName = file->fileName();
    QDataStream stream(file);
    stream.setVersion(StreamVersion);
    const auto fileOrStreamError = [&] {
        Error error = fileErrorToError(*file);
        if (!error.isError())
            error = dataStreamErrorToError(stream);
        return error;
    };
    QList<GraphicsItem*> items;
    const auto fail = [&](const Error& error) {
        // Items that were never announced belong to nobody else.
        legacyscene::cleanupItemList(items, 0);
        job->errors.append(error);
        finishLoad(job);
    };

    emitProgressRange(0, metadata.imageCount, job);

    // Everything the file must give is read before the open scene is
    // touched: a damaged file fails with the scene as it was.
    stream.startTransaction();
    const SceneStateData state = legacyscene::readSceneState(stream, metadata.version, metadata.itemCount);
    if (!stream.commitTransaction())
        return fail(Error(loaderr, QList<Error>{fileOrStreamError()}));

    // Only now is the open scene emptied and the file recorded.
    const auto begin = [&] {
        emit sceneClearRequested(true);
        const Result<EmptyResultType> initialised = initLoad(fileName, metadata.actualChecksum, job, true);
        if (initialised.isSuccess())
            emitSceneState(state, job);
        return initialised;
    };

    if (metadata.itemCount <= 0) {
        // An empty scene holds nothing after its state but the save folder.
        // A count of 0 in front of images or records is a damaged header:
        // opening the file would only empty the open scene.
        if (!legacyscene::onlySaveFolderFollows(*file, metadata.imageCount, metadata.offset)) {
            qDebug() << Q_FUNC_INFO;
            qWarning().noquote() << QStringLiteral("Failed loading %1: its header counts no items, but %2 follow")
                                        .arg(fileName,
                                             metadata.imageCount > 0 ? QStringLiteral("%1 images").arg(metadata.imageCount)
                                                                     : QStringLiteral("item records"));
            return fail(Error(loadcorrupt, QList<Error>{Error(loadgenericdetails, {fileName})}));
        }
        const Result<EmptyResultType> initialised = begin();
        if (initialised.isError())
            return fail(wrapped(initialised.error(), loaderr));
        finishLoad(job);
        return;
    }

    stream.startTransaction();
    if (metadata.imageCount > 0 && !metadata.images.isEmpty() && !file->seek(metadata.images.last().end)) {
        stream.abortTransaction();
        return fail(Error(loaderr, QList<Error>{fileErrorToError(*file)}));
    }
    if (!loadItemMetadata(metadata.version, stream, metadata.itemCount, items)) {
        stream.abortTransaction();
        emit brokenItemMetadataDetected(job, false);
        return fail(Error(loadcorrupt, QList<Error>{Error(loadgenericdetails, {fileName})}));
    }
    // The save folder lies between the records and the image index; a file
    // that ends (or whose index begins) right after its records has none.
    QString saveDirectory;
    if (!stream.atEnd() && (metadata.offset <= 0 || file->pos() < metadata.offset))
        stream >> saveDirectory;
    if (!stream.commitTransaction())
        return fail(Error(loaderr, QList<Error>{fileOrStreamError()}));
    uchar* mapping = file->map(0, file->size());
    if (!mapping)
        return fail(Error(loaderr, QList<Error>{fileErrorToError(*file)}));

    const auto failMapped = [&](const Error& error) {
        file->unmap(mapping);
        fail(error);
    };
    const Result<EmptyResultType> initialised = begin();
    if (initialised.isError())
        return failMapped(wrapped(initialised.error(), loaderr));
    const Result<EmptyResultType> storedDirectory = serializer.storeLastSavePath(saveDirectory);
    if (storedDirectory.isError())
        return failMapped(wrapped(storedDirectory.error(), loaderr));

    const quint64 loadNumber = ++legacyLoadNumber;
    legacyLoadJob = job;
    legacyMappedFile = mapping;
    legacyMappedFileOwner = file;
    legacyCleanupQueued = false;
    legacySharedImages.clear();
    legacyImageOwners.clear();
    legacyImageJobs.clear();
    legacyContext = std::make_shared<ImageLoadContext>();
    legacyContext->job = job;
    legacyContext->data = mapping;
    legacyContext->size = file->size();
    legacyContext->loader = this;
    legacyContext->imageCount = metadata.imageCount;
    legacyContext->file = file;
    legacyPendingImages = 0;
    legacyStartedImages = 0;

    legacyscene::validateIdAndDepth(items);

    // The k-th image item owns the k-th section. Image items beyond the
    // index have no section: they get no runner and no image.
    QList<ImageLoaderRunner*> runners;
    int imageItems = 0;
    for (int position = 0; position < items.size(); ++position) {
        GraphicsItem* item = items.at(position);
        if (auto* image = qobject_cast<GraphicsImageItem*>(item)) {
            if (imageItems < metadata.images.size()) {
                auto* runner = new ImageLoaderRunner(metadata.images.at(imageItems),
                                                     imageSizeTable.value(image, QSize()), legacyContext,
                                                     imageSourceTable.value(image));
                legacyImageJobs.insert(runner, image);
                runners.append(runner);
            }
            ++imageItems;
        }
        const Result<long long> stored = serializer.storeItem(item, item->getId());
        if (stored.isError()) {
            job->errors.append(wrapped(stored.error(), loaderr));
            // None of the items was announced: all of them go.
            legacyscene::cleanupItemList(items, 0);
            cancelRunners(loadNumber);
            return;
        }
        item->setId(stored.value());
    }
    if (imageItems != metadata.images.size()) {
        qDebug() << Q_FUNC_INFO;
        qWarning().noquote() << QStringLiteral("%1 holds %2 image items for %3 image sections")
                                    .arg(fileName)
                                    .arg(imageItems)
                                    .arg(metadata.images.size());
    }

    for (GraphicsItem* item : std::as_const(items)) {
        if (!item->parentItem())
            emitItemGenerated(item, job);
    }

    // Queued even from this thread: a cancel from inside a handler of this
    // load's signals must not reenter it.
    legacyCancelConnection = connect(
        job, &LoadJob::canceledCalled, this, [this, loadNumber] { cancelRunners(loadNumber); },
        Qt::QueuedConnection);

    if (runners.isEmpty()) {
        cleanupLoad(loadNumber);
        return;
    }
    legacyPendingImages = int(runners.size());
    legacyStartedImages = int(runners.size());
    for (ImageLoaderRunner* runner : std::as_const(runners)) {
        runner->handedToPool = true;
        legacyContext->runnerQueued();
        threadPool.start(runner, 0);
    }
    // A cancel that came before the connection existed.
    if (job->isCanceled())
        cancelRunners(loadNumber);
}

void SaveFileLoader::handleRunnerFinished(ImageLoaderRunner* runner)
{
    QMetaObject::invokeMethod(this, [this, runner] { processRunnerResult(runner); }, Qt::AutoConnection);
}

void SaveFileLoader::processRunnerResult(ImageLoaderRunner* runner)
{
    const auto found = legacyImageJobs.constFind(runner);
    if (found == legacyImageJobs.constEnd()) {
        // Its load was cancelled or has ended.
        delete runner;
        return;
    }
    GraphicsImageItem* item = found.value();
    legacyImageJobs.erase(found);
    const Result<ResourceHandle> result = runner->result;
    const qint64 sourceItemId = runner->sourceItemId;
    delete runner;

    LoadJob* job = legacyLoadJob;
    const quint64 loadNumber = legacyLoadNumber;
    if (result.isError() && result.error().type() != Error::InvalidCache) {
        job->errors.append(wrapped(result.error(), loaderr));
        cancelRunners(loadNumber);
        return;
    }
    const auto owner = legacyImageOwners.constFind(sourceItemId);
    if (owner != legacyImageOwners.constEnd()) {
        const ResourceHandle handle = owner.value().handle;
        const Result<EmptyResultType> attached =
            serializer.updateItemAttributes(item, {QStringLiteral("image")}, {handle.getResourceId()});
        if (attached.isError()) {
            job->errors.append(wrapped(attached.error(), loaderr));
            cancelRunners(loadNumber);
            return;
        }
        emit itemImageLoaded(item, handle, job);
    } else if (sourceItemId == -1) {
        if (!attachImage(item, result.value(), job)) {
            cancelRunners(loadNumber);
            return;
        }
    } else {
        legacySharedImages[sourceItemId].append(item);
    }

    --legacyPendingImages;
    emitProgress(legacyStartedImages - legacyPendingImages, job);
    if (legacyPendingImages == 0)
        cleanupLoad(loadNumber);
}

bool SaveFileLoader::attachImage(GraphicsImageItem* item, const ResourceHandle& handle, LoadJob* job)
{
    // Items waiting for an item that just got its image follow it, and
    // those waiting for them in turn; walked with a queue, since a file may
    // chain as many items as it holds.
    QQueue<GraphicsImageItem*> queue;
    QSet<GraphicsImageItem*> seen;
    queue.enqueue(item);
    while (!queue.isEmpty()) {
        GraphicsImageItem* next = queue.dequeue();
        if (seen.contains(next))
            continue;
        seen.insert(next);
        legacyImageOwners.insert(next->getId(), ImageOwner{next, handle});
        const Result<EmptyResultType> attached =
            serializer.updateItemAttributes(next, {QStringLiteral("image")}, {handle.getResourceId()});
        if (attached.isError()) {
            job->errors.append(wrapped(attached.error(), loaderr));
            return false;
        }
        emit itemImageLoaded(next, handle, job);
        for (GraphicsImageItem* waiting : legacySharedImages.value(next->getId()))
            queue.enqueue(waiting);
    }
    return true;
}

void SaveFileLoader::cancelRunners(quint64 loadNumber)
{
    if (loadNumber != legacyLoadNumber || !legacyLoadJob || legacyCleanupQueued)
        return;
    const QHash<ImageLoaderRunner*, GraphicsImageItem*> runners = std::exchange(legacyImageJobs, {});
    for (auto it = runners.keyBegin(); it != runners.keyEnd(); ++it) {
        ImageLoaderRunner* runner = *it;
        if (!runner->handedToPool) {
            delete runner;
        } else if (threadPool.tryTake(runner)) {
            legacyContext->runnerEnded();
            delete runner;
        }
    }
    // Only this load's runners are waited for: the pool also serves others.
    // Their reports are queued meanwhile and run before the clean-up.
    if (legacyContext)
        legacyContext->waitForRunners();
    legacyCleanupQueued = true;
    QMetaObject::invokeMethod(this, [this, loadNumber] { cleanupLoad(loadNumber); }, Qt::QueuedConnection);
}

void SaveFileLoader::cleanupLoad(quint64 loadNumber)
{
    if (loadNumber != legacyLoadNumber || !legacyLoadJob)
        return;
    LoadJob* job = legacyLoadJob;
    legacySharedImages.clear();
    legacyImageOwners.clear();
    legacyImageJobs.clear();
    if (legacyMappedFileOwner && legacyMappedFile)
        legacyMappedFileOwner->unmap(legacyMappedFile);
    legacyMappedFile = nullptr;
    legacyMappedFileOwner = nullptr;
    disconnect(legacyCancelConnection);
    legacyCancelConnection = QMetaObject::Connection();
    legacyContext.reset();
    legacyLoadJob = nullptr;
    legacyCleanupQueued = false;
    finishLoad(job);
}

// ---- forced recovery ------------------------------------------------------------------

void SaveFileLoader::loadBruteForce(SaveMetadata metadata, LoadJob* job)
{
    QFile* file = currentFile;
    const QString fileName = file->fileName();
    const auto recoverError = [&](Error error) {
        error.specify(recovererror2, {fileName});
        error.specify(recovererror);
        return error;
    };
    const auto fail = [&](const Error& error) {
        job->errors.append(error);
        finishLoad(job);
    };

    lastLoadPath.clear();
    int found = 0;
    if (metadata.itemCount != 0) {
        emitProgressRange(0, metadata.imageCount, job);

        // One reader for the whole scan: a failed read leaves the file where
        // it was and costs well under a microsecond.
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        int failed = 0;
        while (found < metadata.imageCount && !file->atEnd() && !job->isCanceled()) {
            const qint64 scanStart = file->pos();
            // A picture here may claim chunks of gigabytes, which the reader
            // would allocate before finding them missing. Most positions are
            // no picture at all, and cost no more than a peek.
            char head[8];
            const bool picture = file->peek(head, sizeof head) == qint64(sizeof head)
                                 && std::memcmp(head, "\x89PNG\r\n\x1a\n", sizeof head) == 0;
            const QImage image = picture && checkImageHeader(*file).isError() ? QImage() : reader.read();
            if (image.isNull()) {
                if (failed > 9999999) {
                    emitProgress(metadata.imageCount, job);
                    const Error error(Error::InvalidCache, found > 0 ? forceloadpartialerr : forceloadcompleteerr,
                                      QList<Error>{Error(forcepartialdetailserr, {QString::number(found)})});
                    return fail(recoverError(error));
                }
                if (failed == 100000)
                    emit progressMessage(trText("Attempting to recover images"), true, job);
                if (failed == 0)
                    emitProgressRange(0, 0, job);
                ++failed;
                if (!file->seek(file->pos() + 1))
                    return fail(recoverError(Error(forceloaderr, QList<Error>{fileErrorToError(*file)})));
                continue;
            }

            const qint64 end = file->pos();
            // The open scene gives way to the first image found, not
            // before: a scan that finds nothing leaves it as it was.
            if (found == 0) {
                emit sceneClearRequested(true);
                const Result<EmptyResultType> initialised = initLoad(fileName, metadata.actualChecksum, job, true);
                if (initialised.isError())
                    return fail(wrapped(initialised.error(), loaderr));
            }
            auto* item = new GraphicsImageItem(QStringLiteral("BruteForceLoaded"), QPointF(0, 0));
            QByteArray bytes;
            if (file->seek(scanStart))
                bytes = file->read(end - scanStart);
            const ImageData data = legacyscene::imageDataFromData(QString(), QSize(), bytes);
            if (ImageCache* cache = ImageCache::instance)
                item->setImage(cache->cacheImage(data, true).value());
            const Result<long long> stored = serializer.storeItem(item, found);
            if (stored.isError()) {
                delete item;
                return fail(wrapped(stored.error(), loaderr));
            }
            item->setId(stored.value());
            emitItemGenerated(item, job);
            emit partialItemGenerated(item, job);
            file->seek(end);
            ++found;
            if (failed > 0) {
                emitProgressRange(0, metadata.imageCount, job);
                emit progressMessage(QString(), false, job);
                failed = 0;
            }
            emitProgress(found, job);
        }
    }
    if (found == 0 && job->errors.isEmpty() && !job->isCanceled())
        job->errors.append(recoverError(Error(forceloadcompleteerr)));
    finishLoad(job);
}
