/*
 * Turns the host of a connection into an IPv4 address and decides whether the tunnel's stack or
 * the direct dialer takes it. dial, socketFor and resolveFor share one test: the device routes the
 * address and it is not loopback. dial returns a connected descriptor, while socketFor serves a
 * library that connects by itself, by pointing it at a local listener whose one accepted
 * connection the stack carries. When the tunnel fails to carry an address that belongs to it, the
 * failure is returned and the direct dialer is not tried.
 */
#include "tunnel/TunnelDialer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>

#include <sodium.h>

#include "common/Utf8.h"
#include "net/TunnelRequirement.h"
#include "tunnel/DnsQuery.h"
#include "tunnel/TunnelStack.h"
#include "tunnel/WgDevice.h"

namespace velkor::native::wg {
namespace {

using namespace std::chrono_literals;

Dialed failed(DialError::Stage stage, int code, const std::string& message)
{
    const ErrorKind kind = stage == DialError::Stage::Cancelled ? ErrorKind::Cancelled : ErrorKind::Network;
    return Dialed{-1, DialError{stage, code, Failure{toValidUtf8(message), kind}}};
}

} // namespace

TunnelDialer::TunnelDialer(std::shared_ptr<WgDevice> device, std::shared_ptr<TunnelStack> stack)
    : m_device(std::move(device)), m_stack(std::move(stack))
{}

// Tries the sources in a fixed order: a numeric host, the IPv4 DNS servers of the config one after
// the other, then the system resolver. The last is reached only when the config has no IPv4 DNS
// server and the policy does not hold the name to the tunnel. On nullopt, failure has been filled
// in.
std::optional<std::uint32_t> TunnelDialer::resolve(const DialRequest& request, Dialed& failure) const
{
    in_addr numeric{};
    if (::inet_pton(AF_INET, request.host.c_str(), &numeric) == 1)
        return numeric.s_addr;
    const auto& servers = m_device->config().dnsServers;
    bool asked = false;
    for (const IpPrefix& server : servers) {
        if (server.v6)
            continue;
        asked = true;
        // The second attempt is for a lost packet. Each waits up to 2 s, so a silent server costs
        // about 4 s before the next one is asked, and cancellation is noticed only between
        // attempts.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (request.cancelled && request.cancelled()) {
                failure = failed(DialError::Stage::Cancelled, ECANCELED,
                                 "Cancelled while connecting to " + request.where());
                return std::nullopt;
            }
            // A fresh random id for each attempt, so that a late reply to the first is not taken
            // for the answer to the second.
            const auto id = static_cast<std::uint16_t>(randombytes_random());
            const auto question = DnsQuery::build(request.host, id);
            // A name that cannot be encoded is not sent at all. Since asked is already set, it
            // ends in the Resolve failure below and not at the system resolver.
            if (question.empty())
                break;
            const auto answer = m_stack->exchangeUdp(server.v4NetworkOrder(), 53, question, 2s);
            if (auto address = DnsQuery::firstAddress(answer, id))
                return address;
            // Something came back but held no usable address: asking this server again is
            // pointless, so the next one gets its turn.
            if (!answer.empty())
                break;
        }
    }
    if (asked) {
        failure = failed(DialError::Stage::Resolve, EAI_NONAME,
                         "Could not connect to " + request.where() +
                             ": the tunnel's DNS servers do not know the name");
        return std::nullopt;
    }
    // The system resolver would ask outside the tunnel which host this connection is for.
    if (TunnelRequirement::required(request.routedName())) {
        failure = tunnelRefused(
            Failure{toValidUtf8("Could not connect to " + request.where() +
                                ": it must go through the App Tunnel, whose config names no DNS server to "
                                "resolve it with"),
                    ErrorKind::Tunnel});
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(request.host.c_str(), nullptr, &hints, &found); rc != 0 || !found) {
        // EAI_SYSTEM means that the reason is in errno; gai_strerror has text only for the
        // resolver's own codes.
        const std::string why = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
        failure =
            failed(DialError::Stage::Resolve, rc, "Could not connect to " + request.where() + ": " + why);
        return std::nullopt;
    }
    // Only the first result is used. It is copied out before the list that holds it is freed.
    const std::uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}

bool TunnelDialer::carriesTunnel() const
{
    return m_stack->isOpen() && !m_device->dead();
}

Dialed TunnelDialer::dialThrough(const DialRequest& request, std::uint32_t address) const
{
    const auto c = m_stack->connect(address, request.port, request.deadline, request.cancelled);
    // The order of these checks matters. A tunnel that is down comes first, so that its loss is
    // reported as such even if the connect ended with another error; the refusal text of the stack
    // comes before the generic errno wording.
    if (c.fd < 0) {
        // The tunnel went down while connecting: never a direct try instead.
        if (c.error == ENETDOWN || !carriesTunnel())
            return tunnelRefused(TunnelRequirement::notConnected(request.where()));
        if (c.error == ECANCELED)
            return failed(DialError::Stage::Cancelled, c.error,
                          "Cancelled while connecting to " + request.where());
        if (!c.refused.empty())
            return failed(DialError::Stage::Connect, c.error,
                          "Could not connect to " + request.where() +
                              " through the App Tunnel: " + c.refused + ".");
        if (c.error == ETIMEDOUT)
            return failed(DialError::Stage::Timeout, c.error,
                          "Timed out connecting to " + request.where() + " through the App Tunnel");
        return failed(DialError::Stage::Connect, c.error,
                      "Could not connect to " + request.where() +
                          " through the App Tunnel: " + std::strerror(c.error));
    }
    // The descriptor is switched to non-blocking only now, after the connect is complete.
    if (!request.blocking) {
        const int flags = ::fcntl(c.fd, F_GETFL, 0);
        ::fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);
    }
    // Noted only for a connection that was really made; socketFor has to do it earlier, since the
    // library connects later.
    TunnelRequirement::noteCarried(request.routedName());
    return Dialed{c.fd, {}};
}

namespace {

bool isLoopback(std::uint32_t addressNetworkOrder)
{
    return (ntohl(addressNetworkOrder) >> 24) == 127;
}

} // namespace

Dialed TunnelDialer::dial(const DialRequest& request)
{
    // The tunnel carries IPv4 only; an IPv6 literal is none of its business.
    if (in6_addr v6{}; ::inet_pton(AF_INET6, request.host.c_str(), &v6) == 1)
        return m_direct.dial(request);
    Dialed failure;
    const auto address = resolve(request, failure);
    // With DNS servers in the config, a name they do not know fails here: the system resolver is
    // not asked while the tunnel is up (it would tell the local network which hosts we use).
    if (!address)
        return failure;
    // This machine stays this machine, even when AllowedIPs take every address.
    if (!m_device->routes(*address) || isLoopback(*address))
        return m_direct.dial(request);
    return dialThrough(request, *address);
}

// On the tunnel path, address and length are changed to those of the local listener, so the caller
// must connect to what it finds there afterwards and not to the address it passed in.
Dialed TunnelDialer::socketFor(const DialRequest& request, sockaddr_storage& address, socklen_t& length)
{
    if (address.ss_family != AF_INET)
        return m_direct.socketFor(request, address, length);
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    if (!m_device->routes(in->sin_addr.s_addr) || isLoopback(in->sin_addr.s_addr))
        return m_direct.socketFor(request, address, length);
    if (!carriesTunnel())
        return tunnelRefused(TunnelRequirement::notConnected(request.where()));
    TunnelRequirement::noteCarried(request.routedName());
    // The library connects the socket itself: give it a loopback listener of ours that carries
    // the one connection it accepts through the tunnel.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one and getsockname reads it back into local, which
    // is what the library is given.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t localLength = sizeof local;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
        // Saved first, because close may overwrite errno.
        const int e = errno;
        if (listener >= 0)
            ::close(listener);
        return failed(DialError::Stage::Connect, e,
                      "Could not connect to " + request.where() + ": " + std::strerror(e));
    }
    // Copied by value before *in is overwritten below; the thread must not read the caller's
    // address, which will then name the listener.
    const std::uint32_t target = in->sin_addr.s_addr;
    const std::uint16_t port = ntohs(in->sin_port);
    // A default-constructed deadline means that none was set; 30 s then bounds how long the
    // detached thread can wait.
    const auto deadline = request.deadline == std::chrono::steady_clock::time_point{}
                              ? std::chrono::steady_clock::now() + 30s
                              : request.deadline;
    // The thread captures the stack's shared_ptr and not this, so it may outlive the dialer.
    std::thread([stack = m_stack, listener, target, port, deadline] {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{listener, POLLIN, 0};
        // At least 1 ms: a deadline already past would give a negative timeout, which makes poll
        // wait forever. Rounding up keeps 0.4 ms from becoming 0.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) > 0) {
            const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                // The accepted socket is handed to the stack as its end of the connection. This
                // thread closes it only if the connect failed; the listener is closed in either
                // case.
                const auto c = stack->connect(target, port, deadline, {}, accepted);
                if (c.error != 0)
                    ::close(accepted);
            }
        }
        ::close(listener);
    }).detach();
    // The direct dialer makes the socket while address still holds the real destination; only then
    // is the listener's address put in its place.
    const Dialed socket = m_direct.socketFor(request, address, length);
    *in = local;
    length = sizeof local;
    return socket;
}

} // namespace velkor::native::wg

namespace velkor::native::wg {

// An empty result leaves the name to the caller, as for an IPv6 literal or a name that neither the
// tunnel's DNS nor the policy claims. A numeric IPv4 host gets no address back, only the flag that
// says whether it goes through the tunnel.
Resolved TunnelDialer::resolveFor(const DialRequest& request)
{
    if (in6_addr v6{}; ::inet_pton(AF_INET6, request.host.c_str(), &v6) == 1)
        return {};
    in_addr numeric{};
    if (::inet_pton(AF_INET, request.host.c_str(), &numeric) == 1)
        return Resolved{.address = std::nullopt,
                        .failure = std::nullopt,
                        .throughTunnel = m_device->routes(numeric.s_addr) && !isLoopback(numeric.s_addr)};
    const bool tunnelDns =
        std::any_of(m_device->config().dnsServers.begin(), m_device->config().dnsServers.end(),
                    [](const IpPrefix& p) { return !p.v6; });
    // A name that must use the tunnel goes on even without tunnel DNS, so that resolve can refuse
    // it with a failure.
    if (!tunnelDns && !TunnelRequirement::required(request.routedName()))
        return {};
    Dialed failure;
    const auto address = resolve(request, failure);
    if (!address)
        return Resolved{.address = std::nullopt, .failure = failure.error.failure, .throughTunnel = false};
    char text[INET_ADDRSTRLEN] = {};
    in_addr found{};
    found.s_addr = *address;
    ::inet_ntop(AF_INET, &found, text, sizeof text);
    return Resolved{.address = std::string(text),
                    .failure = std::nullopt,
                    .throughTunnel = m_device->routes(*address) && !isLoopback(*address)};
}

} // namespace velkor::native::wg
