#include "app/services/aboutdialog.h"

#include <QCoreApplication>

AboutDialog::AboutDialog(QWidget* parent)
    : HtmlDisplayDialog(TrString(QStringLiteral("AboutDialog"), QStringLiteral("About")), parent)
{
    const QString name = QStringLiteral("Mirabo");
    const QString version = QCoreApplication::applicationVersion();
    QString html = QStringLiteral("<p><b>%1</b></p>").arg(name.toHtmlEscaped());
    if (!version.isEmpty())
        html += QStringLiteral("<p>") + tr("Version %1").arg(version.toHtmlEscaped()) + QStringLiteral("</p>");
    html += QStringLiteral("<p>") + tr("A board for arranging reference images.") + QStringLiteral("</p>");
    html += QStringLiteral("<p><a href=\":/licenses\">%1</a></p>").arg(tr("Third-party licenses"));
    setHtml(html);
}
