#pragma once

#include <cstdint>
#include <vector>

#include "platform/terminal/TerminalLine.h"
#include "platform/terminal/TerminalScrollback.h"

namespace velkor {

// The cells of the primary and the alternate screen plus the scrollback, kept up to date from
// libvterm's state layer (its parser, modes and pen), whose callbacks land here one to one.
// A rectangle is rows [top, bottom) and columns [left, right), as libvterm gives it.
class TerminalScreen
{
public:
    struct Rect
    {
        int top, bottom, left, right;
    };

    TerminalScreen(int columns, int rows, int scrollbackLines);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    bool altScreen() const { return m_active == &m_alt; }
    const TerminalLine& row(int index) const { return m_active->at(index); }
    const TerminalScrollback& scrollback() const { return m_scrollback; }
    // Line number of the screen's first row; lines are numbered from the first line ever scrolled out.
    std::int64_t screenTopLine() const { return m_scrolledOut; }
    std::int64_t firstLine() const { return m_scrolledOut - m_scrollback.size(); }
    // Line `number` (scrollback or screen), unpacked into `scratch` when it comes from the scrollback.
    const TerminalLine& line(std::int64_t number, TerminalLine& scratch) const;

    void setPen(const TerminalCell& pen) { m_pen = pen; }
    TerminalCell& pen() { return m_pen; }

    void putGlyph(const std::uint32_t* chars, int width, int row, int column, bool protectedCell);
    void cursorMoved(int row, int column);
    void scrollRect(Rect rect, int downward, int rightward);
    void erase(Rect rect, bool selective);
    void setAltScreen(bool on);
    // New size; returns how many rows the content (and so the cursor) moved down.
    int resize(int columns, int rows, int cursorRow);
    // Bytes held by both screens and the scrollback.
    std::size_t memoryUsage() const;

private:
    // Rows as a ring: scrolling the whole screen moves the start, not the lines.
    struct Grid
    {
        std::vector<TerminalLine> lines;
        int start = 0;

        bool empty() const { return lines.empty(); }
        TerminalLine& at(int row) { return lines[index(row)]; }
        const TerminalLine& at(int row) const { return lines[index(row)]; }
        size_t index(int row) const
        {
            int i = start + row;
            const int n = static_cast<int>(lines.size());
            if (i >= n)
                i -= n;
            return static_cast<size_t>(i);
        }
        // Puts row 0 first again, for work on the plain vector.
        void straighten();
    };

    TerminalCell blank() const;
    TerminalLine& lineAt(int row) { return m_active->at(row); }
    void eraseCells(TerminalLine& line, int left, int right, bool selective);
    void repairWide(TerminalLine& line, int column);
    void moveCells(Rect rect, int downward, int rightward);
    void pushToScrollback(const TerminalLine& line);

    int m_columns;
    int m_rows;
    Grid m_primary;
    Grid m_alt;
    Grid* m_active = &m_primary;
    TerminalScrollback m_scrollback;
    std::int64_t m_scrolledOut = 0;
    TerminalCell m_pen;

    // Tells an automatic wrap from a line break: libvterm wraps inside a text run without moving
    // the cursor, so a glyph at column 0 of the next row with no move since the last glyph
    // continues that glyph's row.
    bool m_wrapPending = false;
    int m_lastGlyphRow = -1;
    int m_cursorAfterGlyph = -1;
};

} // namespace velkor
