#pragma once

#include <exception>
#include <mutex>
#include <string>

namespace velkor::native::wg {

// A failed lwIP assertion, thrown out of lwIP to the call of ours that entered it. lwIP's state
// is not to be touched again after one: the stack that saw it is torn down and lwIP's lists are
// emptied before another stack starts (TunnelStack).
class LwipAssertion : public std::exception
{
public:
    LwipAssertion(std::string message, int line, std::string file);
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

// The one lock every use of lwIP holds; lwIP keeps one state for the whole process.
std::mutex& lwipLock();

class LwipLock
{
public:
    LwipLock() { lwipLock().lock(); }
    ~LwipLock() { lwipLock().unlock(); }
    LwipLock(const LwipLock&) = delete;
    LwipLock& operator=(const LwipLock&) = delete;
};

} // namespace velkor::native::wg
