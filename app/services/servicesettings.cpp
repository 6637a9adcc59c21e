/*
 * Builds the declarations of the two service addresses and the statistics id afresh on each call,
 * so that repeated registrations start from the same key, default and flags.
 */
#include "app/services/servicesettings.h"

namespace ServiceSettings {

SettingDeclaration statisticsUrl()
{
    return {QStringLiteral("StatisticsUrl"), QString(), Setting::UserOption, Setting::Sensitive,
            QStringLiteral("General Settings")};
}

SettingDeclaration updateUrl()
{
    return {QStringLiteral("UpdateUrl"), QString(), Setting::UserOption, Setting::Sensitive,
            QStringLiteral("General Settings")};
}

SettingDeclaration analyticsClientId()
{
    // An invalid QVariant carries no type of its own, so the string type is named separately.
    return {QStringLiteral("AnalyticsClientId"), QVariant(), Setting::Internal, Setting::Sensitive,
            QStringLiteral("Analytics Settings"), QMetaType::QString};
}

} // namespace ServiceSettings
