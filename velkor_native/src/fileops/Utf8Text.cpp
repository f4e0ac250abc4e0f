/*
 * Rebuilds a byte string so that strict UTF-8 decoding accepts it, copying whole well-formed
 * sequences and replacing bad input byte by byte. Correct text comes out unchanged.
 */
#include "fileops/Utf8Text.h"

#include <cstdint>

namespace velkor::native {
namespace {

// Length of the well-formed sequence at s[i], or 0 (RFC 3629: no overlongs, no surrogates).
size_t sequenceLength(std::string_view s, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    if (c < 0x80)
        return 1;
    size_t n = 0;
    // Bounds for the second byte alone: after E0 it starts at A0 to exclude overlongs, after ED it
    // ends at 9F to exclude surrogates.
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    if (i + n > s.size())
        return 0;
    if (b(i + 1) < lo || b(i + 1) > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF)
            return 0;
    return n;
}

} // namespace

std::string toValidUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t n = sequenceLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on one byte only, so a valid character right after a bad byte survives; the
            // bytes C0 80 give two U+FFFD.
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace velkor::native
