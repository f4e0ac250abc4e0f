/*
 * Turns bytes into Base64 text and back with one alphabet string: the encoder indexes it, and the
 * decoder uses its inverse, a table built at compile time.
 */
#include "common/Base64.h"

#include <array>
#include <cstdint>

namespace velkor::native {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> decodeTable()
{
    std::array<int8_t, 256> t{};
    // -1 marks a byte outside the alphabet; 0 would not do, as it is the value of 'A'.
    t.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
}

} // namespace

std::optional<std::string> base64Decode(std::string_view text)
{
    static constexpr auto table = decodeTable();
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A lone character after the groups of four holds 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (const char ch : text) {
        const int8_t v = table[static_cast<unsigned char>(ch)];
        if (v < 0)
            return std::nullopt;
        // Old bits may run off the top of acc, since at most 6 are still pending here. "TWE="
        // gives 19, 22 and 4: 12 bits yield 'M', then 10 yield 'a', and the last 2 are dropped.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string base64Encode(std::string_view bytes, bool padded)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Compared as i + 2, because size() - 2 would wrap around for input shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2)
            out += alphabet[(v >> 6) & 63];
        if (padded)
            out.append(rest == 1 ? "==" : "=");
    }
    return out;
}

} // namespace velkor::native
