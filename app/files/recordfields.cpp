/*
 * Guards each field by looking at its bytes before or just after Qt decodes it. Strings, polygons,
 * paths and colours are judged by peeking, which leaves the stream position alone; single numbers
 * and geometry are read first and judged after. A refusal sticks and later reads leave their
 * targets untouched, so a caller can chain fields and ask refused() once.
 */
#include "app/files/recordfields.h"

#include "app/scene/graphicstextitem.h"
#include "framework/core/numberchecks.h"
#include "framework/core/streamutils.h"

#include <QByteArray>
#include <QIODevice>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QtEndian>

#include <cmath>

namespace scenefile {

FieldReader& FieldReader::operator>>(QString& value)
{
    quint32 length = 0;
    // A null string has the length 0xFFFFFFFF and no bytes behind it. As an odd number it would
    // fail the length test below, so it is let through here.
    if (m_refused || !peekCount(length) || length == 0xFFFFFFFFu) {
        if (!m_refused)
            stream >> value; // a null string, or Qt's zero value at the end
        return *this;
    }
    // The length counts bytes of UTF-16, so it must be even. The 4 is the length field itself,
    // still unread after the peek: with 10 bytes left a length of 6 passes and 8 is refused.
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
    // Three points in double precision need 48 bytes behind the count. The product is 64 bits
    // wide; in 32 bits 0x10000000 points of 16 bytes would wrap to 0 and pass.
    if (qint64(count) * pointBytes() > bytesLeft() - 4) {
        refuse();
        return *this;
    }
    return readChecked(value, isSoundPolygon);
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
        // The count, a 4-byte type and a point per element, then two 4-byte values that close the
        // path: 2 elements in double precision take 4 + 2 * 20 + 8 = 52 bytes. An empty path is
        // its count alone, so it skips this test.
        const qint64 needed = 4 + qint64(count) * (4 + pointBytes()) + 8;
        if (needed > bytesLeft() || !pathIsSound(stream.device()->peek(needed))) {
            refuse();
            return *this;
        }
    }
    return readChecked(value, isSoundPath);
}

// Plain numbers (depths, opacities, speeds) need only be numbers: a depth is
// stored relative to the lowest item's and may be far from 0.
FieldReader& FieldReader::operator>>(float& value)
{
    return readChecked(value, [](float number) { return std::isfinite(number); });
}

FieldReader& FieldReader::operator>>(double& value)
{
    return readChecked(value, [](double number) { return std::isfinite(number); });
}

FieldReader& FieldReader::operator>>(QPointF& value)
{
    return readChecked(value, isSoundPoint);
}

FieldReader& FieldReader::operator>>(QSizeF& value)
{
    return readChecked(value, isSoundSize);
}

FieldReader& FieldReader::operator>>(QRectF& value)
{
    return readChecked(value, isSoundRect);
}

FieldReader& FieldReader::operator>>(QTransform& value)
{
    return readChecked(value, isSoundTransform);
}

FieldReader& FieldReader::operator>>(QColor& value)
{
    // Qt keeps whatever colour model the data names, and a model it does
    // not know is undefined behaviour wherever the colour is used.
    QIODevice* device = stream.device();
    // The model is the first byte of a streamed colour. A byte of 0xFF is out of range whether
    // char is signed (-1) or not (255).
    char spec = 0;
    if (!m_refused && device && bytesLeft() >= 1 && device->peek(&spec, 1) == 1
        && (spec < QColor::Invalid || spec > QColor::ExtendedRgb)) {
        refuse();
        return *this;
    }
    if (!m_refused) {
        stream >> value;
        refuseCorruptData();
    }
    return *this;
}

void FieldReader::refuseCorruptData()
{
    if (stream.status() == QDataStream::ReadCorruptData)
        refuse();
}

qint64 FieldReader::bytesLeft() const
{
    QIODevice* device = stream.device();
    if (!device)
        return 0;
    qint64 left = device->bytesAvailable();
    // limit is a position, not a length: at position 100 with limit 120 at most 20 bytes are left.
    // Past the limit the result is negative, which atEnd() also takes as the end.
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
    // The peek goes round the stream, so its byte order has to be applied by hand.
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
    // The copy must decode exactly as the real stream will, or the check would judge other values
    // than those read later.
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
    // Alpha counts too: black with an alpha other than 51 is kept.
    if (backgroundColor != QColor(0, 0, 0, 51))
        note->setBackgroundColor(backgroundColor);
    note->setFontSize(12);
    note->setNoteStyle(GraphicsTextItem::Compact, false);
}

} // namespace scenefile
