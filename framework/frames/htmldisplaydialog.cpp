/*
 * Puts one HTML view inside a titled frame and fills it from a string or a file; clicks on its
 * links leave the dialog as linkClicked.
 */
#include "framework/frames/htmldisplaydialog.h"

#include "framework/frames/htmlbrowser.h"

#include <QBoxLayout>
#include <QFile>
#include <QVBoxLayout>

HtmlDisplayDialog::HtmlDisplayDialog(const TrString& title, QWidget* parent)
    : QDialog(parent)
{
    frame.setupUi(this, title);
    frame.setResizable(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The frame is a member, yet becomes a child widget here; members are destroyed before the
    // base class deletes its children, so it is not deleted twice.
    layout->addWidget(&frame);
    browser = new HtmlBrowser(QString(), nullptr);
    frame.contentLayout->addWidget(browser);
    connect(browser, &QTextBrowser::anchorClicked, this, &HtmlDisplayDialog::linkClicked);
}

HtmlDisplayDialog::~HtmlDisplayDialog() = default;

void HtmlDisplayDialog::setHtml(const QString& html)
{
    browser->setHtml(html);
}

void HtmlDisplayDialog::setHtmlFromFile(const QString& path, const QList<QString>& arguments)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        browser->setHtml(QString());
        return;
    }
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QLatin1Char('\t'));
    // Each pass fills the lowest-numbered placeholder left: "%1 of %2" with "3" and "5" becomes "3
    // of %2", then "3 of 5".
    for (const QString& argument : arguments)
        text = text.arg(argument, 0, QLatin1Char(' '));
    file.close();
    browser->setHtml(text);
}

void HtmlDisplayDialog::setStylable(bool stylable)
{
    browser->setStylable(stylable);
}
