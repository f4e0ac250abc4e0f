/*
 * Describes the theme styles in one constant table and answers queries about a style from its row.
 * Name, label, brightness and seed colour come straight from the row that the enum value selects.
 * Parsing goes the other way, through a second table derived from the first, so a stored name and
 * its style cannot drift apart.
 */
#include "core/theme/AppThemeStyle.h"

#include "core/model/EnumTable.h"

namespace velkor {

namespace {

using S = AppThemeStyle;
constexpr auto dark = ThemeBrightness::Dark;
constexpr auto light = ThemeBrightness::Light;

// Rows must stand in enum order, because appThemeStyleInfo uses the enum value as the index:
// LightTeal has the value 11 and so reads row 11. Each light row repeats the seed of the dark row
// 11 places above it. Labels are not unique ("Custom" occurs twice), so only the name identifies a
// style.
constexpr std::array<AppThemeStyleInfo, 22> kStyles{{
    {S::DarkTeal, "darkTeal", "Teal Night", dark, 0xFF009688},
    {S::DarkIndigo, "darkIndigo", "Indigo Dusk", dark, 0xFF3F51B5},
    {S::DarkPurple, "darkPurple", "Purple Void", dark, 0xFF673AB7},
    {S::DarkBlueGrey, "darkBlueGrey", "Steel", dark, 0xFF607D8B},
    {S::DarkCyan, "darkCyan", "Arctic", dark, 0xFF00BCD4},
    {S::DarkBlue, "darkBlue", "Ocean", dark, 0xFF2196F3},
    {S::DarkGreen, "darkGreen", "Evergreen", dark, 0xFF4CAF50},
    {S::DarkLime, "darkLime", "Circuit", dark, 0xFFCDDC39},
    {S::DarkOrange, "darkOrange", "Ember", dark, 0xFFFF5722},
    {S::DarkSolarizedWarm, "darkSolarizedWarm", "Solarized Warm", dark, 0xFFB58900},
    {S::CustomDark, "customDark", "Custom", dark, 0xFF009688},
    {S::LightTeal, "lightTeal", "Teal Mist", light, 0xFF009688},
    {S::LightIndigo, "lightIndigo", "Indigo Sky", light, 0xFF3F51B5},
    {S::LightPurple, "lightPurple", "Lavender", light, 0xFF673AB7},
    {S::LightBlueGrey, "lightBlueGrey", "Slate", light, 0xFF607D8B},
    {S::LightCyan, "lightCyan", "Ice", light, 0xFF00BCD4},
    {S::LightBlue, "lightBlue", "Daylight", light, 0xFF2196F3},
    {S::LightGreen, "lightGreen", "Mint", light, 0xFF4CAF50},
    {S::LightLime, "lightLime", "Limeade", light, 0xFFCDDC39},
    {S::LightOrange, "lightOrange", "Apricot", light, 0xFFFF5722},
    {S::LightSolarizedWarm, "lightSolarizedWarm", "Solarized Warm", light, 0xFFB58900},
    {S::CustomLight, "customLight", "Custom", light, 0xFF009688},
}};

// Built at compile time in the form parseEnumName takes, so a row added to kStyles becomes
// parseable without a second edit.
constexpr auto kNames = [] {
    std::array<EnumEntry<AppThemeStyle>, kStyles.size()> names{};
    for (std::size_t i = 0; i < kStyles.size(); ++i)
        names[i] = {kStyles[i].style, kStyles[i].name, kStyles[i].label};
    return names;
}();

} // namespace

const std::array<AppThemeStyleInfo, 22>& appThemeStyles()
{
    return kStyles;
}

const AppThemeStyleInfo& appThemeStyleInfo(AppThemeStyle style)
{
    // The index is not range-checked, so style must be a declared enumerator.
    return kStyles[static_cast<std::size_t>(style)];
}

QString enumName(AppThemeStyle style)
{
    return QString::fromLatin1(appThemeStyleInfo(style).name);
}

QString enumLabel(AppThemeStyle style)
{
    return QString::fromLatin1(appThemeStyleInfo(style).label);
}

ThemeBrightness appThemeStyleBrightness(AppThemeStyle style)
{
    return appThemeStyleInfo(style).brightness;
}

std::uint32_t appThemeStyleSeed(AppThemeStyle style)
{
    return appThemeStyleInfo(style).seedArgb;
}

bool isSolarizedStyle(AppThemeStyle style)
{
    return style == S::DarkSolarizedWarm || style == S::LightSolarizedWarm;
}

bool isCustomStyle(AppThemeStyle style)
{
    // These two rows carry the default teal seed; the user's own colours live in CustomAppTheme.
    return style == S::CustomDark || style == S::CustomLight;
}

AppThemeStyle parseAppThemeStyle(const std::optional<QString>& text)
{
    return text ? parseEnumName(kNames, *text, S::DarkTeal) : S::DarkTeal;
}

} // namespace velkor
