/*
 * Runs a session's body on a detached thread and tracks its end in two steps, ended and then
 * finished, under one mutex. launch() does not mark the end itself: the body or the failure
 * handler has to reach markFinished(), or waitFinished() runs to its limit.
 */
#include "common/SessionWorker.h"

#include <exception>
#include <memory>
#include <thread>

#include "core/ExitWait.h"

namespace velkor::native {

SessionWorker::~SessionWorker() = default;

bool SessionWorker::ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

bool SessionWorker::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool SessionWorker::waitFinished(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // The predicate covers an end that came before the wait; false means the limit passed first.
    return m_finishedChanged.wait_for(lock, limit, [this] { return m_finished; });
}

void SessionWorker::launch(std::shared_ptr<SessionWorker> self, std::function<void()> body, std::string what,
                           std::function<void(const std::string& message)> failed)
{
    // The process's exit waits for the worker, the session's last goodbye to its server included.
    std::thread([self = std::move(self), body = std::move(body), what = std::move(what),
                 failed = std::move(failed), running = std::make_shared<ExitWait::Running>()]() mutable {
        try {
            body();
        } catch (const std::exception& e) {
            failed(what + ": " + e.what());
        } catch (...) {
            failed(what);
        }
        // The callbacks and the session are let go before running, so a destructor triggered here
        // still falls within the time the exit waits for.
        body = nullptr;
        failed = nullptr;
        self.reset();
        running.reset();
    }).detach();
}

void SessionWorker::markFinished(const std::function<void()>& around, const std::function<void()>& report)
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        // The mutex is held and not recursive, so around must not call ended() or finished().
        if (around)
            around();
    }
    if (report)
        report();
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_finishedChanged.notify_all();
}

} // namespace velkor::native
