#pragma once

#include <optional>

#include <QColor>
#include <QString>

#include "core/theme/AppThemeStyle.h"
#include "core/theme/CustomAppTheme.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ColorScheme.h"

namespace velkor {

// The theme of a style. The custom theme is used by customDark and customLight only (the default
// custom theme when none is given); every other style ignores it.
AppTheme buildAppTheme(AppThemeStyle style, const std::optional<CustomAppTheme>& custom = std::nullopt);

// The seed's tonal-spot scheme, its primary replaced by the accent when one is given.
AppTheme buildSeededTheme(ThemeBrightness brightness, QColor seed,
                          std::optional<QColor> accent = std::nullopt,
                          std::optional<QString> fontFamily = std::nullopt,
                          std::optional<double> cornerRadius = std::nullopt);

// The scheme seeded from #B58900 with the Solarized base colours on its surfaces.
AppTheme buildSolarizedTheme(ThemeBrightness brightness);

AppTheme finishAppTheme(const ColorScheme& scheme, ThemeBrightness brightness,
                        std::optional<QString> fontFamily = std::nullopt,
                        std::optional<double> cornerRadius = std::nullopt);

} // namespace velkor
