/*
 * Tests the export format of SettingsFile in both directions: write turns Contents into JSON
 * bytes, and read turns bytes into an Import or an error. One filled sample feeds the member order
 * and round trip tests, and handwritten JSON covers input that write would not produce. Some
 * unsuitable members are passed over and leave their Import field empty, so that the present value
 * can stay. Other bad values refuse the whole file, and the parameterised cases at the end pin
 * down which ones and what the message has to contain.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/storage/SettingsFile.h"
#include "core/theme/TerminalThemePreset.h"

namespace velkor::test {

namespace {

// Values are picked to differ from what an empty file gives, such as LightOrange against the
// default DarkTeal, so a member lost on the way shows up. customThemeLight is left unset on
// purpose of coverage: the round trip then also handles a theme without a value.
SettingsFile::Contents sampleContents()
{
    SettingsFile::Contents c;
    SettingsFile::Settings& s = c.settings;
    s.appThemeStyle = AppThemeStyle::LightOrange;
    s.customThemeDark = CustomAppTheme{.seedColorArgb = 0xFF112233,
                                       .accentColorArgb = 0xFF445566,
                                       .fontFamily = QStringLiteral("Inter"),
                                       .cornerRadius = 16};
    s.terminalThemeId = QStringLiteral("dracula");
    s.logVerbosity = QStringLiteral("errorsOnly");
    s.transferConcurrency = 8;
    s.sidebarCollapsed = true;
    s.masterKey = QStringLiteral("secret key");
    s.knownHosts = {{QStringLiteral("b.example:22"), QStringLiteral("SHA256:bbb")},
                    {QStringLiteral("a.example:22"), QStringLiteral("SHA256:aaa")}};
    s.customFontPath = QStringLiteral("/fonts/app.ttf");
    s.fontSize = 14;
    s.terminalFont = QStringLiteral("/fonts/mono.otf");
    s.terminalFontSize = 13.5;
    // Uses the third preset, so the list must hold at least three.
    s.terminalTheme = terminalThemePresets()[2].scheme;
    c.groups = {HostGroup({.id = QStringLiteral("g"), .name = QStringLiteral("Prod")})};
    // The password has the form of a sealed secret; the round trip expects it back unchanged, with
    // no key involved.
    c.hosts = {VaultHost({.id = QStringLiteral("h"),
                          .groupId = QStringLiteral("g"),
                          .host = QStringLiteral("x"),
                          .password = QStringLiteral("velkor-enc-v1|a|b|c|d")})};
    c.sshKeys = {SshKey(
        {.id = QStringLiteral("k"), .name = QStringLiteral("key"), .privateKeyPem = QStringLiteral("pem")})};
    c.snippets = {
        Snippet({.id = QStringLiteral("s"), .name = QStringLiteral("ls"), .body = QStringLiteral("ls -la")})};
    return c;
}

// Uses EXPECT because a fatal ASSERT is allowed only in functions returning void. After a refusal
// the caller goes on with an empty Import, so its own checks may fail as well.
SettingsFile::Import readOk(const QByteArray& bytes)
{
    Result<SettingsFile::Import> in = SettingsFile::read(bytes);
    EXPECT_TRUE(in.ok()) << (in.ok() ? "" : in.error().message.toStdString());
    return in.ok() ? in.value() : SettingsFile::Import{};
}

} // namespace

TEST(SettingsFile, WritesItsMembersInOrderWithRealsAsReals)
{
    const QByteArray bytes = SettingsFile::write(sampleContents(), 99);
    // Json has to keep members in file order for this comparison: a type that sorts by name would
    // put exportedAtMs before version.
    const Json json = Json::parse(bytes.toStdString());
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "exportedAtMs", "settings", "vault", "keychain",
                                              "snippets"}));
    std::vector<std::string> settingsKeys;
    for (auto it = json["settings"].begin(); it != json["settings"].end(); ++it)
        settingsKeys.push_back(it.key());
    // customThemeLight is expected here although the sample does not set it, so its member is
    // written even without a value.
    EXPECT_EQ(settingsKeys,
              (std::vector<std::string>{"appThemeStyle", "customThemeDark", "customThemeLight",
                                        "terminalThemeId", "logVerbosity", "transferConcurrency",
                                        "sidebarCollapsed", "masterKey", "knownHosts", "customFontPath",
                                        "fontSize", "terminalFont", "terminalFontSize", "terminalTheme"}));
    // The sample sets 14, but read refuses a fontSize without a fraction part, so write must
    // produce 14.0 or the export could not be imported again.
    EXPECT_TRUE(bytes.contains("\"fontSize\":14.0")) << bytes.toStdString();
    EXPECT_EQ(json["settings"]["appThemeStyle"], "lightOrange");
}

TEST(SettingsFile, RoundTripGivesBackEveryValue)
{
    const SettingsFile::Contents c = sampleContents();
    const SettingsFile::Import in = readOk(SettingsFile::write(c, 1));
    EXPECT_EQ(in.appThemeStyle, AppThemeStyle::LightOrange);
    EXPECT_EQ(in.customThemeDark, c.settings.customThemeDark);
    EXPECT_EQ(in.customThemeLight, c.settings.customThemeLight);
    EXPECT_EQ(in.terminalThemeId, c.settings.terminalThemeId);
    EXPECT_EQ(in.logVerbosity, c.settings.logVerbosity);
    EXPECT_EQ(in.transferConcurrency, 8);
    EXPECT_EQ(in.sidebarCollapsed, true);
    EXPECT_EQ(in.masterKey, c.settings.masterKey);
    EXPECT_EQ(in.knownHosts, c.settings.knownHosts);
    EXPECT_EQ(in.customFontPath, c.settings.customFontPath);
    EXPECT_EQ(in.fontSize, 14.0);
    EXPECT_EQ(in.terminalFont, c.settings.terminalFont);
    EXPECT_EQ(in.terminalFontSize, 13.5);
    EXPECT_EQ(in.terminalTheme, c.settings.terminalTheme);
    EXPECT_TRUE(in.hasVault);
    // Stops the test when a list is missing, because the lines below dereference these optionals.
    ASSERT_TRUE(in.hosts && in.groups && in.sshKeys && in.snippets);
    // Compared through toJson, so a field counts here as far as toJson writes it.
    EXPECT_EQ(in.hosts->at(0).toJson(), c.hosts[0].toJson());
    EXPECT_EQ(in.groups->at(0).toJson(), c.groups[0].toJson());
    EXPECT_EQ(in.sshKeys->at(0).toJson(), c.sshKeys[0].toJson());
    EXPECT_EQ(in.snippets->at(0).toJson(), c.snippets[0].toJson());
}

TEST(SettingsFile, EmptySettingsGiveTheDefaultStyleAndLeaveTheRestAlone)
{
    // Three kinds of gap in one file: a null member, a vault with groups but no hosts, and
    // snippets that are a text where a list belongs.
    const SettingsFile::Import in = readOk(
        R"({"settings":{"terminalThemeId":null},"vault":{"groups":[{"id":"g","name":"G"}]},"snippets":"no"})");
    // The style is the exception among these settings: when it is absent a value is still given,
    // so importing such a file sets DarkTeal.
    EXPECT_EQ(in.appThemeStyle, AppThemeStyle::DarkTeal);
    EXPECT_FALSE(in.terminalThemeId);
    EXPECT_FALSE(in.fontSize);
    EXPECT_FALSE(in.knownHosts);
    EXPECT_TRUE(in.hasVault);
    ASSERT_TRUE(in.groups);
    EXPECT_FALSE(in.hosts) << "a vault without hosts keeps the hosts";
    EXPECT_FALSE(in.sshKeys);
    // A snippets member that is not a list is passed over, whereas a list holding a malformed
    // snippet refuses the file, as the case snippetBodyIsBool shows.
    EXPECT_FALSE(in.snippets);
    EXPECT_TRUE(in.masterKey.isEmpty());
}

TEST(SettingsFile, SkipsThemeAndKnownHostMembersThatAreNotObjectsAndClampsConcurrency)
{
    const SettingsFile::Import in = readOk(
        R"({"settings":{"customThemeDark":[1],"customThemeLight":"x","knownHosts":5,"transferConcurrency":100}})");
    // A theme of the wrong kind is skipped, but a theme object with a wrong member inside refuses
    // the file, as in darkThemeFontIsNumber.
    EXPECT_FALSE(in.customThemeDark);
    EXPECT_FALSE(in.customThemeLight);
    EXPECT_FALSE(in.knownHosts);
    // Out of range is corrected, not refused: 100 becomes the upper limit 32.
    EXPECT_EQ(in.transferConcurrency, 32);
}

// One input that must be refused, with a piece of the message it must cause.
struct BadSettings
{
    // Becomes part of the test name, so it must be unique within the list and made of characters
    // that GoogleTest accepts in names.
    const char* name;
    QByteArray bytes;
    // Looked for as a substring, so a case may give just the path of the bad member or the full
    // wording.
    const char* message;
};

class SettingsFileRefuses : public testing::TestWithParam<BadSettings>
{
};

TEST_P(SettingsFileRefuses, TheWholeFileWithAMessage)
{
    const Result<SettingsFile::Import> in = SettingsFile::read(GetParam().bytes);
    // Must stop the test on success, since there is no error to read below.
    ASSERT_FALSE(in.ok());
    EXPECT_TRUE(in.error().message.contains(QString::fromUtf8(GetParam().message)))
        << in.error().message.toStdString();
}

// The cases run from unusable JSON and missing settings, through members of the wrong type, to
// numbers that do not fit and excessive nesting. 1e400 is past the largest double, about 1.8e308.
// The integer of 23 digits exceeds 64 bits, and the JSON library then parses it as a real, hence
// "expected an integer". 4294967296 is 2^32, one more than a 32-bit colour can hold. The 100000
// nested arrays must meet the depth limit of 128 before recursion over them can exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileRefuses,
    testing::Values(
        BadSettings{
            "truncated",
            R"({"version":1,"settings":{"appThemeStyle":"darkTeal","fontSize":14.0},"vault":{"hosts":[)",
            "truncated"},
        BadSettings{"notJson", "version=1", "not valid JSON"},
        BadSettings{"topLevelArray", "[1,2]", "does not hold a settings export"},
        BadSettings{"noSettings", R"({"vault":{"hosts":[{"id":"h"}]}})", "holds no settings"},
        BadSettings{"settingsNotObject", R"({"settings":[]})", "holds no settings"},
        BadSettings{"fontSizeWithoutFraction", R"({"settings":{"fontSize":14}})",
                    "settings.fontSize: expected a number with a fraction part, found an integer"},
        BadSettings{"styleIsNumber", R"({"settings":{"appThemeStyle":3}})", "settings.appThemeStyle"},
        BadSettings{"terminalThemeIsList", R"({"settings":{"terminalTheme":[]}})", "settings.terminalTheme"},
        BadSettings{"sidebarIsText", R"({"settings":{"sidebarCollapsed":"yes"}})",
                    "settings.sidebarCollapsed"},
        BadSettings{"concurrencyIsReal", R"({"settings":{"transferConcurrency":4.0}})",
                    "settings.transferConcurrency"},
        BadSettings{"darkThemeFontIsNumber", R"({"settings":{"customThemeDark":{"fontFamily":1}}})",
                    "customThemeDark"},
        BadSettings{"hostTitleIsNumber", R"({"settings":{},"vault":{"hosts":[{"id":"h","title":22}]}})",
                    "vault.hosts[0]"},
        BadSettings{"keyNameIsNumber", R"({"settings":{},"keychain":{"sshKeys":[{"id":"k","name":1}]}})",
                    "keychain.sshKeys[0]"},
        BadSettings{"snippetBodyIsBool", R"({"settings":{},"snippets":[{"id":"s","body":true}]})",
                    "snippets[0]"},
        BadSettings{"fontSizeBeyondADouble", R"({"settings":{"fontSize":1e400}})", "number out of range"},
        BadSettings{"fontSizeBelowADouble", R"({"settings":{"fontSize":-1e400}})", "number out of range"},
        BadSettings{"concurrencyBeyond64Bits",
                    R"({"settings":{"transferConcurrency":99999999999999999999999}})",
                    "settings.transferConcurrency: expected an integer"},
        BadSettings{"darkThemeSeedBeyond32Bits",
                    R"({"settings":{"customThemeDark":{"seedColorArgb":4294967296}}})",
                    "customThemeDark: \"seedColorArgb\" is not a 32-bit colour value"},
        BadSettings{"lightThemeRadiusIsText", R"({"settings":{"customThemeLight":{"cornerRadius":"12"}}})",
                    "customThemeLight: \"cornerRadius\" is not a number"},
        BadSettings{"knownHostNestedTooDeep",
                    QByteArray(R"({"settings":{"knownHosts":{"h:22":)") + QByteArray(100000, '[') +
                        QByteArray(100000, ']') + QByteArray("}}}"),
                    "more than 128 levels deep"}),
    [](const testing::TestParamInfo<BadSettings>& info) { return std::string(info.param.name); });

} // namespace velkor::test
