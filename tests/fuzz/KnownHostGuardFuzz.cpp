// The library's escaping of the known-host marker prefix in remote output, over any bytes a server
// could send and any way they could be cut into chunks. Whatever the cuts, the output is the one
// whole-text escape, and no prefix is left in it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/KnownHostPrefixGuard.h"

namespace {

using velkor::native::kKnownHostMarkerPrefix;

// Every bar that closes a prefix becomes U+01C0, found in the text as it came.
std::string expected(std::string_view text)
{
    const std::string_view body = kKnownHostMarkerPrefix.substr(0, kKnownHostMarkerPrefix.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '|' && i >= body.size() && text.substr(i - body.size(), body.size()) == body)
            out += "\xC7\x80";
        else
            out += text[i];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte seeds the chunk lengths (1 to 32 bytes, or all at once when 0).
    std::uint32_t seed = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    velkor::native::KnownHostPrefixGuard guard;
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = data[0] == 0 ? text.size() : 1 + (seed >> 16) % 32;
        const std::string_view piece = text.substr(at, length);
        out += guard.take(std::string(piece));
        at += piece.size();
    }
    if (out != expected(text))
        __builtin_trap();
    if (out.find(kKnownHostMarkerPrefix) != std::string::npos)
        __builtin_trap();
    if (velkor::native::escapeKnownHostPrefix(text) != out)
        __builtin_trap();
    return 0;
}
