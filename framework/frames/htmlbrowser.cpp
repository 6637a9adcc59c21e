#include "framework/frames/htmlbrowser.h"

#include <QDesktopServices>
#include <QFile>
#include <QRegularExpression>
#include <QTextDocument>

HtmlBrowser::HtmlBrowser(const QString&, QWidget* parent)
    : QTextBrowser(parent)
{
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                            | Qt::LinksAccessibleByKeyboard);
    // Qt's own link handling would load a clicked relative or file link into
    // the view and hand any other scheme to the desktop.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &HtmlBrowser::handleAnchor);
    setLineWrapMode(QTextEdit::NoWrap);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    document()->setDocumentMargin(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void HtmlBrowser::setHtml(const QString& newHtml)
{
    static const QRegularExpression lineEnds(QStringLiteral("^\\s+|\\s+$|\\n|\\r"),
                                             QRegularExpression::MultilineOption);
    html = newHtml;
    html.remove(lineEnds);
    updateHtml();
}

void HtmlBrowser::updateHtml()
{
    if (stylable) {
        QTextBrowser::setHtml(
            QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">") + style
            + QStringLiteral("</style></head>") + html + QStringLiteral("</html>"));
    } else {
        QTextBrowser::setHtml(html);
    }
    updateGeometry();
}

void HtmlBrowser::setStyle(const QString& newStyle)
{
    style = newStyle;
    updateHtml();
}

void HtmlBrowser::setStylable(bool newStylable)
{
    stylable = newStylable;
    updateHtml();
}

QSize HtmlBrowser::sizeHint() const
{
    if (sizePolicy().horizontalPolicy() == QSizePolicy::Minimum)
        return minimumSizeHint();
    return QSize(int(document()->idealWidth()), int(document()->size().height()));
}

QVariant HtmlBrowser::loadResource(int type, const QUrl& url)
{
    if (type == QTextDocument::ImageResource) {
        const QImage image = urlImages.value(url);
        if (!image.isNull())
            return image;
    }
    // The program's own resources are safe to read; they are how its pages
    // show their pictures.
    QString resourcePath;
    if (url.scheme() == QLatin1String("qrc"))
        resourcePath = QLatin1Char(':') + url.path();
    else if (url.scheme().isEmpty() && url.path().startsWith(QLatin1String(":/")))
        resourcePath = url.path();
    if (!resourcePath.isEmpty()) {
        QFile file(resourcePath);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    // An empty value, not none: given none, the text document would read a
    // local file of that name itself. Images need more: Qt's image handler
    // loads a path directly whenever the image it gets is null, so refused
    // images become one transparent pixel.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QByteArray();
}

void HtmlBrowser::handleAnchor(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (openWebLinks
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")))
        QDesktopServices::openUrl(url);
}
