/*
 * Turns a style into a finished AppTheme by one of three routes: the Solarized palette, the
 * style's own seed colour, or a custom seed with optional accent, font and corner radius. Each
 * route generates a full colour scheme from a seed, overwrites roles where it has colours of its
 * own, and ends in finishAppTheme(). That call copies the scheme, so overrides have to come before
 * it.
 */
#include "widgets/theme/BuildAppTheme.h"

#include <algorithm>

#include "widgets/theme/Contrast.h"
#include "widgets/theme/Hct.h"
#include "widgets/theme/SeedColorScheme.h"

namespace velkor {

namespace {

constexpr QRgb kSolarizedSeed = 0xFFB58900;

// The low 32 bits are read as AARRGGBB and the alpha counts: 0x112233, with no alpha byte, comes
// out fully transparent.
QColor colorOfArgb(qint64 argb)
{
    return QColor::fromRgba(static_cast<QRgb>(argb & 0xFFFFFFFF));
}

} // namespace

AppTheme buildAppTheme(AppThemeStyle style, const std::optional<CustomAppTheme>& custom)
{
    const ThemeBrightness brightness = appThemeStyleBrightness(style);
    if (isSolarizedStyle(style))
        return buildSolarizedTheme(brightness);
    if (!isCustomStyle(style))
        return buildSeededTheme(brightness, QColor::fromRgba(appThemeStyleSeed(style)));
    // A custom style without settings uses CustomAppTheme's defaults; the other styles have
    // returned by now and ignore custom.
    const CustomAppTheme theme = custom.value_or(CustomAppTheme{});
    const QString family = theme.fontFamily.trimmed();
    std::optional<QColor> accent;
    if (theme.accentColorArgb)
        accent = colorOfArgb(*theme.accentColorArgb);
    return buildSeededTheme(brightness, colorOfArgb(theme.seedColorArgb), accent,
                            family.isEmpty() ? std::nullopt : std::optional<QString>(family),
                            theme.cornerRadius);
}

AppTheme buildSeededTheme(ThemeBrightness brightness, QColor seed, std::optional<QColor> accent,
                          std::optional<QString> fontFamily, std::optional<double> cornerRadius)
{
    ColorScheme scheme = seedColorScheme(seed.rgba(), brightness);
    // Only primary itself changes; the roles derived from it keep their generated colours.
    if (accent)
        scheme.primary = *accent;
    return finishAppTheme(scheme, brightness, std::move(fontFamily), cornerRadius);
}

AppTheme buildSolarizedTheme(ThemeBrightness brightness)
{
    ColorScheme s = seedColorScheme(kSolarizedSeed, brightness);
    const bool dark = brightness == ThemeBrightness::Dark;
    const QColor base03(0x00, 0x2B, 0x36);
    const QColor base02(0x07, 0x36, 0x42);
    const QColor base00(0x65, 0x7B, 0x83);
    const QColor base0(0x83, 0x94, 0x96);
    const QColor base1(0x93, 0xA1, 0xA1);
    const QColor base3(0xFD, 0xF6, 0xE3);
    s.primary = QColor::fromRgba(kSolarizedSeed);
    s.onPrimary = dark ? base03 : base3;
    s.surface = s.background = s.surfaceContainerLowest = s.surfaceContainerLow = dark ? base03 : base3;
    // Dark containers stand out from the base03 surface; on the light base both share base3.
    s.surfaceContainer = s.surfaceContainerHigh = s.surfaceContainerHighest = dark ? base02 : base3;
    s.onSurface = dark ? base1 : base00;
    s.onSurfaceVariant = dark ? base0 : base00;
    s.outline = dark ? base00 : base1;
    if (!dark) {
        // On the light base the palette's own text and accent fall short of 4.5:1: the text takes
        // the next darker base tone, and the accent keeps its hue at a lower tone.
        const QColor base01(0x58, 0x6E, 0x75);
        s.onSurface = s.onSurfaceVariant = base01;
        const Hct accent = Hct::fromArgb(kSolarizedSeed);
        // The contrast is tested before each step: the first pass rebuilds the accent at its own
        // tone, later ones go 1 lower, and the loop ends at the first colour that reaches 4.5:1 or
        // when the tone runs out.
        for (double tone = accent.tone(); tone > 0 && contrastRatio(s.primary, base3) < 4.5; tone -= 1)
            s.primary = QColor::fromRgba(Hct::from(accent.hue(), accent.chroma(), tone).argb());
    }
    return finishAppTheme(s, brightness);
}

AppTheme finishAppTheme(const ColorScheme& scheme, ThemeBrightness brightness,
                        std::optional<QString> fontFamily, std::optional<double> cornerRadius)
{
    AppTheme theme;
    theme.brightness = brightness;
    theme.colors = scheme;
    theme.fontFamily = fontFamily.value_or(QString());
    // No radius gives 10; 2 becomes 4 and 30 becomes 24.
    theme.cornerRadius = std::clamp(cornerRadius.value_or(AppTheme::defaultCornerRadius), 4.0, 24.0);
    return theme;
}

} // namespace velkor
