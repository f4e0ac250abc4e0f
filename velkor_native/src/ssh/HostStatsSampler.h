#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libssh/libssh.h>

#include "ssh/HostStats.h"
#include "ssh/SshExec.h"

namespace velkor::native {

// A receiver of host statistics: sample returns false once nobody listens any more.
struct HostStatsListener
{
    std::function<bool(const HostStatsEvent&)> sample;
    std::function<void(const std::string&)> error;
    std::function<void()> end;
};

// Samples the host of a shell session over exec channels of the same connection. Lives on the
// session's worker thread: the first sample is taken as soon as the shell is up, later ones
// every interval while someone listens; a new listener gets the last sample at once.
class HostStatsSampler
{
public:
    using Clock = std::chrono::steady_clock;

    HostStatsSampler(std::chrono::milliseconds interval, std::chrono::milliseconds timeout);
    ~HostStatsSampler();

    void start(ssh_session session);
    void add(HostStatsListener listener);
    // Advances a running sample or starts a due one; sets progressed when anything moved.
    void step(bool& progressed);
    // How long the worker may sleep before the next step is due (capped by the caller).
    int msUntilDue() const;
    // Ends every listener: the session is over.
    void finish();

private:
    void complete();
    void failAll(const std::string& message);
    void deliver(const HostStatsEvent& sample);

    std::chrono::milliseconds m_interval;
    std::chrono::milliseconds m_timeout;
    ssh_session m_session = nullptr;
    std::unique_ptr<SshExec> m_exec;
    bool m_execWithGap = false;
    Clock::time_point m_execStarted;
    Clock::time_point m_due = Clock::time_point::max();
    Clock::time_point m_lastAt;
    std::optional<HostStatsEvent> m_last;
    CpuTimes m_previousCpu;
    std::optional<std::string> m_unavailable;
    std::vector<HostStatsListener> m_listeners;
};

} // namespace velkor::native
