#include "app/services/helpdialog.h"

#include <QCoreApplication>

namespace {

struct Chord
{
    const char* keys;
    const char* command;
};

// The default bindings; the key binder shows the ones in use.
const Chord MainChords[] = {
    {"Ctrl+Z", QT_TR_NOOP("Undo")},
    {"Ctrl+Shift+Z", QT_TR_NOOP("Redo")},
    {"Ctrl+C / Ctrl+X / Ctrl+V", QT_TR_NOOP("Copy, cut and paste")},
    {"Ctrl+S", QT_TR_NOOP("Save the scene")},
    {"Ctrl+Shift+S", QT_TR_NOOP("Save the scene as")},
    {"Ctrl+L", QT_TR_NOOP("Open a scene")},
    {"Ctrl+I", QT_TR_NOOP("Add images")},
    {"Ctrl+K", QT_TR_NOOP("New scene")},
    {"Ctrl+E", QT_TR_NOOP("Export the scene")},
    {"Ctrl+Shift+I", QT_TR_NOOP("Export the selected images")},
    {"Ctrl+R", QT_TR_NOOP("Lock or unlock the canvas")},
    {"Ctrl+W", QT_TR_NOOP("Lock or unlock the window")},
    {"Ctrl+T", QT_TR_NOOP("Make the window transparent to the mouse")},
    {"Ctrl+Y", QT_TR_NOOP("Overlay the selection on the desktop")},
    {"Ctrl+Shift+R", QT_TR_NOOP("Resize the window to the selection")},
    {"Ctrl+Shift+Plus / Ctrl+Shift+Minus", QT_TR_NOOP("Window opacity up or down")},
    {"Ctrl+J", QT_TR_NOOP("Hierarchy panel")},
    {"Ctrl+Shift+P", QT_TR_NOOP("Command palette")},
    {"Ctrl+U", QT_TR_NOOP("Settings")},
    {"Ctrl+Alt+Shift+N", QT_TR_NOOP("New window")},
    {"Meta+H", QT_TR_NOOP("This help")},
};

} // namespace

HelpDialog::HelpDialog(QWidget* parent)
    : HtmlDisplayDialog(TrString(QStringLiteral("HelpDialog"), QStringLiteral("Help")), parent)
{
    QString html;
    html += QStringLiteral("<p>") + tr("Drag and drop images or scene files onto the canvas, or paste them.")
            + QStringLiteral("</p>");
    html += QStringLiteral("<p>") + tr("Right-click the canvas to open the menu with every command; "
                                       "right-click the title bar for the window's own menu.")
            + QStringLiteral("</p>");
    html += QStringLiteral("<p><b>") + tr("Main shortcuts") + QStringLiteral("</b></p><table>");
    for (const Chord& chord : MainChords) {
        html += QStringLiteral("<tr><td>%1</td><td>&nbsp;&nbsp;%2</td></tr>")
                    .arg(QString::fromLatin1(chord.keys).toHtmlEscaped(), tr(chord.command).toHtmlEscaped());
    }
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p><a href=\":/keybinder\">%1</a> &middot; <a href=\":/settings\">%2</a> &middot; "
                           "<a href=\":/licenses\">%3</a> &middot; <a href=\":/about\">%4</a></p>")
                .arg(tr("Key bindings"), tr("Settings"), tr("Licenses"), tr("About"));
    setHtml(html);
}
