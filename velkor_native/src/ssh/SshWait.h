#pragma once

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

#include "ssh/SshError.h"

namespace velkor::native {

// How long a non-blocking libssh step may take, and who can cancel it.
struct SshWait
{
    std::chrono::steady_clock::time_point deadline;
    std::stop_token stop;

    static SshWait within(std::chrono::milliseconds limit, std::stop_token stop = {})
    {
        return {std::chrono::steady_clock::now() + limit, std::move(stop)};
    }
    bool expired() const { return std::chrono::steady_clock::now() >= deadline; }
    int remainingMs() const;
};

// libssh's last error of the session as valid UTF-8 (servers put their own bytes in it), the
// known-host marker prefix escaped.
std::string toValidUtf8Error(ssh_session session);

// Waits until the session's socket can make progress, at most maxMs.
void waitOnSshSocket(ssh_session session, int maxMs);

// Repeats a non-blocking libssh call while it answers `again`, waiting on the socket in between;
// fails on the deadline or a stop request.
template<typename Step>
SshResult<int> driveSsh(ssh_session session, const SshWait& wait, int again, const Step& step,
                        std::string_view what)
{
    for (;;) {
        const int rc = step();
        if (rc != again)
            return rc;
        if (wait.stop.stop_requested())
            return SshError{SshErrorKind::Cancelled, "Cancelled during " + std::string(what)};
        if (wait.expired())
            return SshError{SshErrorKind::Timeout, "Timed out during " + std::string(what)};
        waitOnSshSocket(session, std::min(wait.remainingMs(), 100));
    }
}

} // namespace velkor::native
