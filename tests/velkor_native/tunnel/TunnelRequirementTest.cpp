/*
 * Checks which dials are held for the tunnel, which packets from inside it are accepted, and how
 * its log file is written. The hold decision lives in static state: one test sets it directly and
 * reads it with required(), another sets it mostly through the registered operation and watches
 * what dial, socketFor, resolveFor and tunnelAware do with it. The packet test feeds hand-built
 * IPv4 bytes to a single accept function. The log tests point TMPDIR at a fresh folder before
 * asking for the log's path, so they create and delete files only there.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/OpTable.h"
#include "net/Dialer.h"
#include "net/LoopbackListener.h"
#include "net/TunnelRequirement.h"
#include "tunnel/TunnelStack.h"
#include "tunnel/VpnLog.h"
#include "velkor_native/OpHarness.h"
#include "velkor_native/core/Mailbox.h"

namespace velkor::native {
void registerTunnelOps(OpTable& table);
}

namespace velkor::native::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The requirement state outlives a test object, so it is cleared on both sides. A policy left
// behind would otherwise hold dials made by whatever test runs next in the process.
class TunnelRequirementTest : public testing::Test
{
protected:
    void SetUp() override { TunnelRequirement::reset(); }
    void TearDown() override { TunnelRequirement::reset(); }
};

// Which dials must go through the tunnel: the host's mode as last admitted (else the default),
// the kill switch while a tunnel is selected, and the hosts the tunnel carried.
TEST_F(TunnelRequirementTest, ModesKillSwitchSelectionAndCarriedHostsDecide)
{
    struct Case
    {
        const char* what;
        RouteMode defaultMode;
        bool killSwitch;
        bool selected;
        // Empty means the host was never admitted, so the default mode decides for it.
        std::optional<RouteMode> hostMode;
        bool carried;
        bool required;
    };
    // The rows also fix precedence. System beats both a Require default and an active kill switch,
    // whether it is set for the host or as the default, and the kill switch counts only together
    // with a selected tunnel.
    const Case cases[] = {
        {"prefer, nothing else", RouteMode::Prefer, false, false, std::nullopt, false, false},
        {"require by default", RouteMode::Require, false, false, std::nullopt, false, true},
        {"require for the host", RouteMode::Prefer, false, false, RouteMode::Require, false, true},
        {"system host under require", RouteMode::Require, true, true, RouteMode::System, false, false},
        {"kill switch, nothing selected", RouteMode::Prefer, true, false, std::nullopt, false, false},
        {"kill switch, a tunnel selected", RouteMode::Prefer, true, true, std::nullopt, false, true},
        {"kill switch, selected, system default", RouteMode::System, true, true, std::nullopt, false, false},
        {"selected without the kill switch", RouteMode::Prefer, false, true, std::nullopt, false, false},
        {"carried by the tunnel", RouteMode::Prefer, false, false, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Host modes and carried marks accumulate, so each row starts clean. Otherwise the System
        // mode from the fourth row would still apply in the sixth, where the kill switch must give
        // true.
        TunnelRequirement::reset();
        TunnelRequirement::setPolicy(c.defaultMode, c.killSwitch);
        TunnelRequirement::setTunnelSelected(c.selected);
        if (c.hostMode)
            TunnelRequirement::setHostMode("Files.Example ", *c.hostMode);
        if (c.carried)
            TunnelRequirement::noteCarried("files.example");
        // Host texts compare trimmed and in any case, as the app's check compares them.
        EXPECT_EQ(TunnelRequirement::required(" FILES.example"), c.required);
        // This host is never admitted or carried, so only the policy speaks for it. In the last
        // row it gives false while the carried host gives true, which shows that the mark belongs
        // to one host.
        EXPECT_EQ(TunnelRequirement::required("other.example"),
                  c.defaultMode == RouteMode::Require ||
                      (c.killSwitch && c.selected && c.defaultMode != RouteMode::System));
    }

    // Admitting the host again starts it from the policy; the user's disconnect forgets it too.
    TunnelRequirement::reset();
    TunnelRequirement::noteCarried("a.example");
    TunnelRequirement::noteCarried("b.example");
    // Prefer alone requires nothing, so the false below proves that admission dropped the carried
    // mark of this host, while the other host keeps its own.
    TunnelRequirement::setHostMode("a.example", RouteMode::Prefer);
    EXPECT_FALSE(TunnelRequirement::required("a.example"));
    EXPECT_TRUE(TunnelRequirement::required("b.example"));
    TunnelRequirement::forgetCarried();
    EXPECT_FALSE(TunnelRequirement::required("b.example"));
}

// The app's policy reaches every dial: a required destination is refused with the tunnel's kind
// before anything is resolved or connected, the others are dialled as before.
TEST_F(TunnelRequirementTest, TheRoutingOperationHoldsDialsOfRequiredHostsWhileNoTunnelIsUp)
{
    OpHarness ops{&registerTunnelOps};
    // The operation reads its fields by position: default mode, kill switch, host, mode. A failed
    // ASSERT in here leaves only the lambda, not the test, so the checks that follow would still
    // run.
    const auto route = [&](const std::string& defaultMode, bool killSwitch, const std::string& host,
                           const std::string& mode) {
        WireWriter w;
        w.putText(defaultMode);
        w.putBool(killSwitch);
        w.putText(host);
        w.putText(mode);
        ASSERT_EQ(actionOf(ops.reply(ops.call(64, std::move(w).bytes()))), 0);
    };
    // A real listener makes the port reachable, so the refusal below cannot be mistaken for a
    // failed connection, and the same port can later prove that a direct dial works.
    LoopbackListener listener;
    route("prefer", false, "127.0.0.1", " Require ");
    const Dialed refused =
        dial(DialRequest{"127.0.0.1", listener.port(), std::chrono::steady_clock::now() + 5s});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error.stage, DialError::Stage::Tunnel);
    EXPECT_EQ(refused.error.failure.kind, ErrorKind::Tunnel);
    EXPECT_EQ(refused.error.failure.message,
              "Not connecting to 127.0.0.1:" + std::to_string(listener.port()) +
                  ": it must go through the App Tunnel, which is not connected.");
    sockaddr_storage address{};
    socklen_t length = 0;
    // The numeric host has no mode of its own and the default is Prefer, so only policyHost can
    // cause this refusal.
    EXPECT_EQ(
        socketFor(DialRequest{.host = "192.0.2.7", .port = 21, .policyHost = "127.0.0.1"}, address, length)
            .error.stage,
        DialError::Stage::Tunnel)
        << "libcurl's socket is refused by the name the app gave";
    // A numeric address needs no name lookup, so the failure comes from the requirement and not
    // from a resolver.
    EXPECT_TRUE(resolveFor(DialRequest{"127.0.0.1", 21}).failure.has_value());
    // A failure of a connection it carried reads as the tunnel's once the tunnel is not up.
    EXPECT_EQ(tunnelAware("127.0.0.1", 22, Failure{"Socket error", ErrorKind::Network}).kind,
              ErrorKind::Tunnel);
    // A rejected password is no sign of a lost tunnel, so its kind must survive for the same
    // required host.
    EXPECT_EQ(tunnelAware("127.0.0.1", 22, Failure{"Bad password", ErrorKind::Auth}).kind, ErrorKind::Auth);

    // The host admitted again as "System only": dialled as before.
    route("prefer", true, "127.0.0.1", "system");
    // The kill switch sent above takes effect only with a selection. Without this line the direct
    // dial would not show that System overrides it, and the localhost dial below would not be
    // held.
    TunnelRequirement::setTunnelSelected(true);
    const Dialed direct =
        dial(DialRequest{"127.0.0.1", listener.port(), std::chrono::steady_clock::now() + 5s});
    ASSERT_TRUE(direct.ok()) << direct.error.failure.message;
    ::close(direct.fd);
    // The kill switch with a tunnel selected holds any other host, and a host-less call sets only
    // the policy.
    EXPECT_EQ(
        dial(DialRequest{"localhost", listener.port(), std::chrono::steady_clock::now() + 5s}).error.stage,
        DialError::Stage::Tunnel);
    // The tunnel stays selected here, so localhost is released by the new policy alone.
    route("system", false, "", "");
    EXPECT_FALSE(TunnelRequirement::required("localhost"));
    EXPECT_FALSE(TunnelRequirement::required("127.0.0.1"));
}

// Builds a 20-byte header followed by the payload. The header checksum stays zero, so the accepted
// cases rely on the check not verifying it.
std::vector<std::uint8_t> ipv4(std::uint8_t protocol, std::vector<std::uint8_t> payload,
                               const char* from = "10.0.0.1", const char* to = "10.0.0.2",
                               std::uint16_t flagsAndOffset = 0)
{
    std::vector<std::uint8_t> p(20, 0);
    // High half is version 4, low half the header length in 32-bit words: 5 * 4 = 20 bytes.
    p[0] = 0x45;
    const std::size_t total = 20 + payload.size();
    // Lengths are big-endian on the wire. A 20-byte TCP payload gives 40, stored as 0 and 40.
    p[2] = static_cast<std::uint8_t>(total >> 8);
    p[3] = static_cast<std::uint8_t>(total);
    // The top three bits are flags, with 0x4000 for don't fragment and 0x2000 for more fragments.
    // The low 13 bits are the offset in 8-byte units.
    p[6] = static_cast<std::uint8_t>(flagsAndOffset >> 8);
    p[7] = static_cast<std::uint8_t>(flagsAndOffset);
    p[8] = 64;
    p[9] = protocol;
    // inet_pton already yields network byte order, so the four bytes are copied without swapping.
    in_addr a{};
    ::inet_pton(AF_INET, from, &a);
    std::memcpy(&p[12], &a, 4);
    ::inet_pton(AF_INET, to, &a);
    std::memcpy(&p[16], &a, 4);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// What the peer sends inside the tunnel reaches lwIP only as a packet a connection of ours can use.
TEST(InnerPackets, OnlyPlainTcpUdpAndIcmpToOurAddressReachTheStack)
{
    in_addr ours{};
    ::inet_pton(AF_INET, "10.0.0.2", &ours);
    std::vector<std::uint8_t> tcp(20, 0);
    // The TCP data offset sits in the high half of byte 12, so 5 means a 20-byte header without
    // options.
    tcp[12] = 5 << 4;
    // Source port 53, destination port 40000, length 8 for a bare header, and a zero checksum,
    // which in IPv4 means none was computed.
    std::vector<std::uint8_t> udp{0, 53, 0x9c, 0x40, 0, 8, 0, 0};
    const std::vector<std::uint8_t> icmp{8, 0, 0, 0, 0, 1, 0, 1};
    std::vector<std::uint8_t> shortTcp = tcp;
    // Four words claim a 16-byte header, below the TCP minimum, although 20 bytes are present.
    shortTcp[12] = 4 << 4;
    std::vector<std::uint8_t> longUdp = udp;
    // Claims 9 bytes where the payload holds 8.
    longUdp[5] = 9;
    auto withOptions = ipv4(6, tcp);
    // Six words claim a 24-byte header. The packet is long enough for that, so options are the
    // reason for refusal, not size.
    withOptions[0] = 0x46;
    auto truncated = ipv4(6, tcp);
    // The header still says 40 bytes while 39 remain.
    truncated.pop_back();
    auto v6 = ipv4(6, tcp);
    v6[0] = 0x65;
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> packet;
        bool accepted;
    };
    // Bad rows mostly differ from a good one in a single property, so a wrong result points at one
    // rule. The cut TCP header ends just before byte 12, and the last row has no bytes at all, so
    // lengths must be checked before fields are read.
    const std::vector<Case> cases = {
        {"TCP", ipv4(6, tcp), true},
        {"UDP", ipv4(17, udp), true},
        {"ICMP echo", ipv4(1, icmp), true},
        {"TCP with don't fragment", ipv4(6, tcp, "10.0.0.1", "10.0.0.2", 0x4000), true},
        {"first fragment", ipv4(17, udp, "10.0.0.1", "10.0.0.2", 0x2000), false},
        {"later fragment", ipv4(17, udp, "10.0.0.1", "10.0.0.2", 0x0001), false},
        {"UDP-Lite", ipv4(136, udp), false},
        {"IGMP", ipv4(2, icmp), false},
        {"protocol 255", ipv4(255, icmp), false},
        {"to another address (would be forwarded)", ipv4(6, tcp, "10.0.0.1", "10.0.0.9"), false},
        {"broadcast", ipv4(17, udp, "10.0.0.1", "255.255.255.255"), false},
        {"from our own address", ipv4(6, tcp, "10.0.0.2", "10.0.0.2"), false},
        {"from loopback", ipv4(6, tcp, "127.0.0.1"), false},
        {"from multicast", ipv4(17, udp, "224.0.0.1"), false},
        {"from nobody", ipv4(17, udp, "0.0.0.0"), false},
        {"IP options", withOptions, false},
        {"length beyond the packet", truncated, false},
        {"IPv6 version", v6, false},
        {"TCP header shorter than 20 bytes", ipv4(6, shortTcp), false},
        {"TCP header cut", ipv4(6, std::vector<std::uint8_t>(tcp.begin(), tcp.begin() + 12)), false},
        {"UDP length beyond the payload", ipv4(17, longUdp), false},
        {"ICMP cut", ipv4(1, {8, 0, 0}), false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wg::innerPacketAcceptable(c.packet, ours.s_addr), c.accepted) << c.what;
}

class VpnLogFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing X characters in place, which needs a writable buffer. The
        // parent folder is looked up before TMPDIR changes.
        std::string templ = (fs::temp_directory_path() / "velkor-vpnlog-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        m_dir = templ;
        if (const char* old = std::getenv("TMPDIR"))
            m_oldTmp = old;
        ::setenv("TMPDIR", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        // Unset and empty are different states, so a variable that was absent is removed again
        // rather than set to an empty text.
        if (m_oldTmp)
            ::setenv("TMPDIR", m_oldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    static std::string contents(const fs::path& p)
    {
        std::ifstream in(p);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static unsigned modeOf(const fs::path& p)
    {
        // lstat reports on the name itself, not on what a link leads to. If the call fails, the
        // zeroed struct gives mode 0, which cannot pass for 0600.
        struct stat st = {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 0777;
    }

    fs::path m_dir;
    std::optional<std::string> m_oldTmp;
};

// The tunnel's log in the shared temporary folder is written as the panic log is: owner-only, one
// line per entry, never through a link someone planted under its name.
TEST_F(VpnLogFile, IsOwnerOnlyOneLinePerEntryAndNeverFollowsALink)
{
    // Fatal on mismatch, since the steps below delete and replace whatever is at this path.
    ASSERT_EQ(wg::VpnLog::path(), m_dir / "velkor_native_vpn.log");
    // With no mask, the owner-only mode must come from the writer. Under a mask of 077, a file
    // requested as 0666 would also end up 0600 and prove nothing.
    const mode_t old = ::umask(0);
    wg::VpnLog::write("t1", "connecting \"Office\nforged line\"");
    ::umask(old);
    EXPECT_EQ(modeOf(wg::VpnLog::path()), 0600u);
    const std::string text = contents(wg::VpnLog::path());
    EXPECT_NE(text.find("[t1] connecting \"Office forged line\"\n"), std::string::npos) << text;
    ASSERT_EQ(::chmod(wg::VpnLog::path().c_str(), 0644), 0);
    wg::VpnLog::write("t1", "connected");
    EXPECT_EQ(modeOf(wg::VpnLog::path()), 0600u) << "a wider file of ours is narrowed";

    const fs::path target = m_dir / "someone-elses";
    {
        std::ofstream(target) << "keep";
    }
    // create_symlink throws when the name is taken, so the log goes first.
    fs::remove(wg::VpnLog::path());
    fs::create_symlink(target, wg::VpnLog::path());
    wg::VpnLog::write("t1", "disconnected");
    EXPECT_EQ(contents(target), "keep") << "the link is not followed";
    // The link must also survive, so the writer may not swap it for a fresh file.
    EXPECT_TRUE(fs::is_symlink(wg::VpnLog::path()));
}

// A hard link planted under the log's name to a file of ours elsewhere (our own, so owner and
// mode say nothing) is not written through, nor is anything at the name that is not a file.
TEST_F(VpnLogFile, IsNeverWrittenThroughAHardLinkOrIntoWhatIsNotAFile)
{
    const fs::path target = m_dir / "ours-elsewhere";
    {
        std::ofstream(target) << "keep";
    }
    // Gives the target the same mode as a proper log, leaving the link count of 2 as what tells
    // them apart.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    fs::create_hard_link(target, wg::VpnLog::path());
    wg::VpnLog::write("t1", "connected");
    EXPECT_EQ(contents(target), "keep") << "the hard link is not written through";
    // Had the writer unlinked the name and started a new file, the count would have dropped to 1.
    EXPECT_EQ(fs::hard_link_count(target), 2u);

    fs::remove(wg::VpnLog::path());
    ASSERT_EQ(::mkfifo(wg::VpnLog::path().c_str(), 0600), 0);
    // No reader has the FIFO open, so a blocking open for writing would hang here. Returning at
    // all is part of the check.
    wg::VpnLog::write("t1", "connected");
    EXPECT_TRUE(fs::is_fifo(wg::VpnLog::path())) << "the FIFO is neither waited on nor replaced";

    fs::remove(wg::VpnLog::path());
    // With the name free, the same call does write, so the untouched files above were not the
    // result of a log that never works.
    wg::VpnLog::write("t1", "disconnected");
    EXPECT_NE(contents(wg::VpnLog::path()).find("[t1] disconnected\n"), std::string::npos);
    EXPECT_EQ(fs::hard_link_count(wg::VpnLog::path()), 1u);
}

} // namespace
} // namespace velkor::native::test
