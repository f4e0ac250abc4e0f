/*
 * Feeds configuration texts to parseConfig and pins down both what it accepts and the exact
 * wording of each refusal. usable() builds a small valid config with room for extra lines in
 * either section; many table entries vary that text, while others are written out whole. The
 * parameterised test compares each entry's problem text and also checks that the text reveals no
 * part of the private key. Two further tests read the values out of one accepted config and check
 * the derivation of a public key.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tunnel/WgConfig.h"
#include "tunnel/WgCrypto.h"

namespace velkor::native::wg {
namespace {

// Two keys as `wg genkey` and `wg pubkey` print them.
const std::string kPrivate = "QM6ccQ0NBWkAM9dLgeVsRvcJ0sb1UYvCamR5a/kC5EY=";
// Not the public half of kPrivate, for which the last test expects another value. It stands in as
// the peer's key and, in one case, as the preshared key too.
const std::string kPublic = "OLC8+KdJYpz4ESwqKFAdbYuLX938m/ZZPcJJAq+PxHQ=";

std::string usable(const std::string& interfaceExtra = {}, const std::string& peerExtra = {})
{
    return "[Interface]\nPrivateKey = " + kPrivate + "\nAddress = 10.8.0.2/32\n" + interfaceExtra +
           "\n[Peer]\nPublicKey = " + kPublic + "\nEndpoint = 192.0.2.1:51820\nAllowedIPs = 10.8.0.0/24\n" +
           peerExtra;
}

struct ConfigCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::string text;
    // Empty: accepted.
    std::string problem;
};

class ConfigTexts : public testing::TestWithParam<ConfigCase>
{
};

TEST_P(ConfigTexts, AcceptOrNameTheFirstProblemWithItsLine)
{
    const ParseResult r = parseConfig(GetParam().text);
    EXPECT_EQ(r.problem, GetParam().problem);
    // A config comes back exactly when no problem is expected, so a refusal can't also hand over a
    // partly read one.
    EXPECT_EQ(r.config.has_value(), GetParam().problem.empty());
    // Slides an 8-character window over the key: its 44 characters give 37 pieces, from offset 0
    // to 36. Looking for pieces rather than the whole key also catches a message that quotes only
    // a fragment, or one of the altered keys in the table, which differ from kPrivate near the
    // end.
    for (size_t at = 0; at + 8 <= kPrivate.size(); ++at) {
        std::string piece = kPrivate.substr(at, 8);
        // Both sides are lowered because the parser reports key names in lower case, so a key
        // quoted as a name would otherwise slip past the search.
        for (char& c : piece)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string problem = r.problem;
        for (char& c : problem)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(problem.find(piece), std::string::npos) << "a problem text never carries a key";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wg, ConfigTexts,
    testing::Values(
        ConfigCase{"Plain", usable(), ""},
        ConfigCase{
            "QuickStartKeysAndComments",
            "# exported\r\n[interface]\r\n  privatekey=" + kPrivate +
                "  # ours\r\nADDRESS = 10.8.0.2/24, fd00::2/64\r\nDNS = 10.8.0.1, corp.example\r\n"
                "MTU = 1380\r\nListenPort = 0\r\nFwMark = 0x1234\r\nTable = off\r\nSaveConfig = false\r\n"
                "PostUp = iptables -A FORWARD -i %i -j ACCEPT\r\n[PEER]\r\nPublicKey = " +
                kPublic + "\r\nPresharedKey = " + kPublic +
                "\r\nAllowedIPs = 0.0.0.0/0, ::/0\r\nEndpoint = vpn.example.com:51820\r\n"
                "PersistentKeepalive = 25\r\n",
            ""},
        ConfigCase{"BareAddressInAllowedIps", usable("", "AllowedIPs = 10.9.0.7\n"), ""},
        ConfigCase{"KeepaliveOff", usable("", "PersistentKeepalive = off\n"), ""},
        ConfigCase{"Ipv6Endpoint", usable("", "Endpoint = [2001:db8::1]:51820\n"), ""},
        ConfigCase{"KeyBeforeSection", "PrivateKey = " + kPrivate + "\n" + usable(),
                   "Line 1: \"privatekey\" comes before any [Interface] or [Peer] section."},
        ConfigCase{"UnknownSection", usable() + "[Peers]\n",
                   "Line 9: unknown section [Peers] (expected [Interface] or [Peer])."},
        ConfigCase{"HeaderRunIntoTheKeyLine",
                   "[Interface]PrivateKey = " + kPrivate + "\nAddress = 10.8.0.2/32\n",
                   "Line 1: a section header stands alone on its line."},
        ConfigCase{"KeyAloneOnALine", "[Interface]\n" + kPrivate + "\n",
                   "Line 2: unknown key in [Interface]."},
        ConfigCase{"KeyAloneBeforeASection", kPrivate + "\n" + usable(),
                   "Line 1: a line comes before any [Interface] or [Peer] section."},
        ConfigCase{"KeyInASectionHeader", usable() + "[" + kPrivate + "]\n",
                   "Line 9: unknown section (expected [Interface] or [Peer])."},
        ConfigCase{"KeyInAnAddress", usable("Address = " + kPrivate + "\n"),
                   "Line 4: Address has an invalid entry."},
        ConfigCase{"NoEquals", usable("Address 10.0.0.1\n"),
                   "Line 4: expected \"Key = Value\" or a section header."},
        ConfigCase{"UnknownInterfaceKey", usable("Endpoint = 1.2.3.4:5\n"),
                   "Line 4: unknown key \"endpoint\" in [Interface]."},
        ConfigCase{"UnknownPeerKey", usable("", "Address = 10.0.0.1\n"),
                   "Line 9: unknown key \"address\" in [Peer]."},
        ConfigCase{"ShortKey", "[Interface]\nPrivateKey = abc=\n",
                   "Line 2: PrivateKey is not a valid key (44 base64 characters for 32 bytes)."},
        ConfigCase{"KeyWithStrayBits",
                   "[Interface]\nPrivateKey = QM8gsH3ZPJhEK7lEmnBfAyfS8ej7ENqTmtU7x/oZ3FK=\n",
                   "Line 2: PrivateKey is not a valid key (44 base64 characters for 32 bytes)."},
        ConfigCase{"KeyWithBadCharacter",
                   "[Interface]\nPrivateKey = QM6ccQ0NBWkAM9dLgeVsRvcJ0sb1UYvCamR5a/kC5E*=\n",
                   "Line 2: PrivateKey is not a valid key (44 base64 characters for 32 bytes)."},
        ConfigCase{"BadAddress", usable("Address = 10.0.0.300/24\n"),
                   "Line 4: Address has an invalid entry \"10.0.0.300/24\"."},
        ConfigCase{"PrefixTooLong", usable("", "AllowedIPs = 10.0.0.0/33\n"),
                   "Line 9: AllowedIPs has an invalid entry \"10.0.0.0/33\"."},
        ConfigCase{"EmptyListItem", usable("", "AllowedIPs = 10.0.0.0/8,,10.1.0.0/16\n"),
                   "Line 9: AllowedIPs has an invalid entry \"\"."},
        ConfigCase{"EndpointWithoutPort", usable("", "Endpoint = 192.0.2.1\n"),
                   "Line 9: Endpoint must be host:port (an IPv6 address in brackets)."},
        ConfigCase{"EndpointPortZero", usable("", "Endpoint = 192.0.2.1:0\n"),
                   "Line 9: Endpoint must be host:port (an IPv6 address in brackets)."},
        ConfigCase{"BadListenPort", usable("ListenPort = 70000\n"),
                   "Line 4: ListenPort must be a port number (0 to 65535)."},
        ConfigCase{"BadMtu", usable("MTU = 100\n"), "Line 4: MTU must be a number from 576 to 65535."},
        ConfigCase{"BadKeepalive", usable("", "PersistentKeepalive = soon\n"),
                   "Line 9: PersistentKeepalive must be \"off\" or seconds (0 to 65535)."},
        ConfigCase{"Empty", "", "The config has no [Interface] section."},
        ConfigCase{"NoPrivateKey", "[Interface]\nAddress = 10.0.0.2/32\n",
                   "The [Interface] section has no PrivateKey."},
        ConfigCase{"PeerWithoutKey",
                   "[Interface]\nPrivateKey = " + kPrivate +
                       "\nAddress = 10.0.0.2/32\n\n[Peer]\nEndpoint = 192.0.2.1:1\n",
                   "Line 5: this [Peer] section has no PublicKey."},
        ConfigCase{"NoAddress",
                   "[Interface]\nPrivateKey = " + kPrivate + "\n[Peer]\nPublicKey = " + kPublic +
                       "\nEndpoint = 192.0.2.1:1\n",
                   "The [Interface] section has no IPv4 Address; the App Tunnel needs one."},
        ConfigCase{"OnlyIpv6Address",
                   "[Interface]\nPrivateKey = " + kPrivate + "\nAddress = fd00::2/64\n[Peer]\nPublicKey = " +
                       kPublic + "\nEndpoint = 192.0.2.1:1\n",
                   "The [Interface] section has no IPv4 Address; the App Tunnel needs one."},
        ConfigCase{"NoPeer", "[Interface]\nPrivateKey = " + kPrivate + "\nAddress = 10.0.0.2/32\n",
                   "The config has no [Peer] section."},
        ConfigCase{"PeerWithoutEndpoint",
                   "[Interface]\nPrivateKey = " + kPrivate +
                       "\nAddress = 10.0.0.2/32\n[Peer]\nPublicKey = " + kPublic + "\n",
                   "Line 4: this [Peer] section has no Endpoint; the App Tunnel needs one."}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(WgConfig, ReadsTheValuesTheTunnelUses)
{
    const ParseResult r = parseConfig(usable("DNS = 10.8.0.1, corp.example, 10.8.0.53\nMTU = 1380\n",
                                             "AllowedIPs = 10.9.0.0/16\nPersistentKeepalive = 25\n"));
    // Stops the test here on a refusal, since the next line dereferences the config.
    ASSERT_TRUE(r.config) << r.problem;
    const Config& c = *r.config;
    EXPECT_EQ(c.privateKey, *keyFromBase64(kPrivate));
    ASSERT_EQ(c.addresses.size(), 1u);
    EXPECT_EQ(c.addresses[0].addressText(), "10.8.0.2");
    ASSERT_EQ(c.dnsServers.size(), 2u) << "names among the DNS servers are search domains";
    // Index 1 although it was written third: corp.example between the two addresses takes no slot.
    EXPECT_EQ(c.dnsServers[1].addressText(), "10.8.0.53");
    EXPECT_EQ(c.mtu, 1380);
    ASSERT_EQ(c.peers.size(), 1u);
    const PeerConfig& p = c.peers[0];
    EXPECT_EQ(p.publicKey, *keyFromBase64(kPublic));
    EXPECT_EQ(p.endpointHost, "192.0.2.1");
    EXPECT_EQ(p.endpointPort, 51820);
    EXPECT_EQ(p.persistentKeepalive, 25);
    ASSERT_EQ(p.allowedIps.size(), 2u) << "AllowedIPs lines add up";
    EXPECT_TRUE(p.allowedIps[0].containsV4(IpPrefix::parse("10.8.0.200")->v4NetworkOrder()));
    EXPECT_FALSE(p.allowedIps[0].containsV4(IpPrefix::parse("10.8.1.1")->v4NetworkOrder()));
    EXPECT_TRUE(p.allowedIps[1].containsV4(IpPrefix::parse("10.9.255.1")->v4NetworkOrder()));
}

TEST(WgConfig, OurPublicKeyIsTheOneTheWgToolsDerive)
{
    ASSERT_TRUE(crypto::init());
    // `wg pubkey` of kPrivate.
    EXPECT_EQ(crypto::publicOf(*keyFromBase64(kPrivate)),
              *keyFromBase64("OeRcn5raOzQ9T6fBw1qDHLTDUFDOgENvgR+/fHZRx30="));
}

} // namespace
} // namespace velkor::native::wg
