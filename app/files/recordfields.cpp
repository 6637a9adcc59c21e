#include "app/files/recordfields.h"

#include "app/scene/graphicstextitem.h"
#include "framework/core/streamutils.h"

#include <QByteArray>
#include <QIODevice>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QtEndian>

namespace scenefile {

FieldReader& FieldReader::operator>>(QString& value)
{
    quint32 length = 0;
    if (m_refused || !peekCount(length) || length == 0xFFFFFFFFu) {
        if (!m_refused)
            stream >> value; // a null string, or Qt's zero value at the end
        return *this;
    }
    if ((length & 1u) != 0 || qint64(length) > bytesLeft() - 4) {
        refuse();
        return *this;
    }
    stream >> value;
    return *this;
}

FieldReader& FieldReader::operator>>(QPolygonF& value)
{
    quint32 count = 0;
    if (m_refused || !peekCount(count)) {
        if (!m_refused)
            stream >> value;
        return *this;
    }
    if (qint64(count) * pointBytes() > bytesLeft() - 4) {
        refuse();
        return *this;
    }
    stream >> value;
    return *this;
}

FieldReader& FieldReader::operator>>(QPainterPath& value)
{
    quint32 raw = 0;
    if (m_refused || !peekCount(raw)) {
        if (!m_refused)
            stream >> value;
        return *this;
    }
    const qint32 count = qint32(raw);
    if (count < 0) {
        refuse();
        return *this;
    }
    if (count > 0) {
        const qint64 needed = 4 + qint64(count) * (4 + pointBytes()) + 8;
        if (needed > bytesLeft() || !pathIsSound(stream.device()->peek(needed))) {
            refuse();
            return *this;
        }
    }
    stream >> value;
    return *this;
}

qint64 FieldReader::bytesLeft() const
{
    QIODevice* device = stream.device();
    if (!device)
        return 0;
    qint64 left = device->bytesAvailable();
    if (limit >= 0)
        left = qMin(left, limit - device->pos());
    return left;
}

bool FieldReader::peekCount(quint32& count) const
{
    QIODevice* device = stream.device();
    char bytes[4];
    if (!device || bytesLeft() < 4 || device->peek(bytes, 4) != 4)
        return false;
    count = stream.byteOrder() == QDataStream::BigEndian ? qFromBigEndian<quint32>(bytes)
                                                          : qFromLittleEndian<quint32>(bytes);
    return true;
}

qint64 FieldReader::pointBytes() const
{
    return stream.floatingPointPrecision() == QDataStream::DoublePrecision ? 16 : 8;
}

bool FieldReader::pathIsSound(const QByteArray& bytes) const
{
    QDataStream in(bytes);
    in.setVersion(stream.version());
    in.setByteOrder(stream.byteOrder());
    in.setFloatingPointPrecision(stream.floatingPointPrecision());
    return painterPathFits(in);
}

void adjustOldNote(GraphicsTextItem* note, QColor baseColor, QColor backgroundColor)
{
    if (baseColor != QColor(122, 122, 122))
        note->setLegacyTextBaseColor(baseColor);
    if (backgroundColor != QColor(0, 0, 0, 51))
        note->setBackgroundColor(backgroundColor);
    note->setFontSize(12);
    note->setNoteStyle(GraphicsTextItem::Compact, false);
}

} // namespace scenefile
