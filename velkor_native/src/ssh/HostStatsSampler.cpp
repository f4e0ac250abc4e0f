/*
 * Takes host samples without blocking its caller's loop: step() opens an exec channel once m_due
 * has passed, advances it on later calls, and hands the finished output to complete(), which
 * delivers the sample and sets the next due time. Nothing runs until start() gives a session. A
 * due time of max means sampling is parked. The first failure is final: m_unavailable stops
 * further samples and answers later listeners.
 */
#include "ssh/HostStatsSampler.h"

#include <algorithm>
#include <utility>

namespace velkor::native {

HostStatsSampler::HostStatsSampler(std::chrono::milliseconds interval, std::chrono::milliseconds timeout)
    : m_interval(interval), m_timeout(timeout)
{}

HostStatsSampler::~HostStatsSampler()
{
    finish();
}

void HostStatsSampler::start(ssh_session session)
{
    m_session = session;
    m_due = Clock::now();
}

void HostStatsSampler::add(HostStatsListener listener)
{
    // Such a listener gets its error at once and is not stored.
    if (m_unavailable) {
        listener.error(*m_unavailable);
        return;
    }
    if (m_last) {
        if (!listener.sample(*m_last))
            return;
        // A stale sample is followed by a fresh one right away.
        if (m_session && !m_exec && Clock::now() - m_lastAt >= m_interval)
            m_due = Clock::now();
    }
    m_listeners.push_back(std::move(listener));
    // Wakes sampling that step() parked for want of listeners. Before start() there is no session,
    // and the listener just waits.
    if (m_session && !m_exec && m_due == Clock::time_point::max())
        m_due = Clock::now();
}

void HostStatsSampler::step(bool& progressed)
{
    if (!m_session || m_unavailable)
        return;
    const auto now = Clock::now();
    if (!m_exec && now >= m_due) {
        // Without listeners only the first sample is taken; the next listener restarts sampling.
        if (m_last && m_listeners.empty()) {
            m_due = Clock::time_point::max();
            return;
        }
        // Without a valid earlier reading the command has to take two itself.
        m_execWithGap = !m_previousCpu.valid;
        m_exec = std::make_unique<SshExec>(m_session, hostStatsCommand(m_execWithGap), 64 * 1024);
        m_execStarted = now;
        progressed = true;
    }
    if (!m_exec)
        return;
    if (m_exec->step(&progressed)) {
        complete();
        return;
    }
    // Checked after the step, so a command that finishes in this very pass still counts.
    if (now - m_execStarted > m_timeout) {
        m_exec.reset();
        failAll("Host statistics are not available: the host did not answer in time");
    }
}

int HostStatsSampler::msUntilDue() const
{
    if (m_exec)
        return 50;
    if (m_due == Clock::time_point::max())
        return 1000;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_due - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

void HostStatsSampler::complete()
{
    // Taken out of the member first, so every return below leaves no sample running.
    std::unique_ptr<SshExec> exec = std::move(m_exec);
    if (exec->failed()) {
        failAll("Host statistics are not available: " + exec->failure());
        return;
    }
    ParsedHostStats parsed = parseHostStats(exec->out());
    if (parsed.sample.hostname.empty() && !parsed.cpu.valid && parsed.sample.memTotalBytes == 0) {
        failAll("Host statistics are not available: the host gave none");
        return;
    }
    parsed.sample.cpuPercent = m_execWithGap ? cpuPercentBetween(parsed.cpuBefore, parsed.cpu)
                                             : cpuPercentBetween(m_previousCpu, parsed.cpu);
    // An invalid reading is kept too, which makes the next sample use the gap again.
    m_previousCpu = parsed.cpu;
    m_last = parsed.sample;
    m_lastAt = Clock::now();
    m_due = m_lastAt + m_interval;
    deliver(*m_last);
}

void HostStatsSampler::deliver(const HostStatsEvent& sample)
{
    // The callbacks run while the list is being compacted, so they must not call add().
    std::erase_if(m_listeners, [&](HostStatsListener& l) { return !l.sample(sample); });
}

void HostStatsSampler::failAll(const std::string& message)
{
    m_unavailable = message;
    // The list is emptied before the calls, so no listener is told twice or gets end() after its
    // error.
    for (auto& l : std::exchange(m_listeners, {}))
        l.error(message);
}

void HostStatsSampler::finish()
{
    m_exec.reset();
    m_session = nullptr;
    for (auto& l : std::exchange(m_listeners, {}))
        l.end();
}

} // namespace velkor::native
