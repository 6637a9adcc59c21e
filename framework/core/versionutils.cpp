#include "framework/core/versionutils.h"

#include <QStringList>

#include <climits>

namespace {

const QString betaPrefix = QStringLiteral("beta");

// The comparable value of one part. A beta part keeps its number but gets the
// sign bit, which puts every beta below every release part and below zero;
// anything unreadable gets the lowest value of all.
int partValue(const QString& part)
{
    const bool beta = part.startsWith(betaPrefix);
    const QString number = beta ? QString(part).remove(betaPrefix) : part;
    bool ok = false;
    const int value = number.toInt(&ok, 10);
    if (!ok)
        return INT_MIN;
    if (beta)
        return static_cast<int>(static_cast<unsigned int>(value) | 0x80000000u);
    return value;
}

} // namespace

int compareVersions(const QString& first, const QString& second)
{
    QStringList a = first.split(QLatin1Char('.'));
    QStringList b = second.split(QLatin1Char('.'));
    while (a.size() < b.size())
        a.append(QStringLiteral("0"));
    while (b.size() < a.size())
        b.append(QStringLiteral("0"));

    for (int i = 0; i < a.size(); ++i) {
        const int valueA = partValue(a.at(i));
        const int valueB = partValue(b.at(i));
        if (valueA != valueB)
            return valueA > valueB ? 1 : -1;
    }
    return 0;
}

bool validVersion(const QString& version)
{
    QStringList parts = version.split(QLatin1Char('.'));
    if (parts.last().startsWith(betaPrefix))
        parts.removeLast();
    for (const QString& part : parts) {
        bool ok = false;
        part.toInt(&ok, 10);
        if (!ok)
            return false;
    }
    return true;
}
