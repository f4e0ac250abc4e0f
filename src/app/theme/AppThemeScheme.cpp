/*
 * Turns an AppThemeScheme into its lower-case text and back through one table, with dark as the
 * answer for absent or unrecognised text.
 */
#include "app/theme/AppThemeScheme.h"

#include <array>

namespace velkor {

namespace {

// Rows must stand in enumerator order, because appThemeSchemeName uses the enum's value as the
// index.
constexpr std::array<std::pair<AppThemeScheme, const char*>, 3> kSchemes{{
    {AppThemeScheme::dark, "dark"},
    {AppThemeScheme::light, "light"},
    {AppThemeScheme::solarized, "solarized"},
}};

} // namespace

QString appThemeSchemeName(AppThemeScheme scheme)
{
    return QString::fromLatin1(kSchemes[static_cast<std::size_t>(scheme)].second);
}

AppThemeScheme parseAppThemeScheme(const std::optional<QString>& text)
{
    if (!text)
        return AppThemeScheme::dark;
    const QString wanted = text->trimmed();
    for (const auto& [scheme, name] : kSchemes) {
        if (wanted.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return scheme;
    }
    return AppThemeScheme::dark;
}

} // namespace velkor
