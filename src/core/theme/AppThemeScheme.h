#pragma once

#include <optional>

#include <QString>

namespace velkor {

// The older theme setting that the styles replaced; still written beside every style change and
// read only when no style is stored.
enum class AppThemeScheme
{
    Dark,
    Light,
    Solarized,
};

QString enumName(AppThemeScheme scheme);

// The scheme named by the trimmed text, case ignored; Dark for none or an unknown name.
AppThemeScheme parseAppThemeScheme(const std::optional<QString>& text);

} // namespace velkor
