#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

// The framework's read-only HTML view. It wraps its HTML in a document
// whose style element holds the CSS of its "style" property, sizes itself to
// its text and keeps tool tips per text block.
//
// It shows HTML from outside (update offers, change logs, error texts), so it
// reads nothing by itself: images come only from the images it was given and
// from the program's own resources, a clicked link never makes it navigate,
// and only web and mail links are opened (in the desktop's programs).
// Every clicked link is reported through anchorClicked.
class HtmlBrowser : public QTextBrowser
{
    Q_OBJECT
    Q_PROPERTY(QString style READ getStyle WRITE setStyle)

public:
    explicit HtmlBrowser(const QString& unused = QString(), QWidget* parent = nullptr);

    // Each line loses its leading and trailing white space and the lines are
    // joined without a separator.
    void setHtml(const QString& html);
    QString getHtml() const { return html; }
    void updateHtml();

    QString getStyle() const { return style; }
    void setStyle(const QString& newStyle);
    void setStylable(bool newStylable);

    void setShowLinkTooltips(bool show) { linkTooltips = show; }
    bool showLinkTooltips() const { return linkTooltips; }

    // Served for image URLs loaded from now on.
    void setUrlImages(const QHash<QUrl, QImage>& images) { urlImages = images; }

    void setBlockTooltip(int block, const QString& text) { blockTooltips.insert(block, text); }
    QString blockTooltip(int block) const { return blockTooltips.value(block); }

    // Whether a click on an http, https or mailto link opens it in the
    // desktop's browser or mail program; off where the owner handles links.
    void setOpenWebLinks(bool open) { openWebLinks = open; }

    QSize sizeHint() const override;
    QVariant loadResource(int type, const QUrl& url) override;

private:
    void handleAnchor(const QUrl& url);

    QString style;
    bool stylable = true;
    bool linkTooltips = false;
    QHash<int, QString> blockTooltips;
    QHash<QUrl, QImage> urlImages;
    QString html;
    bool openWebLinks = true;
};
