/*
 * Holds the protocol state for one peer: it builds and reads messages but touches no socket and
 * takes no lock, so its caller must serialise the calls and send what it returns. wantHandshake
 * only records the need; tick then sends initiations until onResponse turns the pending attempt
 * into m_current or the attempts run out. encrypt queues packets while there is no session, and
 * the next tick with one flushes them. The timestamps that encrypt and receive leave behind let
 * tick decide on keepalives and notice a peer that no longer answers.
 */
#include "tunnel/WgPeer.h"

#include <sodium.h>

#include <chrono>
#include <cstring>

namespace velkor::native::wg {
namespace {

using namespace std::chrono_literals;

constexpr auto kRekeyAfterTime = 120s;
constexpr auto kRejectAfterTime = 180s;
constexpr auto kRekeyAttemptTime = 90s;
constexpr auto kRekeyTimeout = 5s;
constexpr auto kKeepaliveTimeout = 10s;
constexpr auto kCookieLifetime = 120s;
// Handshake attempts (REKEY_TIMEOUT apart) that may go unanswered while packets wait for keys
// before the peer counts as gone: an operation waiting on it should hear of that within 20 s.
constexpr int kUnansweredHandshakes = 3;
// After our data went unanswered (KEEPALIVE_TIMEOUT + REKEY_TIMEOUT), how long the handshake that
// follows may go unanswered before the peer counts as gone: a live peer answers within a round
// trip, and the whole stays within 20 s of the first unanswered packet.
constexpr auto kSilentHandshakeWait = 3s;
constexpr std::uint64_t kRekeyAfterMessages = 1ull << 60;
// 8192 short of the largest 64-bit value, so that adding kWindowBits to an accepted counter cannot
// overflow.
constexpr std::uint64_t kRejectAfterMessages = ~0ull - (1ull << 13);
constexpr std::size_t kWindowBits = 32 * 64;
constexpr std::size_t kMaxWaiting = 128;

// Type and reserved bytes 4, index 4, ephemeral key 32, sealed static key 48, sealed timestamp 28
// and two MACs of 16 make 148. The response has two indices and an empty sealed payload: 4 + 4 + 4
// + 32 + 16 + 16 + 16 = 92. The cookie message is 4 + 4 + 24 + 32 = 64.
constexpr std::size_t kInitiationSize = 148;
constexpr std::size_t kResponseSize = 92;
constexpr std::size_t kCookieSize = 64;
constexpr std::size_t kTransportHeader = 16;
constexpr std::size_t kTag = 16;

std::span<const std::uint8_t> text(const char* s)
{
    return {reinterpret_cast<const std::uint8_t*>(s), std::strlen(s)};
}

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint64_t le64(const std::uint8_t* p)
{
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}

Bytes32 labelled(const char* label, const Bytes32& key)
{
    const auto l = text(label);
    std::vector<std::uint8_t> in(l.begin(), l.end());
    in.insert(in.end(), key.begin(), key.end());
    return crypto::hash(in);
}

void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putLe64(std::uint8_t* p, std::uint64_t v)
{
    putLe32(p, static_cast<std::uint32_t>(v));
    putLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

} // namespace

WgPeer::WgPeer(const Key& ourSecret, const PeerConfig& config) : m_secret(ourSecret), m_config(config)
{
    m_ourPublic = crypto::publicOf(m_secret);
    // A message's mac1 is keyed by its receiver's public key, hence one key for what we send and
    // one for what we check.
    m_mac1Key = labelled("mac1----", m_config.publicKey);
    m_ourMac1Key = labelled("mac1----", m_ourPublic);
    m_cookieKey = labelled("cookie--", m_config.publicKey);
    // These values depend only on fixed text and the peer's public key, so they are computed once
    // and each initiation starts from copies.
    m_initialChain = crypto::hash(text("Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s"));
    m_initialHash = crypto::hash(crypto::hash(m_initialChain, text("WireGuard v1 zx2c4 Jason@zx2c4.com")),
                                 m_config.publicKey);
}

WgPeer::~WgPeer()
{
    crypto::wipe(m_secret.data(), m_secret.size());
    // Zeroing the whole struct also clears its active flag, so wiping the pending handshake ends
    // it.
    crypto::wipe(&m_pending, sizeof m_pending);
    wipeKeypair(m_current);
    wipeKeypair(m_previous);
}

void WgPeer::wipeKeypair(Keypair& k)
{
    crypto::wipe(k.send.data(), k.send.size());
    crypto::wipe(k.recv.data(), k.recv.size());
    k.valid = false;
}

std::uint32_t WgPeer::newIndex() const
{
    std::uint32_t i = 0;
    // The index tells onTransport which keypair a packet belongs to, so it must differ from both
    // that may still receive.
    do
        i = randombytes_random();
    while (i == 0 || i == m_current.localIndex || i == m_previous.localIndex);
    return i;
}

bool WgPeer::allows(std::uint32_t addressNetworkOrder) const
{
    for (const IpPrefix& p : m_config.allowedIps) {
        if (p.containsV4(addressNetworkOrder))
            return true;
    }
    return false;
}

bool WgPeer::silent(Clock::time_point now) const
{
    // tick sets m_silentSince when data has gone 15 s without an answer; another 3 s here make 18
    // s in all.
    return m_silentSince && now - *m_silentSince >= kSilentHandshakeWait;
}

bool WgPeer::unreachable(Clock::time_point now) const
{
    // Covers a peer that never gets as far as a session: 3 * 5 s = 15 s of attempts with packets
    // queued. Without queued packets nobody is waiting, and the attempts run on to their own
    // limit.
    const bool stalledHandshake = m_handshakeWanted && !m_waiting.empty() &&
                                  now - m_attemptsStarted >= kUnansweredHandshakes * kRekeyTimeout;
    return silent(now) || stalledHandshake;
}

bool WgPeer::hasSession(Clock::time_point now) const
{
    return m_current.valid && now - m_current.born < kRejectAfterTime &&
           m_current.sendCounter < kRejectAfterMessages;
}

void WgPeer::wantHandshake(Clock::time_point now)
{
    // Repeated requests must not restart m_attemptsStarted, or steady traffic would keep the
    // attempts from ever running out.
    if (m_handshakeWanted)
        return;
    m_handshakeWanted = true;
    m_gaveUp = false;
    m_attemptsStarted = now;
    // A time far in the past makes the next tick send an initiation without waiting for the
    // retransmission interval.
    m_lastInitiation = Clock::time_point{};
}

Datagram WgPeer::startHandshake(Clock::time_point now)
{
    wantHandshake(now);
    // Marks the initiation as sent now, so that tick does not follow it with another straight
    // away.
    m_lastInitiation = now;
    return makeInitiation(now);
}

Datagram WgPeer::makeInitiation(Clock::time_point now)
{
    Datagram m(kInitiationSize, 0);
    m[0] = 1;
    Pending p;
    p.localIndex = newIndex();
    putLe32(&m[4], p.localIndex);
    p.ephemeral = crypto::newSecret();
    const Bytes32 ephemeralPublic = crypto::publicOf(p.ephemeral);
    Bytes32 chain = m_initialChain;
    Bytes32 hash = m_initialHash;
    std::memcpy(&m[8], ephemeralPublic.data(), 32);
    // chain gathers the secrets from which keys are derived, and hash gathers what was sent. The
    // responder repeats the same steps, so their order and inputs must not change.
    crypto::kdf(chain, ephemeralPublic, &chain);
    hash = crypto::hash(hash, ephemeralPublic);
    Bytes32 shared{};
    Bytes32 key{};
    if (!crypto::dh(p.ephemeral, m_config.publicKey, shared))
        return {};
    crypto::kdf(chain, shared, &chain, &key);
    // Counter 0 is used for both seals of this message. That holds because the kdf call before
    // each gives a fresh key.
    crypto::seal(key, 0, m_ourPublic, hash, &m[40]);
    // Hashing the ciphertext binds what follows to it: the next seal uses this hash as its
    // associated data.
    hash = crypto::hash(hash, std::span(&m[40], 48));
    if (!crypto::dh(m_secret, m_config.publicKey, shared))
        return {};
    crypto::kdf(chain, shared, &chain, &key);

    // TAI64N, strictly growing so that the responder takes each new initiation.
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(wall);
    std::uint64_t stamp = (0x400000000000000aull + static_cast<std::uint64_t>(secs.count())) << 32 |
                          static_cast<std::uint32_t>((wall - secs).count() % 1000000000);
    if (stamp <= m_lastTimestamp)
        stamp = m_lastTimestamp + 1;
    m_lastTimestamp = stamp;
    std::uint8_t timestamp[12];
    const std::uint64_t seconds = stamp >> 32;
    for (int i = 0; i < 8; ++i)
        timestamp[i] = static_cast<std::uint8_t>(seconds >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i)
        timestamp[8 + i] = static_cast<std::uint8_t>(stamp >> (24 - 8 * i));
    crypto::seal(key, 0, timestamp, hash, &m[88]);
    hash = crypto::hash(hash, std::span(&m[88], 28));
    crypto::wipe(shared.data(), shared.size());
    crypto::wipe(key.data(), key.size());

    // mac1 covers the 116 bytes before it and mac2 the 132 bytes including mac1, so both come
    // after the seals. Without a fresh cookie mac2 stays zero. mac1 is also kept, because onCookie
    // needs it to open the answer.
    p.mac1 = crypto::mac(m_mac1Key, std::span(m.data(), 116));
    std::memcpy(&m[116], p.mac1.data(), 16);
    if (m_cookie && now - m_cookieAt < kCookieLifetime) {
        const Bytes16 mac2 = crypto::mac(*m_cookie, std::span(m.data(), 132));
        std::memcpy(&m[132], mac2.data(), 16);
    }
    p.chain = chain;
    p.hash = hash;
    p.active = true;
    // A new attempt replaces the old one, so a late response to an earlier initiation no longer
    // matches the index and is dropped.
    crypto::wipe(&m_pending, sizeof m_pending);
    m_pending = p;
    crypto::wipe(&p, sizeof p);
    m_tx += m.size();
    m_lastSent = now;
    return m;
}

WgPeer::Received WgPeer::receive(std::span<const std::uint8_t> d, Clock::time_point now)
{
    if (d.size() < 4 || d[1] != 0 || d[2] != 0 || d[3] != 0)
        return {};
    // The exact sizes are checked here because the handlers read fixed offsets without checks of
    // their own. A transport message needs at least 32 bytes, which is a header and the tag of an
    // empty packet.
    switch (d[0]) {
    case 2:
        return d.size() == kResponseSize ? onResponse(d, now) : Received{};
    case 3:
        return d.size() == kCookieSize ? onCookie(d, now) : Received{};
    case 4:
        return d.size() >= kTransportHeader + kTag ? onTransport(d, now) : Received{};
    default:
        // Initiations from the peer are not answered: this side always starts the handshake.
        return {};
    }
}

WgPeer::Received WgPeer::onResponse(std::span<const std::uint8_t> d, Clock::time_point now)
{
    const std::uint32_t sender = le32(&d[4]);
    const std::uint32_t receiver = le32(&d[8]);
    if (!m_pending.active || receiver != m_pending.localIndex)
        return {};
    // Checked before the costly curve operations, so that stray datagrams are turned away cheaply.
    const Bytes16 mac1 = crypto::mac(m_ourMac1Key, d.first(60));
    if (sodium_memcmp(mac1.data(), &d[60], 16) != 0)
        return {};
    // Works on copies, so that a response that fails further down leaves the pending handshake
    // able to accept the real one.
    Bytes32 chain = m_pending.chain;
    Bytes32 hash = m_pending.hash;
    const std::span<const std::uint8_t> ephemeral = d.subspan(12, 32);
    crypto::kdf(chain, ephemeral, &chain);
    hash = crypto::hash(hash, ephemeral);
    Bytes32 peerEphemeral{};
    std::memcpy(peerEphemeral.data(), ephemeral.data(), 32);
    Bytes32 shared{};
    if (!crypto::dh(m_pending.ephemeral, peerEphemeral, shared))
        return {};
    crypto::kdf(chain, shared, &chain);
    if (!crypto::dh(m_secret, peerEphemeral, shared))
        return {};
    crypto::kdf(chain, shared, &chain);
    const Bytes32 psk = m_config.presharedKey ? *m_config.presharedKey : Bytes32{};
    Bytes32 tau{};
    Bytes32 key{};
    // One call gives the next chain, a value to mix into the hash and the key that opens the
    // payload.
    crypto::kdf(chain, psk, &chain, &tau, &key);
    hash = crypto::hash(hash, tau);
    // The sealed part is only a 16-byte tag, so no byte is written here. That it opens proves that
    // the responder reached the same keys.
    std::uint8_t nothing[1];
    const bool opened = crypto::open(key, 0, d.subspan(44, 16), hash, nothing);
    crypto::wipe(shared.data(), 32);
    crypto::wipe(key.data(), 32);
    crypto::wipe(tau.data(), 32);
    if (!opened)
        return {};

    // The old session stays as m_previous so that packets already on their way under its keys can
    // still be read. The one before it is wiped.
    wipeKeypair(m_previous);
    m_previous = m_current;
    Keypair k;
    // The first output is our sending key because we began the handshake; the responder takes the
    // two the other way round.
    crypto::kdf(chain, {}, &k.send, &k.recv);
    crypto::wipe(chain.data(), 32);
    k.localIndex = m_pending.localIndex;
    k.remoteIndex = sender;
    k.born = now;
    k.valid = true;
    m_current = k;
    wipeKeypair(k);
    crypto::wipe(&m_pending, sizeof m_pending);
    m_handshakeWanted = false;
    m_gaveUp = false;
    m_lastHandshake = now;
    m_lastReceived = now;
    // The completed handshake is itself an answer, so the checks for a silent peer start afresh.
    m_firstUnansweredSend.reset();
    m_silentSince.reset();
    m_rx += d.size();
    // The responder takes the new keys into use once it sees them used: say something at once.
    m_confirmPending = true;
    return {Received::Kind::HandshakeDone, {}};
}

WgPeer::Received WgPeer::onCookie(std::span<const std::uint8_t> d, Clock::time_point now)
{
    if (!m_pending.active || le32(&d[4]) != m_pending.localIndex)
        return {};
    Bytes16 cookie{};
    // The 32 sealed bytes are a 16-byte cookie and its tag. Opening needs the mac1 of our latest
    // initiation, so an answer to an earlier one fails.
    if (!crypto::xopen(m_cookieKey, d.subspan(8, 24), d.subspan(32, 32), m_pending.mac1, cookie.data()))
        return {};
    m_cookie = cookie;
    m_cookieAt = now;
    m_rx += d.size();
    // A peer under load is alive: its answer is given more time.
    if (m_silentSince)
        m_silentSince = now;
    // The next retransmission carries it; the responder is under load, so do not hurry it.
    return {Received::Kind::Cookie, {}};
}

bool WgPeer::replayOk(Keypair& k, std::uint64_t counter)
{
    // The window spans the 2048 counters up to recvMax. With recvMax at 2148, counter 100 is
    // refused and 101 is still accepted once.
    if (k.anyReceived && counter + kWindowBits <= k.recvMax)
        return false;
    if (!k.anyReceived || counter > k.recvMax) {
        const std::uint64_t shift = k.anyReceived ? counter - k.recvMax : kWindowBits;
        if (shift >= kWindowBits) {
            k.window.fill(0);
        } else {
            // Clears the bits of the counters being passed over, which still hold marks from 2048
            // earlier. Going from 100 to 103 clears 101, 102 and 103; then 103 is marked, and 101
            // may still arrive late.
            for (std::uint64_t i = 1; i <= shift; ++i) {
                const std::uint64_t bit = (k.recvMax + i) % kWindowBits;
                k.window[bit / 64] &= ~(1ull << (bit % 64));
            }
        }
        k.recvMax = counter;
        k.anyReceived = true;
    }
    const std::uint64_t bit = counter % kWindowBits;
    if (k.window[bit / 64] & (1ull << (bit % 64)))
        return false;
    k.window[bit / 64] |= 1ull << (bit % 64);
    return true;
}

WgPeer::Received WgPeer::onTransport(std::span<const std::uint8_t> d, Clock::time_point now)
{
    const std::uint32_t receiver = le32(&d[4]);
    const std::uint64_t counter = le64(&d[8]);
    Keypair* k = nullptr;
    if (m_current.valid && m_current.localIndex == receiver)
        k = &m_current;
    else if (m_previous.valid && m_previous.localIndex == receiver)
        k = &m_previous;
    if (!k || now - k->born >= kRejectAfterTime || counter >= kRejectAfterMessages)
        return {};
    // Spares decrypting what replayOk would refuse. The window itself is left alone, since the
    // counter is not yet authenticated.
    if (k->anyReceived && counter + kWindowBits <= k->recvMax)
        return {};
    std::vector<std::uint8_t> plain(d.size() - kTransportHeader - kTag);
    if (!crypto::open(k->recv, counter, d.subspan(kTransportHeader), {}, plain.data()))
        return {};
    // Must follow open: a forged packet with a huge counter would otherwise push the window past
    // the genuine ones.
    if (!replayOk(*k, counter))
        return {};
    m_rx += d.size();
    m_lastReceived = now;
    m_firstUnansweredSend.reset();
    m_silentSince.reset();
    // From 180 - 10 - 5 = 165 s on, received traffic also asks for new keys. encrypt does so from
    // 120 s, but a side that mostly receives may not send then.
    if (k == &m_current && m_current.initiator &&
        now - m_current.born >= kRejectAfterTime - kKeepaliveTimeout - kRekeyTimeout)
        wantHandshake(now);
    if (plain.empty())
        return {Received::Kind::Keepalive, {}};
    // Records the oldest data not yet answered. encrypt clears it with whatever it sends, and
    // otherwise tick sends a keepalive after 10 s.
    if (!m_needKeepaliveSince)
        m_needKeepaliveSince = now;
    if (plain.size() < 20 || (plain[0] >> 4) != 4 || (plain[0] & 0x0f) < 5)
        return {};
    // The IPv4 total length cuts off the padding: a 41-byte packet arrives as 48 bytes and is
    // resized to 41. It must hold the whole header and fit in what was decrypted.
    const std::size_t total = std::size_t(plain[2]) << 8 | plain[3];
    if (total < 20 || total > plain.size() || std::size_t(plain[0] & 0x0f) * 4 > total)
        return {};
    std::uint32_t source = 0;
    std::memcpy(&source, &plain[12], 4);
    // A valid key is not enough: the inner source address must also be one this peer may use.
    if (!allows(source))
        return {};
    plain.resize(total);
    return {Received::Kind::Packet, std::move(plain)};
}

std::optional<Datagram> WgPeer::encrypt(std::span<const std::uint8_t> packet, Clock::time_point now)
{
    if (!hasSession(now)) {
        if (!packet.empty()) {
            // A full queue drops its oldest packet. An empty packet, which is a keepalive, is not
            // queued but still asks for a handshake.
            if (m_waiting.size() >= kMaxWaiting)
                m_waiting.erase(m_waiting.begin());
            m_waiting.emplace_back(packet.begin(), packet.end());
        }
        wantHandshake(now);
        return std::nullopt;
    }
    Keypair& k = m_current;
    // The packet still goes out under the current keys, which hold until 180 s, so traffic does
    // not stall while new ones are agreed.
    if (k.sendCounter >= kRekeyAfterMessages || (k.initiator && now - k.born >= kRekeyAfterTime))
        wantHandshake(now);
    // Rounds up to a multiple of 16: 41 becomes 48, 48 stays and 0 stays 0. The receiver finds the
    // real end from the IP header.
    const std::size_t padded = (packet.size() + 15) & ~std::size_t(15);
    std::vector<std::uint8_t> plain(packet.begin(), packet.end());
    plain.resize(padded, 0);
    Datagram d(kTransportHeader + padded + kTag);
    d[0] = 4;
    putLe32(&d[4], k.remoteIndex);
    putLe64(&d[8], k.sendCounter);
    crypto::seal(k.send, k.sendCounter, plain, {}, &d[kTransportHeader]);
    // Must advance with each seal, since the counter is the nonce and the replay check on the
    // other side refuses repeats.
    k.sendCounter += 1;
    m_tx += d.size();
    m_lastSent = now;
    m_needKeepaliveSince.reset();
    m_confirmPending = false;
    // Keepalives do not start this clock, because the peer owes them no answer. Later packets
    // leave it alone, so that it measures from the first.
    if (!packet.empty() && !m_firstUnansweredSend)
        m_firstUnansweredSend = now;
    return d;
}

std::vector<Datagram> WgPeer::tick(Clock::time_point now)
{
    std::vector<Datagram> out;
    if (m_handshakeWanted) {
        if (now - m_attemptsStarted >= kRekeyAttemptTime) {
            m_handshakeWanted = false;
            m_gaveUp = true;
            crypto::wipe(&m_pending, sizeof m_pending);
            m_waiting.clear();
            // What went unanswered went with the attempts; only new traffic starts them again, and
            // not in this tick, so that the device sees that they ran out.
            m_firstUnansweredSend.reset();
            return out;
        } else if (!m_pending.active || now - m_lastInitiation >= kRekeyTimeout + m_jitter) {
            Datagram m = makeInitiation(now);
            if (!m.empty())
                out.push_back(std::move(m));
            m_lastInitiation = now;
            // Up to 333 ms of random delay keeps retransmissions from falling into step with the
            // peer's.
            m_jitter = std::chrono::milliseconds(randombytes_uniform(334));
        }
    }
    if (m_firstUnansweredSend && now - *m_firstUnansweredSend >= kKeepaliveTimeout + kRekeyTimeout) {
        // Cleared so that one silence asks for one handshake. The block above has already run, so
        // the initiation goes out with the next tick.
        m_firstUnansweredSend.reset();
        wantHandshake(now);
        if (!m_silentSince)
            m_silentSince = now;
    }
    if (!hasSession(now))
        return out;
    // Taken out first because encrypt puts a packet back into m_waiting if the session ends in the
    // middle of the loop.
    std::vector<std::vector<std::uint8_t>> waiting;
    waiting.swap(m_waiting);
    for (const auto& packet : waiting) {
        if (auto d = encrypt(packet, now))
            out.push_back(std::move(*d));
    }
    // Evaluated after the flush: a packet sent there has already cleared the reply and
    // confirmation marks and renewed m_lastSent, so no needless keepalive follows.
    const bool replyDue = m_needKeepaliveSince && now - *m_needKeepaliveSince >= kKeepaliveTimeout;
    const bool persistentDue = m_config.persistentKeepalive > 0 &&
                               now - m_lastSent >= std::chrono::seconds(m_config.persistentKeepalive);
    if (m_confirmPending || replyDue || persistentDue) {
        if (auto d = encrypt({}, now))
            out.push_back(std::move(*d));
    }
    return out;
}

} // namespace velkor::native::wg
