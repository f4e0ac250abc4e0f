#pragma once

#include <compare>
#include <cstdint>

namespace velkor {

// A cell by line number (scrollback and screen counted together, see Terminal::firstLine) and column.
struct TerminalPos
{
    std::int64_t line = 0;
    int column = 0;

    auto operator<=>(const TerminalPos&) const = default;
};

} // namespace velkor
