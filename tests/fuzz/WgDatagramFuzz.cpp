// Whatever arrives on the tunnel's UDP socket, and whatever a DNS server answers through it.
// The first byte picks the reader: odd for the DNS answer reader, even for the peer, which is
// mid-handshake (an initiation sent) so that responses and cookie replies are looked at.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tunnel/DnsQuery.h"
#include "tunnel/WgConfig.h"
#include "tunnel/WgCrypto.h"
#include "tunnel/WgPeer.h"

using namespace velkor::native::wg;

namespace {

WgPeer& peer()
{
    static bool ready = crypto::init();
    (void)ready;
    static Key secret = [] {
        Key k{};
        k[0] = 0x40;
        k[31] = 0x41;
        return k;
    }();
    static PeerConfig config = [] {
        PeerConfig c;
        c.publicKey = crypto::publicOf(Key{1, 2, 3});
        c.allowedIps.push_back(*IpPrefix::parse("10.0.0.0/8"));
        c.endpointHost = "192.0.2.1";
        c.endpointPort = 51820;
        return c;
    }();
    static WgPeer p(secret, config);
    static bool started = [] {
        p.startHandshake(Clock::now());
        return true;
    }();
    (void)started;
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) {
        const std::uint16_t id = rest.size() >= 2 ? static_cast<std::uint16_t>(rest[0] << 8 | rest[1]) : 0;
        (void)DnsQuery::firstAddress(rest, id);
        return 0;
    }
    const auto got = peer().receive(rest, Clock::now());
    // Without the peer's keys nothing can complete the handshake or carry a packet.
    if (got.kind == WgPeer::Received::Kind::HandshakeDone || got.kind == WgPeer::Received::Kind::Packet ||
        got.kind == WgPeer::Received::Kind::Cookie)
        __builtin_trap();
    (void)peer().tick(Clock::now());
    return 0;
}
