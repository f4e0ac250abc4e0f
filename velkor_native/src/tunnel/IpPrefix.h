#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkor::native::wg {

// An address with a prefix length ("10.0.0.0/8", "fd00::1/128"); a bare address is a full-length
// prefix.
struct IpPrefix
{
    bool v6 = false;
    // IPv4 in the first four bytes, network order.
    std::array<std::uint8_t, 16> bytes{};
    int length = 0;

    static std::optional<IpPrefix> parse(std::string_view text, bool allowPrefix = true);

    // True for an IPv4 address (network order) inside this prefix.
    bool containsV4(std::uint32_t addressNetworkOrder) const;
    std::uint32_t v4NetworkOrder() const;
    std::string addressText() const;
};

} // namespace velkor::native::wg
