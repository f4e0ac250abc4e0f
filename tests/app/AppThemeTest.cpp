/*
 * Checks the app theme along its whole path, from stored text to finished colours. Names are
 * parsed into styles and schemes, stored texts are restored into a style plus a dark and a light
 * custom theme, custom themes go to JSON and back, and buildAppTheme turns a style into an
 * AppTheme. Expected schemes come from seedColorScheme with the same seed and brightness, so the
 * build tests prove which seed and brightness are used, not that the generated tones are right.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/theme/AppThemeScheme.h"
#include "core/theme/AppThemeStyle.h"
#include "core/theme/CustomAppTheme.h"
#include "core/theme/StoredAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"
#include "widgets/theme/SeedColorScheme.h"

namespace velkor {
namespace {

using json = nlohmann::ordered_json;

// The defaults for accent, radius and font match those of a default CustomAppTheme, so a test
// spells out only what it varies. The seed is a qint64 because stored colours are plain integers:
// 0xFF009688 is 4278228616, too large for a signed 32-bit value.
CustomAppTheme customTheme(qint64 seed, std::optional<qint64> accent = std::nullopt, double radius = 10,
                           const char* font = "")
{
    CustomAppTheme theme;
    theme.seedColorArgb = seed;
    theme.accentColorArgb = accent;
    theme.cornerRadius = radius;
    theme.fontFamily = QString::fromUtf8(font);
    return theme;
}

// Keeps absent and empty apart: a null pointer becomes nullopt, while "" becomes a present but
// empty string. The tables below need both.
std::optional<QString> text(const char* s)
{
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

// The table is laid out as eleven dark styles followed by their eleven light twins, so the twin of
// entry i sits at i + 11. Inserting a style in one half only would break the pairing.
TEST(AppThemeStyle, TableHasTwentyTwoStylesWithDarkAndLightTwinsSharingSeeds)
{
    const auto& styles = appThemeStyles();
    // Must stop the test on a wrong size, because the second loop reads up to styles[21].
    ASSERT_EQ(styles.size(), 22u);
    for (std::size_t i = 0; i < styles.size(); ++i) {
        // A style's position in the table equals its enum value, so the enum and the table have to
        // be reordered together.
        EXPECT_EQ(static_cast<std::size_t>(styles[i].style), i);
        EXPECT_EQ(parseAppThemeStyle(enumName(styles[i].style)), styles[i].style);
    }
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(styles[i].brightness, ThemeBrightness::Dark);
        EXPECT_EQ(styles[i + 11].brightness, ThemeBrightness::Light);
        EXPECT_EQ(styles[i].seedArgb, styles[i + 11].seedArgb) << styles[i].name;
    }
    EXPECT_EQ(enumLabel(AppThemeStyle::DarkTeal), QStringLiteral("Teal Night"));
    EXPECT_EQ(enumLabel(AppThemeStyle::LightLime), QStringLiteral("Limeade"));
    EXPECT_EQ(enumLabel(AppThemeStyle::LightSolarizedWarm), QStringLiteral("Solarized Warm"));
    EXPECT_EQ(enumLabel(AppThemeStyle::CustomLight), QStringLiteral("Custom"));
    EXPECT_EQ(appThemeStyleSeed(AppThemeStyle::DarkOrange), 0xFFFF5722u);
}

// A null text stands for a value that was never stored.
struct ParseCase
{
    const char* text;
    AppThemeStyle style;
};

// Surrounding blanks and case don't matter, but the whole name has to match: "lightCyanish" begins
// with a valid name and still yields DarkTeal.
TEST(AppThemeStyle, ParsesTrimmedNamesWithoutRegardToCaseAndFallsBackToDarkTeal)
{
    const ParseCase cases[] = {
        {"lightCyan", AppThemeStyle::LightCyan},
        {"  LIGHTCYAN \t", AppThemeStyle::LightCyan},
        {"darksolarizedwarm", AppThemeStyle::DarkSolarizedWarm},
        {"customLight", AppThemeStyle::CustomLight},
        {"lightCyanish", AppThemeStyle::DarkTeal},
        {"", AppThemeStyle::DarkTeal},
        {nullptr, AppThemeStyle::DarkTeal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseAppThemeStyle(text(c.text)), c.style) << (c.text ? c.text : "(none)");
    // Scheme names follow the same trimming and case rules, with Dark as the fallback for unknown
    // or absent text.
    EXPECT_EQ(parseAppThemeScheme(text(" Solarized ")), AppThemeScheme::Solarized);
    EXPECT_EQ(parseAppThemeScheme(text("LIGHT")), AppThemeScheme::Light);
    EXPECT_EQ(parseAppThemeScheme(text("sepia")), AppThemeScheme::Dark);
    EXPECT_EQ(parseAppThemeScheme(std::nullopt), AppThemeScheme::Dark);
}

// The texts are filled by position: style name, then scheme, then the two custom themes, which
// stay absent throughout this table.
struct RestoreCase
{
    const char* name;
    StoredAppThemeTexts texts;
    AppThemeStyle style;
};

// A style text that isn't blank settles the matter even when it is unknown: "neon" with scheme
// "light" gives DarkTeal, not LightTeal. A blank one counts as absent, so "   " with "light" gives
// LightTeal.
TEST(StoredAppTheme, StyleNameWinsAndTheOlderSchemeDecidesOnlyWithoutOne)
{
    const RestoreCase cases[] = {
        {"nothing stored", {}, AppThemeStyle::DarkTeal},
        {"style", {text("lightCyan"), text("dark"), {}, {}}, AppThemeStyle::LightCyan},
        {"unknown style beats scheme", {text("neon"), text("light"), {}, {}}, AppThemeStyle::DarkTeal},
        {"blank style is absent", {text("   "), text("light"), {}, {}}, AppThemeStyle::LightTeal},
        {"scheme solarized", {{}, text("solarized"), {}, {}}, AppThemeStyle::DarkSolarizedWarm},
        {"scheme light", {{}, text("light"), {}, {}}, AppThemeStyle::LightTeal},
        {"scheme unknown", {{}, text("sepia"), {}, {}}, AppThemeStyle::DarkTeal},
    };
    for (const auto& c : cases) {
        const RestoredAppTheme restored = restoreAppThemeValues(c.texts);
        EXPECT_EQ(restored.style, c.style) << c.name;
        // Unknown names fall back silently; an error is kept for custom themes that can't be read.
        EXPECT_FALSE(restored.error) << c.name;
    }
}

// The two custom themes are restored independently of each other and of the style. Here the dark
// one is broken while customLight is selected, yet the error is still reported and the light one
// keeps its values.
TEST(StoredAppTheme, UnreadableCustomThemeFallsBackToDefaultWithOneErrorAndKeepsTheRest)
{
    StoredAppThemeTexts texts;
    texts.style = QStringLiteral("customLight");
    texts.customDark = QStringLiteral("{not json");
    texts.customLight = QStringLiteral(R"({"seedColorArgb": 4280391411, "cornerRadius": 16})");
    const RestoredAppTheme restored = restoreAppThemeValues(texts);
    EXPECT_EQ(restored.style, AppThemeStyle::CustomLight);
    EXPECT_EQ(restored.customDark, CustomAppTheme{});
    EXPECT_EQ(restored.customLight.seedColorArgb, 4280391411);
    EXPECT_EQ(restored.customLight.cornerRadius, 16.0);
    // Has to be an ASSERT, since the next check dereferences the error.
    ASSERT_TRUE(restored.error);
    EXPECT_TRUE(restored.error->message.contains(QLatin1String(kCustomDarkThemeKey)))
        << restored.error->message.toStdString();

    // Both broken: still one error, naming both.
    texts.customLight = QStringLiteral(R"({"fontFamily": 12})");
    // This text is valid JSON, but a number as the font makes the whole custom theme unreadable,
    // so it falls back to the default just as a syntax error does.
    const RestoredAppTheme both = restoreAppThemeValues(texts);
    EXPECT_EQ(both.customLight, CustomAppTheme{});
    ASSERT_TRUE(both.error);
    EXPECT_TRUE(both.error->message.contains(QLatin1String(kCustomDarkThemeKey)));
    EXPECT_TRUE(both.error->message.contains(QLatin1String(kCustomLightThemeKey)));

    // JSON that is not an object is ignored without an error, as are blank texts.
    texts.customDark = QStringLiteral("[1, 2]");
    texts.customLight = QStringLiteral("  ");
    const RestoredAppTheme ignored = restoreAppThemeValues(texts);
    EXPECT_EQ(ignored.customDark, CustomAppTheme{});
    EXPECT_FALSE(ignored.error);
}

// The scheme text carries brightness alone. LightSolarizedWarm stores "light", which by itself
// would restore as LightTeal, so the exact style survives only through its own name.
TEST(StoredAppTheme, EveryStyleStoresTheSchemeOfItsBrightness)
{
    EXPECT_EQ(appThemeSchemeTextFor(AppThemeStyle::LightSolarizedWarm), QStringLiteral("light"));
    EXPECT_EQ(appThemeSchemeTextFor(AppThemeStyle::DarkSolarizedWarm), QStringLiteral("dark"));
    EXPECT_EQ(appThemeSchemeTextFor(AppThemeStyle::CustomDark), QStringLiteral("dark"));
    EXPECT_EQ(appThemeSchemeTextFor(AppThemeStyle::CustomLight), QStringLiteral("light"));
    EXPECT_EQ(enumName(AppThemeStyle::LightSolarizedWarm), QStringLiteral("lightSolarizedWarm"));
}

// Compares the exact text, so key order and number format are part of the stored format. A radius
// of 2 is written as 2.0, an unset accent leaves its key out instead of writing null, and the font
// keeps its outer blanks, which are trimmed only when the theme is built.
TEST(CustomAppTheme, WritesItsKeysInOrderWithTheRadiusAsARealAndNoNullAccent)
{
    EXPECT_EQ(customAppThemeText(CustomAppTheme{}),
              QStringLiteral(R"({"seedColorArgb":4278228616,"fontFamily":"","cornerRadius":10.0})"));
    CustomAppTheme theme;
    theme.accentColorArgb = 0xFFFF0000;
    theme.fontFamily = QStringLiteral("  Fira Sans ");
    theme.cornerRadius = 2;
    EXPECT_EQ(customAppThemeText(theme),
              QStringLiteral(R"({"seedColorArgb":4278228616,"accentColorArgb":4294901760,)"
                             R"("fontFamily":"  Fira Sans ","cornerRadius":2.0})"));
    // Reading back must restore an equal theme, with the blanks in the font still in place.
    const auto back = CustomAppTheme::fromJson(theme.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, theme);
}

// The fields after json hold the values expected once it is read; an empty accent means none was
// taken from the text.
struct FromJsonCase
{
    const char* name;
    const char* json;
    qint64 seed;
    std::optional<qint64> accent;
    double radius;
    const char* font;
};

// A seed, accent or radius of the wrong type falls back alone and leaves the other keys intact.
// Integers aren't range-checked on reading: an accent of -2 comes back as -2.
TEST(CustomAppTheme, ReadsEachKeyWithItsOwnFallback)
{
    const FromJsonCase cases[] = {
        {"empty", "{}", 0xFF009688, {}, 10, ""},
        {"seed as hex text", R"({"seedColorArgb": "0xFF112233"})", 0xFF009688, {}, 10, ""},
        {"integer radius", R"({"cornerRadius": 12})", 0xFF009688, {}, 12, ""},
        {"text radius", R"({"cornerRadius": "12"})", 0xFF009688, {}, 10, ""},
        {"null accent", R"({"accentColorArgb": null})", 0xFF009688, {}, 10, ""},
        {"real accent", R"({"accentColorArgb": 1.5})", 0xFF009688, {}, 10, ""},
        {"null font", R"({"fontFamily": null, "extra": [1]})", 0xFF009688, {}, 10, ""},
        {"all", R"({"seedColorArgb": 1, "accentColorArgb": -2, "fontFamily": "Mono", "cornerRadius": 3.5})",
         1, -2, 3.5, "Mono"},
    };
    for (const auto& c : cases) {
        const auto theme = CustomAppTheme::fromJson(json::parse(c.json));
        ASSERT_TRUE(theme) << c.name;
        EXPECT_EQ(theme->seedColorArgb, c.seed) << c.name;
        EXPECT_EQ(theme->accentColorArgb, c.accent) << c.name;
        EXPECT_EQ(theme->cornerRadius, c.radius) << c.name;
        EXPECT_EQ(theme->fontFamily, QString::fromUtf8(c.font)) << c.name;
    }
    // The font is the exception: null counts as absent, but any other non-string value rejects the
    // whole object.
    EXPECT_FALSE(CustomAppTheme::fromJson(json::parse(R"({"fontFamily": 3})")));
    EXPECT_FALSE(CustomAppTheme::fromJson(json::parse(R"({"fontFamily": {"a": 1}})")));
}

// An unset field in the changes means "keep", so an unset accent can't also mean "remove". That is
// why clearAccent exists, and it wins even when a new accent is given: 7 with the flag set yields
// none.
TEST(CustomAppTheme, CopyWithKeepsWhatIsNotGivenAndClearAccentWins)
{
    CustomAppTheme theme;
    theme.accentColorArgb = 5;
    theme.fontFamily = QStringLiteral("Serif");
    CustomAppThemeChanges changes;
    changes.cornerRadius = 20;
    const CustomAppTheme radius = theme.copyWith(changes);
    EXPECT_EQ(radius.cornerRadius, 20);
    EXPECT_EQ(radius.accentColorArgb, 5);
    EXPECT_EQ(radius.fontFamily, QStringLiteral("Serif"));
    CustomAppThemeChanges accent;
    accent.accentColorArgb = 7;
    EXPECT_EQ(theme.copyWith(accent).accentColorArgb, 7);
    accent.clearAccent = true;
    EXPECT_FALSE(theme.copyWith(accent).accentColorArgb);
    CustomAppThemeChanges seed;
    seed.seedColorArgb = 9;
    EXPECT_EQ(theme.copyWith(seed).seedColorArgb, 9);
    // Still 5 after the calls above, because copyWith returns a new theme and leaves the one it is
    // called on alone.
    EXPECT_EQ(theme.copyWith(seed).accentColorArgb, 5);
}

TEST(BuildAppTheme, SeededStylesUseTheirSeedAndBrightness)
{
    const AppTheme teal = buildAppTheme(AppThemeStyle::DarkTeal);
    EXPECT_TRUE(teal.isDark());
    EXPECT_EQ(teal.colors, seedColorScheme(0xFF009688, ThemeBrightness::Dark));
    EXPECT_EQ(teal.cornerRadius, 10);
    // The card radius is the field radius plus 2.
    EXPECT_EQ(teal.cardCornerRadius(), 12);
    EXPECT_EQ(teal.iconSize, 18);
    EXPECT_TRUE(teal.fontFamily.isEmpty());
    // The red custom theme is passed to show that a style with its own seed takes nothing from it.
    const AppTheme mint = buildAppTheme(AppThemeStyle::LightGreen, customTheme(0xFFFF0000));
    EXPECT_FALSE(mint.isDark());
    EXPECT_EQ(mint.colors, seedColorScheme(0xFF4CAF50, ThemeBrightness::Light)) << "custom ignored";
}

// The stored radius is limited to 4 to 24 before the card radius is derived: 2 becomes 4 and 6, 40
// becomes 24 and 26, and 13.5 stays, giving 15.5.
TEST(BuildAppTheme, CustomStylesClampTheRadiusAndTakeSeedAccentAndTrimmedFont)
{
    struct Case
    {
        double stored;
        double field;
        double card;
    };
    for (const Case c : {Case{2, 4, 6}, Case{40, 24, 26}, Case{13.5, 13.5, 15.5}}) {
        const AppTheme theme =
            buildAppTheme(AppThemeStyle::CustomDark, customTheme(0xFF009688, std::nullopt, c.stored));
        EXPECT_EQ(theme.cornerRadius, c.field);
        EXPECT_EQ(theme.cardCornerRadius(), c.card);
    }
    CustomAppTheme custom = customTheme(0xFF3F51B5, 0xFFFF00AA, 10, "  ");
    const AppTheme accented = buildAppTheme(AppThemeStyle::CustomLight, custom);
    const ColorScheme generated = seedColorScheme(0xFF3F51B5, ThemeBrightness::Light);
    // The accent replaces primary alone, and the focused border follows it. The container,
    // onPrimary and secondary still come from the seed, so they don't adapt to the accent.
    EXPECT_EQ(accented.colors.primary, QColor(0xFF, 0x00, 0xAA));
    EXPECT_EQ(accented.fieldFocusedBorder(), QColor(0xFF, 0x00, 0xAA));
    EXPECT_EQ(accented.colors.primaryContainer, generated.primaryContainer);
    EXPECT_EQ(accented.colors.onPrimary, generated.onPrimary);
    EXPECT_EQ(accented.colors.secondary, generated.secondary);
    EXPECT_TRUE(accented.fontFamily.isEmpty()) << "blank font means the default";
    custom.fontFamily = QStringLiteral(" DejaVu Serif ");
    EXPECT_EQ(buildAppTheme(AppThemeStyle::CustomLight, custom).fontFamily, QStringLiteral("DejaVu Serif"));
    // Without a custom theme argument the default one is used, whose seed is the same as
    // DarkTeal's.
    EXPECT_EQ(buildAppTheme(AppThemeStyle::CustomDark).colors,
              seedColorScheme(0xFF009688, ThemeBrightness::Dark));
}

// Solarized starts from the scheme generated for its seed and overrides chosen roles with fixed
// colours. Secondary, outlineVariant and error are left as generated.
TEST(BuildAppTheme, SolarizedReplacesSurfacesAndTextButKeepsTheOtherGeneratedRoles)
{
    const AppTheme dark = buildAppTheme(AppThemeStyle::DarkSolarizedWarm);
    // A radius of 20 lies within the allowed range, so the 10 expected below can't be the result
    // of clamping.
    const AppTheme light =
        buildAppTheme(AppThemeStyle::LightSolarizedWarm, customTheme(0xFF009688, std::nullopt, 20));
    EXPECT_EQ(dark.colors.primary, QColor(0xB5, 0x89, 0x00));
    EXPECT_EQ(dark.colors.surface, QColor(0x00, 0x2B, 0x36));
    EXPECT_EQ(dark.colors.surfaceContainerLow, QColor(0x00, 0x2B, 0x36));
    EXPECT_EQ(dark.colors.surfaceContainerHighest, QColor(0x07, 0x36, 0x42));
    EXPECT_EQ(dark.colors.onSurface, QColor(0x93, 0xA1, 0xA1));
    EXPECT_EQ(dark.colors.onSurfaceVariant, QColor(0x83, 0x94, 0x96));
    EXPECT_EQ(dark.colors.outline, QColor(0x65, 0x7B, 0x83));
    EXPECT_EQ(light.colors.onPrimary, QColor(0xFD, 0xF6, 0xE3));
    EXPECT_EQ(light.colors.surfaceContainerHighest, QColor(0xFD, 0xF6, 0xE3));
    EXPECT_EQ(light.colors.outline, QColor(0x93, 0xA1, 0xA1));
    EXPECT_EQ(light.cornerRadius, 10) << "a custom theme never reaches Solarized";
    const ColorScheme generated = seedColorScheme(0xFFB58900, ThemeBrightness::Dark);
    EXPECT_EQ(dark.colors.secondary, generated.secondary);
    EXPECT_EQ(dark.colors.outlineVariant, generated.outlineVariant);
    EXPECT_EQ(dark.colors.error, generated.error);
}

// Field colours are scheme roles with reduced opacity. QColor::rgb() leaves alpha out, so hue and
// opacity are checked separately, and the tolerance of 0.01 covers the rounding of stored alpha,
// where one 8-bit step is about 0.004.
TEST(BuildAppTheme, DerivedFieldColoursFollowTheScheme)
{
    const AppTheme theme = buildAppTheme(AppThemeStyle::LightBlue);
    EXPECT_EQ(theme.selectionBackground().rgb(), theme.colors.primary.rgb());
    EXPECT_NEAR(theme.selectionBackground().alphaF(), 0.25, 0.01);
    EXPECT_NEAR(theme.fieldBorder().alphaF(), 0.65, 0.01);
    EXPECT_EQ(theme.fieldBorder().rgb(), theme.colors.outlineVariant.rgb());
    EXPECT_NEAR(theme.fieldLabel().alphaF(), 0.75, 0.01);
    EXPECT_NEAR(theme.fieldFloatingLabel().alphaF(), 0.90, 0.01);
    EXPECT_NEAR(theme.fieldHint().alphaF(), 0.55, 0.01);
    EXPECT_EQ(theme.fieldErrorBorder(), theme.colors.error);
    EXPECT_EQ(theme.iconColor(), theme.colors.onSurface);
}

} // namespace
} // namespace velkor
