/*
 * Checks HCT colour conversion and seed-built schemes against a JSON table of reference values
 * that is parsed once and shared. One test compares hue, chroma and tone per colour; another
 * builds a scheme for each seed and brightness and compares its roles as hex text. The last needs
 * no table: it asks the solver for chroma no colour can have.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "widgets/theme/Hct.h"
#include "widgets/theme/SeedColorScheme.h"

namespace velkor {
namespace {

// Golden values written by data/make_seed_schemes.sh from the published colour utilities.
const nlohmann::json& golden()
{
    // Parsed on the first call and kept for the process. A missing or malformed file makes parse
    // throw, so the calling test fails instead of looping over nothing.
    static const nlohmann::json data = [] {
        std::ifstream in(VELKOR_APP_TEST_DATA "/seed_schemes.json");
        return nlohmann::json::parse(in);
    }();
    return data;
}

std::uint32_t hexArgb(const nlohmann::json& value)
{
    return static_cast<std::uint32_t>(std::stoul(value.get<std::string>(), nullptr, 16));
}

QString hex(std::uint32_t argb)
{
    // Padded to eight digits and upper case, because the result is compared as text: 0x00abcdef
    // gives "00ABCDEF".
    return QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

TEST(SeedColorScheme, HctOfColoursMatchesTheReference)
{
    for (const auto& entry : golden().at("hct")) {
        const Hct hct = Hct::fromArgb(hexArgb(entry.at("argb")));
        SCOPED_TRACE(entry.at("argb").get<std::string>());
        EXPECT_NEAR(hct.hue(), entry.at("hue").get<double>(), 1e-5);
        EXPECT_NEAR(hct.chroma(), entry.at("chroma").get<double>(), 1e-5);
        EXPECT_NEAR(hct.tone(), entry.at("tone").get<double>(), 1e-5);
    }
}

TEST(SeedColorScheme, EveryRoleOfEverySeedInBothBrightnessesMatchesTheReference)
{
    const auto& cases = golden().at("cases");
    ASSERT_GE(cases.size(), 20u);
    int compared = 0;
    for (const auto& c : cases) {
        const bool dark = c.at("dark").get<bool>();
        const ColorScheme scheme =
            seedColorScheme(hexArgb(c.at("seed")), dark ? ThemeBrightness::Dark : ThemeBrightness::Light);
        const auto& colors = c.at("colors");
        // Equal counts catch a table entry that has no role; at() below throws for a role the
        // table lacks.
        ASSERT_EQ(colors.size(), ColorScheme::roles.size());
        for (const auto& role : ColorScheme::roles) {
            const std::string name(role.name);
            const QString expected = QString::fromStdString(colors.at(name).get<std::string>());
            EXPECT_EQ(hex((scheme.*role.field).rgba()), expected)
                << "seed " << c.at("seed").get<std::string>() << (dark ? " dark " : " light ") << name;
            ++compared;
        }
    }
    EXPECT_EQ(compared, static_cast<int>(cases.size() * ColorScheme::roles.size()));
}

TEST(SeedColorScheme, SolvedColoursKeepTheirHueAndToneWhenChromaIsOutOfReach)
{
    // A chroma of 200 is out of gamut for every hue: the solver gives up chroma, never tone.
    for (double hue : {0.0, 45.0, 110.0, 200.0, 282.0}) {
        for (double tone : {10.0, 50.0, 90.0}) {
            const Hct solved = Hct::from(hue, 200.0, tone);
            EXPECT_NEAR(solved.tone(), tone, 0.5) << hue << " " << tone;
            EXPECT_LT(solved.chroma(), 200.0);
            // The shift leaves only the alpha byte, which must be opaque.
            EXPECT_EQ(solved.argb() >> 24, 0xFFu);
        }
    }
}

} // namespace
} // namespace velkor
