/*
 * Recognises web addresses, first by strict URL parsing and then, where that finds no valid URL
 * with a scheme, by a host-name pattern, and turns them into links.
 */
#include "framework/core/urlutils.h"

#include <QRegularExpression>
#include <QUrl>

bool isUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        return !url.isLocalFile();

    static const QRegularExpression pattern(
        QStringLiteral("^(https?:\\/\\/)?([\\da-z\\.-]+)\\.([a-z\\.]{2,6})([\\/\\w \\.-?&]*)*$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

QString urlLinkHtml(const QString& text)
{
    if (!isUrl(text))
        return QString();
    const QString escaped = text.toHtmlEscaped();
    // The single arg call fills both places.
    return QStringLiteral("<a href=\"%0\">%0</a>").arg(escaped);
}
