#pragma once

#include <vector>

#include <QString>

namespace velkor {

// The return addresses of a call stack, captured cheaply and turned into text only when recorded.
class StackTrace
{
public:
    StackTrace() = default;

    // The stack of the caller; skip drops that many frames above it as well.
    static StackTrace capture(int skip = 0) noexcept;

    bool isEmpty() const { return m_frames.empty(); }
    // One frame a line: "#<n> <function> at <file>:<line>", as far as the binary's symbols tell.
    QString toText() const;

private:
    std::vector<const void*> m_frames;
};

} // namespace velkor
