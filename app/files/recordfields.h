#pragma once

// Reading the fields of records that come from outside (old scene files, the
// clipboard, other instances): nothing a record announces is trusted before
// the bytes behind it are known to be there. Private to app/files.

#include <QColor>
#include <QDataStream>

class GraphicsTextItem;
class QPainterPath;
class QPointF;
class QPolygonF;
class QRectF;
class QSizeF;
class QString;
class QTransform;

namespace scenefile {

// Reads the fields of one record. Qt 6.4 reserves a list's announced length
// at once and walks a path's announced elements even after the data ran out,
// and later trusts a path's element types, so those counts, string lengths
// and paths are checked first; a check that fails refuses the whole record.
// Numbers are checked as they are read: a NaN, an infinity or a coordinate
// (of a transform, point, size, rectangle, polygon or path) beyond any
// canvas refuses the record, and so does a value that its own
// reader found corrupt (an order value with a zero denominator). Fields
// merely cut short keep Qt's zero values.
class FieldReader
{
public:
    // limit: the device position the fields must not pass, -1 for the end of
    // the data.
    explicit FieldReader(QDataStream& stream, qint64 limit = -1) : stream(stream), limit(limit) {}

    bool refused() const { return m_refused; }
    void refuse() { m_refused = true; }
    bool atEnd() const { return bytesLeft() <= 0; }
    // What the fields may still read.
    qint64 bytesLeft() const;

    template<typename T>
    FieldReader& operator>>(T& value)
    {
        if (!m_refused) {
            stream >> value;
            refuseCorruptData();
        }
        return *this;
    }

    FieldReader& operator>>(QString& value);
    FieldReader& operator>>(QPolygonF& value);
    FieldReader& operator>>(QPainterPath& value);
    FieldReader& operator>>(float& value);
    FieldReader& operator>>(double& value);
    FieldReader& operator>>(QPointF& value);
    FieldReader& operator>>(QSizeF& value);
    FieldReader& operator>>(QRectF& value);
    FieldReader& operator>>(QTransform& value);
    FieldReader& operator>>(QColor& value);

private:
    void refuseCorruptData();
    // Reads value and refuses the record unless sound(value).
    template<typename T, typename Check>
    FieldReader& readChecked(T& value, Check sound)
    {
        if (!m_refused) {
            stream >> value;
            refuseCorruptData();
            if (stream.status() == QDataStream::Ok && !sound(value))
                refuse();
        }
        return *this;
    }

    // The coming 32-bit count or length without reading it; false when fewer
    // than four bytes are left.
    bool peekCount(quint32& count) const;
    qint64 pointBytes() const;
    // The whole streamed path, checked before Qt reads it.
    bool pathIsSound(const QByteArray& bytes) const;

    QDataStream& stream;
    qint64 limit;
    bool m_refused = false;
};

// Old files stored the note colours that were the defaults of their time;
// only colours other than those were the user's choice and are kept. The
// notes of those files were all set in 12 pixels and in the compact style.
void adjustOldNote(GraphicsTextItem* note, QColor baseColor, QColor backgroundColor);

} // namespace scenefile
