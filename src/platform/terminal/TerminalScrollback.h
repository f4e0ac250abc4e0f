#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "platform/terminal/TerminalLine.h"

namespace velkor {

// The lines that scrolled off the top of the screen, oldest first, at most capacity() of them.
// Each line is packed as runs of cells that share their look (colours and attributes, as short
// variable-length numbers) followed by its UTF-8 text, trailing blanks dropped. The packed lines sit
// one after another in large blocks, in the order they came, so that a line costs its bytes and an
// 8-byte entry: no allocation of its own. A full cell grid per line would cost twenty times as much.
class TerminalScrollback
{
public:
    explicit TerminalScrollback(int capacity);

    int capacity() const { return m_capacity; }
    int size() const { return m_count; }
    // `written`: the cells past it are known to be TerminalCell{} (the line's end is not read).
    void push(const TerminalLine& line, int written = std::numeric_limits<int>::max());
    // Unpacks line `index` (0 is the oldest) into `out`, cut or padded to `columns` cells.
    void read(int index, int columns, TerminalLine& out) const;
    // Takes the newest line back out (the screen grew taller).
    bool popNewest(int columns, TerminalLine& out);
    void clear();
    // Bytes held by the ring, its blocks included.
    std::size_t memoryUsage() const;

    // Bytes per block; a line larger than that gets a block of its own size.
    static constexpr std::uint32_t blockBytes = 64 * 1024;

private:
    struct Block
    {
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t capacity = 0;
        std::uint32_t used = 0;
        std::uint32_t lines = 0; // lines of the ring whose bytes are here
    };
    // Where a line's bytes start: its block's number (counting every block ever opened) and offset.
    struct Entry
    {
        std::uint32_t block;
        std::uint32_t offset;
    };

    Entry& entryAt(int index) { return m_entries[static_cast<size_t>((m_head + index) % m_capacity)]; }
    const Entry& entryAt(int index) const
    {
        return m_entries[static_cast<size_t>((m_head + index) % m_capacity)];
    }
    Block& blockOf(const Entry& e) { return m_blocks[static_cast<size_t>(e.block - m_firstBlock)]; }
    const Block& blockOf(const Entry& e) const
    {
        return m_blocks[static_cast<size_t>(e.block - m_firstBlock)];
    }
    // Room for `size` bytes at the end of the newest block, opening a new one when needed.
    Block& blockWithRoom(std::uint32_t size);
    void releaseLine(const Entry& e);

    int m_capacity;
    std::vector<Entry> m_entries;
    int m_head = 0; // slot of the oldest line once the ring is full
    int m_count = 0;
    std::deque<Block> m_blocks;
    std::uint32_t m_firstBlock = 0; // the number of m_blocks.front()
    Block m_spare; // an emptied block kept for the next one, so a full ring does not allocate
    std::vector<std::uint8_t> m_scratch;
};

} // namespace velkor
