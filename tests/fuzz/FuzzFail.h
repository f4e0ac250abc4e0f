#pragma once

#include <cstdio>

namespace velkor::fuzz {

// Stops the run at a failed check, saying which line it was, so that a crash input tells its story.
[[noreturn]] inline void fail(int line)
{
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
}

} // namespace velkor::fuzz
