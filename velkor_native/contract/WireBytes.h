#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Byte-level pieces of the wire format that both sides share: little-endian integers, strict UTF-8
// checking and repair, and the CRC-32 of the content hash. No Qt and no allocation beyond std::string.

namespace velkor::contract {

template<typename T> inline void storeLe(std::uint8_t* out, T value)
{
    using U = std::make_unsigned_t<T>;
    U u;
    std::memcpy(&u, &value, sizeof u);
    for (std::size_t i = 0; i < sizeof u; ++i)
        out[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

template<typename T> inline T loadLe(const std::uint8_t* in)
{
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof u; ++i)
        u = static_cast<U>(u | (static_cast<U>(in[i]) << (8 * i)));
    T value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlongs, no surrogates, at most
// U+10FFFF), or 0 when the bytes there are not one.
inline std::size_t utf8SequenceLength(const std::uint8_t* p, std::size_t left)
{
    const std::uint8_t b0 = p[0];
    if (b0 < 0x80)
        return 1;
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 2)
            return 0;
        const std::uint8_t b1 = p[1];
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F))
            return 0;
        return cont(1) && cont(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 2)
            return 0;
        const std::uint8_t b1 = p[1];
        if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F))
            return 0;
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// Offset of the first byte that breaks UTF-8, or npos when all of it is well formed.
inline std::size_t firstInvalidUtf8(const std::uint8_t* p, std::size_t len)
{
    std::size_t i = 0;
    while (i < len) {
        const std::size_t n = utf8SequenceLength(p + i, len - i);
        if (n == 0)
            return i;
        i += n;
    }
    return std::string_view::npos;
}

// Every byte that starts no well-formed sequence becomes U+FFFD, so a text sent to the app is always
// valid UTF-8.
inline std::string repairUtf8(std::string_view in)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
    if (firstInvalidUtf8(p, in.size()) == std::string_view::npos)
        return std::string(in);
    std::string out;
    out.reserve(in.size() + 8);
    std::size_t i = 0;
    while (i < in.size()) {
        const std::size_t n = utf8SequenceLength(p + i, in.size() - i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(in.data() + i, n);
            i += n;
        }
    }
    return out;
}

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
constexpr std::uint32_t crc32(std::string_view data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace velkor::contract
