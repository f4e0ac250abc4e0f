#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/terminal/TerminalLine.h"

namespace velkor {

// The lines that scrolled off the top of the screen, oldest first, at most capacity() of them.
// Each line is packed into one small block: runs of equal attributes followed by its UTF-8 text,
// trailing blanks dropped. A full cell grid per line would cost ten times as much.
class TerminalScrollback
{
public:
    explicit TerminalScrollback(int capacity);

    int capacity() const { return m_capacity; }
    int size() const { return m_count; }
    void push(const TerminalLine& line);
    // Unpacks line `index` (0 is the oldest) into `out`, cut or padded to `columns` cells.
    void read(int index, int columns, TerminalLine& out) const;
    // Takes the newest line back out (the screen grew taller).
    bool popNewest(int columns, TerminalLine& out);
    void clear();
    // Bytes held by the ring, its blocks included.
    std::size_t memoryUsage() const;

private:
    struct Packed
    {
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
    };

    const Packed& at(int index) const;

    int m_capacity;
    std::vector<Packed> m_ring;
    int m_head = 0; // slot of the oldest line once the ring is full
    int m_count = 0;
    std::vector<std::uint8_t> m_scratch;
};

} // namespace velkor
