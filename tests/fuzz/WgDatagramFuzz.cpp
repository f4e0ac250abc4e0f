// Whatever arrives on the tunnel's UDP socket, whatever a DNS server answers through it, and
// whatever a peer with the keys sends inside it. The first byte picks the reader: odd for the DNS
// answer reader; 0 (mod 4) for the peer, which is mid-handshake (an initiation sent) so that
// responses and cookie replies are looked at; 2 (mod 4) for the inner stack, as decrypted packets
// reach it (the filter, then lwIP's input with a connection of ours waiting for its answer).
#include <cstddef>
#include <cstdint>
#include <span>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tunnel/DnsQuery.h"
#include "tunnel/TunnelStack.h"
#include "tunnel/WgConfig.h"
#include "tunnel/WgCrypto.h"
#include "tunnel/WgDevice.h"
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

// A stack on 10.0.0.2 whose packets go to a device that is never started (they go nowhere), with
// one connection to 10.0.0.1:22 waiting for its SYN-ACK so that TCP input has a connection to match.
TunnelStack& stack()
{
    static std::shared_ptr<TunnelStack> s = [] {
        Config config;
        config.addresses.push_back(*IpPrefix::parse("10.0.0.2/32"));
        auto device = std::make_shared<WgDevice>("fuzz", config);
        auto made = std::make_shared<TunnelStack>(device);
        in_addr ours{};
        ::inet_pton(AF_INET, "10.0.0.2", &ours);
        (void)made->attach(ours.s_addr, 1420);
        in_addr server{};
        ::inet_pton(AF_INET, "10.0.0.1", &server);
        std::thread([made, address = server.s_addr] {
            const auto c =
                made->connect(address, 22, std::chrono::steady_clock::now() + std::chrono::hours(24), {});
            if (c.fd >= 0)
                ::close(c.fd);
        }).detach();
        return made;
    }();
    return *s;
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
    if ((data[0] & 3) == 2) {
        std::vector<std::vector<std::uint8_t>> packets{{rest.begin(), rest.end()}};
        in_addr ours{};
        ::inet_pton(AF_INET, "10.0.0.2", &ours);
        const bool accepted = innerPacketAcceptable(rest, ours.s_addr);
        // Nothing fragmented, with options or of another protocol passes the filter.
        if (accepted && (rest[0] != 0x45 || (rest[6] & 0x3f) != 0 || rest[7] != 0 ||
                         (rest[9] != 1 && rest[9] != 6 && rest[9] != 17)))
            __builtin_trap();
        stack().input(packets);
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
