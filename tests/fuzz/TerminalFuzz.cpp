// The terminal over any output a server could send, cut into writes at any point and resized
// between them. Input: four header bytes (columns high and low, rows, scrollback), then the
// output; a 0xFF byte (never valid UTF-8) and the three after it cut the output there, and
// resize the terminal when the first of the three is even (columns from it and the second,
// rows from the third).
#include <cstddef>
#include <cstdint>

#include <QString>

#include "platform/terminal/Terminal.h"

namespace {

constexpr std::uint8_t Cut = 0xFF;

int columnsFrom(std::uint8_t high, std::uint8_t low)
{
    return 1 + ((high << 8) | low) % 300;
}

int rowsFrom(std::uint8_t b)
{
    return 1 + b % 100;
}

// Reads back what a view or a selection would: every kept line, and text across the screen and
// into the scrollback.
void readBack(const velkor::Terminal& terminal)
{
    velkor::TerminalLine scratch;
    const std::int64_t last = terminal.screenTopLine() + terminal.rows() - 1;
    for (std::int64_t number = terminal.firstLine(); number <= last; ++number)
        (void)terminal.line(number, scratch);
    const velkor::TerminalPos cursor = terminal.cursor();
    (void)terminal.text({terminal.firstLine(), 0}, cursor);
    (void)terminal.text({last, terminal.columns() - 1}, {terminal.screenTopLine(), 0});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    velkor::Terminal terminal(columnsFrom(data[0], data[1]), rowsFrom(data[2]), data[3] % 200);
    std::size_t at = 4;
    while (at < size) {
        std::size_t end = at;
        while (end < size && data[end] != Cut)
            ++end;
        terminal.write(
            QByteArrayView(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(end - at)));
        if (end + 3 < size && data[end + 1] % 2 == 0) {
            terminal.resize(columnsFrom(data[end + 1] >> 1, data[end + 2]), rowsFrom(data[end + 3]));
            readBack(terminal);
        }
        at = end + 4;
    }
    readBack(terminal);
    return 0;
}
