#pragma once

// TCP segments of a server behind the tunnel, as the tunnel's stack gets them once decrypted, and
// what the stack sends back, for tests and fuzz targets that play the server themselves.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <netinet/in.h>

namespace velkor::test::inner {

constexpr std::uint32_t kOurs = 0x0200000a;   // 10.0.0.2, network order
constexpr std::uint32_t kServer = 0x0100000a; // 10.0.0.1
constexpr std::uint16_t kServerPort = 443;

constexpr std::uint8_t kFin = 0x01;
constexpr std::uint8_t kSyn = 0x02;
constexpr std::uint8_t kRst = 0x04;
constexpr std::uint8_t kPsh = 0x08;
constexpr std::uint8_t kAck = 0x10;

inline std::uint16_t sum(std::span<const std::uint8_t> bytes, std::uint32_t acc = 0)
{
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        acc += std::uint32_t(bytes[i]) << 8 | bytes[i + 1];
    if (bytes.size() % 2)
        acc += std::uint32_t(bytes.back()) << 8;
    while (acc >> 16)
        acc = (acc & 0xffff) + (acc >> 16);
    return static_cast<std::uint16_t>(~acc);
}

inline void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

inline void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, static_cast<std::uint16_t>(v >> 16));
    put16(p + 2, static_cast<std::uint16_t>(v));
}

inline std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// One IPv4 TCP segment from kServer:kServerPort to kOurs, with correct checksums; the payload is
// `payload` letters.
inline std::vector<std::uint8_t> segment(std::uint16_t localPort, std::uint32_t seq, std::uint32_t ack,
                                         std::uint8_t flags, std::uint16_t window,
                                         std::span<const std::uint8_t> options, std::size_t payload)
{
    const std::size_t optionLength = std::min<std::size_t>((options.size() + 3) / 4 * 4, 40);
    const std::size_t tcpLength = 20 + optionLength + payload;
    std::vector<std::uint8_t> p(20 + tcpLength, 0);
    p[0] = 0x45;
    put16(&p[2], static_cast<std::uint16_t>(p.size()));
    p[8] = 64;
    p[9] = IPPROTO_TCP;
    std::memcpy(&p[12], &kServer, 4);
    std::memcpy(&p[16], &kOurs, 4);
    put16(&p[10], sum({p.data(), 20}));
    std::uint8_t* t = &p[20];
    put16(&t[0], kServerPort);
    put16(&t[2], localPort);
    put32(&t[4], seq);
    put32(&t[8], ack);
    t[12] = static_cast<std::uint8_t>((20 + optionLength) / 4 << 4);
    t[13] = flags;
    put16(&t[14], window);
    if (!options.empty())
        std::memcpy(&t[20], options.data(), std::min(options.size(), optionLength));
    for (std::size_t i = 0; i < payload; ++i)
        t[20 + optionLength + i] = static_cast<std::uint8_t>('a' + i % 26);
    std::uint8_t pseudo[12] = {};
    std::memcpy(&pseudo[0], &kServer, 4);
    std::memcpy(&pseudo[4], &kOurs, 4);
    pseudo[9] = IPPROTO_TCP;
    put16(&pseudo[10], static_cast<std::uint16_t>(tcpLength));
    std::uint32_t acc = 0;
    for (std::size_t i = 0; i < sizeof pseudo; i += 2)
        acc += std::uint32_t(pseudo[i]) << 8 | pseudo[i + 1];
    put16(&t[16], sum({t, tcpLength}, acc));
    return p;
}

// What the stack sent on its one connection: its port, its first sequence number, how far it sent.
struct Sent
{
    bool any = false;
    std::uint16_t localPort = 0;
    std::uint32_t isn = 0;
    // The highest sequence number the stack has sent up to (its snd_max).
    std::uint32_t max = 0;
    std::size_t segments = 0;

    void note(std::span<const std::uint8_t> packet)
    {
        if (packet.size() < 40 || packet[9] != IPPROTO_TCP)
            return;
        const std::uint8_t* t = &packet[20];
        const std::size_t header = std::size_t(t[12] >> 4) * 4;
        const std::uint32_t seq = get32(&t[4]);
        std::uint32_t end = seq + static_cast<std::uint32_t>(packet.size() - 20 - header);
        if (t[13] & (kSyn | kFin))
            ++end;
        ++segments;
        if (!any) {
            any = true;
            localPort = static_cast<std::uint16_t>(t[0] << 8 | t[1]);
            isn = seq;
            max = end;
        } else if (static_cast<std::int32_t>(end - max) > 0) {
            max = end;
        }
    }
};

} // namespace velkor::test::inner
