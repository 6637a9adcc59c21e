/*
 * Builds one component's page in a grid: name and version at the top, the website below, then a
 * fixed gap and the licence texts. The constructor works in a set order: it takes the info file
 * out of the path list, makes labels from its first two lines, and joins the files that remain
 * into the text box. Without usable info the version and website labels stay null, so users of
 * those getters must allow for that.
 */
#include "app/services/licensetabcontent.h"

#include "framework/core/ovassert.h"
#include "framework/core/translator.h"
#include "framework/widgets/richtextlabel.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QSpacerItem>

namespace {
const char* const Context = "LicenseTabContent";
const QString ReadFailure = QStringLiteral("Failed reading embedded license data.");
} // namespace

LicenseTabContent::LicenseTabContent(const QString& name, QList<QString> paths, QWidget* parent)
    : QFrame(parent)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    title = new RichTextLabel(QStringLiteral("<b style=\"font-size: 20px\">%0</b>").arg(name.toHtmlEscaped()), this);
    layout->addWidget(title, 0, 0, Qt::AlignLeft);

    QString infoPath;
    // The first path ending in "info" is removed from the by-value list, so that the loop over the
    // licence files does not read it again. From "a/info" and "a/LICENSE" only "a/LICENSE" is
    // left.
    for (int i = 0; i < paths.size(); ++i) {
        if (paths.at(i).endsWith(QLatin1String("info"))) {
            infoPath = paths.takeAt(i);
            break;
        }
    }
    QFile infoFile(infoPath);
    const bool infoRead = !infoPath.isEmpty() && infoFile.open(QIODevice::ReadOnly);
    if (!infoRead)
        ovassert::fail(__func__, "infoFile.open(QIODevice::ReadOnly)", ReadFailure);
    const QStringList info =
        infoRead ? QString::fromUtf8(infoFile.readAll()).split(QLatin1Char('\n')) : QStringList();
    // "1.2" followed by a line break splits into "1.2" and an empty text, which gives a version
    // label and no website; "1.2" without a line break is a single entry and gives neither label.
    if (info.size() >= 2) {
        const QString versionText = info.at(0).trimmed();
        const QString address = info.at(1).trimmed();
        version = new RichTextLabel(QString(), this);
        layout->addWidget(version, 0, 1, Qt::AlignRight);
        // A component without a site of its own (the program's icons) shows
        // no dead link.
        if (!address.isEmpty()) {
            website = new RichTextLabel(QString(), this);
            layout->addWidget(website, 1, 0, Qt::AlignLeft);
        }
        // The two texts are captured by value because the callback can run after the constructor's
        // locals are gone. The website label is tested because it stays null for an empty address.
        const auto retranslate = [this, versionText, address] {
            version->setText(QCoreApplication::translate(Context, "Version: %0").arg(versionText.toHtmlEscaped()));
            if (website) {
                website->setText(QCoreApplication::translate(Context, "<a href=\"%0\">Website</a>")
                                     .arg(address.toHtmlEscaped()));
            }
        };
        new Translator(this, retranslate);
        retranslate();
    }

    text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QString licenses;
    for (const QString& path : paths) {
        QFile licenseFile(path);
        if (!licenseFile.open(QIODevice::ReadOnly)) {
            ovassert::fail(__func__, "licenseFile.open(QIODevice::ReadOnly)", ReadFailure);
            continue;
        }
        licenses += QString::fromUtf8(licenseFile.readAll());
    }
    text->setPlainText(licenses);
    layout->addItem(new QSpacerItem(0, 20, QSizePolicy::Fixed, QSizePolicy::Fixed), 2, 0, 1, -1);
    layout->addWidget(text, 3, 0, -1, -1);
}

bool LicenseTabContent::filter(const QString&, CustomizeWindowTab::FilterOptions)
{
    return false;
}
