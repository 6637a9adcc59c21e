#include "app/loaders/urlutils.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

const QRegularExpression::PatternOptions kOptions = QRegularExpression::CaseInsensitiveOption;

// The host part of an address built by hand. An IPv6 literal needs its
// brackets back, and a non-default port must stay, or the address names
// another server.
QString hostAndPort(const QUrl& base)
{
    QString host = base.host(QUrl::FullyDecoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    if (base.port() != -1)
        host += QLatin1Char(':') + QString::number(base.port());
    return host;
}

// The leading integer of a srcset descriptor ("300w", "2x"). False when the
// descriptor does not start with one that fits an int.
bool descriptorWidth(const QString& descriptor, int* width)
{
    int i = 0;
    if (i < descriptor.size() && (descriptor[i] == QLatin1Char('+') || descriptor[i] == QLatin1Char('-')))
        ++i;
    int end = i;
    while (end < descriptor.size() && descriptor[end].isDigit() && descriptor[end].unicode() < 128)
        ++end;
    if (end == i)
        return false;
    bool ok = false;
    *width = descriptor.left(end).toInt(&ok);
    return ok;
}

// An empty address would resolve to the page's folder, which is not an image.
void appendResolved(QList<QString>& urls, const QString& address, const QString& baseUrl)
{
    if (htmlDecodeString(address).isEmpty())
        return;
    urls.append(decodeUrl(address, baseUrl));
}

QList<QString> withoutDuplicates(const QList<QString>& list)
{
    QList<QString> result;
    for (const QString& entry : list) {
        if (!result.contains(entry))
            result.append(entry);
    }
    return result;
}

} // namespace

QString htmlDecodeString(QString text)
{
    text.replace(QLatin1Char('"'), QString());
    text.replace(QLatin1Char('\''), QString());
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&quot;"), QString());
    text.replace(QLatin1String("&#xA;"), QString());
    return text;
}

QString decodeUrl(QString url, QString baseUrl)
{
    const QUrl base(baseUrl, QUrl::TolerantMode);
    url = htmlDecodeString(url);

    // Only a real scheme counts: a relative file named "http-logo.png" is
    // still resolved against the page.
    if (url.startsWith(QLatin1String("data:")) || url.startsWith(QLatin1String("http:"))
        || url.startsWith(QLatin1String("https:")))
        return url;

    if (url.startsWith(QLatin1String("//"))) {
        if (base.isValid() && !base.scheme().isEmpty())
            return base.scheme() + QLatin1Char(':') + url;
        return QLatin1String("http:") + url;
    }

    if (!base.isValid())
        return url;

    const QString root = base.scheme() + QLatin1String("://") + hostAndPort(base);
    if (url.startsWith(QLatin1Char('/')))
        return root + url;

    // Only the last segment is the file name: a folder of the same name
    // earlier in the path stays.
    QString folder = base.path(QUrl::FullyDecoded);
    folder.truncate(folder.lastIndexOf(QLatin1Char('/')) + 1);
    if (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    return root + QLatin1Char('/') + folder + url;
}

QList<QString> getImageUrlsFromHtml(QString html, QString baseUrl)
{
    QList<QString> urls;

    static const QRegularExpression plainSource(
        QStringLiteral("<\\s*?img[^>]*?src=\\\"(.*?)\\\".*?>"), kOptions);
    for (auto it = plainSource.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Images with a srcset are taken from it below.
        if (match.captured(0).contains(QLatin1String("srcset=\""), Qt::CaseInsensitive))
            continue;
        appendResolved(urls, match.captured(1), baseUrl);
    }

    static const QRegularExpression responsiveSource(
        QStringLiteral("<\\s*?img[^>]*?srcset=\\\"(.*?)\\\""), kOptions);
    for (auto it = responsiveSource.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString chosen;
        int chosenWidth = 0;
        const QStringList candidates = match.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& candidate : candidates) {
            const QStringList words = htmlDecodeString(candidate).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() == 1) {
                chosen = words.first();
            } else if (words.size() >= 2) {
                // A descriptor without a number cannot be compared; such a
                // candidate is passed over.
                int width = 0;
                if (descriptorWidth(words.at(1), &width) && width > chosenWidth) {
                    chosen = words.first();
                    chosenWidth = width;
                }
            }
        }
        appendResolved(urls, chosen, baseUrl);
    }

    static const QRegularExpression background(
        QStringLiteral("background[^\\;|^>]*?url\\((.*?)\\)"), kOptions);
    for (auto it = background.globalMatch(html); it.hasNext();)
        appendResolved(urls, it.next().captured(1), baseUrl);

    return withoutDuplicates(urls);
}

QList<QString> getSVGsFromHtml(QString html)
{
    static const QRegularExpression svg(QStringLiteral("<svg([\\s\\S]*?)<\\/svg>"), kOptions);
    QList<QString> svgs;
    for (auto it = svg.globalMatch(html); it.hasNext();)
        svgs.append(it.next().captured(0));
    return withoutDuplicates(svgs);
}
