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
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace velkor::native {
namespace {

#ifdef _WIN32
using socklen = int;
int lastError() { return WSAGetLastError(); }
bool inProgress(int e) { return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS; }
int pollOne(pollfd* p, int ms) { return WSAPoll(p, 1, ms); }
void setBlocking(int fd, bool blocking)
{
    u_long nb = blocking ? 0 : 1;
    ioctlsocket(SOCKET(fd), FIONBIO, &nb);
}
#else
using socklen = socklen_t;
int lastError() { return errno; }
bool inProgress(int e) { return e == EINPROGRESS; }
int pollOne(pollfd* p, int ms) { return ::poll(p, 1, ms); }
void setBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}
#endif

template<typename T>
void setOption(int fd, int level, int name, T value)
{
    ::setsockopt(fd, level, name, reinterpret_cast<const char*>(&value), socklen(sizeof(value)));
}

// What FreeRDP would set on its own socket: no Nagle delay, and a dead peer noticed in seconds.
void tune(int fd)
{
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 5);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 2);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
#endif
#ifdef TCP_USER_TIMEOUT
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
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
        return {-1, std::string("the host name could not be resolved (") + ::gai_strerror(rc) + ")."};
    RdpSocket result{-1, "the host has no address."};
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = int(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
        if (fd < 0) {
            result.error = describe(lastError());
            continue;
        }
        setBlocking(fd, false);
        int e = 0;
        if (::connect(fd, a->ai_addr, socklen(a->ai_addrlen)) != 0)
            e = lastError();
        if (e != 0 && inProgress(e)) {
            e = ETIMEDOUT;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            // Short slices, so that a close while connecting is noticed.
            while (std::chrono::steady_clock::now() < deadline && !cancelled()) {
                pollfd p{};
                p.fd = fd;
                p.events = POLLOUT;
                if (pollOne(&p, 100) > 0) {
                    int soError = 0;
                    socklen len = sizeof(soError);
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
                    e = soError;
                    break;
                }
            }
        }
        if (e == 0) {
            // FreeRDP reads and writes this socket in blocking mode.
            setBlocking(fd, true);
            tune(fd);
            result = {fd, {}};
            break;
        }
        close(fd);
        result.error = describe(e);
        if (cancelled())
            break;
    }
    ::freeaddrinfo(found);
    return result;
}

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
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
#endif
}

void RdpSocket::close(int fd)
{
    if (fd < 0)
        return;
#ifdef _WIN32
    ::closesocket(SOCKET(fd));
#else
    ::close(fd);
#endif
}

} // namespace velkor::native
