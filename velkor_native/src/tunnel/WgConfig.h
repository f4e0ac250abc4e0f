#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tunnel/IpPrefix.h"

namespace velkor::native::wg {

using Key = std::array<std::uint8_t, 32>;

struct PeerConfig
{
    Key publicKey{};
    std::optional<Key> presharedKey;
    std::vector<IpPrefix> allowedIps;
    std::string endpointHost;
    std::uint16_t endpointPort = 0;
    // 0 = off.
    std::uint16_t persistentKeepalive = 0;
    // Line of its [Peer] header, for the checks that look at the section as a whole.
    int line = 0;
};

// A WireGuard ".conf" text as the tunnel uses it: the [Interface] keys of the wg tools and of the
// quick-start script, and its [Peer] sections.
struct Config
{
    Key privateKey{};
    std::vector<IpPrefix> addresses;
    std::vector<IpPrefix> dnsServers;
    std::uint16_t mtu = 0;
    std::uint16_t listenPort = 0;
    std::vector<PeerConfig> peers;

    Config() = default;
    Config(const Config&) = default;
    Config& operator=(const Config&) = default;
    ~Config();
};

struct ParseResult
{
    std::optional<Config> config;
    // The first problem, with its line when one line is to blame; empty when the config is usable.
    std::string problem;
};

// Reads the text, stopping at the first problem. Keys and section names are case-insensitive, '#'
// starts a comment, blanks around keys, values and list items do not count. A syntactically right
// config that the tunnel cannot bring up (no Address, no peer, a peer without an endpoint) is a
// problem too. Problem texts never carry a key.
ParseResult parseConfig(std::string_view text);

// Standard base64 of exactly 32 bytes, as the wg tools write keys (44 characters, one '=').
std::optional<Key> keyFromBase64(std::string_view text);

} // namespace velkor::native::wg
