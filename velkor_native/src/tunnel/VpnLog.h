#pragma once

#include <filesystem>
#include <string_view>

namespace velkor::native::wg {

// "velkor_native_vpn.log" in the temporary folder: one line per state change or error of the App
// Tunnel, written as the panic log is (owner-only, never through a link or into another user's
// file). Callers never pass a key; the texts name tunnels, endpoints and states only.
class VpnLog
{
public:
    static void write(std::string_view tunnelId, std::string_view line) noexcept;
    static std::filesystem::path path();
};

} // namespace velkor::native::wg
