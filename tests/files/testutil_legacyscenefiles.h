#pragma once

// Old binary scene files for the tests: a fixture with the image cache over
// the scene store, a reader of the layout written from the format's
// description, and a writer of the older versions (1.6 to 1.10) built the
// same way.

#include "testutil_scenefiles.h"

#include "app/images/imagecache.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "framework/core/versionutils.h"

#include <QBuffer>
#include <QImage>
#include <QMutex>
#include <QPainterPath>
#include <QProcess>

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

// The store, the loader on its thread and the program's image cache, which
// the old readers decode into.
class LegacySceneFixture : public SceneFileFixture
{
public:
    struct LoadedImage
    {
        GraphicsImageItem* item = nullptr;
        qint64 resourceId = -1;
        bool failed = false;
    };

    explicit LegacySceneFixture(const StoreFactory& makeStore = {}) : SceneFileFixture(makeStore)
    {
        cache = std::make_unique<ImageCache>(*server, *store);
        cache->setCacheMode(ImageCache::InMemory);
        ImageCache::instance = cache.get();
        // Direct: the test reads the lists once the run has ended.
        QObject::connect(
            loader.get(), &SaveFileLoader::itemImageLoaded, loader.get(),
            [this](GraphicsImageItem* item, ResourceHandle handle, LoadJob*) {
                QMutexLocker locker(&mutex);
                images.append({item, handle.getResourceId(), handle.loadStatus().isError()});
                handles.append(handle);
            },
            Qt::DirectConnection);
        QObject::connect(
            loader.get(), &BaseLoader::progressMessage, loader.get(),
            [this](QString message, bool, LoadJob*) {
                QMutexLocker locker(&mutex);
                messages.append(message);
            },
            Qt::DirectConnection);
        QObject::connect(
            loader.get(), &BaseLoader::progressRangeChanged, loader.get(),
            [this](int min, int max, LoadJob*) {
                QMutexLocker locker(&mutex);
                ranges.append({min, max});
            },
            Qt::DirectConnection);
        QObject::connect(
            loader.get(), &SaveFileLoader::partialItemGenerated, loader.get(),
            [this](GraphicsItem* item, LoadJob*) {
                QMutexLocker locker(&mutex);
                partialItems.append(item);
            },
            Qt::DirectConnection);
    }

    ~LegacySceneFixture()
    {
        pool.waitForDone();
        handles.clear();
        qDeleteAll(answerer.items);
        answerer.items.clear();
        ImageCache::instance = nullptr;
        cache.reset();
    }

    ResourceHandle cachePng(const QByteArray& png)
    {
        ImageData data;
        data.format = QStringLiteral("png");
        data.data = png;
        return cache->cacheImage(data, true).value();
    }

    ResourceHandle cacheLinked(const QString& path)
    {
        ImageData data;
        data.origin = path;
        data.source = path;
        data.sourceType = 1;
        return cache->cacheImage(data, true).value();
    }

    std::unique_ptr<ImageCache> cache;
    QMutex mutex;
    QList<LoadedImage> images;
    QList<ResourceHandle> handles;
    QStringList messages;
    QList<QPair<int, int>> ranges;
    QList<GraphicsItem*> partialItems;
};

inline QByteArray pngBytes(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// An old scene file read from the layout alone.
struct ParsedLegacyFile
{
    struct Record
    {
        QString kind;
        qint32 id = 0;
        int depth = 0;
        int children = 0;
        QTransform transform;
        QString text; // a note's plain text, an image's source
    };

    bool ok = false;
    QString version;
    qint16 itemCount = -1;
    qint16 imageCount = -1;
    qint64 offset = -1;
    QString programVersion;
    QString checksum;
    qint64 hashStart = 0;
    qint32 nextItemId = 0;
    QRectF sceneRect;
    qint64 stateEnd = 0;
    QList<SaveFileLoader::ImageMetaData> index;
    QList<Record> records;
    QString saveDirectory;
    QByteArray bytes;

    QByteArray section(int i) const { return bytes.mid(index.at(i).start, index.at(i).end - index.at(i).start); }
    // A 4-byte section's id; -2 for an image.
    qint32 reference(int i) const
    {
        const QByteArray data = section(i);
        if (data.size() != 4)
            return -2;
        QDataStream stream(data);
        qint32 id = 0;
        stream >> id;
        return id;
    }
};

inline void parseLegacyRecord(QDataStream& stream, int depth, ParsedLegacyFile& parsed)
{
    ParsedLegacyFile::Record record;
    record.depth = depth;
    qint64 end = 0;
    stream >> end >> record.kind;
    qint32 children = 0;
    if (record.kind == QLatin1String("GraphicsImageItem")) {
        QString name;
        double opacity = 0, z = 0;
        QTransform imageTransform;
        QPainterPath bounds;
        qint32 flags = 0;
        bool hasSize = false;
        QSize size;
        stream >> record.text >> name >> opacity >> record.transform >> record.id >> z >> imageTransform >> bounds
            >> flags >> hasSize >> size >> children;
    } else if (record.kind == QLatin1String("GraphicsTextItem")) {
        double z = 0;
        QColor base, background;
        stream >> record.text >> record.transform >> record.id >> z >> base >> background >> children;
    }
    record.children = children;
    parsed.records.append(record);
    stream.device()->seek(end);
    for (int i = 0; i < children; ++i)
        parseLegacyRecord(stream, depth + 1, parsed);
}

inline ParsedLegacyFile parseLegacyFile(const QByteArray& bytes)
{
    ParsedLegacyFile parsed;
    parsed.bytes = bytes;
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_13);
    stream >> parsed.version >> parsed.itemCount >> parsed.imageCount >> parsed.offset >> parsed.programVersion
        >> parsed.checksum;
    parsed.hashStart = stream.device()->pos();
    stream >> parsed.nextItemId;
    if (parsed.nextItemId != 0) {
        QTransform transform;
        qint32 h = 0, v = 0;
        stream >> parsed.sceneRect >> transform >> h >> v;
    }
    parsed.stateEnd = stream.device()->pos();
    if (parsed.offset < 0 || parsed.offset > bytes.size())
        return parsed;
    stream.device()->seek(parsed.offset);
    for (int i = 0; i < parsed.imageCount; ++i) {
        SaveFileLoader::ImageMetaData entry;
        stream >> entry.id >> entry.start >> entry.end;
        parsed.index.append(entry);
    }
    const bool endsAfterIndex = stream.status() == QDataStream::Ok && stream.atEnd();
    stream.device()->seek(parsed.index.isEmpty() ? parsed.stateEnd : parsed.index.last().end);
    for (int i = 0; i < parsed.itemCount; ++i)
        parseLegacyRecord(stream, 0, parsed);
    stream >> parsed.saveDirectory;
    parsed.ok = endsAfterIndex && stream.status() == QDataStream::Ok && stream.device()->pos() == parsed.offset;
    return parsed;
}

// The stream an old scene file is written into, and its image sections.
class LegacyStreamWriter
{
public:
    explicit LegacyStreamWriter(QString version, int streamVersion = QDataStream::Qt_5_13)
        : version(std::move(version))
    {
        buffer.setBuffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        stream.setDevice(&buffer);
        stream.setVersion(streamVersion);
    }

    // A section of raw bytes (PNG data, or a 4-byte reference).
    void section(qint32 id, const QByteArray& data)
    {
        const qint64 start = buffer.pos();
        stream.writeRawData(data.constData(), int(data.size()));
        sections.append({id, start, buffer.pos()});
    }

    void reference(qint32 id, qint32 refersTo)
    {
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        out << refersTo;
        section(id, data);
    }

    void raw(const QByteArray& data) { stream.writeRawData(data.constData(), int(data.size())); }

    // The image index at the stream's position, its offset written at
    // offsetPosition.
    void writeIndex(qint64 offsetPosition)
    {
        const qint64 indexStart = buffer.pos();
        for (const SaveFileLoader::ImageMetaData& entry : std::as_const(sections))
            stream << entry.id << entry.start << entry.end;
        buffer.seek(offsetPosition);
        stream << indexStart;
    }

    QString version;
    QByteArray bytes;
    QBuffer buffer;
    QDataStream stream;
    QList<SaveFileLoader::ImageMetaData> sections;
};

// Writes old scene files of any version from 1.6 to 1.10 field by field.
class OldSceneWriter : public LegacyStreamWriter
{
public:
    explicit OldSceneWriter(QString version) : LegacyStreamWriter(std::move(version)) {}

    bool atLeast(const char* other) const { return compareVersions(version, QString::fromLatin1(other)) >= 0; }

    void header(qint16 itemCount, qint16 imageCount, QString programVersion = QStringLiteral("2.0.3"),
                qint32 nextItemId = 40)
    {
        stream << version << itemCount << imageCount;
        offsetPos = buffer.pos();
        stream << qint64(0);
        if (atLeast("1.9"))
            stream << programVersion;
        if (atLeast("1.10")) {
            checksumPos = buffer.pos();
            stream << QString(32, QLatin1Char('X'));
        }
        hashStart = buffer.pos();
        stream << nextItemId;
        if (nextItemId != 0)
            stream << QRectF(-10, -20, 300, 200) << QTransform::fromScale(2, 2) << qint32(5) << qint32(6);
    }

    // An image record with `children` child records following it.
    void image(qint32 id, const QString& source, int children, QPointF position = QPointF(),
               const QTransform& crop = QTransform())
    {
        const QTransform transform = QTransform::fromTranslate(position.x(), position.y());
        if (!atLeast("1.9")) {
            stream << QStringLiteral("GraphicsImageItem") << source << QStringLiteral("image") << 1.0 << transform
                   << id << 0.0;
            if (atLeast("1.8"))
                stream << crop << QPainterPath() << qint32(0);
            else {
                stream << QPointF() << QPolygonF();
                if (atLeast("1.7"))
                    stream << qint32(0);
            }
            stream << qint32(children);
            return;
        }
        QByteArray body;
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_13);
        out << QStringLiteral("GraphicsImageItem") << source << QStringLiteral("image") << 1.0 << transform << id
            << 0.0 << crop << QPainterPath() << qint32(0) << false << QSize() << qint32(children);
        framed(body);
    }

    void note(qint32 id, const QString& text, int children)
    {
        if (!atLeast("1.9")) {
            stream << QStringLiteral("GraphicsTextItem") << text << QTransform() << id << 0.0
                   << QColor(122, 122, 122) << QColor(0, 0, 0, 51) << qint32(children);
            return;
        }
        QByteArray body;
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_13);
        out << QStringLiteral("GraphicsTextItem") << text << QTransform() << id << 0.0 << QColor(122, 122, 122)
            << QColor(0, 0, 0, 51) << qint32(children);
        framed(body);
    }

    QByteArray finish(bool withSaveDirectory = true)
    {
        if (withSaveDirectory)
            stream << QStringLiteral("/old/folder");
        writeIndex(offsetPos);
        if (checksumPos > 0) {
            buffer.seek(checksumPos);
            stream << md5(bytes.mid(hashStart));
        }
        return bytes;
    }

    qint64 offsetPos = 0;
    qint64 checksumPos = 0;
    qint64 hashStart = 0;

private:
    void framed(const QByteArray& body)
    {
        stream << qint64(buffer.pos() + 8 + body.size());
        stream.writeRawData(body.constData(), int(body.size()));
    }
};

struct OldNote
{
    QString text;
    QTransform transform;
    QColor textColor = QColor(122, 122, 122);
    QColor background = QColor(0, 0, 0, 51);
};

// Writes scene files of 1.2 to 1.5 as their writers laid them down: 1.2 to
// 1.4 in the encoding of Qt 5.6, 1.5 in that of Qt 5.13, both with doubles
// for every floating-point field.
class OldestSceneWriter : public LegacyStreamWriter
{
public:
    OldestSceneWriter(QString version, qint32 count)
        : LegacyStreamWriter(version, version == QLatin1String("1.5") ? QDataStream::Qt_5_13 : QDataStream::Qt_5_6)
    {
        stream << this->version << count;
        if (hasIndex()) {
            offsetPos = buffer.pos();
            stream << qint64(0);
        }
    }

    bool hasIndex() const { return version == QLatin1String("1.4") || version == QLatin1String("1.5"); }

    // From 1.4 on the state starts with the next item id; 0 is all there is.
    void state(qint32 nextItemId = 40)
    {
        if (hasIndex()) {
            stream << nextItemId;
            if (nextItemId == 0)
                return;
        }
        stream << QRectF(-10, -20, 300, 200) << QTransform::fromScale(2, 2) << qint32(5) << qint32(6);
    }

    // The fields before the scanlines of a 1.2 or 1.3 record.
    void scanlineFields(const QString& name, qint32 byteCount, qint32 width, qint32 height, qint32 format,
                        const QPolygonF& crop = QPolygonF(), double opacity = 1,
                        const QTransform& transform = QTransform())
    {
        stream << name << opacity << transform << byteCount << width << height << format;
        if (version == QLatin1String("1.3"))
            stream << crop;
    }

    // A 1.2 or 1.3 record of the image's own scanlines.
    void scanlines(const QString& name, const QImage& image, const QPolygonF& crop = QPolygonF(), double opacity = 1,
                   const QTransform& transform = QTransform())
    {
        scanlineFields(name, qint32(image.sizeInBytes()), image.width(), image.height(), qint32(image.format()),
                       crop, opacity, transform);
        raw(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())));
    }

    // A 1.4 record; its PNG is also listed in the index, as the writer did.
    void pngRecord(const QString& name, const QByteArray& png, const QList<OldNote>& notes = {}, qint32 id = 0,
                   const QPolygonF& crop = QPolygonF(), const QString& source = QString())
    {
        stream << source << name << 1.0 << QTransform::fromTranslate(3, 4) << crop << id;
        const qint64 start = buffer.pos();
        raw(png);
        sections.append({qint32(sections.size()), start, buffer.pos()});
        writeNotes(notes);
    }

    void writeNotes(const QList<OldNote>& notes)
    {
        stream << qint32(notes.size());
        for (const OldNote& note : notes)
            stream << note.text << note.transform << note.textColor << note.background;
    }

    // 1.5: the sections (section, reference) come first, then the records.
    void record15(qint32 id, const QString& source = QString(), const QList<OldNote>& notes = {}, double z = 0)
    {
        stream << source << QStringLiteral("image%1").arg(id) << 1.0 << QTransform::fromTranslate(id, 0) << id << z
               << QPointF(1, 2) << QPolygonF(QRectF(1, 2, 3, 3));
        writeNotes(notes);
    }

    QByteArray finish(bool withSaveFolder = true)
    {
        if (!hasIndex())
            return bytes;
        if (version == QLatin1String("1.5") && withSaveFolder)
            stream << QStringLiteral("/old/folder");
        writeIndex(offsetPos);
        return bytes;
    }

    qint64 offsetPos = 0;
};

// Hostile files are opened in a child process of the test program whose
// address space leaves room for the file and its items, not for what a
// hostile count or length announces: allocating that, recursing as deep as
// records nest or waiting forever fails the case. The child runs the test
// function `childFunction` with the environment given.
inline bool runHostileChild(const QString& childFunction, const QHash<QString, QString>& variables,
                            QByteArray& output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {childFunction});
    const bool ended = child.waitForFinished(180000);
    output = child.readAll();
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// The child's side: limits the address space to what the process uses now
// plus 1 GiB. Sanitizers reserve vast ranges of their own: no limit then.
inline bool limitAddressSpace()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    long pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        fclose(statm);
    }
    if (pages <= 0)
        return false;
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
    const rlimit bound{limit, limit};
    return setrlimit(RLIMIT_AS, &bound) == 0;
#else
    return true;
#endif
}
