#include "app/services/licensedialog.h"

namespace {

struct Component
{
    const char* name;
    const char* license;
};

// What the program links or embeds, as packaged by the distribution.
const Component Components[] = {
    {"Qt 6", "GNU Lesser General Public License v3"},
    {"ImageMagick (Magick++)", "ImageMagick License"},
    {"SQLite", "Public domain"},
    {"LZ4", "BSD 2-Clause License"},
    {"libjpeg-turbo", "IJG License, BSD 3-Clause License and zlib License"},
    {"zlib", "zlib License"},
    {"GNU OpenMP runtime (libgomp)", "GNU General Public License v3 with the GCC Runtime Library Exception"},
    {"Open Sans fonts", "Apache License 2.0"},
};

} // namespace

LicenseDialog::LicenseDialog(QWidget* parent)
    : HtmlDisplayDialog(TrString(QStringLiteral("LicenseDialog"), QStringLiteral("Licenses")), parent)
{
    QString html = QStringLiteral("<p>") + tr("This program uses the following components:")
                   + QStringLiteral("</p><table>");
    for (const Component& component : Components) {
        html += QStringLiteral("<tr><td><b>%1</b></td><td>&nbsp;&nbsp;%2</td></tr>")
                    .arg(QString::fromLatin1(component.name).toHtmlEscaped(),
                         QString::fromLatin1(component.license).toHtmlEscaped());
    }
    html += QStringLiteral("</table><p>") + tr("The full texts come with each component's sources.")
            + QStringLiteral("</p>");
    setHtml(html);
}
