#include "platform/terminal/TerminalScrollback.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace velkor {

namespace {

// A packed line: wrapped (one byte), run count (varint), then per run its cells,
// attributes, foreground and background (varints each), then the UTF-8 text of the runs in order.
struct Run
{
    std::uint16_t cells;
    std::uint16_t attrs; // TerminalAttr bits; RunWide marks a run of wide characters
    std::uint32_t fg;
    std::uint32_t bg;
};

// Kept apart from the cell attributes: a wide run's characters each take two cells.
constexpr std::uint16_t RunWide = 1u << 15;
constexpr std::size_t MaxCells = 0xFFFF;
constexpr std::size_t MaxVarint = 10;

// The cell's layout as the packing's word compares read it.
static_assert(sizeof(TerminalCell) == 16 && offsetof(TerminalCell, bg) == offsetof(TerminalCell, fg) + 4 &&
              offsetof(TerminalCell, width) == offsetof(TerminalCell, attrs) + 2);
// Attributes (the protection bit aside) and width of the word at the cell's attributes.
constexpr std::uint32_t ShapeMask = 0x00FFFFFFu & ~static_cast<std::uint32_t>(TerminalAttr::Protected);

inline std::uint8_t* putVarint(std::uint8_t* p, std::uint64_t v)
{
    while (v >= 0x80) {
        *p++ = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(v);
    return p;
}

inline std::uint64_t takeVarint(const std::uint8_t*& p)
{
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            return v;
    }
}

// The default colour takes one byte, a palette index one or two, an RGB value four; any other
// value comes back exactly as it was.
constexpr std::uint64_t FirstRgbCode = 257;
constexpr std::uint64_t FirstRawCode = FirstRgbCode + 0x1000000;

inline std::uint64_t colourCode(std::uint32_t c)
{
    using namespace TerminalColor;
    if (c == Default)
        return 0;
    if (kind(c) == IndexedKind && (c & 0x00FFFF00u) == 0)
        return 1 + static_cast<std::uint64_t>(index(c));
    if (kind(c) == RgbKind)
        return FirstRgbCode + rgbValue(c);
    return FirstRawCode + c;
}

inline std::uint32_t colourOf(std::uint64_t code)
{
    if (code == 0)
        return TerminalColor::Default;
    if (code < FirstRgbCode)
        return TerminalColor::indexed(static_cast<int>(code - 1));
    if (code < FirstRawCode)
        return TerminalColor::RgbKind | static_cast<std::uint32_t>(code - FirstRgbCode);
    return static_cast<std::uint32_t>(code - FirstRawCode);
}

// Writes c at p (room for 4 bytes) and returns the end.
inline std::uint8_t* putUtf8(std::uint8_t* p, char32_t c)
{
    if (c < 0x80) {
        *p++ = static_cast<std::uint8_t>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        *p++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<std::uint8_t>(0xF0 | (c >> 18));
        *p++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
    return p;
}

// Our own packing wrote the text, so it is well formed.
char32_t takeUtf8(const std::uint8_t*& p)
{
    const std::uint8_t b = *p++;
    if (b < 0x80)
        return b;
    if (b < 0xE0) {
        const char32_t c = (static_cast<char32_t>(b & 0x1F) << 6) | (p[0] & 0x3F);
        p += 1;
        return c;
    }
    if (b < 0xF0) {
        const char32_t c = (static_cast<char32_t>(b & 0x0F) << 12) |
                           (static_cast<char32_t>(p[0] & 0x3F) << 6) | (p[1] & 0x3F);
        p += 2;
        return c;
    }
    const char32_t c = (static_cast<char32_t>(b & 0x07) << 18) | (static_cast<char32_t>(p[0] & 0x3F) << 12) |
                       (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    p += 3;
    return c;
}

bool isPlainBlank(const TerminalCell& cell)
{
    return (cell.ch == 0 || (cell.ch == U' ' && !(cell.attrs & TerminalAttr::Cluster))) && cell.width == 1 &&
           cell.bg == TerminalColor::Default && (cell.attrs & ~TerminalAttr::Protected) == 0;
}

// Packs the line into `out` (grown when too small, never shrunk: growing zeroes what it adds) and
// returns its packed size.
std::size_t pack(const TerminalLine& line, int written, std::vector<std::uint8_t>& out)
{
    std::size_t used = std::min(line.cells.size(), MaxCells);
    if (!line.wrapped) {
        used = std::min(used, static_cast<std::size_t>(std::max(written, 0)));
        while (used > 0 && isPlainBlank(line.cells[used - 1]))
            --used;
    }

    // Reused between lines: packing runs once per scrolled line and must not allocate each time.
    thread_local std::vector<Run> runs;
    thread_local std::vector<std::uint8_t> text;
    runs.clear();
    // Room for the worst case: a cluster cell holds a count and up to 255 characters of 4 bytes.
    std::size_t room = used * 4 + 16;
    for (const auto& cluster : line.clusters)
        room += 1 + cluster.size() * 4;
    if (text.size() < room)
        text.resize(room);
    std::uint8_t* out8 = text.data();
    const TerminalCell* cells = line.cells.data();
    for (std::size_t i = 0; i < used;) {
        const TerminalCell& first = cells[i];
        const bool wide = first.width == 2 && i + 1 < used;
        Run run{0, static_cast<std::uint16_t>(first.attrs & ~TerminalAttr::Protected), first.fg, first.bg};
        if (wide)
            run.attrs |= RunWide;
        // Most cells are narrow ASCII of the run's look: one byte each, without the general checks.
        // The look is kept in locals: the text's bytes may alias anything, the cells included.
        const std::uint32_t fg = first.fg;
        const std::uint32_t bg = first.bg;
        const auto look = static_cast<std::uint16_t>(first.attrs & ~TerminalAttr::Protected);
        if (!wide && !(first.attrs & TerminalAttr::Cluster)) {
            // Colours, then attributes and width, compared as one word each (the byte after the
            // width is padding and masked off, as is the protection bit).
            const std::uint64_t colours = fg | (static_cast<std::uint64_t>(bg) << 32);
            const std::uint32_t shape = look | (1u << 16);
            const std::size_t end = std::min(used, i + 0xFFFE);
            std::size_t k = i;
            std::uint8_t* o = out8;
            for (; k < end; ++k) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(cells + k);
                std::uint32_t ch;
                std::uint64_t cellColours;
                std::uint32_t cellShape;
                std::memcpy(&ch, bytes + offsetof(TerminalCell, ch), 4);
                std::memcpy(&cellColours, bytes + offsetof(TerminalCell, fg), 8);
                std::memcpy(&cellShape, bytes + offsetof(TerminalCell, attrs), 4);
                if (cellColours != colours || (cellShape & ShapeMask) != shape || ch >= 0x80)
                    break;
                *o++ = static_cast<std::uint8_t>(ch == 0 ? ' ' : ch);
            }
            out8 = o;
            run.cells = static_cast<std::uint16_t>(k - i);
            i = k;
        }
        while (i < used) {
            const TerminalCell& cell = cells[i];
            if (cell.fg != fg || cell.bg != bg || (cell.attrs & ~TerminalAttr::Protected) != look)
                break;
            const bool cellWide = cell.width == 2 && i + 1 < used;
            if (cellWide != wide || run.cells >= 0xFFFE)
                break;
            if (cell.width == 0) {
                // A lone second half (its first half was overwritten) reads as a blank.
                *out8++ = ' ';
                ++run.cells;
                ++i;
                continue;
            }
            if (cell.attrs & TerminalAttr::Cluster) {
                const std::u32string_view chars = line.cellChars(static_cast<int>(i));
                const std::size_t n = std::min<std::size_t>(chars.size(), 255);
                *out8++ = static_cast<std::uint8_t>(n);
                for (std::size_t k = 0; k < n; ++k)
                    out8 = putUtf8(out8, chars[k]);
            } else {
                out8 = putUtf8(out8, cell.ch == 0 ? U' ' : cell.ch);
            }
            const int span = cellWide ? 2 : 1;
            run.cells = static_cast<std::uint16_t>(run.cells + span);
            i += static_cast<std::size_t>(span);
        }
        runs.push_back(run);
    }

    const auto textSize = static_cast<std::size_t>(out8 - text.data());
    if (const std::size_t bound = 1 + MaxVarint + runs.size() * 4 * MaxVarint + textSize; out.size() < bound)
        out.resize(std::max(bound, out.size() * 2));
    std::uint8_t* p = out.data();
    *p++ = line.wrapped ? 1 : 0;
    p = putVarint(p, runs.size());
    for (const Run& run : runs) {
        p = putVarint(p, run.cells);
        p = putVarint(p, run.attrs);
        p = putVarint(p, colourCode(run.fg));
        p = putVarint(p, colourCode(run.bg));
    }
    if (textSize > 0)
        std::memcpy(p, text.data(), textSize);
    return static_cast<std::size_t>(p - out.data()) + textSize;
}

void unpack(const std::uint8_t* data, int columns, TerminalLine& out)
{
    const std::uint8_t* p = data;
    out.reset(columns, TerminalCell{});
    out.wrapped = *p++ != 0;
    const auto runCount = static_cast<int>(takeVarint(p));
    thread_local std::vector<Run> runs;
    runs.resize(static_cast<std::size_t>(runCount));
    for (Run& run : runs) {
        run.cells = static_cast<std::uint16_t>(takeVarint(p));
        run.attrs = static_cast<std::uint16_t>(takeVarint(p));
        run.fg = colourOf(takeVarint(p));
        run.bg = colourOf(takeVarint(p));
    }
    int column = 0;
    for (const Run& run : runs) {
        const bool wide = run.attrs & RunWide;
        const auto attrs = static_cast<std::uint16_t>(run.attrs & ~RunWide);
        for (int done = 0; done < run.cells;) {
            TerminalCell cell{0, run.fg, run.bg, attrs, static_cast<std::uint8_t>(wide ? 2 : 1)};
            std::u32string cluster;
            if (attrs & TerminalAttr::Cluster) {
                const int n = *p++;
                for (int k = 0; k < n; ++k)
                    cluster.push_back(takeUtf8(p));
                cell.attrs &= static_cast<std::uint16_t>(~TerminalAttr::Cluster);
            } else {
                cell.ch = takeUtf8(p);
            }
            done += wide ? 2 : 1;
            if (column >= columns || (wide && column + 1 >= columns)) {
                column += wide ? 2 : 1;
                continue;
            }
            out.cells[static_cast<size_t>(column)] = cell;
            if (!cluster.empty())
                out.setCluster(column, cluster);
            if (wide) {
                TerminalCell half = cell;
                half.ch = 0;
                half.attrs &= static_cast<std::uint16_t>(~TerminalAttr::Cluster);
                half.width = 0;
                out.cells[static_cast<size_t>(column + 1)] = half;
            }
            column += wide ? 2 : 1;
        }
    }
    if (column > columns)
        out.wrapped = false;
    out.blankFrom = std::min(column, columns);
}

} // namespace

TerminalScrollback::TerminalScrollback(int capacity) : m_capacity(std::max(capacity, 0)) {}

TerminalScrollback::Block& TerminalScrollback::blockWithRoom(std::uint32_t size)
{
    if (!m_blocks.empty() && m_blocks.back().capacity - m_blocks.back().used >= size)
        return m_blocks.back();
    Block block;
    if (m_spare.data && m_spare.capacity >= size) {
        block = std::exchange(m_spare, Block{});
        block.used = 0;
        block.lines = 0;
    } else {
        block.capacity = std::max(blockBytes, size);
        block.data = std::make_unique_for_overwrite<std::uint8_t[]>(block.capacity);
    }
    if (m_blocks.empty())
        m_firstBlock = 0;
    m_blocks.push_back(std::move(block));
    return m_blocks.back();
}

// A line left the ring; blocks that hold no line any more go, the oldest first.
void TerminalScrollback::releaseLine(const Entry& e)
{
    --blockOf(e).lines;
    while (m_blocks.size() > 1 && m_blocks.front().lines == 0) {
        if (!m_spare.data && m_blocks.front().capacity == blockBytes)
            m_spare = std::move(m_blocks.front());
        m_blocks.pop_front();
        ++m_firstBlock;
    }
}

void TerminalScrollback::push(const TerminalLine& line, int written)
{
    if (m_capacity == 0)
        return;
    const auto size = static_cast<std::uint32_t>(pack(line, written, m_scratch));

    Entry* slot;
    if (m_count < m_capacity) {
        // Not full yet: nothing has wrapped, or lines were taken back out of a full ring.
        if (static_cast<int>(m_entries.size()) < m_capacity &&
            m_count == static_cast<int>(m_entries.size())) {
            if (m_entries.size() == m_entries.capacity())
                m_entries.reserve(std::min<std::size_t>(static_cast<std::size_t>(m_capacity),
                                                        std::max<std::size_t>(64, m_entries.size() * 2)));
            m_entries.emplace_back();
        }
        slot = &entryAt(m_count);
        ++m_count;
    } else {
        // Full: the oldest line makes room.
        slot = &entryAt(0);
        releaseLine(*slot);
        m_head = (m_head + 1) % m_capacity;
    }
    Block& block = blockWithRoom(size);
    std::memcpy(block.data.get() + block.used, m_scratch.data(), size);
    *slot = Entry{m_firstBlock + static_cast<std::uint32_t>(m_blocks.size() - 1), block.used};
    block.used += size;
    ++block.lines;
}

void TerminalScrollback::read(int index, int columns, TerminalLine& out) const
{
    if (index < 0 || index >= m_count) {
        out.reset(columns, TerminalCell{});
        return;
    }
    const Entry& e = entryAt(index);
    unpack(blockOf(e).data.get() + e.offset, columns, out);
}

bool TerminalScrollback::popNewest(int columns, TerminalLine& out)
{
    if (m_count == 0)
        return false;
    read(m_count - 1, columns, out);
    const Entry e = entryAt(m_count - 1);
    --m_count;
    Block& block = blockOf(e);
    --block.lines;
    // The newest line's bytes are the last ones written: the next line goes where they were.
    if (&block == &m_blocks.back())
        block.used = e.offset;
    while (m_blocks.size() > 1 && m_blocks.back().lines == 0)
        m_blocks.pop_back();
    if (m_count == 0) {
        m_blocks.clear();
        m_firstBlock = 0;
    }
    return true;
}

void TerminalScrollback::clear()
{
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_blocks.clear();
    m_spare = Block{};
    m_firstBlock = 0;
    m_head = 0;
    m_count = 0;
}

std::size_t TerminalScrollback::memoryUsage() const
{
    std::size_t bytes = m_entries.capacity() * sizeof(Entry) + m_scratch.capacity() + m_spare.capacity;
    for (const Block& b : m_blocks)
        bytes += b.capacity;
    return bytes;
}

} // namespace velkor
