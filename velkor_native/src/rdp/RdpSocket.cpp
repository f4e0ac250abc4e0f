/*
 * Opens a TCP connection through the dialer, tunes the socket and turns a dial failure into
 * readable text. The result holds either a descriptor with an empty error, or -1 with the reason.
 * The remaining functions hide how platforms differ in shutting down, duplicating and closing a
 * socket.
 */
#include "rdp/RdpSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "net/Dialer.h"

namespace velkor::native {
namespace {

#ifdef _WIN32
using socklen = int;
#else
using socklen = socklen_t;
#endif

// The result of setsockopt is ignored, so an option the system refuses does not fail the connect.
template<typename T> void setOption(int fd, int level, int name, T value)
{
    ::setsockopt(fd, level, name, reinterpret_cast<const char*>(&value), socklen(sizeof(value)));
}

// What FreeRDP would set on its own socket: no Nagle delay, and a dead peer noticed in seconds.
void tune(int fd)
{
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    // Probing starts after 5 idle seconds and repeats every 2; with 3 probes unanswered, a silent
    // peer is given up after about 5 + 3 * 2 = 11 seconds.
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 5);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 2);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
#endif
#ifdef TCP_USER_TIMEOUT
    // In milliseconds: limits how long sent data may stay unacknowledged, which idle probing alone
    // does not cover.
    setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 9000);
#endif
}

std::string describe(int e)
{
    switch (e) {
    case ECONNREFUSED:
        return "the connection was refused (nothing listens on that port).";
    case ETIMEDOUT:
        return "the server did not answer in time.";
    case EHOSTUNREACH:
    case ENETUNREACH:
        return "the host cannot be reached from this network.";
    default:
        return std::string(std::strerror(e)) + ".";
    }
}

} // namespace

RdpSocket RdpSocket::connect(const std::string& host, unsigned port, int timeoutMs,
                             const std::function<bool()>& cancelled)
{
    DialRequest request{.host = host,
                        .port = static_cast<uint16_t>(port),
                        .deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)};
    request.cancelled = cancelled;
    // FreeRDP reads and writes this socket in blocking mode.
    request.blocking = true;
    const Dialed dialed = dial(request);
    if (dialed.ok()) {
        tune(dialed.fd);
        return {dialed.fd, {}};
    }
    const DialError& e = dialed.error;
    switch (e.stage) {
    case DialError::Stage::Resolve:
        // Resolver codes are numbered apart from errno, so describe() would give the wrong text
        // for them.
        return {-1, std::string("the host name could not be resolved (") + ::gai_strerror(e.code) + ")."};
    case DialError::Stage::Timeout:
        return {-1, describe(ETIMEDOUT)};
    case DialError::Stage::Cancelled:
        return {-1, "the connection was cancelled."};
    case DialError::Stage::Tunnel:
        return {-1, e.failure.message};
    case DialError::Stage::Connect:
        break;
    }
    // Code 0 means that no connect error was recorded, so there is no errno to describe.
    return {-1, e.code != 0 ? describe(e.code) : "the host has no address."};
}

// Acts on the connection, not just this descriptor: called on a duplicate, it also ends blocked
// calls on the original.
void RdpSocket::shutdown(int fd)
{
#ifdef _WIN32
    ::shutdown(SOCKET(fd), SD_BOTH);
#else
    ::shutdown(fd, SHUT_RDWR);
#endif
}

int RdpSocket::duplicate(int fd)
{
#ifdef _WIN32
    (void)fd;
    return -1; // no cheap duplicate of a socket handle: a close while connecting waits for FreeRDP
#else
    // The copy shares the connection but needs its own close(); it is not inherited across exec. A
    // failure also gives -1.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
#endif
}

void RdpSocket::close(int fd)
{
    // Lets callers pass the -1 of a failed connect() or duplicate().
    if (fd < 0)
        return;
#ifdef _WIN32
    ::closesocket(SOCKET(fd));
#else
    ::close(fd);
#endif
}

} // namespace velkor::native
