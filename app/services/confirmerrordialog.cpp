/*
 * Shows an error beneath a question in one modal dialog: execError turns the error into HTML and
 * hands it to execHtml, which builds the content and returns what exec gives back. Clicked links
 * go through the replaceable revealFile pointer.
 */
#include "app/services/confirmerrordialog.h"

#include "framework/core/error.h"
#include "framework/core/fileutils.h"
#include "framework/frames/htmlbrowser.h"
#include "framework/widgets/richtextlabel.h"

#include <QFrame>
#include <QVBoxLayout>

// Read at each click, so a replacement also affects a dialog that is already open.
Error (*ConfirmErrorDialog::revealFile)(const QString& path) = &openFileLocation;

int ConfirmErrorDialog::execError(const QString& question, const Error& error, Setting* setting)
{
    return execHtml(question, error.htmlErrorString(), setting);
}

int ConfirmErrorDialog::execHtml(const QString& question, const QString& html, Setting* setting)
{
    auto* content = new QFrame();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* label = new RichTextLabel(question, content);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout->addWidget(label);

    auto* browser = new HtmlBrowser(QString(), content);
    browser->setObjectName(QStringLiteral("errorBrowser"));
    browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    browser->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    browser->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    browser->setShowLinkTooltips(true);
    // Otherwise the browser would navigate to the clicked link itself and replace the error text;
    // anchorClicked is still emitted.
    browser->setOpenLinks(false);
    browser->setOpenWebLinks(false);
    // A failure to reveal the file says nothing the error does not already.
    connect(browser, &QTextBrowser::anchorClicked, content,
            [](const QUrl& url) { revealFile(url.toString(QUrl::DecodeReserved)); });
    browser->setHtml(html);
    layout->addWidget(browser, 1);

    // The button row is measured here, so buttons must be added before this call: a 600 pixel row
    // gives 600, a 300 pixel row gives 464.
    setProperty("labelMaxWidth", qMax(ContentWidth, getButtonRowWidth()));
    return exec(content, nullptr, setting, QDialog::Accepted);
}
