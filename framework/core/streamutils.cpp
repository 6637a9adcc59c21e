/*
 * Walks through a serialised painter path and tells whether it holds together: the element count,
 * then each element's type and coordinates, then the start index and fill rule. The first failed
 * check ends the walk, so the stream may be left anywhere within the path.
 */
#include "framework/core/streamutils.h"

#include <QDataStream>
#include <QIODevice>
#include <QPainterPath>

#include <cmath>

bool painterPathFits(QDataStream& stream)
{
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || count < 0)
        return false;
    // An empty path consists of its count alone, without a trailer.
    if (count == 0)
        return true;
    const qint64 coordinateBytes = stream.floatingPointPrecision() == QDataStream::DoublePrecision ? 8 : 4;
    const qint64 elementBytes = 4 + 2 * coordinateBytes;
    constexpr qint64 TrailerBytes = 4 + 4;
    // The 64-bit product cannot overflow for a large count. Three elements in double precision
    // need 3 * 20 + 8 = 68 bytes.
    if (!stream.device() || stream.device()->bytesAvailable() < qint64(count) * elementBytes + TrailerBytes)
        return false;
    // Far beyond any drawing, and small enough that a bounding rectangle or
    // a transformed point stays finite.
    constexpr double MaxCoordinate = 1e128;
    // Data elements still owed to the current curve: a curve sets 2, its two data elements bring
    // it back to 0, and only then may another move, line or curve follow.
    int pendingCurveData = 0;
    for (qint32 i = 0; i < count; ++i) {
        qint32 type = 0;
        double x = 0, y = 0;
        stream >> type >> x >> y;
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) >= MaxCoordinate || std::fabs(y) >= MaxCoordinate)
            return false;
        switch (type) {
        case QPainterPath::MoveToElement:
        case QPainterPath::LineToElement:
            if (pendingCurveData != 0 || (i == 0 && type != QPainterPath::MoveToElement))
                return false;
            break;
        case QPainterPath::CurveToElement:
            if (pendingCurveData != 0 || i == 0)
                return false;
            pendingCurveData = 2;
            break;
        case QPainterPath::CurveToDataElement:
            if (pendingCurveData == 0)
                return false;
            --pendingCurveData;
            break;
        default:
            return false;
        }
    }
    qint32 start = 0, fillRule = 0;
    stream >> start >> fillRule;
    // A failed read inside the loop stays in the stream's status, so this one test covers it too.
    return stream.status() == QDataStream::Ok && pendingCurveData == 0 && start >= 0 && start < count
           && (fillRule == Qt::OddEvenFill || fillRule == Qt::WindingFill);
}
