#pragma once

#include <string>
#include <string_view>

namespace velkor::native {

// What every known-host marker begins with. Only the library writes markers; remote text that
// holds this prefix is passed on escaped (KnownHostPrefixGuard), so the app cannot be shown a marker
// a server made up.
inline constexpr std::string_view kKnownHostMarkerPrefix = "velkor-knownhost-v1|";

// Escapes the marker prefix in a stream of remote output, across chunk boundaries too: the prefix's
// closing "|" becomes U+01C0 LATIN LETTER DENTAL CLICK ("ǀ", two bytes), which reads as the same
// bar in a terminal, is one column wide and keeps the text valid UTF-8. Replacing the last byte
// of the prefix means nothing is held back: the bytes before it have gone out as they came, and a
// chunk boundary never falls inside the replacement.
class KnownHostPrefixGuard
{
public:
    // The chunk as it may go out; chunks passed through one guard are one stream.
    std::string take(std::string chunk);

private:
    bool prefixEndsAt(const std::string& chunk, std::size_t bar) const;
    void remember(std::string_view sent);

    // The last bytes that went out, as many as the prefix has before its "|".
    std::string m_tail;
};

// One whole remote text (an error carrying a server's words) with the prefix escaped.
std::string escapeKnownHostPrefix(std::string_view text);

} // namespace velkor::native
