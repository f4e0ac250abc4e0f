#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/SessionWorker.h"
#include "core/Outcome.h"
#include "ssh/KnownHostPrefixGuard.h"
#include "ssh/TerminalStream.h"

namespace velkor::native {

// What the terminal sessions (SSH shell, Telnet) share on their worker: remote output goes out
// with the known-host marker prefix escaped, and the session ends once with an error, a panic
// or its end, after which its queue refuses work.
class TerminalWorker : public SessionWorker
{
protected:
    explicit TerminalWorker(TerminalStreamCallbacks callbacks) : m_callbacks(std::move(callbacks)) {}

    // Remote output, the marker prefix escaped. False once nobody listens.
    bool deliver(std::string chunk);
    // Output as the library wrote it (the known-host marker itself).
    bool post(std::string chunk);
    bool listenerGone() const { return m_listenerGone; }
    // The kind of the error finish reports.
    void setErrorKind(ErrorKind kind) { m_errorKind = kind; }
    // Where the session connects: a connection the App Tunnel carried ends with the tunnel's
    // failure when the tunnel went down under it.
    void setDestination(std::string host, std::uint16_t port)
    {
        m_host = std::move(host);
        m_port = port;
    }
    // Once only: refuses further work, answers what was queued, then reports.
    void finish(const std::optional<std::string>& error, bool panic = false);

    // Closes the session's queue (under the end's lock); returns how to answer what it held,
    // which runs outside the lock before the report.
    virtual std::function<void()> closeQueue() = 0;
    // Runs first when the session ends.
    virtual void beforeEnd() {}

private:
    TerminalStreamCallbacks m_callbacks;
    KnownHostPrefixGuard m_prefixGuard;
    ErrorKind m_errorKind = ErrorKind::Protocol;
    std::string m_host;
    std::uint16_t m_port = 0;
    bool m_listenerGone = false;
    bool m_reported = false;
};

} // namespace velkor::native
