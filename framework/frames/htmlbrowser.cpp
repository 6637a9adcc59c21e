#include "framework/frames/htmlbrowser.h"

#include "framework/core/safetextdocument.h"

#include <QDesktopServices>
#include <QFile>
#include <QRegularExpression>
#include <QTextDocument>

#include <cmath>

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
    // Lines do not wrap and there is no horizontal scroll bar: the view's
    // frame and margins come on top of the text, or the text's right end and
    // last line are cut off (and a vertical scroll bar covers more of it).
    const QMargins margins = viewportMargins();
    const int frame = 2 * frameWidth();
    return QSize(int(std::ceil(document()->idealWidth())) + frame + margins.left() + margins.right(),
                 int(std::ceil(document()->size().height())) + frame + margins.top() + margins.bottom());
}

QVariant HtmlBrowser::loadResource(int type, const QUrl& url)
{
    if (type == QTextDocument::ImageResource) {
        const QImage image = urlImages.value(url);
        if (!image.isNull())
            return image;
    }
    return SafeTextDocument::safeResource(type, url);
}

void HtmlBrowser::handleAnchor(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (openWebLinks
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")))
        QDesktopServices::openUrl(url);
}
