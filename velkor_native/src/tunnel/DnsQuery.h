#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velkor::native::wg {

// A recursive DNS question for the IPv4 addresses of a name, and the reading of its answer.
struct DnsQuery
{
    // Empty when the name cannot be asked (too long, an empty label).
    static std::vector<std::uint8_t> build(const std::string& name, std::uint16_t id);
    // The first A record of an answer to that question id (network order); none for an error
    // answer, a truncated or malformed message, or an answer without one.
    static std::optional<std::uint32_t> firstAddress(std::span<const std::uint8_t> answer, std::uint16_t id);
};

} // namespace velkor::native::wg
