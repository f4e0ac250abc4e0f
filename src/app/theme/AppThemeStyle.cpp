/*
 * Keeps the fixed table of theme styles and answers lookups on it. Going from a style to its name,
 * label, brightness or seed colour is a direct index by enum value through appThemeStyleInfo.
 * Going from text to a style is a linear search over the names, which falls back to darkTeal.
 */
#include "app/theme/AppThemeStyle.h"

namespace velkor {

namespace {

using S = AppThemeStyle;
constexpr auto dark = ThemeBrightness::dark;
constexpr auto light = ThemeBrightness::light;

// The position of a row has to equal the value of its enumerator, or lookups return another
// style's data. The eleven dark rows come first and the eleven light ones follow in the same order
// with the same seeds, so darkTeal at 0 pairs with lightTeal at 11. "Solarized Warm" and "Custom"
// each label two rows, so a label alone does not identify a style.
constexpr std::array<AppThemeStyleInfo, 22> kStyles{{
    {S::darkTeal, "darkTeal", "Teal Night", dark, 0xFF009688},
    {S::darkIndigo, "darkIndigo", "Indigo Dusk", dark, 0xFF3F51B5},
    {S::darkPurple, "darkPurple", "Purple Void", dark, 0xFF673AB7},
    {S::darkBlueGrey, "darkBlueGrey", "Steel", dark, 0xFF607D8B},
    {S::darkCyan, "darkCyan", "Arctic", dark, 0xFF00BCD4},
    {S::darkBlue, "darkBlue", "Ocean", dark, 0xFF2196F3},
    {S::darkGreen, "darkGreen", "Evergreen", dark, 0xFF4CAF50},
    {S::darkLime, "darkLime", "Circuit", dark, 0xFFCDDC39},
    {S::darkOrange, "darkOrange", "Ember", dark, 0xFFFF5722},
    {S::darkSolarizedWarm, "darkSolarizedWarm", "Solarized Warm", dark, 0xFFB58900},
    {S::customDark, "customDark", "Custom", dark, 0xFF009688},
    {S::lightTeal, "lightTeal", "Teal Mist", light, 0xFF009688},
    {S::lightIndigo, "lightIndigo", "Indigo Sky", light, 0xFF3F51B5},
    {S::lightPurple, "lightPurple", "Lavender", light, 0xFF673AB7},
    {S::lightBlueGrey, "lightBlueGrey", "Slate", light, 0xFF607D8B},
    {S::lightCyan, "lightCyan", "Ice", light, 0xFF00BCD4},
    {S::lightBlue, "lightBlue", "Daylight", light, 0xFF2196F3},
    {S::lightGreen, "lightGreen", "Mint", light, 0xFF4CAF50},
    {S::lightLime, "lightLime", "Limeade", light, 0xFFCDDC39},
    {S::lightOrange, "lightOrange", "Apricot", light, 0xFFFF5722},
    {S::lightSolarizedWarm, "lightSolarizedWarm", "Solarized Warm", light, 0xFFB58900},
    {S::customLight, "customLight", "Custom", light, 0xFF009688},
}};

} // namespace

const std::array<AppThemeStyleInfo, 22>& appThemeStyles()
{
    return kStyles;
}

const AppThemeStyleInfo& appThemeStyleInfo(AppThemeStyle style)
{
    return kStyles[static_cast<std::size_t>(style)];
}

QString appThemeStyleName(AppThemeStyle style)
{
    return QString::fromLatin1(appThemeStyleInfo(style).name);
}

QString appThemeStyleLabel(AppThemeStyle style)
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
    return style == S::darkSolarizedWarm || style == S::lightSolarizedWarm;
}

bool isCustomStyle(AppThemeStyle style)
{
    return style == S::customDark || style == S::customLight;
}

AppThemeStyle parseAppThemeStyle(const std::optional<QString>& text)
{
    if (!text)
        return S::darkTeal;
    // Matching uses the name, not the label, and ignores case and outer blanks: " DARKCYAN " gives
    // darkCyan, while "Arctic" gives darkTeal.
    const QString wanted = text->trimmed();
    for (const AppThemeStyleInfo& info : kStyles) {
        if (wanted.compare(QLatin1String(info.name), Qt::CaseInsensitive) == 0)
            return info.style;
    }
    return S::darkTeal;
}

} // namespace velkor
