#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velkor::native {

// The life of a session that runs on its own worker thread: started once, closed from any
// thread, finished once by the worker. Shutdown and tests wait for the end here.
class SessionWorker
{
public:
    virtual ~SessionWorker();
    SessionWorker(const SessionWorker&) = delete;
    SessionWorker& operator=(const SessionWorker&) = delete;

    // Asks the worker to end; returns at once. Safe to call more than once.
    virtual void close() = 0;

    // True once the worker began its end: it takes no more work.
    bool ended() const;
    // True once the end was reported: the worker calls nothing any more.
    bool finished() const;
    bool waitFinished(std::chrono::milliseconds limit) const;

protected:
    SessionWorker() = default;

    // Runs body on a detached thread that keeps self alive. The worker is our own thread: an
    // exception escaping body goes to failed with "<what>: <its text>", never ends the app.
    static void launch(std::shared_ptr<SessionWorker> self, std::function<void()> body, std::string what,
                       std::function<void(const std::string& message)> failed);
    // Ends the session: around runs under the same lock as the end begins (to close the session's
    // queue with it), then report outside it; only after the report is the session finished,
    // so whoever waits for that may drop what the report calls.
    void markFinished(const std::function<void()>& around = {}, const std::function<void()>& report = {});

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedChanged;
    bool m_ended = false;
    bool m_finished = false;
};

} // namespace velkor::native
