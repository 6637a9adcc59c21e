/*
 * Packs and unpacks versions by decimal arithmetic, so a round trip is exact only while the second
 * part stays below 1000 and the third below 100.
 */
#include "app/files/versionnumbers.h"

#include <QStringList>

QString versionStringFromInt(int version)
{
    return QStringLiteral("%1.%2.%3").arg(version / 100000).arg((version % 100000) / 100).arg(version % 100);
}

QString versionStringFromIntShort(int version)
{
    return QStringLiteral("%1.%2").arg(version / 100000).arg((version % 100000) / 100);
}

int versionStringToInt(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const auto part = [&](int index) {
        if (index >= parts.size())
            return 0;
        bool ok = false;
        const int value = parts.at(index).toInt(&ok);
        // One bad character zeroes the whole part: "2.1rc.3" gives 200003.
        return ok ? value : 0;
    };
    // Computed wide so that absurd parts wrap instead of overflowing.
    const qint64 value = qint64(part(0)) * 100000 + qint64(part(1)) * 100 + part(2);
    // Keeps the low 32 bits: "30000" makes 3000000000 and returns -1294967296.
    return int(quint32(quint64(value)));
}
