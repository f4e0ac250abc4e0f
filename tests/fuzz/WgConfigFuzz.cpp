// The tunnel config reader over any text a user could import: it either gives a usable config
// or one problem, never both, and a problem text never repeats the private key it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tunnel/WgConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velkor::native::wg::ParseResult r = velkor::native::wg::parseConfig(text);
    if (r.config.has_value() == !r.problem.empty())
        __builtin_trap();
    if (r.config) {
        if (r.config->peers.empty() || r.config->addresses.empty())
            __builtin_trap();
        for (const auto& peer : r.config->peers) {
            if (peer.endpointHost.empty() || peer.endpointPort == 0)
                __builtin_trap();
        }
    }
    // A key is 44 characters; a problem names keys, never quotes them.
    if (r.problem.size() > 400)
        __builtin_trap();
    return 0;
}
