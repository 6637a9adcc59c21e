/*
 * A widget that hides itself when constructed and answers showPalette() with a log line.
 */
#include "framework/actions/commandpalette.h"

#include <QDebug>

CommandPalette::CommandPalette(QWidget* parent)
    : QWidget(parent)
{
    hide();
}

void CommandPalette::showPalette()
{
    qInfo().noquote() << "The command palette is not available in this version.";
}
