/*
 * Converts the theme schemes to their stored names and back through one table, so both directions
 * agree.
 */
#include "core/theme/AppThemeScheme.h"

#include <array>

#include "core/model/EnumTable.h"

namespace velkor {

namespace {

constexpr std::array<EnumEntry<AppThemeScheme>, 3> kSchemes{{
    {AppThemeScheme::Dark, "dark", "Dark"},
    {AppThemeScheme::Light, "light", "Light"},
    {AppThemeScheme::Solarized, "solarized", "Solarized"},
}};

} // namespace

QString enumName(AppThemeScheme scheme)
{
    return QLatin1String(enumEntry(kSchemes, scheme).name);
}

AppThemeScheme parseAppThemeScheme(const std::optional<QString>& text)
{
    // An absent text skips the lookup and gives the same Dark as an unknown name.
    return text ? parseEnumName(kSchemes, *text, AppThemeScheme::Dark) : AppThemeScheme::Dark;
}

} // namespace velkor
