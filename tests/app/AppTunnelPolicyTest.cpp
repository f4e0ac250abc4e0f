/*
 * Checks the gate that decides whether a connection to a host may go ahead under the app tunnel
 * settings, and the loading of those settings from preferences. The gate is driven by a table:
 * each row supplies a host, a policy and a tunnel status, and runs as a test of its own. Loading
 * runs against an in-memory store whose values are changed step by step, so the order of those
 * steps matters.
 */
#include <gtest/gtest.h>

#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"
#include "tunnel/AppTunnelPolicy.h"

namespace velkor {
namespace {

using test::await;

// An empty hostMode means the host follows globalMode, and an empty or blank tunnelId means no
// tunnel is selected. An empty expected means the connection is allowed.
struct GateCase
{
    const char* name;
    const char* address;
    std::optional<AppTunnelRoutingMode> hostMode;
    AppTunnelRoutingMode globalMode;
    bool killSwitch;
    const char* tunnelId;
    VpnRuntimeState state;
    std::optional<AppTunnelBlockReason> expected;
};

class AppTunnelGate : public testing::TestWithParam<GateCase>
{
};

// The host's mode and the global one are handed over separately, so choosing between them is part
// of what is tested.
TEST_P(AppTunnelGate, DecidesByModeAddressKillSwitchAndTunnel)
{
    const GateCase& c = GetParam();
    VaultHost::Fields f;
    f.host = QString::fromUtf8(c.address);
    f.appTunnelMode = c.hostMode;
    AppTunnelStatus status;
    status.state = c.state;
    status.tunnelId = QString::fromUtf8(c.tunnelId);
    const std::optional<AppTunnelBlock> block = checkAppTunnelPolicy(
        VaultHost(f), {.defaultRoutingMode = c.globalMode, .killSwitchEnabled = c.killSwitch}, status);
    // Presence is compared first and ends the test on a mismatch, so the reason is dereferenced
    // only when both sides have one.
    ASSERT_EQ(block.has_value(), c.expected.has_value());
    if (block) {
        EXPECT_EQ(block->reason, *c.expected) << enumName(block->reason).toStdString();
    }
}

using M = AppTunnelRoutingMode;
using S = VpnRuntimeState;
using R = AppTunnelBlockReason;

// The rows pin down precedence. System mode skips every rule, even with the kill switch on. The
// address comes before the connection state: "::1" under Require without a tunnel reports IPv6,
// not the missing connection. The kill switch blocks only when a tunnel is selected, and
// Connecting doesn't count as connected. Row names become test names, so they must be unique and
// consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, AppTunnelGate,
    testing::Values(GateCase{"SystemSkipsEveryRule", "::1", std::nullopt, M::System, true, "t1",
                             S::Disconnected, std::nullopt},
                    GateCase{"HostSystemOverridesRequire", "10.0.0.1", M::System, M::Require, true, "t1",
                             S::Error, std::nullopt},
                    GateCase{"Ipv6UnderPreferEvenConnected", "fe80::1", std::nullopt, M::Prefer, false, "t1",
                             S::Connected, R::Ipv6NotSupportedOverTunnel},
                    GateCase{"BracketedIpv6UnderRequire", "[2001:db8::1]", M::Require, M::Prefer, false, "",
                             S::Connected, R::Ipv6NotSupportedOverTunnel},
                    GateCase{"HostWithPortLooksLikeIpv6", "example:22", std::nullopt, M::Prefer, false, "t1",
                             S::Connecting, R::Ipv6NotSupportedOverTunnel},
                    // No tunnel selected: a host that does not require one goes out directly.
                    GateCase{"Ipv6UnderPreferWithoutATunnel", "::1", std::nullopt, M::Prefer, false, "",
                             S::Disconnected, std::nullopt},
                    GateCase{"Ipv6UnderPreferWithoutATunnelAndKillSwitch", "::1", std::nullopt, M::Prefer,
                             true, " ", S::Disconnected, std::nullopt},
                    GateCase{"Ipv6UnderRequireWithoutATunnel", "::1", M::Require, M::Prefer, false, "",
                             S::Disconnected, R::Ipv6NotSupportedOverTunnel},
                    GateCase{"ColonAndBlankIsNotIpv6", "a: b", std::nullopt, M::Prefer, false, "",
                             S::Disconnected, std::nullopt},
                    GateCase{"RequireWhileDisconnecting", "10.0.0.1", M::Require, M::Prefer, false, "t1",
                             S::Disconnecting, R::RequireButNotConnected},
                    GateCase{"RequireConnected", "10.0.0.1", std::nullopt, M::Require, false, "t1",
                             S::Connected, std::nullopt},
                    GateCase{"PreferWithoutKillSwitch", "10.0.0.1", std::nullopt, M::Prefer, false, "t1",
                             S::Error, std::nullopt},
                    GateCase{"KillSwitchWithoutTunnel", "10.0.0.1", std::nullopt, M::Prefer, true, "  ",
                             S::Disconnected, std::nullopt},
                    GateCase{"KillSwitchWhileConnecting", "10.0.0.1", std::nullopt, M::Prefer, true, "t1",
                             S::Connecting, R::KillSwitchEnabledAndNotConnected},
                    GateCase{"KillSwitchConnected", "10.0.0.1", std::nullopt, M::Prefer, true, "t1",
                             S::Connected, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty store isn't an error: it loads as Prefer with the kill switch off.
TEST(AppTunnelPolicyLoad, ReadsTheStoredModeAndKillSwitchAndFailsOnAnotherKind)
{
    test::MemoryPreferencesStore prefs;
    Result<AppTunnelPolicy> empty = await(loadAppTunnelPolicy(prefs));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->defaultRoutingMode, M::Prefer);
    EXPECT_FALSE(empty->killSwitchEnabled);

    // The mode text is matched after trimming and without regard to case, so "  Require " is read
    // as Require.
    prefs.setText(QStringLiteral("app_tunnel_routing_mode_v1"), QStringLiteral("  Require "));
    prefs.values().insert(QStringLiteral("app_tunnel_kill_switch_v1"), true);
    Result<AppTunnelPolicy> stored = await(loadAppTunnelPolicy(prefs));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->defaultRoutingMode, M::Require);
    EXPECT_TRUE(stored->killSwitchEnabled);

    // An unknown mode falls back to Prefer and the load still succeeds.
    prefs.setText(QStringLiteral("app_tunnel_routing_mode_v1"), QStringLiteral("vpn"));
    EXPECT_EQ(await(loadAppTunnelPolicy(prefs))->defaultRoutingMode, M::Prefer);

    // Writes a string where a bool is expected. The load then fails as a whole instead of treating
    // the kill switch as off. The unknown mode is still stored, but the step above loaded with it,
    // so the failure comes from the kill switch.
    prefs.values().insert(QStringLiteral("app_tunnel_kill_switch_v1"), QStringLiteral("yes"));
    EXPECT_FALSE(await(loadAppTunnelPolicy(prefs)));
}

} // namespace
} // namespace velkor
