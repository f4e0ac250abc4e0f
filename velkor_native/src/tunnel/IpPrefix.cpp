#include "tunnel/IpPrefix.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace velkor::native::wg {

std::optional<IpPrefix> IpPrefix::parse(std::string_view text, bool allowPrefix)
{
    IpPrefix p;
    std::string_view address = text;
    std::string_view length;
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        if (!allowPrefix)
            return std::nullopt;
        address = text.substr(0, slash);
        length = text.substr(slash + 1);
        if (length.empty())
            return std::nullopt;
    }
    if (address.empty() || address.size() > 45)
        return std::nullopt;
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string a(address);
    if (a.find(':') != std::string::npos) {
        p.v6 = true;
        if (::inet_pton(AF_INET6, a.c_str(), p.bytes.data()) != 1)
            return std::nullopt;
    } else if (::inet_pton(AF_INET, a.c_str(), p.bytes.data()) != 1) {
        return std::nullopt;
    }
    const int max = p.v6 ? 128 : 32;
    p.length = max;
    if (!length.empty()) {
        int n = -1;
        const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
        // The whole text after the slash must be the number: "8x" stops early and is refused, as
        // are "-1" and, for IPv4, "33".
        if (ec != std::errc() || end != length.data() + length.size() || n < 0 || n > max)
            return std::nullopt;
        p.length = n;
    }
    return p;
}

std::uint32_t IpPrefix::v4NetworkOrder() const
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data(), 4);
    return v;
}

bool IpPrefix::containsV4(std::uint32_t addressNetworkOrder) const
{
    if (v6)
        return false;
    if (length == 0)
        return true;
    // For /8 the shift gives 0x00ffffff and the mask 0xff000000. A full-length prefix is handled
    // apart because shifting 32 bits by 32 is undefined.
    const std::uint32_t mask = length >= 32 ? 0xffffffffu : ~(0xffffffffu >> length);
    return (ntohl(addressNetworkOrder) & mask) == (ntohl(v4NetworkOrder()) & mask);
}

std::string IpPrefix::addressText() const
{
    char out[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), out, sizeof out);
    return out;
}

} // namespace velkor::native::wg
