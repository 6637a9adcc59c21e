// The readers of the oldest binary scene formats, 1.2 to 1.5. Every item of
// such a scene is a top-level image, from 1.4 on with notes below it. The
// images lie inside the records (raw scanlines in 1.2 and 1.3, a PNG without
// a length in 1.4) or, in 1.5, in sections found through the image index.
//
// Nothing in these records says where the next one begins: a field that
// cannot be read ends the reading, with what was read so far kept. Counts and
// lengths are checked against the bytes really left before anything is
// allocated for them.

#include "app/files/legacyreadersteps.h"
#include "app/files/recordfields.h"
#include "app/files/savefileloader.h"
#include "app/files/scenefileformat.h"

#include "app/images/imagecache.h"
#include "app/images/imageheader.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicstextitem.h"
#include "framework/core/numberchecks.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace scenefile;

namespace {

// Files of 1.2 to 1.4 were written with the encoding of Qt 5.6.
constexpr int OldestStreamVersion = QDataStream::Qt_5_6; // 17

// The least a note record takes: an empty text, a transform and two colours.
constexpr qint64 MinNoteBytes = 4 + 9 * 8 + 2 * 11;

// What decoding a 1.4 record's PNG to find its end may take.
constexpr int MaxEndFinderMegabytes = 1024;

// The largest side an image of those versions could have.
constexpr qint32 MaxImageSide = 32767;

void warnStopped(const QString& fileName, int record, const QString& reason)
{
    qDebug() << Q_FUNC_INFO;
    qWarning().noquote() << QStringLiteral("Stopped reading %1 at image record %2: %3")
                                .arg(fileName)
                                .arg(record + 1)
                                .arg(reason);
}

// The bytes one scanline of such an image takes, padded to 4 bytes; -1 when
// the fields describe no image (no width or height, or a pixel format this
// program does not know).
qint64 lineBytes(qint32 width, qint32 height, qint32 format)
{
    if (width <= 0 || height <= 0)
        return -1;
    if (format <= int(QImage::Format_Invalid) || format >= int(QImage::NImageFormats))
        return -1;
    const int depth = QImage::toPixelFormat(QImage::Format(format)).bitsPerPixel();
    if (depth <= 0)
        return -1;
    return (qint64(width) * depth + 31) / 32 * 4;
}

// Whether `byteCount` bytes hold every scanline; no product is formed, so
// that sides up to 2^31 cannot overflow it.
bool linesFit(qint64 perLine, qint32 height, qint64 byteCount)
{
    return perLine <= byteCount / height;
}

// The bytes the scanlines of such an image take; -1 when the fields describe
// no image this reader makes.
qint64 scanlineBytes(qint32 width, qint32 height, qint32 format)
{
    if (width > MaxImageSide || height > MaxImageSide)
        return -1;
    const qint64 perLine = lineBytes(width, height, format);
    return perLine < 0 ? -1 : perLine * height;
}

// The image that a record's scanlines make, always a copy of its own,
// encoded as PNG; empty when they make none.
QByteArray pngFromScanlines(const QByteArray& lines, qint32 width, qint32 height, qint32 format)
{
    const qint64 needed = scanlineBytes(width, height, format);
    if (needed < 0 || needed > lines.size())
        return QByteArray();
    const auto imageFormat = QImage::Format(format);
    const qsizetype bytesPerLine = qsizetype(needed / height);
    QImage image = QImage(reinterpret_cast<const uchar*>(lines.constData()), width, height, bytesPerLine,
                          imageFormat)
                       .copy();
    if (image.isNull())
        return QByteArray();
    // The records never stored the colour tables these formats need.
    if (imageFormat == QImage::Format_Mono || imageFormat == QImage::Format_MonoLSB) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    } else if (imageFormat == QImage::Format_Indexed8) {
        QList<QRgb> grey(256);
        for (int i = 0; i < 256; ++i)
            grey[i] = qRgb(i, i, i);
        image.setColorTable(grey);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return QByteArray();
    return png;
}

// These versions drew an image with its top-left corner at the item's
// origin, and their crop polygons lie in those coordinates, whereas an item
// centres a new image on its origin: both are set back here. Without a
// polygon the whole image shows.
void placeOldestImage(GraphicsImageItem* image, const QPolygonF& crop)
{
    image->setImageTransform(QTransform());
    QPainterPath bounds;
    bounds.addPolygon(crop);
    const QSize size = image->getImageSize();
    if (bounds.isEmpty() && size.width() > 0 && size.height() > 0)
        bounds.addRect(QRectF(QPointF(0, 0), QSizeF(size)));
    image->setImageBounds(bounds);
}

void warnNothingRead(const QString& fileName, int count, qsizetype records)
{
    qDebug() << Q_FUNC_INFO;
    qWarning().noquote() << QStringLiteral("%1 announces %2 images, but none of its %3 image records holds a "
                                           "picture that can be read")
                                .arg(fileName)
                                .arg(count)
                                .arg(records);
}

ResourceHandle cacheImage(const ImageData& data, bool keep)
{
    ImageCache* cache = ImageCache::instance;
    return cache ? cache->cacheImage(data, keep).value() : ResourceHandle();
}

// Reads the note records of an image, as many as the count says and the
// bytes left before `limit` (-1: the end) can hold. False when a note could
// not be read: the stream then stands at no known record.
bool readNotes(QDataStream& stream, qint64 limit, GraphicsImageItem* image, QList<GraphicsTextItem*>& notes)
{
    FieldReader fields(stream, limit);
    qint32 count = 0;
    fields >> count;
    const qint64 fit = fields.bytesLeft() / MinNoteBytes;
    const qint64 wanted = qMin(qint64(count), fit);
    for (qint64 i = 0; i < wanted && !stream.atEnd(); ++i) {
        QString text;
        QTransform transform;
        QColor baseColor, background;
        fields >> text >> transform >> baseColor >> background;
        if (fields.refused())
            return false;
        auto* note = new GraphicsTextItem(QPointF(0, 0));
        note->setPlainText(text);
        note->setParentItem(image);
        note->setTransform(transform);
        adjustOldNote(note, baseColor, background);
        notes.append(note);
    }
    return true;
}

// One image record of 1.2 to 1.4, read: the image item with its notes, or
// none. `stop` when the next record cannot be found.
struct OldestRecord
{
    // Without its image until the file has been read to its end: the image
    // goes into the store, which is the open scene's until then.
    GraphicsImageItem* image = nullptr;
    QByteArray png;
    QString source;
    QPolygonF crop;
    QList<GraphicsTextItem*> notes;
    bool stop = false;
    // The record's fields contradict each other (an image larger than its
    // bytes): the file is damaged, though the next record can be found.
    bool damaged = false;
    QString reason;
};

// Gives a record's item its image, placed as those versions drew it.
void attachOldestImage(OldestRecord& record)
{
    record.image->setImage(cacheImage(legacyscene::imageDataFromData(record.source, QSize(), record.png), true));
    placeOldestImage(record.image, record.crop);
    record.png.clear();
}

OldestRecord stopped(const QString& reason)
{
    OldestRecord record;
    record.stop = true;
    record.reason = reason;
    return record;
}

OldestRecord readScanlineRecord(QDataStream& stream, bool withCrop)
{
    QIODevice* device = stream.device();
    FieldReader fields(stream);
    QString name;
    float opacity = 0;
    QTransform transform;
    qint32 byteCount = 0, width = 0, height = 0, format = 0;
    QPolygonF crop;
    fields >> name >> opacity >> transform >> byteCount >> width >> height >> format;
    if (withCrop)
        fields >> crop;
    if (!isSoundOpacity(opacity))
        fields.refuse();
    if (fields.refused())
        return stopped(QStringLiteral("a field announces more data than the file holds"));
    if (byteCount < 0 || byteCount > fields.bytesLeft())
        return stopped(QStringLiteral("the image byte count %1 does not fit the file").arg(byteCount));

    OldestRecord record;
    const qint64 perLine = lineBytes(width, height, format);
    const qint64 needed = scanlineBytes(width, height, format);
    if (needed < 0 || needed > byteCount) {
        // No image, but the bytes are skipped: the next record follows them.
        if (!device->seek(device->pos() + byteCount))
            return stopped(device->errorString());
        // A record without bytes is one without an image, as the writer made
        // them; one with too few for its size, however large, is damaged.
        if (perLine >= 0 && byteCount > 0 && !linesFit(perLine, height, byteCount)) {
            record.damaged = true;
            record.reason = QStringLiteral("a %1 x %2 image needs more than the %3 bytes its record holds")
                                .arg(width)
                                .arg(height)
                                .arg(byteCount);
        }
        return record;
    }
    const QByteArray lines = device->read(byteCount);
    if (lines.size() != byteCount)
        return stopped(device->errorString());
    const QByteArray png = pngFromScanlines(lines, width, height, format);
    if (png.isEmpty())
        return record;

    record.image = new GraphicsImageItem(name, QPointF(0, 0));
    record.png = png;
    record.crop = crop;
    record.image->setItemOpacity(opacity);
    record.image->setTransform(transform);
    return record;
}

// The PNG of a 1.4 record has no length: its end is where the decoder stops.
// The record lies before `limit`, where the image index begins.
OldestRecord readPngRecord(QDataStream& stream, qint64 limit, QImageReader& decoder)
{
    QIODevice* device = stream.device();
    FieldReader fields(stream, limit);
    QString source, name;
    float opacity = 0;
    QTransform transform;
    QPolygonF crop;
    qint32 id = 0; // the writer's id: the record's place decides
    fields >> source >> name >> opacity >> transform >> crop >> id;
    if (!isSoundOpacity(opacity))
        fields.refuse();
    if (fields.refused())
        return stopped(QStringLiteral("a field announces more data than the file holds"));

    const qint64 start = device->pos();
    // The decoder allocates what a chunk claims before it finds the bytes
    // missing.
    if (const Error refused = checkImageHeader(*device); refused.isError())
        return stopped(QStringLiteral("its image is no readable PNG (%1)").arg(refused.errorString()));
    const QImage decoded = decoder.read();
    const qint64 end = device->pos();
    if (decoded.isNull() || end <= start)
        return stopped(QStringLiteral("its image is no readable PNG (%1)").arg(decoder.errorString()));
    if (!device->seek(start))
        return stopped(device->errorString());
    const QByteArray png = device->read(end - start);
    if (png.size() != end - start)
        return stopped(device->errorString());

    OldestRecord record;
    record.image = new GraphicsImageItem(name, QPointF(0, 0));
    record.png = png;
    record.source = source;
    record.crop = crop;
    record.image->setItemOpacity(opacity);
    record.image->setTransform(transform);
    if (!readNotes(stream, limit, record.image, record.notes)) {
        record.stop = true;
        record.reason = QStringLiteral("a note announces more data than the file holds");
    }
    return record;
}

} // namespace

void SaveFileLoader::load12(SaveMetadata metadata, LoadJob* job)
{
    loadOldestRecords(12, metadata, job);
}

void SaveFileLoader::load13(SaveMetadata metadata, LoadJob* job)
{
    loadOldestRecords(13, metadata, job);
}

void SaveFileLoader::load14(SaveMetadata metadata, LoadJob* job)
{
    loadOldestRecords(14, metadata, job);
}

void SaveFileLoader::failDamaged(LoadJob* job)
{
    // A forced recovery is what the question would offer: asked again, it
    // would find the same.
    if (!recoveringLoad)
        emit brokenItemMetadataDetected(job, false);
    job->errors.append(Error(loadcorrupt, QList<Error>{Error(loadgenericdetails, {currentFile->fileName()})}));
    finishLoad(job);
}

bool SaveFileLoader::beginOldestLoad(const SaveMetadata& metadata, int progressMaximum, LoadJob* job)
{
    emitProgressRange(0, progressMaximum, job);
    emit sceneClearRequested(true);
    const Result<EmptyResultType> initialised =
        initLoad(currentFile->fileName(), metadata.actualChecksum, job, true);
    if (initialised.isSuccess())
        return true;
    job->errors.append(wrapped(initialised.error(), loaderr));
    finishLoad(job);
    return false;
}

void SaveFileLoader::loadOldestRecords(int version, SaveMetadata metadata, LoadJob* job)
{
    // The header's count of images is no bound of the records that follow:
    // the header keeps it cut to 16 bits, and nothing checks it against
    // them. A count of 0 or below (0, a negative one, or one of 65536 and
    // more cut to that) leaves the records to say how many there are: they
    // are read to the end, and a file with records but none that can be
    // read is damaged. Only a file that holds nothing after its state is
    // an empty scene.
    const bool counted = metadata.itemCount > 0;
    const int count = counted ? metadata.itemCount : std::numeric_limits<int>::max();
    QFile* file = currentFile;
    const QString fileName = file->fileName();
    emitProgressRange(0, counted ? count : 0, job);

    QDataStream stream(file);
    stream.setVersion(OldestStreamVersion);
    SceneStateData state = legacyscene::readSceneState(stream, metadata.version, metadata.itemCount);
    const bool stateRead = stream.status() == QDataStream::Ok;

    std::unique_ptr<QImageReader> decoder;
    if (version == 14) {
        decoder = std::make_unique<QImageReader>(file, "png");
        decoder->setAutoDetectImageFormat(false);
        // Only the end of each PNG is wanted from this decoder, but a photo
        // above Qt's default limit must not end the reading of the file.
        decoder->setAllocationLimit(MaxEndFinderMegabytes);
    }
    // The records of 1.4 end where the image index begins.
    const qint64 limit = version == 14 && metadata.offset > file->pos() ? metadata.offset : -1;
    const auto atEnd = [&] { return stream.atEnd() || (limit >= 0 && file->pos() >= limit); };

    if (!counted && stateRead && atEnd()) {
        if (!beginOldestLoad(metadata, 0, job))
            return;
        state.nextItemId = 0;
        emitSceneState(state, job);
        finishLoad(job);
        return;
    }

    // Every record is read before the open scene is touched.
    QList<OldestRecord> records;
    const auto dropRecords = [&records](qsizetype first) {
        for (qsizetype i = first; i < records.size(); ++i)
            delete records.at(i).image; // its notes with it
    };
    bool cut = false;
    for (int i = 0; i < count && !atEnd(); ++i) {
        OldestRecord record = version == 14 ? readPngRecord(stream, limit, *decoder)
                                            : readScanlineRecord(stream, version == 13);
        if (record.stop || (record.damaged && !recoveringLoad)) {
            warnStopped(fileName, i, record.reason);
            cut = true;
            records.append(std::move(record));
            break;
        }
        records.append(std::move(record));
        if (counted)
            emitProgress(i + 1, job);
        if (job->isCanceled()) {
            dropRecords(0);
            finishLoad(job);
            return;
        }
    }
    // A record cut short, or one whose image is larger than its bytes, is a
    // damaged file; only a forced recovery keeps what came before it (and
    // goes past a record of the second kind). A file that announces images
    // and gives none (cut before its first record, or only pictures of no
    // known pixel format) is damaged as well, recovered or not: opening it
    // would only empty the open scene.
    const bool nothingRead =
        std::none_of(records.cbegin(), records.cend(), [](const OldestRecord& record) { return record.image; });
    if (nothingRead && !cut)
        warnNothingRead(fileName, metadata.itemCount, qsizetype(records.size()));
    if ((cut && !recoveringLoad) || nothingRead) {
        dropRecords(0);
        failDamaged(job);
        return;
    }

    if (!counted) {
        qDebug() << Q_FUNC_INFO;
        qWarning().noquote() << QStringLiteral("%1 counts %2 images in its header; its %3 image records are read")
                                    .arg(fileName)
                                    .arg(metadata.itemCount)
                                    .arg(records.size());
        if (state.nextItemId < records.size())
            state.nextItemId = qint32(records.size());
    }
    if (!beginOldestLoad(metadata, counted ? count : int(records.size()), job)) {
        dropRecords(0);
        return;
    }
    if (stateRead)
        emitSceneState(state, job);
    // Notes take ids above every record's index, which is its image's id.
    qint64 nextNoteId = counted ? count : qint64(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        OldestRecord& record = records[i];
        if (!record.image)
            continue;
        attachOldestImage(record);
        if (!storeOldestItem(record.image, record.notes, i, nextNoteId, job)) {
            dropRecords(i + 1);
            return;
        }
    }
    finishLoad(job);
}

bool SaveFileLoader::storeOldestItem(GraphicsImageItem* image, const QList<GraphicsTextItem*>& notes, qint64 id,
                                     qint64& nextNoteId, LoadJob* job)
{
    const auto fail = [&](const Error& error) {
        delete image; // its notes with it
        job->errors.append(wrapped(error, loaderr));
        finishLoad(job);
        return false;
    };
    const Result<long long> stored = serializer.storeItem(image, id);
    if (stored.isError())
        return fail(stored.error());
    image->setId(stored.value());
    // Stored as those of later versions are, so that the autosave and the
    // next save keep them.
    for (GraphicsTextItem* note : notes) {
        const Result<long long> storedNote = serializer.storeItem(note, nextNoteId++);
        if (storedNote.isError())
            return fail(storedNote.error());
        note->setId(storedNote.value());
    }
    emitItemGenerated(image, job);
    return true;
}

void SaveFileLoader::load15(SaveMetadata metadata, LoadJob* job)
{
    QFile* file = currentFile;
    const QString fileName = file->fileName();
    QDataStream stream(file);
    stream.setVersion(StreamVersion);
    const int count = metadata.itemCount;
    const SceneStateData state = legacyscene::readSceneState(stream, metadata.version, metadata.itemCount);
    const bool stateRead = stream.status() == QDataStream::Ok;

    // No image counted: an empty scene holds nothing more than its save
    // folder; records behind such a count make the header damaged.
    if (count <= 0) {
        if (!stateRead || !legacyscene::onlySaveFolderFollows(*file, metadata.imageCount, metadata.offset)) {
            qDebug() << Q_FUNC_INFO;
            qWarning().noquote() << QStringLiteral("Failed loading %1: its header counts no images, but records follow")
                                        .arg(fileName);
            failDamaged(job);
            return;
        }
        if (beginOldestLoad(metadata, 0, job)) {
            emitSceneState(state, job);
            finishLoad(job);
        }
        return;
    }

    // The records and the save folder lie between the last image section
    // and the image index, and are read on their own: a count above the
    // records present must not read the index as one.
    QList<GraphicsItem*> items;
    QString saveFolder;
    bool cut = false;
    const qint64 recordsStart = metadata.images.isEmpty() ? file->pos() : metadata.images.last().end;
    const qint64 fileSize = file->size();
    const qint64 recordsEnd =
        metadata.offset >= recordsStart && metadata.offset <= fileSize ? metadata.offset : fileSize;
    if (recordsStart >= 0 && recordsStart <= recordsEnd && file->seek(recordsStart)) {
        QByteArray recordBytes = file->read(recordsEnd - recordsStart);
        QBuffer records(&recordBytes);
        records.open(QIODevice::ReadOnly);
        QDataStream recordStream(&records);
        recordStream.setVersion(StreamVersion);
        items = loadItemMetadata15(recordStream, count, cut);
        // A file that ends right after its records has no save folder.
        if (!recordStream.atEnd()) {
            FieldReader fields(recordStream);
            fields >> saveFolder;
            if (fields.refused())
                saveFolder.clear();
        }
    }
    const auto fail = [&](const Error& error) {
        // None of the items was reported: all of them go, also those
        // already in the store.
        legacyscene::cleanupItemList(items, 0);
        if (error.isError())
            job->errors.append(wrapped(error, loaderr));
        finishLoad(job);
    };
    // A record cut short is a damaged file; only a forced recovery keeps
    // what came before it. A file that announces images and gives none is
    // damaged, recovered or not. Either way the open scene is touched only
    // now.
    if (items.isEmpty() && !cut)
        warnNothingRead(fileName, count, 0);
    if ((cut && !recoveringLoad) || items.isEmpty()) {
        legacyscene::cleanupItemList(items, 0);
        failDamaged(job);
        return;
    }
    if (!beginOldestLoad(metadata, 2 * count, job)) {
        legacyscene::cleanupItemList(items, 0);
        return;
    }
    if (stateRead)
        emitSceneState(state, job);

    legacyscene::validateIdAndDepth(items);
    QList<GraphicsImageItem*> images;
    for (GraphicsItem* item : std::as_const(items)) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item))
            images.append(image);
    }
    if (images.size() != metadata.images.size()) {
        qDebug() << Q_FUNC_INFO;
        qWarning().noquote() << QStringLiteral("%1 holds %2 image records for %3 image sections")
                                    .arg(fileName)
                                    .arg(images.size())
                                    .arg(metadata.images.size());
    }

    // First pass: the sections, in image order. A 4-byte section names the
    // item whose image this one shares, or -1 for a linked file.
    QList<qint32> references(images.size(), -1);
    QList<ResourceHandle> handles(images.size());
    for (int k = 0; k < count; ++k) {
        if (k < images.size() && k < metadata.images.size()) {
            const ImageMetaData& section = metadata.images.at(k);
            const qint64 length = section.end - section.start;
            const bool inside = section.start >= 0 && length >= 0 && section.end <= fileSize;
            if (inside && length == 4) {
                if (file->seek(section.start)) {
                    qint32 reference = -1;
                    stream >> reference;
                    references[k] = reference;
                }
            } else if (inside && length > 0 && file->seek(section.start)) {
                GraphicsImageItem* image = images.at(k);
                const QByteArray bytes = file->read(length);
                handles[k] = cacheImage(legacyscene::imageDataFromData(imageSourceTable.value(image),
                                                                       imageSizeTable.value(image, QSize()), bytes),
                                        true);
            }
        }
        emitProgress(k + 1, job);
        if (job->isCanceled())
            return fail(Error());
    }

    const Result<EmptyResultType> folderStored = serializer.storeLastSavePath(saveFolder);
    if (folderStored.isError())
        return fail(folderStored.error());

    // Second pass: images attached, every item stored under the id the
    // file gave it, so that a reference finds the item it names.
    int k = 0;
    for (int r = 0; r < items.size(); ++r) {
        GraphicsItem* item = items.at(r);
        if (auto* image = qobject_cast<GraphicsImageItem*>(item)) {
            if (handles.at(k).isValid()) {
                image->setImage(handles.at(k));
            } else if (references.at(k) == -1) {
                // A linked file, or an image that its section could not
                // give: read from the file the record names. Kept when it
                // cannot be read, so that the link can be mended later.
                const QString source = imageSourceTable.value(image);
                if (!source.isEmpty()) {
                    ImageData data;
                    data.origin = source;
                    data.source = source;
                    data.size = imageSizeTable.value(image, QSize());
                    data.originalSize = QSize();
                    data.sourceType = 1;
                    handles[k] = cacheImage(data, true);
                    image->setImage(handles.at(k));
                }
            } else {
                for (int earlier = r - 1; earlier >= 0; --earlier) {
                    auto* other = qobject_cast<GraphicsImageItem*>(items.at(earlier));
                    if (!other || other->getId() != references.at(k))
                        continue;
                    if (other->hasImage())
                        image->setImage(other->getImage());
                    break;
                }
            }
            emitProgress(count + k + 1, job);
            if (job->isCanceled())
                return fail(Error());
            ++k;
        }
        const Result<long long> stored = serializer.storeItem(item, item->getId());
        if (stored.isError())
            return fail(stored.error());
        item->setId(stored.value());
    }

    for (GraphicsItem* item : std::as_const(items)) {
        if (!item->parentItem())
            emitItemGenerated(item, job);
    }
    finishLoad(job);
}

QList<GraphicsItem*> SaveFileLoader::loadItemMetadata15(QDataStream& stream, int count, bool& cut)
{
    cut = false;
    imageSizeTable.clear();
    imageSourceTable.clear();
    QList<GraphicsItem*> items;
    for (int read = 0; read < count && !stream.atEnd(); ++read) {
        FieldReader fields(stream);
        QString source, name;
        float opacity = 0;
        QTransform transform;
        qint32 id = 0;
        double z = 0;
        QPointF cropOffset;
        QPolygonF crop;
        fields >> source >> name >> opacity >> transform >> id >> z >> cropOffset >> crop;
        if (!isSoundOpacity(opacity))
            fields.refuse();
        if (fields.refused()) {
            cut = true;
            break; // the next record cannot be found
        }

        auto* image = new GraphicsImageItem(name, QPointF(0, 0));
        imageSourceTable.insert(image, source);
        image->setId(qint64(id));
        image->setItemOpacity(opacity);
        image->setTransform(transform);
        image->setImageTransform(QTransform::fromTranslate(-cropOffset.x(), -cropOffset.y()));
        QPainterPath bounds;
        bounds.addPolygon(crop);
        image->setImageBounds(bounds);
        image->setZValue(std::isfinite(z) ? z : 0.0); // the depth sort needs numbers
        items.append(image);

        QList<GraphicsTextItem*> notes;
        const bool notesRead = readNotes(stream, -1, image, notes);
        for (GraphicsTextItem* note : std::as_const(notes))
            items.append(note);
        if (!notesRead) {
            cut = true;
            break;
        }
    }
    return items;
}
