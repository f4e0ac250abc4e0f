/*
 * Two collectors turn callbacks made on a worker thread into state a test can wait for and read. A
 * test hands callbacks() or listener() to the session or sampler; each call records its data under
 * the probe's mutex and wakes the waiters. The waitFor methods block until a condition on the
 * recorded state holds or a limit passes, and the getters return copies taken under the same lock.
 * The callbacks hold a plain pointer to the probe, so it must outlive whatever may still call
 * them.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ssh/HostStatsSampler.h"
#include "ssh/SshShellSession.h"

namespace velkor::test {

// Collects what a shell session reports from its worker thread and lets a test wait for it.
class ShellProbe
{
public:
    native::TerminalStreamCallbacks callbacks()
    {
        // Each chunk is kept twice: m_chunks preserves the boundaries it arrived with, m_output
        // joins them for searching.
        return {[this](std::string chunk) {
                    std::lock_guard lock(m_mutex);
                    m_chunks.push_back(chunk);
                    m_output += chunk;
                    m_changed.notify_all();
                    // The flag is read under the lock, so a stopListening() from the test thread
                    // takes effect with the next chunk; that chunk is still recorded before false
                    // is returned.
                    return m_keepListening;
                },
                [this](const std::string& message) {
                    std::lock_guard lock(m_mutex);
                    m_errors.push_back(message);
                    // An error counts as a closing but not as an end, so closings() equals the
                    // errors plus the ends and shows a session that reported its close twice.
                    ++m_closings;
                    m_changed.notify_all();
                },
                [this] {
                    std::lock_guard lock(m_mutex);
                    ++m_ends;
                    ++m_closings;
                    m_changed.notify_all();
                },
                {}};
    }

    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        // The search covers everything received so far, so text split across chunks is found, and
        // so is text that came before the call. Two waits for the same text are both met by its
        // first appearance.
        return waitFor([&] { return m_output.find(text) != std::string::npos; }, limit);
    }
    bool waitForBytes(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        return waitFor([&] { return m_output.size() >= n; }, limit);
    }
    bool waitForClosing(std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        return waitFor([&] { return m_closings > 0; }, limit);
    }

    std::string output() const
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }
    std::vector<std::string> chunks() const
    {
        std::lock_guard lock(m_mutex);
        return m_chunks;
    }
    std::vector<std::string> errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    int ends() const
    {
        std::lock_guard lock(m_mutex);
        return m_ends;
    }
    int closings() const
    {
        std::lock_guard lock(m_mutex);
        return m_closings;
    }
    void stopListening()
    {
        std::lock_guard lock(m_mutex);
        m_keepListening = false;
    }

private:
    // pred runs under the lock: it reads the fields, not the locking getters.
    template<typename Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping and after each wakeup, so an event that came
        // earlier is not missed. At the limit the result is the predicate's last value.
        return m_changed.wait_for(lock, limit, [&] { return pred(); });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    std::vector<std::string> m_chunks;
    std::vector<std::string> m_errors;
    int m_ends = 0;
    int m_closings = 0;
    bool m_keepListening = true;
};

// Collects host statistics samples.
class StatsProbe
{
public:
    native::HostStatsListener listener()
    {
        return {[this](const native::HostStatsEvent& s) {
                    std::lock_guard lock(m_mutex);
                    m_samples.push_back(s);
                    m_changed.notify_all();
                    return true;
                },
                [this](const std::string& message) {
                    std::lock_guard lock(m_mutex);
                    m_error = message;
                    m_closed = true;
                    m_changed.notify_all();
                },
                [this] {
                    std::lock_guard lock(m_mutex);
                    m_closed = true;
                    m_changed.notify_all();
                }};
    }
    bool waitForSamples(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        std::unique_lock lock(m_mutex);
        // A close also ends the wait, so a failed sampler does not cost the full limit. The size
        // is then tested again, still under the lock: waiting for 3 samples and closing after 2
        // gives false.
        return m_changed.wait_for(lock, limit, [&] { return m_samples.size() >= n || m_closed; }) &&
               m_samples.size() >= n;
    }
    bool waitForClosed(std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        std::unique_lock lock(m_mutex);
        // Both an error and a normal end set m_closed; error() tells them apart, as it stays empty
        // when no message came.
        return m_changed.wait_for(lock, limit, [&] { return m_closed; });
    }
    std::vector<native::HostStatsEvent> samples() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    std::string error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<native::HostStatsEvent> m_samples;
    std::string m_error;
    bool m_closed = false;
};

} // namespace velkor::test
