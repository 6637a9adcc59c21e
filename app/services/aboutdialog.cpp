/*
 * Shows a fixed HTML page whose text and build tooltip are both set in retranslate(). The
 * constructor calls that once itself and also hands it to a Translator as its callback.
 */
#include "app/services/aboutdialog.h"

#include "framework/core/translator.h"
#include "framework/frames/htmlbrowser.h"

#ifndef MIRABO_BUILD_ID
// Stands in when the build defines no id. A replacement must also be a quoted literal, because
// QStringLiteral in buildId() accepts nothing else.
#define MIRABO_BUILD_ID "00000000"
#endif

namespace {
const QString Context = QStringLiteral("AboutDialog");
} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : HtmlDisplayDialog(TrString(Context, QStringLiteral("About")), parent)
    , text(Context,
           QStringLiteral(
               "<p style=\"font-size:16px;\"><b>Mirabo</b></p>"
               "<p style=\"font-size:11px;\">Version %0</p>"
               "<p style=\"-qt-paragraph-type:empty;\"><br /></p>"
               "<p>Mirabo is a simple and lightweight image viewer<br />"
               "whose purpose is to display images without any<br />"
               "distractions such as buttons or frames, while still<br />"
               "providing the most common image transformation tools.</p>"
               "<p style=\"-qt-paragraph-type:empty;\"><br /></p>"
               "<p><a href=\":/licenses\">Licenses</a></p>"
               "<p style=\"-qt-paragraph-type:empty;\"><br /></p>"
               "<p style=\"font-size:11px;\">%1</p>"),
           {QStringLiteral("2.0.3"), QStringLiteral("Copyright \u00a9 Brightmoss")})
{
    setObjectName(QStringLiteral("about"));
    new Translator(this, [this] { retranslate(); });
    retranslate();
}

QString AboutDialog::buildId()
{
    return QStringLiteral(MIRABO_BUILD_ID);
}

void AboutDialog::retranslate()
{
    setHtml(text.tr());
    // Set after setHtml(), so that it applies to the new content.
    getTextBrowser()->setBlockTooltip(VersionBlock, TrString(Context, QStringLiteral("Build: %0"), {buildId()}).tr());
}
