#include "ssh/SshWait.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

#include "common/Utf8.h"
#include "ssh/KnownHostPrefixGuard.h"

namespace velkor::native {

int SshWait::remainingMs() const
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

std::string toValidUtf8Error(ssh_session session)
{
    const char* text = session ? ssh_get_error(session) : nullptr;
    // libssh quotes the server (a disconnect reason, an SFTP status) in its error text.
    return escapeKnownHostPrefix(toValidUtf8(text ? text : "unknown error"));
}

void waitOnSshSocket(ssh_session session, int maxMs)
{
    const socket_t fd = ssh_get_fd(session);
    if (fd == SSH_INVALID_SOCKET) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(maxMs, 10)));
        return;
    }
    // While the TCP connect runs, or output is queued, progress comes with writability.
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const bool connecting = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0;
    pollfd p{fd, POLLIN, 0};
    if (connecting || (ssh_get_poll_flags(session) & SSH_WRITE_PENDING))
        p.events |= POLLOUT;
    ::poll(&p, 1, std::max(maxMs, 1));
}

} // namespace velkor::native
