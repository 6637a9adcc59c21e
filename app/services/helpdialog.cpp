/*
 * Fills a dialog with one HTML text that lists the basic mouse controls and ends in two links. The
 * constructor gives the base dialog its translatable title and keeps the body as a TrString;
 * retranslate() resolves that text and passes the resulting HTML to the base dialog's setHtml().
 */
#include "app/services/helpdialog.h"

#include "framework/core/translator.h"

// One translatable text, controls included, so that a translation can
// arrange the table as its language needs.
HelpDialog::HelpDialog(QWidget* parent)
    : HtmlDisplayDialog(TrString(QStringLiteral("HelpDialog"), QStringLiteral("Help")), parent)
    , text(QStringLiteral("HelpDialog"),
           QStringLiteral(
               "<p class=\"heading\" style=\"font-size:16px;\"><b>Controls</b></p>"
               "<p style=\"font-size:13px;\">These are Mirabo's most basic controls:</p>"
               "<table><tr><td id=\"controls\"><table>"
               "<tr><td>Move window</td><td>&nbsp;&nbsp;-&nbsp;&nbsp;</td><td>right click drag</td></tr>"
               "<tr><td>Open menu</td><td>&nbsp;&nbsp;-&nbsp;&nbsp;</td><td>right click</td></tr>"
               "<tr><td>Select images</td><td>&nbsp;&nbsp;-&nbsp;&nbsp;</td><td>left click/drag</td></tr>"
               "<tr><td>Focus images</td><td>&nbsp;&nbsp;-&nbsp;&nbsp;</td><td>double left click</td></tr>"
               "<tr><td>Zoom to pointer</td><td>&nbsp;&nbsp;-&nbsp;&nbsp;</td><td>scroll wheel</td></tr>"
               "<tr><td>Pan Scene</td><td>&nbsp;&nbsp;-&nbsp;&nbsp;</td><td>scroll click drag</td></tr>"
               "</table></td></tr></table>"
               "<p style=\"font-size:13px;\">To see all controls and set them yourself, check<br />"
               "out the <a href=\":/keybinder\">keyboard shortcuts</a>.</p>"
               "<p style=\"font-size:13px;\"><a href=\":/about\">About Mirabo</a></p>"))
{
    setObjectName(QStringLiteral("help"));
    // The same method serves as the Translator's callback and as the first fill: without the
    // direct call after it, the constructor itself would put no HTML into the dialog.
    new Translator(this, [this] { retranslate(); });
    retranslate();
}

void HelpDialog::retranslate()
{
    // The member holds the translatable source, not a result, so the lookup has to be done again
    // on each run.
    setHtml(text.tr());
}
