#pragma once

#include <optional>

#include <QString>

#include "core/Result.h"
#include "core/theme/AppThemeStyle.h"
#include "core/theme/CustomAppTheme.h"

namespace velkor {

// Preference keys of the app theme (texts in the preferences store).
inline constexpr char kAppThemeStyleKey[] = "app_theme_style_v1";
inline constexpr char kAppThemeSchemeKey[] = "app_theme_scheme_v1";
inline constexpr char kCustomDarkThemeKey[] = "custom_theme_dark_v1";
inline constexpr char kCustomLightThemeKey[] = "custom_theme_light_v1";

// The four stored texts as read; none where the key is absent.
struct StoredAppThemeTexts
{
    std::optional<QString> style;
    std::optional<QString> scheme;
    std::optional<QString> customDark;
    std::optional<QString> customLight;
};

struct RestoredAppTheme
{
    AppThemeStyle style = AppThemeStyle::DarkTeal;
    CustomAppTheme customDark;
    CustomAppTheme customLight;
    // Set when a stored custom theme could not be read; that theme stays at its defaults. The
    // caller writes this as one error log entry: the app starts normally with what could be read.
    std::optional<Error> error;
};

// The theme values from the stored texts. A style name wins; without one the older scheme decides.
// Custom theme texts that parse to something other than a JSON object are ignored.
RestoredAppTheme restoreAppThemeValues(const StoredAppThemeTexts& texts);

// What the setters store: "light" or "dark" beside every style, and a custom theme's compact JSON.
QString appThemeSchemeTextFor(AppThemeStyle style);
QString customAppThemeText(const CustomAppTheme& theme);

} // namespace velkor
