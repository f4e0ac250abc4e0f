#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace velkor::native {

// Commands posted to a session's worker thread from any thread. The worker polls fd() beside
// its socket, so a command wakes it at once. Once closed the queue refuses work, so nothing
// posted after a session's end waits for a worker that is gone.
template<typename Command> class WorkerQueue
{
public:
    WorkerQueue() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~WorkerQueue()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    int fd() const { return m_fd; }

    // False after close(); the command is then left to the caller, unmoved.
    bool push(Command&& command)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return false;
            m_commands.push_back(std::move(command));
        }
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_fd, &one, sizeof one);
        return true;
    }

    std::deque<Command> take()
    {
        uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(m_fd, &count, sizeof count);
        std::lock_guard lock(m_mutex);
        return std::exchange(m_commands, {});
    }

    // Refuses all further work and returns what was still queued, for the worker to answer.
    std::deque<Command> close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        return std::exchange(m_commands, {});
    }

private:
    int m_fd;
    std::mutex m_mutex;
    std::deque<Command> m_commands;
    bool m_closed = false;
};

} // namespace velkor::native
