#pragma once

// A writer of the oldest scene files, 1.2 to 1.5, field by field from their
// layout.

#include "testutil_legacyscenefiles.h"

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QTransform>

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
