/*
 * Collects timed marks in an array allocated up front and writes them to a file when the process
 * exits. The one Trace is built on first use; without the environment variable it has no array,
 * and its destructor writes nothing. Threads share an atomic index, so marking takes no lock.
 */
#include "common/HopTrace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace velkor::native {
namespace {

struct Mark
{
    std::int64_t ns;
    Hop hop;
};

class Trace
{
public:
    static constexpr std::size_t capacity = 1 << 20;

    Trace()
    {
        if (const char* prefix = std::getenv("VELKOR_HOP_TRACE"); prefix && *prefix) {
            m_path = std::string(prefix) + ".native";
            m_marks = std::make_unique<Mark[]>(capacity);
        }
    }
    ~Trace()
    {
        if (!m_marks)
            return;
        if (std::FILE* f = std::fopen(m_path.c_str(), "w")) {
            // Indexed by the value of Hop, so the order must match the enum.
            static const char* names[] = {"bridge", "write", "read", "post"};
            // m_next goes on counting once the array is full, so it can exceed the number of
            // stored marks.
            const std::size_t n = std::min(m_next.load(), capacity);
            for (std::size_t i = 0; i < n; ++i)
                std::fprintf(f, "%s %lld\n", names[int(m_marks[i].hop)], (long long)m_marks[i].ns);
            std::fclose(f);
        }
    }
    bool enabled() const { return m_marks != nullptr; }
    void mark(Hop hop)
    {
        // The slot is claimed before the clock is read, so marks of different threads can be
        // slightly out of time order.
        const std::size_t at = m_next.fetch_add(1, std::memory_order_relaxed);
        if (at < capacity)
            m_marks[at] = {std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count(),
                           hop};
    }

private:
    std::string m_path;
    std::unique_ptr<Mark[]> m_marks;
    std::atomic<std::size_t> m_next{0};
};

Trace& trace()
{
    static Trace t;
    return t;
}

} // namespace

bool hopTraceEnabled()
{
    static const bool on = trace().enabled();
    return on;
}

// Needs hopTraceEnabled() to be true, as there is no array to write to otherwise.
void markHopSlow(Hop hop)
{
    trace().mark(hop);
}

} // namespace velkor::native
