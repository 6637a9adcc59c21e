#pragma once

#include "framework/core/settingdeclaration.h"

#include <QHash>
#include <QString>
#include <QVariant>

// The last values chosen on a note toolbar, which new notes take. The note
// toolbars register them first; the main window registers "LastStyle" again
// from the same declaration.
namespace NoteSettings {

SettingDeclaration lastTextColor();
SettingDeclaration lastBackgroundColor();
SettingDeclaration lastFontFamily();
// A style by its index.
SettingDeclaration lastStyle();
// The indexes "LastStyle" may hold: the two styles the toolbars offer.
QHash<QString, QVariant> lastStyleOptions();

} // namespace NoteSettings
