#include "platform/terminal/TerminalScrollback.h"

#include <algorithm>
#include <cstring>

namespace velkor {

namespace {

// Block layout: Header, Run[runCount], then the UTF-8 text of the runs in order.
struct Header
{
    std::uint16_t cells;
    std::uint16_t runCount;
    std::uint8_t wrapped;
    std::uint8_t reserved[3];
};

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

void pack(const TerminalLine& line, std::vector<std::uint8_t>& out)
{
    std::size_t used = std::min(line.cells.size(), MaxCells);
    if (!line.wrapped) {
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
    for (std::size_t i = 0; i < used;) {
        const TerminalCell& first = line.cells[i];
        const bool wide = first.width == 2 && i + 1 < used;
        Run run{0, static_cast<std::uint16_t>(first.attrs & ~TerminalAttr::Protected), first.fg, first.bg};
        if (wide)
            run.attrs |= RunWide;
        while (i < used) {
            const TerminalCell& cell = line.cells[i];
            const bool cellWide = cell.width == 2 && i + 1 < used;
            if (cellWide != wide || cell.fg != first.fg || cell.bg != first.bg ||
                ((cell.attrs ^ first.attrs) & ~TerminalAttr::Protected) != 0 || run.cells >= 0xFFFE)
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

    const Header header{static_cast<std::uint16_t>(used),
                        static_cast<std::uint16_t>(runs.size()),
                        static_cast<std::uint8_t>(line.wrapped ? 1 : 0),
                        {0, 0, 0}};
    const auto textSize = static_cast<std::size_t>(out8 - text.data());
    out.resize(sizeof(Header) + runs.size() * sizeof(Run) + textSize);
    std::memcpy(out.data(), &header, sizeof header);
    if (!runs.empty())
        std::memcpy(out.data() + sizeof(Header), runs.data(), runs.size() * sizeof(Run));
    if (textSize > 0)
        std::memcpy(out.data() + sizeof(Header) + runs.size() * sizeof(Run), text.data(), textSize);
}

void unpack(const std::uint8_t* data, int columns, TerminalLine& out)
{
    Header header;
    std::memcpy(&header, data, sizeof header);
    out.reset(columns, TerminalCell{});
    out.wrapped = header.wrapped != 0;
    const std::uint8_t* runPtr = data + sizeof(Header);
    const std::uint8_t* p = runPtr + header.runCount * sizeof(Run);
    int column = 0;
    for (int r = 0; r < header.runCount; ++r) {
        Run run;
        std::memcpy(&run, runPtr + r * sizeof(Run), sizeof run);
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
}

} // namespace

TerminalScrollback::TerminalScrollback(int capacity) : m_capacity(std::max(capacity, 0)) {}

void TerminalScrollback::push(const TerminalLine& line)
{
    if (m_capacity == 0)
        return;
    pack(line, m_scratch);
    const auto size = static_cast<std::uint32_t>(m_scratch.size());

    Packed* slot;
    if (static_cast<int>(m_ring.size()) < m_capacity) {
        // Still growing: nothing has wrapped yet, so the oldest line sits in slot 0.
        if (m_count == static_cast<int>(m_ring.size())) {
            if (m_ring.size() == m_ring.capacity())
                m_ring.reserve(std::min<std::size_t>(static_cast<std::size_t>(m_capacity),
                                                     std::max<std::size_t>(64, m_ring.size() * 2)));
            m_ring.emplace_back();
        }
        slot = &m_ring[static_cast<size_t>(m_count)];
        ++m_count;
    } else if (m_count < m_capacity) {
        slot = &m_ring[static_cast<size_t>((m_head + m_count) % m_capacity)];
        ++m_count;
    } else {
        // Full: the oldest line makes room, and its block is reused when the size is close.
        slot = &m_ring[static_cast<size_t>(m_head)];
        m_head = (m_head + 1) % m_capacity;
    }
    if (slot->capacity < size || slot->capacity > size * 2) {
        // Rounded up so that the next line pushed into this slot usually fits without a new block.
        const std::uint32_t capacity = (size + 31u) & ~31u;
        slot->data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        slot->capacity = capacity;
    }
    std::memcpy(slot->data.get(), m_scratch.data(), size);
    slot->size = size;
}

const TerminalScrollback::Packed& TerminalScrollback::at(int index) const
{
    return m_ring[static_cast<size_t>((m_head + index) % std::max(m_capacity, 1))];
}

void TerminalScrollback::read(int index, int columns, TerminalLine& out) const
{
    if (index < 0 || index >= m_count) {
        out.reset(columns, TerminalCell{});
        return;
    }
    unpack(at(index).data.get(), columns, out);
}

bool TerminalScrollback::popNewest(int columns, TerminalLine& out)
{
    if (m_count == 0)
        return false;
    read(m_count - 1, columns, out);
    --m_count;
    return true;
}

void TerminalScrollback::clear()
{
    m_ring.clear();
    m_ring.shrink_to_fit();
    m_head = 0;
    m_count = 0;
}

std::size_t TerminalScrollback::memoryUsage() const
{
    std::size_t bytes = m_ring.capacity() * sizeof(Packed) + m_scratch.capacity();
    for (const Packed& p : m_ring)
        bytes += p.capacity;
    return bytes;
}

} // namespace velkor
