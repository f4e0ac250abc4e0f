#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tunnel/WgClock.h"
#include "tunnel/WgConfig.h"
#include "tunnel/WgCrypto.h"

namespace velkor::native::wg {

using Datagram = std::vector<std::uint8_t>;

// One peer of the tunnel as its initiator: the handshake, the transport keys, the replay window,
// the timers of the protocol and the counters. No sockets: the device feeds it datagrams and
// sends what it returns. Not thread-safe; the device serialises the calls.
class WgPeer
{
public:
    WgPeer(const Key& ourSecret, const PeerConfig& config);
    ~WgPeer();
    WgPeer(const WgPeer&) = delete;
    WgPeer& operator=(const WgPeer&) = delete;

    struct Received
    {
        enum class Kind
        {
            Ignored,
            HandshakeDone,
            Cookie,
            Keepalive,
            Packet
        };
        Kind kind = Kind::Ignored;
        // The inner IPv4 packet for Packet.
        std::vector<std::uint8_t> packet;
    };
    Received receive(std::span<const std::uint8_t> datagram, Clock::time_point now);

    // Encrypts one inner packet (empty: a keepalive) with the current keys; none when there are no
    // usable keys yet, in which case the packet waits for the handshake (a few are kept).
    std::optional<Datagram> encrypt(std::span<const std::uint8_t> packet, Clock::time_point now);
    // What the timers want sent now: initiations, keepalives, packets that waited for keys.
    std::vector<Datagram> tick(Clock::time_point now);

    // The first initiation, at once.
    Datagram startHandshake(Clock::time_point now);

    bool hasSession(Clock::time_point now) const;
    // The attempts of one handshake ran out (the peer does not answer).
    bool gaveUp() const { return m_gaveUp; }
    // Our packets went unanswered and the handshake that followed is unanswered too.
    bool silent(Clock::time_point now) const;
    // The protocol's timers say the peer is gone: silent, or packets waiting for keys while the
    // handshake for them went unanswered through several retransmissions.
    bool unreachable(Clock::time_point now) const;
    std::optional<Clock::time_point> lastHandshake() const { return m_lastHandshake; }
    std::uint64_t rxBytes() const { return m_rx; }
    std::uint64_t txBytes() const { return m_tx; }
    const PeerConfig& config() const { return m_config; }
    bool allows(std::uint32_t addressNetworkOrder) const;

private:
    struct Keypair
    {
        Bytes32 send{};
        Bytes32 recv{};
        std::uint32_t localIndex = 0;
        std::uint32_t remoteIndex = 0;
        std::uint64_t sendCounter = 0;
        std::uint64_t recvMax = 0;
        std::array<std::uint64_t, 32> window{};
        bool anyReceived = false;
        Clock::time_point born{};
        bool initiator = true;
        bool valid = false;
    };
    struct Pending
    {
        bool active = false;
        std::uint32_t localIndex = 0;
        Bytes32 ephemeral{};
        Bytes32 chain{};
        Bytes32 hash{};
        Bytes16 mac1{};
    };

    Datagram makeInitiation(Clock::time_point now);
    Received onResponse(std::span<const std::uint8_t> d, Clock::time_point now);
    Received onCookie(std::span<const std::uint8_t> d, Clock::time_point now);
    Received onTransport(std::span<const std::uint8_t> d, Clock::time_point now);
    bool replayOk(Keypair& k, std::uint64_t counter);
    void wantHandshake(Clock::time_point now);
    std::uint32_t newIndex() const;
    static void wipeKeypair(Keypair& k);

    Key m_secret{};
    Bytes32 m_ourPublic{};
    PeerConfig m_config;
    Bytes32 m_mac1Key{};
    Bytes32 m_ourMac1Key{};
    Bytes32 m_cookieKey{};
    Bytes32 m_initialChain{};
    Bytes32 m_initialHash{};

    Pending m_pending;
    Keypair m_current;
    Keypair m_previous;
    std::optional<Bytes16> m_cookie;
    Clock::time_point m_cookieAt{};
    std::uint64_t m_lastTimestamp = 0;

    bool m_handshakeWanted = false;
    bool m_gaveUp = false;
    Clock::time_point m_attemptsStarted{};
    Clock::time_point m_lastInitiation{};
    std::chrono::milliseconds m_jitter{0};
    Clock::time_point m_lastSent{};
    Clock::time_point m_lastReceived{};
    std::optional<Clock::time_point> m_firstUnansweredSend;
    std::optional<Clock::time_point> m_needKeepaliveSince;
    std::optional<Clock::time_point> m_silentSince;
    bool m_confirmPending = false;
    std::optional<Clock::time_point> m_lastHandshake;
    std::vector<std::vector<std::uint8_t>> m_waiting;
    std::uint64_t m_rx = 0;
    std::uint64_t m_tx = 0;
};

} // namespace velkor::native::wg
