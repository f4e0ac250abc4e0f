/*
 * Pins down how user-facing or stored text is turned into the model's enums, and the names, labels
 * and defaults that go with their values. The parse tests run tables of input text through a
 * parser and compare the enumName of the result with the expected name. Parsing does not fail:
 * unmatched text gives a fallback that differs from enum to enum. Other tests walk the full lists
 * of values to check that a written name parses back to the same value.
 */
#include <gtest/gtest.h>

#include "core/model/AppTunnelRoutingMode.h"
#include "core/model/ConnectionKind.h"
#include "core/model/FtpDataMode.h"
#include "core/model/HostOs.h"

namespace velkor {
namespace {

// An input text and the enumName expected of the parsed value, so that one table form serves all
// four enums.
struct ParseCase
{
    const char* text;
    const char* expectedName;
};

TEST(ConnectionKindParsing, TrimsLowerCasesAndFallsBackToSsh)
{
    // Outer whitespace is trimmed, including the line break in "telnet\n", but inner spaces stay:
    // "s s h" matches nothing and falls back to ssh.
    const ParseCase cases[] = {{"ssh", "ssh"},         {" SFTP ", "sftp"}, {"Rdp", "rdp"},
                               {"telnet\n", "telnet"}, {"FTP", "ftp"},     {"docker", "docker"},
                               {"vnc", "ssh"},         {"", "ssh"},        {"s s h", "ssh"}};
    for (const ParseCase& c : cases)
        EXPECT_EQ(enumName(parseConnectionKind(QString::fromUtf8(c.text))), QLatin1String(c.expectedName))
            << c.text;
    // A null QString is tested apart from the "" case above, which fromUtf8 turns into an empty
    // but non-null string.
    EXPECT_EQ(enumName(parseConnectionKind(QString())), QStringLiteral("ssh"));
}

TEST(ConnectionKindParsing, LabelsPortsAndTextFormsInDeclarationOrder)
{
    // The expected name, label and default port of one connection kind.
    struct Row
    {
        const char* name;
        const char* label;
        int port;
    };
    // Rows are matched to the kinds by position, so their order must be that of
    // allConnectionKinds().
    const Row rows[] = {{"ssh", "SSH", 22},       {"sftp", "SFTP", 22}, {"rdp", "RDP", 3389},
                        {"telnet", "Telnet", 23}, {"ftp", "FTP", 21},   {"docker", "Docker", 22}};
    const QList<ConnectionKind> all = allConnectionKinds();
    // This also guards the indexing below: a seventh kind would otherwise read past the end of
    // rows.
    ASSERT_EQ(all.size(), 6);
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(enumName(all[i]), QLatin1String(rows[i].name));
        EXPECT_EQ(enumLabel(all[i]), QLatin1String(rows[i].label));
        EXPECT_EQ(defaultPort(all[i]), rows[i].port);
        // Writing a kind's name and parsing it again must give the same kind, or stored records
        // would change on reading.
        EXPECT_EQ(parseConnectionKind(enumName(all[i])), all[i]);
    }
    EXPECT_EQ(enumTextForm(ConnectionKind::Ssh), QStringLiteral("ConnectionKind.ssh"));
}

// Several spellings lead to one system, for example "OSX" and "mac" to macos. The whole trimmed
// text has to match, so "linux mint" is unknown even though "linux" and "LinuxMint" are both
// known.
TEST(HostOsParsing, AliasTableAndUnknownFallback)
{
    const ParseCase cases[] = {
        {"linux", "linux"},         {"WIN", "windows"},        {"Windows", "windows"},
        {"mac", "macos"},           {"OSX", "macos"},          {"macOS", "macos"},
        {"ubuntu", "ubuntu"},       {"Debian", "debian"},      {"fedora", "fedora"},
        {"ArchLinux", "arch"},      {"arch", "arch"},          {"manjaro", "manjaro"},
        {"LinuxMint", "mint"},      {"mint", "mint"},          {"kalilinux", "kali"},
        {"kali", "kali"},           {"alpinelinux", "alpine"}, {"Alpine", "alpine"},
        {"suse", "opensuse"},       {"openSUSE", "opensuse"},  {"RHEL", "redhat"},
        {"rHeL", "redhat"},         {"redhat", "redhat"},      {"centos", "centos"},
        {"rockylinux", "rocky"},    {"rocky", "rocky"},        {"alma", "almalinux"},
        {"AlmaLinux", "almalinux"}, {"  debian  ", "debian"},  {"", "unknown"},
        {"   ", "unknown"},         {"freebsd", "unknown"},    {"unknown", "unknown"},
        {"red hat", "unknown"},     {"linux mint", "unknown"},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(enumName(parseHostOs(QString::fromUtf8(c.text))), QLatin1String(c.expectedName)) << c.text;
}

TEST(HostOsParsing, SeventeenValuesWithLabelsAndKindDefaults)
{
    const QList<HostOs> all = allHostOses();
    // A new system changes this count, and Unknown has to stay last in the list.
    ASSERT_EQ(all.size(), 17);
    EXPECT_EQ(all.front(), HostOs::Linux);
    EXPECT_EQ(all.back(), HostOs::Unknown);
    EXPECT_EQ(enumLabel(HostOs::Arch), QStringLiteral("Arch Linux"));
    EXPECT_EQ(enumLabel(HostOs::Macos), QStringLiteral("macOS"));
    EXPECT_EQ(enumLabel(HostOs::Unknown), QStringLiteral("Unspecified"));
    EXPECT_EQ(enumTextForm(HostOs::Redhat), QStringLiteral("HostOs.redhat"));
    for (HostOs os : all) {
        // Unknown is the fallback, so parsing its name back would prove little. The alias table
        // already covers that text.
        if (os != HostOs::Unknown) {
            EXPECT_EQ(parseHostOs(enumName(os)), os) << enumName(os).toStdString();
        }
    }
    // Rdp is the one kind that defaults to Windows. The others, Docker and Telnet among them,
    // default to Linux.
    for (ConnectionKind kind : allConnectionKinds())
        EXPECT_EQ(defaultHostOsForKind(kind), kind == ConnectionKind::Rdp ? HostOs::Windows : HostOs::Linux);
}

// Matching ignores case, yet enumName keeps its inner capital: "EXTENDEDPASSIVE" comes back as
// "extendedPassive". The "epsv" in the label is not an accepted spelling, so it falls back to
// passive.
TEST(FtpDataModeParsing, MatchesLowerCasedNamesElsePassive)
{
    const ParseCase cases[] = {{"passive", "passive"},
                               {"EXTENDEDPASSIVE", "extendedPassive"},
                               {" extendedPassive ", "extendedPassive"},
                               {"Active", "active"},
                               {"epsv", "passive"},
                               {"", "passive"}};
    for (const ParseCase& c : cases)
        EXPECT_EQ(enumName(parseFtpDataMode(QString::fromUtf8(c.text))), QLatin1String(c.expectedName))
            << c.text;
    EXPECT_EQ(enumLabel(FtpDataMode::ExtendedPassive), QStringLiteral("Extended passive (EPSV)"));
}

// Unknown and empty text give prefer, not system. "always" is therefore not read as require,
// however close it sounds.
TEST(AppTunnelRoutingModeParsing, MatchesNamesElsePrefer)
{
    const ParseCase cases[] = {{"system", "system"},
                               {"REQUIRE", "require"},
                               {" Prefer ", "prefer"},
                               {"always", "prefer"},
                               {"", "prefer"}};
    for (const ParseCase& c : cases)
        EXPECT_EQ(enumName(parseAppTunnelRoutingMode(QString::fromUtf8(c.text))),
                  QLatin1String(c.expectedName))
            << c.text;
    // Labels are separate from the names used for parsing, so their wording is checked on its own.
    EXPECT_EQ(enumLabel(AppTunnelRoutingMode::System), QStringLiteral("System only"));
    EXPECT_EQ(enumLabel(AppTunnelRoutingMode::Prefer), QStringLiteral("Prefer App Tunnel"));
    EXPECT_EQ(enumLabel(AppTunnelRoutingMode::Require), QStringLiteral("Require App Tunnel"));
}

} // namespace
} // namespace velkor
