/*
 * Checks how the stored routing policy, a host's own mode and the tunnel's state together decide
 * whether a connection may go ahead, and how the helpers around that decision read and write their
 * text. The table cases put raw values into an in-memory preference store, await the gate with a
 * callback that supplies the tunnel status, and compare the block it returns with the expected
 * one. Another test holds back the store's reads to change the status in mid-decision. The rest
 * cover the policy handed on with an admitted host, the saving of mode names and the parsing of
 * reply maps.
 */
#include <gtest/gtest.h>

#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"
#include "tunnel/AppTunnelGate.h"
#include "tunnel/AppTunnelReplies.h"

namespace velkor {
namespace {

using test::await;
using M = AppTunnelRoutingMode;
using S = VpnRuntimeState;
using R = AppTunnelBlockReason;

// These have to be the keys the gate reads. Under another key a planted value would count as
// absent, and the policy would fall back to Prefer with the kill switch off.
const QString kModeKey = QStringLiteral("app_tunnel_routing_mode_v1");
const QString kKillSwitchKey = QStringLiteral("app_tunnel_kill_switch_v1");

// A stored value of the wrong kind is how a policy that cannot be read looks.
struct Stored
{
    // An empty optional leaves the key out of the store, which is a different case from a value of
    // the wrong kind: absent gives the default, unreadable gives the strictest reading.
    std::optional<PreferenceValue> mode;
    std::optional<PreferenceValue> killSwitch;
};

struct FailClosedCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    Stored stored;
    // Empty means the host has no mode of its own and the stored default applies.
    std::optional<M> hostMode;
    // An empty string stands for no tunnel selected. That matters for the kill switch, which under
    // Prefer blocks only while a tunnel is selected.
    const char* tunnelId;
    S state;
    // Empty means the connection is admitted, and then saysUnreadable is not looked at.
    std::optional<R> expected;
    bool saysUnreadable;
};

class AppTunnelGateRun : public testing::TestWithParam<FailClosedCase>
{
};

// An unreadable mode counts as Require: with no host mode and the tunnel Disconnected the gate
// answers RequireButNotConnected, while a Connected tunnel lets the same host through. A host mode
// of its own takes the place of the unreadable default.
TEST_P(AppTunnelGateRun, BlocksWhereAnUnreadablePolicyMightDemandTheTunnel)
{
    const FailClosedCase& c = GetParam();
    test::MemoryPreferencesStore prefs;
    // Written straight into the map, since setText() could not plant a value of the wrong kind.
    if (c.stored.mode)
        prefs.values().insert(kModeKey, *c.stored.mode);
    if (c.stored.killSwitch)
        prefs.values().insert(kKillSwitchKey, *c.stored.killSwitch);
    VaultHost::Fields f;
    f.host = QStringLiteral("10.1.2.3");
    f.appTunnelMode = c.hostMode;
    AppTunnelStatus status;
    status.state = c.state;
    status.tunnelId = QString::fromUtf8(c.tunnelId);
    const std::optional<AppTunnelBlock> block =
        await(runAppTunnelGate(prefs, VaultHost(f), [status] { return status; }));
    // Presence is compared first, and fatally, because *c.expected is read below whenever there is
    // a block.
    ASSERT_EQ(block.has_value(), c.expected.has_value());
    if (!block)
        return;
    EXPECT_EQ(block->reason, *c.expected);
    // Compared in both directions: the wording must appear when the unreadable value caused the
    // block and must be missing when a readable rule did. A host set to Require is blocked by its
    // own mode, so its message does not mention an unreadable policy.
    EXPECT_EQ(block->message.startsWith(QStringLiteral("The App Tunnel policy could not be read")),
              c.saysUnreadable)
        << block->message.toStdString();
}

// An integer is wrong for both keys, as the mode is stored as text and the kill switch as a
// boolean.
const PreferenceValue kBadKind = qint64(7);

// An unreadable switch counts as on. Under "prefer" it therefore blocks with "t1" selected and
// passes with no tunnel, while "system" passes even in the Error state. The last case also shows
// that the stored mode is trimmed and read without regard to case: " Require " works as Require.
INSTANTIATE_TEST_SUITE_P(
    Table, AppTunnelGateRun,
    testing::Values(
        FailClosedCase{"UnreadableModeBlocksWhileDown",
                       {kBadKind, {}},
                       std::nullopt,
                       "",
                       S::Disconnected,
                       R::RequireButNotConnected,
                       true},
        FailClosedCase{"UnreadableModeAllowsWhileConnected",
                       {kBadKind, {}},
                       std::nullopt,
                       "t1",
                       S::Connected,
                       std::nullopt,
                       false},
        FailClosedCase{
            "UnreadableModeHostSystem", {kBadKind, true}, M::System, "t1", S::Error, std::nullopt, false},
        FailClosedCase{"UnreadableModeHostPreferKnownSwitchOff",
                       {kBadKind, false},
                       M::Prefer,
                       "t1",
                       S::Error,
                       std::nullopt,
                       false},
        FailClosedCase{"UnreadableModeHostRequireSaysRequire",
                       {kBadKind, false},
                       M::Require,
                       "",
                       S::Disconnected,
                       R::RequireButNotConnected,
                       false},
        FailClosedCase{"UnreadableSwitchWithTunnelSelected",
                       {QStringLiteral("prefer"), kBadKind},
                       std::nullopt,
                       "t1",
                       S::Disconnected,
                       R::KillSwitchEnabledAndNotConnected,
                       true},
        FailClosedCase{"UnreadableSwitchWithoutTunnel",
                       {QStringLiteral("prefer"), kBadKind},
                       std::nullopt,
                       "",
                       S::Disconnected,
                       std::nullopt,
                       false},
        FailClosedCase{"UnreadableSwitchUnderStoredSystem",
                       {QStringLiteral("system"), kBadKind},
                       std::nullopt,
                       "t1",
                       S::Error,
                       std::nullopt,
                       false},
        FailClosedCase{"UnreadableSwitchUnderRequire",
                       {QStringLiteral("require"), kBadKind},
                       std::nullopt,
                       "",
                       S::Disconnected,
                       R::RequireButNotConnected,
                       false},
        FailClosedCase{"ReadablePolicyAsTheTableSays",
                       {QStringLiteral(" Require "), true},
                       std::nullopt,
                       "t1",
                       S::Connecting,
                       R::RequireButNotConnected,
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppTunnelGateRun, DecidesOnTheStatusOfTheMomentAfterThePolicyIsRead)
{
    test::MemoryPreferencesStore prefs;
    prefs.setText(kModeKey, QStringLiteral("require"));
    AppTunnelStatus status;
    status.state = S::Connected;
    status.tunnelId = QStringLiteral("t1");
    // With reads held the gate stops at the policy, which leaves room to change the status before
    // it decides.
    prefs.holdReads();
    // The callback captures status by reference, so it returns what holds when the gate calls it.
    // A gate that asked for the status before reading the policy would see Connected here and
    // admit the host.
    auto gate = runAppTunnelGate(prefs, VaultHost(VaultHost::Fields{}), [&status] { return status; });
    status.state = S::Connecting; // the tunnel went down while the policy was read
    prefs.releaseReads();
    ASSERT_TRUE(test::waitUntil([&] { return prefs.readsInFlight() == 0; }));
    const std::optional<AppTunnelBlock> block = await(std::move(gate));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->reason, R::RequireButNotConnected);
}

// What an admitted connection tells the native side's dials: the policy it was decided on (an
// unreadable value as its strictest) and the host's own mode under it.
TEST(AppTunnelGateRun, AnAdmittedHostCarriesThePolicyItWasDecidedOn)
{
    struct Case
    {
        const char* name;
        Stored stored;
        std::optional<M> hostMode;
        // The stored default after reading, kept apart from expectedHostMode: in "host override"
        // the default stays Require while the host itself goes by System.
        M expectedDefault;
        bool expectedKillSwitch;
        M expectedHostMode;
    };
    // The text "on" is no boolean, so it is unreadable and the switch comes out as on. In the same
    // way a boolean in place of the mode comes out as Require, though the host's own System still
    // wins for that host.
    const std::vector<Case> cases = {
        {"nothing stored", {}, std::nullopt, M::Prefer, false, M::Prefer},
        {"stored require", {QStringLiteral("require"), true}, std::nullopt, M::Require, true, M::Require},
        {"host override", {QStringLiteral("require"), false}, M::System, M::Require, false, M::System},
        {"unreadable kill switch",
         {QStringLiteral("prefer"), QStringLiteral("on")},
         std::nullopt,
         M::Prefer,
         true,
         M::Prefer},
        {"unreadable mode, host system",
         {PreferenceValue(true), false},
         M::System,
         M::Require,
         false,
         M::System},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MemoryPreferencesStore prefs;
        if (c.stored.mode)
            prefs.values().insert(kModeKey, *c.stored.mode);
        if (c.stored.killSwitch)
            prefs.values().insert(kKillSwitchKey, *c.stored.killSwitch);
        VaultHost::Fields f;
        f.host = QStringLiteral("10.1.2.3");
        f.appTunnelMode = c.hostMode;
        AppTunnelStatus status;
        // Connected in each case, so nothing blocks and the policy that comes with the decision
        // can be checked.
        status.state = S::Connected;
        status.tunnelId = QStringLiteral("t1");
        const AppTunnelGateDecision d =
            await(decideAppTunnelGate(prefs, VaultHost(f), [status] { return status; }));
        EXPECT_FALSE(d.block);
        EXPECT_EQ(d.policy.defaultRoutingMode, c.expectedDefault);
        EXPECT_EQ(d.policy.killSwitchEnabled, c.expectedKillSwitch);
        EXPECT_EQ(d.hostMode, c.expectedHostMode);
    }
}

// Names are trimmed and lowercased before they are stored, and text that names no mode, such as
// "vpn" or a null string, is stored as "prefer".
TEST(AppTunnelPolicySave, StoresOnlyNamesOfModes)
{
    test::MemoryPreferencesStore prefs;
    for (const auto& [given, stored] :
         std::vector<std::pair<QString, QString>>{{QStringLiteral(" SYSTEM "), QStringLiteral("system")},
                                                  {QStringLiteral("require"), QStringLiteral("require")},
                                                  {QStringLiteral("vpn"), QStringLiteral("prefer")},
                                                  {QString(), QStringLiteral("prefer")}}) {
        ASSERT_TRUE(await(saveDefaultRoutingMode(prefs, given)));
        // The raw text is checked as well as the loaded name, so a loader that tidied up a badly
        // stored value could not hide it.
        EXPECT_EQ(prefs.text(kModeKey), stored);
        EXPECT_EQ(*await(loadDefaultRoutingModeName(prefs)), stored);
    }
    // Nothing has been saved under this key yet, and an absent switch loads as off.
    EXPECT_FALSE(*await(loadKillSwitchEnabled(prefs)));
    ASSERT_TRUE(await(saveKillSwitchEnabled(prefs, true)));
    EXPECT_TRUE(*await(loadKillSwitchEnabled(prefs)));
}

// The two parsers differ on purpose in these expectations: a result accepts "TRUE" as well as "1"
// and keeps the spaces of its message, while a sample does not take "true" for ok and trims its
// message.
TEST(AppTunnelReplies, ResultsAndSamplesReadTheirMapsByTheirOwnRules)
{
    using Pairs = std::initializer_list<std::pair<const char*, const char*>>;
    const auto map = [](Pairs pairs) {
        QMap<QString, QString> m;
        for (const auto& [k, v] : pairs)
            m.insert(QString::fromUtf8(k), QString::fromUtf8(v));
        return m;
    };
    const auto text = [](const char* s) { return QString::fromUtf8(s); };
    struct ResultCase
    {
        QMap<QString, QString> reply;
        AppTunnelResult expected;
    };
    // "yes" is not a form of true, and an empty map gives a failed result with no message.
    for (const ResultCase& c : std::vector<ResultCase>{
             {map({{"ok", "TRUE"}, {"message", " up "}}), {true, text(" up ")}},
             {map({{"ok", "1"}}), {true, text("")}},
             {map({{"ok", "yes"}, {"message", "no"}}), {false, text("no")}},
             {map({}), {false, {}}},
         }) {
        EXPECT_EQ(parseAppTunnelResult(c.reply), c.expected)
            << c.reply.value(QStringLiteral("ok")).toStdString();
    }

    struct StatsCase
    {
        QMap<QString, QString> reply;
        // The values stand in the order ok, message, rxBytes, txBytes, lastHandshakeAgeSecs.
        AppTunnelStats expected;
    };
    // Counters are trimmed and may carry a plus sign, so " 42 " is 42 and "+7" is 7. Text that is
    // no plain decimal integer, such as "1e3", "0x10" or "1 2", gives 0, and so does a number too
    // large for 64 bits. The handshake age keeps a negative value as it is, but is left empty
    // rather than 0 when its text is missing, blank or not a number.
    for (const StatsCase& c : std::vector<StatsCase>{
             {map({{"ok", "true"}, {"message", " wait "}, {"rxBytes", " 42 "}, {"txBytes", "+7"}}),
              {false, text("wait"), 42, 7, std::nullopt}},
             {map({{"ok", "1"}, {"rxBytes", "abc"}, {"txBytes", "1e3"}, {"lastHandshakeAgeSecs", "-5"}}),
              {true, text(""), 0, 0, -5}},
             {map({{"ok", "1"}, {"rxBytes", "0x10"}, {"txBytes", "1 2"}, {"lastHandshakeAgeSecs", "soon"}}),
              {true, text(""), 0, 0, std::nullopt}},
             {map({{"ok", "1"}, {"rxBytes", "99999999999999999999"}, {"lastHandshakeAgeSecs", ""}}),
              {true, text(""), 0, 0, std::nullopt}},
         }) {
        EXPECT_EQ(parseAppTunnelStats(c.reply), c.expected)
            << c.reply.value(QStringLiteral("rxBytes")).toStdString();
    }
}

} // namespace
} // namespace velkor
