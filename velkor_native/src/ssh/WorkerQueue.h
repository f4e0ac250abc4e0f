#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace velkor::native {

// Commands posted to a session's worker thread from any thread. The worker polls fd() beside
// its socket, so a command wakes it at once.
template<typename Command>
class WorkerQueue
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

    void push(Command command)
    {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(std::move(command));
        }
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_fd, &one, sizeof one);
    }

    std::deque<Command> take()
    {
        uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(m_fd, &count, sizeof count);
        std::lock_guard lock(m_mutex);
        return std::exchange(m_commands, {});
    }

private:
    int m_fd;
    std::mutex m_mutex;
    std::deque<Command> m_commands;
};

} // namespace velkor::native
