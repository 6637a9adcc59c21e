// Item records: the data-stream form of scene items with their children,
// shared by old scene files, the clipboard and the hierarchy panel's drag.
//
// Records come from outside (other instances through the clipboard, old
// files), so the readers trust no count, length or position in them: each is
// checked against the bytes that are really there before anything is
// allocated or looped over, and nesting is bounded.

#include "app/files/savefileloader.h"
#include "app/files/recordfields.h"

#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicstextitem.h"
#include "framework/core/numberchecks.h"
#include "framework/core/versionutils.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

using scenefile::FieldReader;
using scenefile::adjustOldNote;

namespace {

// Bodies are always encoded as Qt 5.13 to 5.15 encoded them (stream version
// 19), whatever the caller's stream uses for the framing.
constexpr QDataStream::Version BodyStreamVersion = QDataStream::Qt_5_15;

const QString ImageKind = QStringLiteral("GraphicsImageItem");
const QString NoteKind = QStringLiteral("GraphicsTextItem");
const QString DrawKind = QStringLiteral("GraphicsDrawItem");
const QString GroupKind = QStringLiteral("GraphicsGroupItem");

// Deeper than any hierarchy a user builds, and shallow enough that reading a
// chain of records and deleting the items made from it stay well inside a
// thread's stack: both recurse once per level.
constexpr int MaxRecordNesting = 256;

// The least a record of the current form takes: its end position. An old
// record takes at least the length of its kind.
constexpr qint64 MinCurrentRecordBytes = 8;
constexpr qint64 MinOldRecordBytes = 4;

// The kinds the records know, in the order the writer tests them.
enum class RecordKind { None, Image, Note, Drawing, Group };

RecordKind recordKind(const GraphicsItem* item)
{
    if (qobject_cast<const GraphicsImageItem*>(item))
        return RecordKind::Image;
    if (qobject_cast<const GraphicsTextItem*>(item))
        return RecordKind::Note;
    if (qobject_cast<const GraphicsDrawItem*>(item))
        return RecordKind::Drawing;
    if (qobject_cast<const GraphicsGroupItem*>(item))
        return RecordKind::Group;
    return RecordKind::None;
}

RecordKind recordKind(const QString& kind)
{
    if (kind == ImageKind)
        return RecordKind::Image;
    if (kind == NoteKind)
        return RecordKind::Note;
    if (kind == DrawKind)
        return RecordKind::Drawing;
    if (kind == GroupKind)
        return RecordKind::Group;
    return RecordKind::None;
}

// Reads records into new items. A refused record (a failed check) counts as
// one of unknown kind, and so does a record nested too deep.
class RecordReader
{
public:
    enum class Form { Current, Form18, Form17, Form16 };
    enum class Outcome { Read, Unknown, Refused };

    RecordReader(QHash<GraphicsImageItem*, QSize>& sizes, QHash<GraphicsImageItem*, QString>& sources)
        : sizes(sizes)
        , sources(sources)
    {
    }

    // Appends the new item and then its descendants to items.
    Outcome read(Form form, QDataStream& stream, GraphicsItem* parent, QList<GraphicsItem*>& items)
    {
        int depth = 0;
        for (GraphicsItem* ancestor = parent; ancestor; ancestor = ancestor->parentItem())
            ++depth;
        return form == Form::Current ? readCurrent(stream, parent, depth, items)
                                     : readOld(form, stream, parent, depth, items);
    }

private:
    Outcome readCurrent(QDataStream& stream, GraphicsItem* parent, int depth, QList<GraphicsItem*>& items)
    {
        QIODevice* device = stream.device();
        if (depth > MaxRecordNesting || !device)
            return Outcome::Refused;

        // A record counts only when its end lies after its own end position
        // and within the data: one pointing back would be read again and
        // again.
        qint64 end = 0;
        stream >> end;
        const qint64 bodyStart = device->pos();
        if (stream.status() != QDataStream::Ok || end < bodyStart || end - bodyStart > device->bytesAvailable())
            return Outcome::Refused;

        QString kindName;
        FieldReader head(stream, end);
        head >> kindName;
        if (head.refused() || device->pos() > end)
            return Outcome::Refused;
        const RecordKind kind = recordKind(kindName);
        if (kind == RecordKind::None)
            return Outcome::Unknown; // the stream stays just after the kind

        // The rest of the body is read on its own, so that no field can reach
        // into the next record and the device ends up at the end position,
        // past any field that a later writer added.
        const qint64 rest = end - device->pos();
        QByteArray body = device->read(rest);
        if (body.size() != rest)
            return Outcome::Refused;
        QDataStream bodyStream(body);
        bodyStream.setVersion(stream.version());
        bodyStream.setByteOrder(stream.byteOrder());
        bodyStream.setFloatingPointPrecision(stream.floatingPointPrecision());
        FieldReader fields(bodyStream);

        GraphicsItem* item = nullptr;
        qint32 childCount = 0;
        switch (kind) {
        case RecordKind::Image:
            item = readCurrentImage(fields, stream, parent, childCount);
            break;
        case RecordKind::Note:
            item = readCurrentNote(fields, stream, parent, childCount);
            break;
        case RecordKind::Drawing:
            item = readCurrentDrawing(fields, bodyStream, stream, parent, childCount);
            break;
        case RecordKind::Group:
            item = readCurrentGroup(fields, stream, parent, childCount);
            break;
        case RecordKind::None:
            break;
        }
        if (!item)
            return Outcome::Refused;
        items.append(item);

        for (qint32 i = 0; i < childCount; ++i) {
            if (readCurrent(stream, item, depth + 1, items) != Outcome::Read)
                break;
        }
        return Outcome::Read;
    }

    // Null when the record is refused; the fields are all read and checked
    // before the item is made.
    GraphicsImageItem* readCurrentImage(FieldReader& fields, QDataStream& stream, GraphicsItem* parent,
                                        qint32& childCount)
    {
        QString source, name;
        float opacity = 0;
        QTransform transform, imageTransform;
        qint32 id = 0, renderFlags = 0;
        double z = 0;
        QPainterPath bounds;
        bool hasImageSize = false;
        QSize imageSize;
        fields >> source >> name >> opacity >> transform >> id >> z >> imageTransform >> bounds >> renderFlags
            >> hasImageSize >> imageSize >> childCount;

        qint32 playbackState = 0, currentFrame = -1;
        float playbackSpeed = 1.0f;
        BigRational orderValue(0, BigInteger(1));
        bool locked = false;
        QString comment;
        if (!fields.atEnd())
            fields >> playbackState >> playbackSpeed >> currentFrame >> orderValue >> locked >> comment;
        if (!isSoundOpacity(opacity) || playbackState < GraphicsImageItem::NoPlayback
            || playbackState > GraphicsImageItem::Playing)
            fields.refuse();
        if (fields.refused() || !childrenFit(stream, childCount, MinCurrentRecordBytes))
            return nullptr;

        auto* image = new GraphicsImageItem(name, QPointF(0, 0));
        sources.insert(image, source);
        image->setParentItem(parent);
        image->setId(qint64(id));
        image->setItemOpacity(opacity);
        image->setTransform(transform);
        image->setImageTransform(imageTransform);
        image->setImageBounds(bounds);
        image->setZValue(z);
        image->setOrderValue(orderValue);
        image->setLocked(locked);
        image->setComment(comment);
        image->setRenderFlags(GraphicsImageItem::RenderFlags(renderFlags));
        image->setPlaybackState(GraphicsImageItem::PlaybackState(playbackState));
        image->setPlaybackSpeed(playbackSpeed);
        image->setCurrentFrame(currentFrame);
        if (hasImageSize)
            sizes.insert(image, imageSize);
        return image;
    }

    GraphicsTextItem* readCurrentNote(FieldReader& fields, QDataStream& stream, GraphicsItem* parent,
                                      qint32& childCount)
    {
        QString plainText;
        QTransform transform;
        qint32 id = 0;
        double z = 0;
        QColor baseColor, background;
        fields >> plainText >> transform >> id >> z >> baseColor >> background >> childCount;

        // Records of 1.9 end here; their colours and look are converted as
        // those of the older forms.
        const bool current = !fields.atEnd();
        QString richText, name, comment;
        QSizeF fixedSize(-1, -1);
        BigRational orderValue(0, BigInteger(1));
        bool locked = false;
        qint32 noteStyle = 0;
        if (current)
            fields >> richText >> fixedSize >> name >> orderValue >> locked >> comment;
        if (!fields.atEnd())
            fields >> noteStyle;
        if (noteStyle != GraphicsTextItem::Comfortable && noteStyle != GraphicsTextItem::Compact)
            fields.refuse();
        if (fields.refused() || !childrenFit(stream, childCount, MinCurrentRecordBytes))
            return nullptr;

        auto* note = new GraphicsTextItem(QPointF(0, 0));
        if (!richText.isEmpty())
            note->setHtml(richText);
        else
            note->setPlainText(plainText);
        note->setParentItem(parent);
        note->setTransform(transform);
        note->setId(qint64(id));
        note->setName(name);
        note->setZValue(z);
        note->setOrderValue(orderValue);
        note->setLocked(locked);
        note->setComment(comment);
        note->setNoteStyle(GraphicsTextItem::NoteStyle(noteStyle), false);
        note->setFixedSize(fixedSize);
        if (current)
            note->setBackgroundColor(background);
        else
            adjustOldNote(note, baseColor, background);
        return note;
    }

    // The strokes are checked against the bytes of the body before any is
    // read: a count or a path beyond them refuses the record.
    GraphicsDrawItem* readCurrentDrawing(FieldReader& fields, QDataStream& body, QDataStream& stream,
                                         GraphicsItem* parent, qint32& childCount)
    {
        QTransform transform;
        qint32 id = 0, strokeCount = 0;
        double z = 0;
        QString name, comment;
        BigRational orderValue(0, BigInteger(1));
        bool locked = false;
        fields >> transform >> id >> z >> name >> orderValue >> locked >> comment >> strokeCount;
        QList<GraphicsDrawItem::Stroke> strokes;
        if (fields.refused() || body.status() != QDataStream::Ok
            || !GraphicsDrawItem::readCheckedStrokes(body, strokeCount, strokes))
            return nullptr;
        fields >> childCount;
        if (fields.refused() || !childrenFit(stream, childCount, MinCurrentRecordBytes))
            return nullptr;

        auto* drawing = new GraphicsDrawItem();
        drawing->setParentItem(parent);
        drawing->setTransform(transform);
        drawing->setId(qint64(id));
        drawing->setName(name);
        drawing->setZValue(z);
        drawing->setOrderValue(orderValue);
        drawing->setLocked(locked);
        drawing->setComment(comment);
        drawing->setStrokes(strokes);
        return drawing;
    }

    GraphicsGroupItem* readCurrentGroup(FieldReader& fields, QDataStream& stream, GraphicsItem* parent,
                                        qint32& childCount)
    {
        QTransform transform;
        qint32 id = 0;
        double z = 0;
        QString name, comment;
        BigRational orderValue(0, BigInteger(1));
        bool locked = false;
        QColor background;
        fields >> transform >> id >> z >> name >> orderValue >> locked >> comment >> background >> childCount;
        qint32 lockMode = qint32(GraphicsGroupItem::LockMode::Closed);
        if (!fields.atEnd())
            fields >> lockMode;
        if (fields.refused() || !childrenFit(stream, childCount, MinCurrentRecordBytes))
            return nullptr;

        auto* group = new GraphicsGroupItem();
        group->setParentItem(parent);
        group->setTransform(transform);
        group->setId(qint64(id));
        group->setName(name);
        group->setZValue(z);
        group->setOrderValue(orderValue);
        group->setLocked(locked);
        group->setComment(comment);
        group->setBackgroundColor(background);
        group->setLockMode(GraphicsGroupItem::LockMode(lockMode));
        return group;
    }

    // Records of 1.6 to 1.8: no framing, so nothing can be skipped; a record
    // of unknown kind leaves the stream wherever its kind ended.
    Outcome readOld(Form form, QDataStream& stream, GraphicsItem* parent, int depth, QList<GraphicsItem*>& items)
    {
        if (depth > MaxRecordNesting || !stream.device())
            return Outcome::Refused;

        FieldReader fields(stream);
        QString kindName;
        fields >> kindName;
        if (fields.refused())
            return Outcome::Refused;
        GraphicsItem* item = nullptr;
        qint32 childCount = 0;
        switch (recordKind(kindName)) {
        case RecordKind::Image:
            item = readOldImage(form, fields, stream, parent, childCount);
            break;
        case RecordKind::Note:
            item = readOldNote(fields, stream, parent, childCount);
            break;
        default:
            return Outcome::Unknown;
        }
        if (!item)
            return Outcome::Refused;
        items.append(item);

        // Every child is tried, also after one of unknown kind; once the data
        // ran out, further tries could read nothing.
        for (qint32 i = 0; i < childCount; ++i) {
            if (stream.atEnd() || stream.status() != QDataStream::Ok)
                break;
            if (readOld(form, stream, item, depth + 1, items) == Outcome::Refused)
                break;
        }
        return Outcome::Read;
    }

    GraphicsImageItem* readOldImage(Form form, FieldReader& fields, QDataStream& stream, GraphicsItem* parent,
                                    qint32& childCount)
    {
        QString source, name;
        float opacity = 0;
        QTransform transform, imageTransform;
        qint32 id = 0, renderFlags = 0;
        double z = 0;
        QPainterPath bounds;
        fields >> source >> name >> opacity >> transform >> id >> z;
        if (form == Form::Form18) {
            fields >> imageTransform >> bounds >> renderFlags;
        } else {
            QPointF cropOffset;
            QPolygonF cropPolygon;
            fields >> cropOffset >> cropPolygon;
            if (form == Form::Form17)
                fields >> renderFlags;
            imageTransform = QTransform::fromTranslate(-cropOffset.x(), -cropOffset.y());
            bounds.addPolygon(cropPolygon);
        }
        // Read before the item is made, so that a refused count makes none.
        fields >> childCount;
        if (!isSoundOpacity(opacity))
            fields.refuse();
        if (fields.refused() || !childrenFit(stream, childCount, MinOldRecordBytes))
            return nullptr;

        auto* image = new GraphicsImageItem(name, QPointF(0, 0));
        sources.insert(image, source);
        image->setParentItem(parent);
        image->setId(qint64(id));
        image->setItemOpacity(opacity);
        image->setTransform(transform);
        image->setImageTransform(imageTransform);
        image->setImageBounds(bounds);
        image->setZValue(z);
        if (form != Form::Form16)
            image->setRenderFlags(GraphicsImageItem::RenderFlags(renderFlags));
        return image;
    }

    // The note record is the same in all old forms.
    GraphicsTextItem* readOldNote(FieldReader& fields, QDataStream& stream, GraphicsItem* parent,
                                  qint32& childCount)
    {
        QString plainText;
        QTransform transform;
        qint32 id = 0;
        double z = 0;
        QColor baseColor, background;
        fields >> plainText >> transform >> id >> z >> baseColor >> background >> childCount;
        if (fields.refused() || !childrenFit(stream, childCount, MinOldRecordBytes))
            return nullptr;

        auto* note = new GraphicsTextItem(QPointF(0, 0));
        note->setPlainText(plainText);
        note->setParentItem(parent);
        note->setTransform(transform);
        note->setId(qint64(id));
        note->setZValue(z);
        adjustOldNote(note, baseColor, background);
        return note;
    }

    // Every announced child takes at least some bytes of what is left.
    static bool childrenFit(QDataStream& stream, qint32 count, qint64 minRecordBytes)
    {
        return count <= 0 || qint64(count) * minRecordBytes <= stream.device()->bytesAvailable();
    }

    QHash<GraphicsImageItem*, QSize>& sizes;
    QHash<GraphicsImageItem*, QString>& sources;
};

} // namespace

void SaveFileLoader::writeItemMetadata(QDataStream& stream, QList<GraphicsItem*> items, WriteMetadataOptions options)
{
    // Depths are written relative to the lowest item, so that pasted items
    // keep their order among themselves whatever the source scene's values.
    bool first = true;
    double lowestZ = 0;
    for (const GraphicsItem* item : std::as_const(items)) {
        if (!item)
            continue;
        if (first || item->zValue() < lowestZ)
            lowestZ = item->zValue();
        first = false;
    }
    for (const GraphicsItem* item : std::as_const(items))
        writeSingleItemMetadata(stream, item, lowestZ, options, 0);
}

void SaveFileLoader::writeSingleItemMetadata(QDataStream& stream, const GraphicsItem* item, double lowestZ,
                                             WriteMetadataOptions options, int nesting)
{
    QByteArray body;
    QList<GraphicsItem*> children;
    {
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        out.setVersion(BodyStreamVersion);

        const RecordKind kind = item ? recordKind(item) : RecordKind::None;
        if (kind != RecordKind::None) {
            if (!options.testFlag(NoChildren) && !(options.testFlag(LegacyCompatible) && nesting != 0)) {
                children = item->childItems(false);
                // Old files carry only notes as children.
                if (options.testFlag(LegacyCompatible)) {
                    children.erase(std::remove_if(children.begin(), children.end(),
                                                  [](const GraphicsItem* child) {
                                                      return recordKind(child) != RecordKind::Note;
                                                  }),
                                   children.end());
                }
            }
        }
        // Items of the written list carry where they are in the scene, so that
        // they come back in place without their parents.
        const QTransform transform = item ? (nesting == 0 ? item->worldTransform() : item->transform()) : QTransform();
        const qint32 id = item ? qint32(quint32(quint64(item->getId()))) : 0;
        const double z = item ? item->zValue() - lowestZ : 0;
        const qint32 childCount = qint32(children.size());

        switch (kind) {
        case RecordKind::Image: {
            const auto* image = static_cast<const GraphicsImageItem*>(item);
            out << ImageKind << image->getSource() << image->getName() << image->getItemOpacity() << transform
                << id << z << image->getImageTransform() << image->getImageBounds()
                << qint32(image->getRenderFlags().toInt()) << true << image->getImageSize() << childCount
                << qint32(image->getPlaybackState()) << image->getPlaybackSpeed() << qint32(image->getCurrentFrame())
                << image->orderValue() << image->getLocked() << image->getComment();
            break;
        }
        case RecordKind::Note: {
            const auto* note = static_cast<const GraphicsTextItem*>(item);
            // Old files have no way to say "the scene's colour": there an
            // unset colour is spelled out as the one the scene shows.
            const bool legacy = options.testFlag(LegacyCompatible);
            QColor baseColor, background = note->getBackgroundColor();
            if (legacy) {
                baseColor = note->getLegacyTextBaseColor();
                if (!baseColor.isValid())
                    baseColor = legacyColors.textColor;
                if (!background.isValid())
                    background = legacyColors.backgroundColor;
            }
            out << NoteKind << note->plainText() << transform << id << z << baseColor << background << childCount
                << note->text() << note->getFixedSize() << note->getName() << note->orderValue() << note->getLocked()
                << note->getComment() << qint32(note->getNoteStyle());
            break;
        }
        case RecordKind::Drawing: {
            const auto* drawing = static_cast<const GraphicsDrawItem*>(item);
            const QList<GraphicsDrawItem::Stroke> strokes = drawing->getStrokes();
            out << DrawKind << transform << id << z << drawing->getName() << drawing->orderValue()
                << drawing->getLocked() << drawing->getComment() << qint32(strokes.size());
            for (const GraphicsDrawItem::Stroke& stroke : strokes)
                out << stroke;
            out << childCount;
            break;
        }
        case RecordKind::Group: {
            const auto* group = static_cast<const GraphicsGroupItem*>(item);
            out << GroupKind << transform << id << z << group->getName() << group->orderValue() << group->getLocked()
                << group->getComment() << group->getBackgroundColor() << childCount
                << qint32(group->getLockMode());
            break;
        }
        case RecordKind::None:
            break; // an end position over an empty body
        }
    }

    const qint64 position = stream.device() ? stream.device()->pos() : 0;
    stream << qint64(position + 8 + body.size());
    stream.writeRawData(body.constData(), int(body.size()));

    for (int i = 0; i < children.size(); ++i)
        writeSingleItemMetadata(stream, children.at(i), lowestZ, options, nesting + 1 + i);
}

namespace {

// Reads up to count records into items; on a record that gives no item the
// items read so far are deleted and the result is false.
bool readItemRecords(const QString& version, QDataStream& stream, int count, QList<GraphicsItem*>& items,
                     QHash<GraphicsImageItem*, QSize>& sizes, QHash<GraphicsImageItem*, QString>& sources)
{
    sizes.clear();
    sources.clear();
    items.clear();

    RecordReader::Form form = RecordReader::Form::Form16;
    if (compareVersions(version, QStringLiteral("1.9")) >= 0)
        form = RecordReader::Form::Current;
    else if (compareVersions(version, QStringLiteral("1.8")) >= 0)
        form = RecordReader::Form::Form18;
    else if (compareVersions(version, QStringLiteral("1.7")) >= 0)
        form = RecordReader::Form::Form17;

    for (int read = 0; read < count && !stream.atEnd(); ++read) {
        QList<GraphicsItem*> record;
        RecordReader(sizes, sources).read(form, stream, nullptr, record);
        if (record.isEmpty()) {
            // Top-level items own their descendants, which are in the list
            // too: the tops are picked before anything is deleted.
            QList<GraphicsItem*> tops;
            for (GraphicsItem* item : std::as_const(items)) {
                if (!item->parentItem())
                    tops.append(item);
            }
            items.clear();
            qDeleteAll(tops);
            return false;
        }
        items.append(record);
    }
    return true;
}

} // namespace

bool SaveFileLoader::loadItemMetadata(QString version, QDataStream& stream, int count, QList<GraphicsItem*>& items)
{
    return readItemRecords(version, stream, count, items, imageSizeTable, imageSourceTable);
}

bool SaveFileLoader::readItemMetadata(const QString& version, QDataStream& stream, int count,
                                      QList<GraphicsItem*>& items)
{
    QHash<GraphicsImageItem*, QSize> sizes;
    QHash<GraphicsImageItem*, QString> sources;
    return readItemRecords(version, stream, count, items, sizes, sources);
}

void SaveFileLoader::writeRecords(QDataStream& stream, const QList<GraphicsItem*>& items)
{
    writeItemMetadata(stream, items, {});
}

bool SaveFileLoader::loadRecords(const QString& version, QDataStream& stream, int count,
                                 QList<GraphicsItem*>& items)
{
    return loadItemMetadata(version, stream, count, items);
}

bool SaveFileLoader::readRecords(const QString& version, QDataStream& stream, int count,
                                 QList<GraphicsItem*>& items) const
{
    return readItemMetadata(version, stream, count, items);
}
