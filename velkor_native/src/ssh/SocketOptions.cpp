/*
 * Turns on keep-alive for a TCP socket and limits how long sent data may stay unacknowledged.
 */
#include "ssh/SocketOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace velkor::native {

void applyTcpKeepAlive(int fd)
{
    if (fd < 0)
        return;
    // An idle peer is given up after 30 s plus 3 probes 10 s apart, about 60 s, in line with
    // userTimeoutMs.
    const int on = 1, idle = 30, interval = 10, count = 3;
    const unsigned userTimeoutMs = 60000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

} // namespace velkor::native
