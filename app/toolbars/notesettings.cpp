/*
 * Builds each remembered note choice through one helper, so they differ only in name, default and
 * value type.
 */
#include "app/toolbars/notesettings.h"

namespace {

SettingDeclaration state(const char* name, const QVariant& defaultValue,
                         QMetaType::Type valueType = QMetaType::UnknownType)
{
    return {QString::fromUtf8(name), defaultValue, Setting::Internal, Setting::NotSensitive, QStringLiteral("Note"),
            valueType};
}

} // namespace

namespace NoteSettings {

SettingDeclaration lastTextColor() { return state("LastTextColor", QString()); }
SettingDeclaration lastBackgroundColor() { return state("LastBackgroundColor", QString()); }
// The default is a null variant and carries no type, so the type is named here.
SettingDeclaration lastFontFamily() { return state("LastFontFamily", QVariant(), QMetaType::QString); }
SettingDeclaration lastStyle() { return state("LastStyle", QVariant(), QMetaType::Int); }

QHash<QString, QVariant> lastStyleOptions()
{
    // Indexes follow the toolbar's style box: 0 is "Comfortable", 1 is "Compact"; a style added
    // there needs its index here.
    return {{QStringLiteral("options"), QVariantList{0, 1}}};
}

} // namespace NoteSettings
