/*
 * Checks how terminal colour schemes are read from JSON, written back and found as presets.
 * Colours are 32-bit values with alpha in the top byte, so 0xFF1E1E1E is an opaque dark grey. The
 * scheme tests go from whole objects through single values to a round trip that feeds each preset
 * through the writer and the reader. The tests share no state apart from the preset table, which
 * the round trip and the lookup test both read by position, so reordering presets breaks them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/theme/TerminalColorScheme.h"
#include "core/theme/TerminalThemePreset.h"

namespace velkor {
namespace {

using json = nlohmann::ordered_json;

TEST(TerminalColorScheme, EmptyObjectGivesTheDefaultsIncludingThoseTakenFromOtherKeys)
{
    const TerminalColorScheme s = terminalColorSchemeFromJson(json::object());
    EXPECT_EQ(s.foreground, 0xFFFFFFFFu);
    EXPECT_EQ(s.background, 0xFF000000u);
    EXPECT_EQ(s.cursor, 0xFFFFFFFFu);
    // The default foreground with its alpha replaced by 0x40: 0xFFFFFFFF becomes 0x40FFFFFF.
    EXPECT_EQ(s.selection, 0x40FFFFFFu);
    EXPECT_EQ(s.black, 0xFF000000u);
    EXPECT_EQ(s.red, 0xFFFF0000u);
    EXPECT_EQ(s.green, 0xFF00FF00u);
    EXPECT_EQ(s.yellow, 0xFFFFFF00u);
    EXPECT_EQ(s.blue, 0xFF0000FFu);
    EXPECT_EQ(s.magenta, 0xFFFF00FFu);
    EXPECT_EQ(s.cyan, 0xFF00FFFFu);
    EXPECT_EQ(s.white, 0xFFFFFFFFu);
    EXPECT_EQ(s.brightBlack, 0xFF555555u);
    // Equal to red, without the 0x55 parts that bright green and bright blue have, because an
    // absent brightRed is taken from red.
    EXPECT_EQ(s.brightRed, 0xFFFF0000u);
    EXPECT_EQ(s.brightGreen, 0xFF55FF55u);
    EXPECT_EQ(s.brightYellow, 0xFFFFFF00u);
    EXPECT_EQ(s.brightBlue, 0xFF5555FFu);
    EXPECT_EQ(s.brightMagenta, 0xFFFF55FFu);
    EXPECT_EQ(s.brightCyan, 0xFF55FFFFu);
    EXPECT_EQ(s.brightWhite, 0xFFFFFFFFu);
    EXPECT_EQ(s.searchHitBackground, 0xFFFFFF00u);
    EXPECT_EQ(s.searchHitBackgroundCurrent, 0xFFFF0000u);
    EXPECT_EQ(s.searchHitForeground, 0xFF000000u);
}

TEST(TerminalColorScheme, DependentDefaultsFollowTheValuesRead)
{
    // The three spellings are mixed on purpose: hash, 0x prefix and plain number. 4278255360 is
    // 0xFF00FF00, so "red" is really green here, and a dependent role that kept the built-in red
    // would stand out.
    const TerminalColorScheme s = terminalColorSchemeFromJson(
        json::parse(R"({"foreground": "#336699", "red": 4278255360, "yellow": "0x123456",
                        "background": "#101010", "brightYellow": "#abcdef"})"));
    EXPECT_EQ(s.foreground, 0xFF336699u);
    EXPECT_EQ(s.cursor, 0xFF336699u);
    EXPECT_EQ(s.selection, 0x40336699u);
    EXPECT_EQ(s.brightRed, 0xFF00FF00u);
    EXPECT_EQ(s.searchHitBackgroundCurrent, 0xFF00FF00u);
    // Follows yellow, not brightYellow; the two are given different values so that a mix-up fails.
    EXPECT_EQ(s.searchHitBackground, 0xFF123456u);
    EXPECT_EQ(s.brightYellow, 0xFFABCDEFu);
    EXPECT_EQ(s.searchHitForeground, 0xFF101010u);
}

// One row of the table below. The text is a JSON document, so a string value carries its own
// quotes while a number stands bare.
struct ColorCase
{
    const char* json;
    std::uint32_t expected;
};

TEST(TerminalColorScheme, ParsesColourValuesOrFallsBack)
{
    // No row expects this value from a successful parse, so getting it back proves that the input
    // was refused.
    constexpr std::uint32_t fallback = 0x12345678;
    // Strings are read as hex: six digits gain alpha 0xFF, eight keep their own, and "fff" stays
    // 0x00000FFF with no alpha added. Integers wrap modulo 2^32, so 4294967296 gives 0 and
    // -16777216 gives 0xFF000000. A float, even a whole one, falls back, as do a prefix without
    // digits and a string with too many digits.
    const ColorCase cases[] = {
        {R"("#1e1e1e")", 0xFF1E1E1E},
        {R"("0X1E1E1E")", 0xFF1E1E1E},
        {R"("  1e1e1e \t")", 0xFF1E1E1E},
        {R"("#0x1e1e1e")", 0xFF1E1E1E},
        {R"("#801e1e1e")", 0x801E1E1E},
        {R"("fff")", 0x00000FFF},
        {"4294967295", 0xFFFFFFFF},
        {"-1", 0xFFFFFFFF},
        {"4294967296", 0x00000000},
        {"-16777216", 0xFF000000},
        {R"("-1")", 0xFFFFFFFF},
        {R"("+ff")", 0x000000FF},
        {"1.0", fallback},
        {"true", fallback},
        {"null", fallback},
        {R"("")", fallback},
        {R"("zz")", fallback},
        {R"("#")", fallback},
        {R"("0x")", fallback},
        {R"("ff ff")", fallback},
        {R"("--1")", fallback},
        {"[1]", fallback},
        {R"({"a": 1})", fallback},
        {R"("12345678901234567890")", fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseColorValue(json::parse(c.json), fallback), c.expected) << c.json;
}

TEST(TerminalColorScheme, WritesAllRolesInOrderAndReadsBackTheSameColours)
{
    for (const TerminalThemePreset& preset : terminalThemePresets()) {
        const json written = terminalColorSchemeToJson(preset.scheme);
        // Fatal, so that a wrong count stops the test before the loop indexes the role table once
        // per written key. The key order can be compared because ordered_json keeps insertion
        // order.
        ASSERT_EQ(written.size(), 23u);
        std::size_t i = 0;
        for (const auto& [key, value] : written.items()) {
            EXPECT_EQ(key, TerminalColorScheme::roles[i++].name);
            EXPECT_TRUE(value.is_number_unsigned());
        }
        // Goes through dumped text rather than the object in memory, so the numbers must also
        // survive printing and parsing.
        EXPECT_EQ(terminalColorSchemeFromJson(json::parse(written.dump())), preset.scheme) << preset.id;
    }
    // Pins the exact text: 4289638317 is 0xFFAEAFAD and 4294967295 is 0xFFFFFFFF, in compact form
    // without spaces.
    EXPECT_TRUE(terminalColorSchemeToJson(terminalThemePresets()[1].scheme)
                    .dump()
                    .starts_with(R"({"cursor":4289638317,"selection":4289638317,"foreground":4294967295,)"));
}

TEST(TerminalThemePreset, SevenPresetsWithDefaultFirstAndTheFallbackOfEveryLookup)
{
    const auto& presets = terminalThemePresets();
    const char* ids[] = {"default", "white_on_black", "solarized_dark", "solarized_light",
                         "dracula", "nord",           "gruvbox_dark"};
    const char* names[] = {"Default", "White on black", "Solarized (dark)", "Solarized (light)",
                           "Dracula", "Nord",           "Gruvbox (dark)"};
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_STREQ(presets[i].id, ids[i]);
        EXPECT_STREQ(presets[i].name, names[i]);
        // Compares addresses: the lookup has to return the table's own element, not an equal copy.
        EXPECT_EQ(&terminalThemePresetById(QString::fromLatin1(ids[i])), &presets[i]);
    }
    // Ids match exactly. A capital letter, a leading space, an empty string and no id at all each
    // end at the default preset.
    for (const auto& id :
         {std::optional<QString>(QStringLiteral("Dracula")), std::optional<QString>(QString()),
          std::optional<QString>(QStringLiteral(" nord")), std::optional<QString>()})
        EXPECT_STREQ(terminalThemePresetById(id).id, "default");
    EXPECT_EQ(&terminalThemePresetById(QStringLiteral("nord")), &presets[5]);

    const TerminalColorScheme& def = presets[0].scheme;
    EXPECT_EQ(def.cursor, 0xAAAEAFADu);
    EXPECT_EQ(def.selection, 0xAAAEAFADu);
    EXPECT_EQ(def.background, 0xFF1E1E1Eu);
    EXPECT_EQ(presets[3].scheme.searchHitForeground, 0xFFFDF6E3u);
    EXPECT_EQ(presets[6].scheme.brightCyan, 0xFF8EC07Cu);
    // Every preset shows a selection: none of them is fully transparent.
    for (const auto& preset : presets)
        EXPECT_GT(preset.scheme.selection >> 24, 0u) << preset.id;
    // The mask drops the alpha byte, so these lines fix only the RGB part; the loop above merely
    // requires the alpha to be above zero.
    EXPECT_EQ(presets[4].scheme.selection & 0xFFFFFF, 0x44475Au);
    EXPECT_EQ(presets[5].scheme.selection & 0xFFFFFF, 0x4C566Au);
    EXPECT_EQ(presets[6].scheme.selection & 0xFFFFFF, 0x928374u);
}

} // namespace
} // namespace velkor
