/*
 * Makes TCP connections straight from this machine. dial resolves the host and hands each address
 * to connectOne, which waits in short poll turns for the connect, a cancel or the deadline;
 * resultOf turns its error number into a result, and only a plain connect failure moves on to the
 * next address. socketFor just prepares an unconnected socket for a caller that connects it
 * itself.
 */
#include "net/DirectDialer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/Utf8.h"

namespace velkor::native {
namespace {

using Clock = std::chrono::steady_clock;

// A cancel check needs a turn now and then, even while the connect is silent.
constexpr int kCancelSliceMs = 100;

// Cancelled is the one stage with its own error kind; the others built here count as Network. The
// message is made valid UTF-8, since system texts are mixed into it.
Dialed failed(DialError::Stage stage, int code, std::string message)
{
    const ErrorKind kind = stage == DialError::Stage::Cancelled ? ErrorKind::Cancelled : ErrorKind::Network;
    return Dialed{-1, DialError{stage, code, Failure{toValidUtf8(message), kind}}};
}

Dialed connectFailed(const DialRequest& request, int code, const std::string& why)
{
    return failed(DialError::Stage::Connect, code, "Could not connect to " + request.where() + ": " + why);
}

bool isCancelled(const DialRequest& request)
{
    // An empty function counts as not cancelled; calling it would throw.
    return request.cancelled && request.cancelled();
}

void finishSocket(int fd, bool blocking)
{
    // Small writes (keystrokes, SFTP requests) must not wait for delayed ACKs.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (blocking) {
        // The socket is created non-blocking so that the connect can be polled; the flag is
        // cleared only for callers that want blocking reads and writes.
        const int flags = ::fcntl(fd, F_GETFL, 0);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
}

// What connectOne answers when the deadline passed first.
constexpr int kDeadlinePassed = -1;

// One address: 0 and the descriptor in fd when connected, else the errno, ECANCELED when called
// off, or kDeadlinePassed.
int connectOne(const DialRequest& request, const sockaddr* address, socklen_t length, int& fd)
{
    fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int rc = ::connect(fd, address, length);
    int error = rc == 0 ? 0 : errno;
    // After EINTR the connect carries on in the background just as after EINPROGRESS, so both are
    // waited for and connect is not called again.
    if (error == EINPROGRESS || error == EINTR) {
        // The preset answer: leaving the loop at the deadline without setting another value
        // reports a timeout. Real errno values are positive, so -1 cannot be mistaken for one.
        error = kDeadlinePassed;
        for (;;) {
            // Asked at the top of each turn, so a wake through wakeFd leads here at once. The
            // callback takes what made the descriptor readable; otherwise the next poll would
            // return immediately again.
            if (isCancelled(request)) {
                error = ECANCELED;
                break;
            }
            const auto now = Clock::now();
            if (now >= request.deadline)
                break;
            // Rounded up, so 0.4 ms left becomes 1 ms and not a zero wait that would spin.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(request.deadline - now).count();
            // With 2500 ms left the wait is 1000 ms, or 100 ms when there is a cancel callback but
            // no wakeFd to interrupt the poll.
            int waitMs = static_cast<int>(std::min<long long>(left, 1000));
            if (request.cancelled && request.wakeFd < 0)
                waitMs = std::min(waitMs, kCancelSliceMs);
            pollfd p[2] = {{fd, POLLOUT, 0}, {request.wakeFd, POLLIN, 0}};
            // The second entry is counted only when there is a wakeFd.
            const int ready = ::poll(p, request.wakeFd >= 0 ? 2 : 1, std::max(waitMs, 1));
            if (ready < 0 && errno != EINTR) {
                error = errno;
                break;
            }
            // Any event ends the wait, errors and hang-ups included, because poll reports those
            // unasked. Being writable does not prove success: SO_ERROR holds the connect's real
            // outcome, 0 when it is connected.
            if (p[0].revents) {
                int soError = 0;
                socklen_t len = sizeof soError;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                    soError = errno;
                error = soError;
                break;
            }
        }
    }
    if (error != 0) {
        ::close(fd);
        // Keeps the caller from seeing a descriptor that is already closed.
        fd = -1;
        return error;
    }
    finishSocket(fd, request.blocking);
    return 0;
}

// The outcome of one address as a dial result; a plain failure goes on to the next address.
Dialed resultOf(const DialRequest& request, int error, int fd)
{
    if (error == 0)
        return Dialed{fd, {}};
    if (error == ECANCELED)
        return failed(DialError::Stage::Cancelled, error, "Cancelled while connecting to " + request.where());
    if (error == kDeadlinePassed)
        return failed(DialError::Stage::Timeout, ETIMEDOUT, "Timed out connecting to " + request.where());
    return connectFailed(request, error, std::strerror(error));
}

} // namespace

Dialed DirectDialer::dial(const DialRequest& request)
{
    // Checked first because getaddrinfo blocks and asks neither the callback nor the deadline.
    if (isCancelled(request))
        return failed(DialError::Stage::Cancelled, ECANCELED,
                      "Cancelled while connecting to " + request.where());
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(request.port);
    if (const int rc = ::getaddrinfo(request.host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        // For EAI_SYSTEM the reason is in errno; the other codes have their own texts.
        const std::string why = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
        return failed(DialError::Stage::Resolve, rc, "Could not connect to " + request.where() + ": " + why);
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    Dialed last = connectFailed(request, 0, "no address");
    for (const addrinfo* a = found; a; a = a->ai_next) {
        int fd = -1;
        // The deadline is one point in time shared by all addresses, so what one address uses up
        // is gone for the next.
        const int error = connectOne(request, a->ai_addr, a->ai_addrlen, fd);
        last = resultOf(request, error, fd);
        // An ETIMEDOUT from the system is still a Connect failure and moves on to the next
        // address; only the request's own deadline or a cancel stops the loop.
        if (last.ok() || last.error.stage != DialError::Stage::Connect)
            return last;
    }
    return last;
}

Dialed DirectDialer::socketFor(const DialRequest& request, sockaddr_storage& address, socklen_t&)
{
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return connectFailed(request, errno, std::strerror(errno));
    finishSocket(fd, request.blocking);
    return Dialed{fd, {}};
}

} // namespace velkor::native
