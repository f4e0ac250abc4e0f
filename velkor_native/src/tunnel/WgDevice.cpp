/*
 * Moves datagrams between one UDP socket and the peers, which do the protocol work and leave all
 * input and output to this code. Outgoing packets enter through send on the caller's thread, are
 * encrypted under m_mutex and leave at once. Incoming ones are read by run on the device's own
 * thread, decrypted under the same mutex and handed on after it is released. run also drives the
 * peers' timers, and m_wake interrupts its poll when a handshake is needed or the device stops. A
 * device is started once: m_stopping is not reset, so run would end at once after a stop.
 */
#include "tunnel/WgDevice.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tunnel/VpnLog.h"

namespace velkor::native::wg {
namespace {

using namespace std::chrono_literals;

// The peers' timers are checked at this interval, so a timeout can be acted on up to about 100 ms
// late.
constexpr auto kTick = 100ms;
constexpr std::size_t kMaxDatagram = 65536;
constexpr int kBatch = 64;

std::string endpointText(const PeerConfig& p)
{
    return p.endpointHost + ':' + std::to_string(p.endpointPort);
}

} // namespace

WgDevice::WgDevice(std::string tunnelId, Config config)
    : m_id(std::move(tunnelId)), m_config(std::move(config))
{}

WgDevice::~WgDevice()
{
    // Joins the thread, so the object must not be destroyed from within m_deliver or m_died, which
    // run on that thread.
    stop();
}

std::optional<std::string> WgDevice::start(Deliver deliver, Died died)
{
    if (!crypto::init())
        return "The tunnel's cryptography could not be initialised.";
    for (const PeerConfig& p : m_config.peers) {
        addrinfo hints{};
        // AF_INET keeps the results to sockaddr_in, which the fixed-size copy below relies on. The
        // first address is taken and kept for the life of the device.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(p.endpointPort);
        if (const int rc = ::getaddrinfo(p.endpointHost.c_str(), port.c_str(), &hints, &found);
            rc != 0 || !found)
            return "Could not resolve the peer endpoint " + endpointText(p) + ": " +
                   (rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : std::string(::gai_strerror(rc)));
        sockaddr_in address{};
        std::memcpy(&address, found->ai_addr, sizeof address);
        ::freeaddrinfo(found);
        m_endpoints.push_back(address);
        m_peers.push_back(std::make_unique<WgPeer>(m_config.privateKey, p));
    }
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // An error return from here on leaves the open descriptors to stop, which the destructor
    // calls.
    if (m_socket < 0 || m_wake < 0)
        return std::string("Could not open the tunnel's UDP socket: ") + std::strerror(errno);
    // 4 MiB each way, to ride out bursts. The results are ignored because the kernel may grant
    // less and the tunnel still works with smaller buffers.
    const int buffer = 4 << 20;
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // With ListenPort 0 the socket stays unbound here and the kernel picks a port at the first
    // send.
    if (m_config.listenPort != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(m_config.listenPort);
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return "Could not use ListenPort " + std::to_string(m_config.listenPort) + ": " +
                   std::strerror(errno);
    }
    // Both callbacks must be in place before the thread starts, since run reads them without a
    // lock.
    m_deliver = std::move(deliver);
    m_died = std::move(died);
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        // The first initiations go out before the thread exists. The socket holds any early answer
        // until run polls it.
        for (std::size_t i = 0; i < m_peers.size(); ++i)
            sendTo(i, m_peers[i]->startHandshake(now));
    }
    VpnLog::write(m_id, "handshake started with " + endpointText(m_config.peers.front()));
    m_thread = std::thread([this] { run(); });
    return std::nullopt;
}

void WgDevice::stop()
{
    // The flag is set before the eventfd is written, so that run sees it as soon as poll returns.
    // The descriptors are closed only after the join, while nothing in run can still use them. A
    // second call finds no joinable thread and both descriptors at -1, and so does nothing.
    if (m_thread.joinable()) {
        m_stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
        m_changed.notify_all();
    }
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_wake >= 0)
        ::close(m_wake);
    m_socket = m_wake = -1;
}

bool WgDevice::waitForHandshake(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // run notifies m_changed when a handshake completes or all peers have given up. One peer still
    // trying keeps the wait going, and giving up ends it with false unless the tunnel had been up
    // before.
    m_changed.wait_for(lock, limit, [&] {
        if (m_everUp || m_stopping)
            return true;
        for (const auto& p : m_peers) {
            if (!p->gaveUp())
                return false;
        }
        return true;
    });
    return m_everUp;
}

void WgDevice::sendTo(std::size_t peer, const Datagram& d)
{
    // An empty datagram is what a peer returns when it could not build an initiation. With
    // MSG_DONTWAIT a full socket buffer loses the datagram instead of blocking the caller, who
    // holds m_mutex.
    if (d.empty() || m_socket < 0)
        return;
    ::sendto(m_socket, d.data(), d.size(), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&m_endpoints[peer]), sizeof(sockaddr_in));
}

bool WgDevice::routes(std::uint32_t address) const
{
    // Takes no lock, because m_config does not change after construction.
    for (const PeerConfig& p : m_config.peers) {
        for (const IpPrefix& prefix : p.allowedIps) {
            if (prefix.containsV4(address))
                return true;
        }
    }
    return false;
}

void WgDevice::send(std::span<const std::uint8_t> packet)
{
    if (packet.size() < 20 || (packet[0] >> 4) != 4)
        return;
    std::uint32_t destination = 0;
    // The destination is at bytes 16 to 19 of the IPv4 header and is copied as it stands, in the
    // network order containsV4 is given everywhere.
    std::memcpy(&destination, &packet[16], 4);
    std::lock_guard lock(m_mutex);
    if (m_dead)
        return;
    // The most specific AllowedIPs entry picks the peer.
    int best = -1;
    int bestLength = -1;
    for (std::size_t i = 0; i < m_peers.size(); ++i) {
        for (const IpPrefix& prefix : m_peers[i]->config().allowedIps) {
            if (prefix.containsV4(destination) && prefix.length > bestLength) {
                best = static_cast<int>(i);
                bestLength = prefix.length;
            }
        }
    }
    if (best < 0)
        return;
    if (auto d = m_peers[best]->encrypt(packet, Clock::now())) {
        sendTo(best, *d);
    } else {
        // No session: the peer has queued the packet and asked for a handshake. Waking run makes
        // it tick now, so that the initiation does not wait for the next regular tick.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
    }
}

bool WgDevice::dead() const
{
    std::lock_guard lock(m_mutex);
    return m_dead;
}

WgDevice::Stats WgDevice::stats() const
{
    std::lock_guard lock(m_mutex);
    Stats s;
    const auto now = Clock::now();
    std::optional<Clock::time_point> last;
    // Giving up must hold for all peers, while one live peer is enough for up and one silent peer
    // for silent. Without peers it starts false, so that an empty list does not read as a failure.
    bool gaveUp = !m_peers.empty();
    bool silent = false;
    for (const auto& p : m_peers) {
        s.rx += p->rxBytes();
        s.tx += p->txBytes();
        if (p->lastHandshake() && (!last || *p->lastHandshake() > *last))
            last = p->lastHandshake();
        s.up = s.up || (!m_dead && p->hasSession(now) && !p->gaveUp() && !p->silent(now));
        gaveUp = gaveUp && p->gaveUp();
        silent = silent || p->silent(now);
    }
    if (last)
        s.handshakeAgeSecs = std::chrono::duration_cast<std::chrono::seconds>(now - *last).count();
    const std::string endpoint =
        m_config.peers.empty() ? std::string() : endpointText(m_config.peers.front());
    s.dead = m_dead;
    // The order decides which message wins: a working peer hides a silent one, and a dead tunnel
    // is reported before the handshake states.
    if (s.up)
        s.message = "Connected";
    else if (s.dead)
        s.message = "App Tunnel disconnected: the peer at " + endpoint + " stopped answering.";
    else if (gaveUp)
        s.message = "The peer at " + endpoint + " does not answer the handshake.";
    else if (silent)
        s.message = "The peer at " + endpoint + " stopped answering; retrying the handshake…";
    else
        s.message =
            (m_everUp ? "Renewing the handshake with " : "Waiting for the handshake with ") + endpoint + "…";
    return s;
}

void WgDevice::sendBatch(std::vector<std::pair<std::size_t, Datagram>>& queued)
{
    std::size_t done = 0;
    while (done < queued.size()) {
        // 100 datagrams go as 64 and then 36. If the first call sends only 10, the next starts at
        // the eleventh; if that one is refused, sendmmsg returns -1 and done moves on to 11.
        const std::size_t n = std::min<std::size_t>(queued.size() - done, kBatch);
        std::vector<mmsghdr> messages(n);
        std::vector<iovec> parts(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto& [peer, d] = queued[done + i];
            // parts and messages point into queued, which must therefore stay unchanged until
            // sendmmsg returns.
            parts[i] = {d.data(), d.size()};
            messages[i].msg_hdr.msg_name = &m_endpoints[peer];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(m_socket, messages.data(), static_cast<unsigned>(n), MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        // A datagram the socket refused is skipped, as a single send would lose it.
        done += sent > 0 ? static_cast<std::size_t>(sent) : 1;
    }
    queued.clear();
}

void WgDevice::run()
{
    // Room for a batch of the largest datagrams, received with one system call.
    std::vector<std::uint8_t> buffer(kBatch * kMaxDatagram);
    std::vector<mmsghdr> messages(kBatch);
    std::vector<iovec> parts(kBatch);
    std::vector<sockaddr_in> senders(kBatch);
    auto nextTick = Clock::now() + kTick;
    std::vector<std::vector<std::uint8_t>> inbound;
    std::vector<std::pair<std::size_t, Datagram>> outbound;
    const auto deliverInbound = [&] {
        if (inbound.empty())
            return;
        m_deliver(inbound);
        inbound.clear();
    };
    while (!m_stopping) {
        // Rounded up, because 0.4 ms cut down to 0 would make poll return at once and spin until
        // the tick is due. The lower bound of 0 matters too: poll takes a negative timeout as no
        // limit.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now()).count();
        pollfd p[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        ::poll(p, 2, static_cast<int>(std::max<long long>(wait, 0)));
        if (m_stopping)
            break;
        bool tickNow = false;
        if (p[1].revents & POLLIN) {
            // Reading resets the eventfd, so several wake-ups become one tick. Left unread, it
            // would make each later poll return immediately.
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(m_wake, &count, sizeof count);
            tickNow = true;
        }
        inbound.clear();
        outbound.clear();
        // Until the socket is empty, so that a busy tunnel does not go back to poll per batch.
        for (int round = 0; (p[0].revents & POLLIN) && round < 16; ++round) {
            for (int i = 0; i < kBatch; ++i) {
                parts[i] = {buffer.data() + std::size_t(i) * kMaxDatagram, kMaxDatagram};
                // Set up again for each round, since the kernel writes the address length, flags
                // and received size into these headers.
                messages[i] = {};
                messages[i].msg_hdr.msg_name = &senders[i];
                messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int got = ::recvmmsg(m_socket, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
            if (got <= 0)
                break;
            std::unique_lock lock(m_mutex);
            const auto now = Clock::now();
            for (int i = 0; i < got; ++i) {
                const sockaddr_in& from = senders[i];
                if (messages[i].msg_hdr.msg_flags & MSG_TRUNC)
                    continue;
                // The sender must match a peer's resolved address and port. Other datagrams are
                // dropped, and an endpoint is not updated from incoming traffic.
                for (std::size_t k = 0; k < m_peers.size(); ++k) {
                    if (from.sin_addr.s_addr != m_endpoints[k].sin_addr.s_addr ||
                        from.sin_port != m_endpoints[k].sin_port)
                        continue;
                    auto r = m_peers[k]->receive(
                        std::span(buffer.data() + std::size_t(i) * kMaxDatagram, messages[i].msg_len), now);
                    if (r.kind == WgPeer::Received::Kind::Packet)
                        inbound.push_back(std::move(r.packet));
                    if (r.kind == WgPeer::Received::Kind::HandshakeDone) {
                        // The confirming packet is counted before anyone hears of the handshake.
                        for (auto& d : m_peers[k]->tick(now))
                            outbound.emplace_back(k, std::move(d));
                        if (!m_everUp)
                            VpnLog::write(m_id,
                                          "handshake completed with " + endpointText(m_config.peers[k]));
                        m_everUp = true;
                        m_changed.notify_all();
                    }
                    break;
                }
            }
            // Released before sending and delivering, so that m_deliver may call send, which takes
            // the same mutex.
            lock.unlock();
            // Each batch goes on at once, so that the connections' threads read it while the
            // next one comes in.
            sendBatch(outbound);
            deliverInbound();
            // A batch that is not full means the socket was drained. The limit of 16 rounds, 1024
            // datagrams, lets the timers run under steady traffic.
            if (got < kBatch)
                break;
        }
        const auto now = Clock::now();
        bool diedNow = false;
        if (tickNow || now >= nextTick) {
            std::lock_guard lock(m_mutex);
            bool up = false;
            bool allGaveUp = true;
            bool allGone = !m_peers.empty();
            for (std::size_t k = 0; k < m_peers.size(); ++k) {
                // A dead tunnel starts no handshake again.
                if (!m_dead) {
                    for (auto& d : m_peers[k]->tick(now))
                        outbound.emplace_back(k, std::move(d));
                }
                // The same condition as s.up in stats; the two have to change together.
                up = up || (!m_dead && m_peers[k]->hasSession(now) && !m_peers[k]->gaveUp() &&
                            !m_peers[k]->silent(now));
                allGaveUp = allGaveUp && m_peers[k]->gaveUp();
                allGone = allGone && (m_peers[k]->gaveUp() || m_peers[k]->unreachable(now));
            }
            if (up != m_wasUp) {
                VpnLog::write(m_id, up ? "tunnel up" : "tunnel down: the peer does not answer");
                m_wasUp = up;
            }
            // Before the first handshake only giving up counts: waiters are woken but m_dead stays
            // false, so later traffic can begin new attempts. Once the tunnel has been up, peers
            // that are merely unreachable suffice, and m_dead is then set for good. diedNow is set
            // only on that change, which is why m_died runs once.
            if (allGaveUp || (allGone && m_everUp)) {
                if (m_everUp && !m_dead) {
                    VpnLog::write(m_id, "the peer stopped answering for good");
                    diedNow = true;
                }
                m_dead = m_dead || m_everUp;
                m_changed.notify_all();
            }
            // An early tick from m_wake leaves the schedule alone, and a late one is not made up
            // for.
            if (now >= nextTick)
                nextTick = now + kTick;
        }
        sendBatch(outbound);
        // Outside the lock: what waits on the tunnel hears at once that it is gone.
        if (diedNow && m_died)
            m_died();
    }
}

} // namespace velkor::native::wg
