#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>

#include "core/theme/ThemeBrightness.h"

namespace velkor {

// The app theme styles in the order the picker shows them; the name is the stored form.
enum class AppThemeStyle
{
    DarkTeal,
    DarkIndigo,
    DarkPurple,
    DarkBlueGrey,
    DarkCyan,
    DarkBlue,
    DarkGreen,
    DarkLime,
    DarkOrange,
    DarkSolarizedWarm,
    CustomDark,
    LightTeal,
    LightIndigo,
    LightPurple,
    LightBlueGrey,
    LightCyan,
    LightBlue,
    LightGreen,
    LightLime,
    LightOrange,
    LightSolarizedWarm,
    CustomLight,
};

struct AppThemeStyleInfo
{
    AppThemeStyle style;
    const char* name;
    const char* label;
    ThemeBrightness brightness;
    std::uint32_t seedArgb;
};

// All 22 styles in enum order.
const std::array<AppThemeStyleInfo, 22>& appThemeStyles();
const AppThemeStyleInfo& appThemeStyleInfo(AppThemeStyle style);

// The stored form ("darkTeal") and the preview card's label ("Teal Night").
QString enumName(AppThemeStyle style);
QString enumLabel(AppThemeStyle style);
ThemeBrightness appThemeStyleBrightness(AppThemeStyle style);
std::uint32_t appThemeStyleSeed(AppThemeStyle style);
bool isSolarizedStyle(AppThemeStyle style);
bool isCustomStyle(AppThemeStyle style);

// The style named by the trimmed text, case ignored; DarkTeal for none or an unknown name.
AppThemeStyle parseAppThemeStyle(const std::optional<QString>& text);

} // namespace velkor
