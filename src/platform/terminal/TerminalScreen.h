#pragma once

#include <algorithm>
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
    // Most glyphs are one character of width 1 right after the glyph before on the same row: those
    // are written here without the general path's checks (false: putGlyph must take it).
    bool putNextGlyph(const std::uint32_t* chars, int width, int row, int column, bool protectedCell)
    {
        if (!m_nextCells || row != m_lastGlyphRow || column != m_cursorAfterGlyph || width != 1 ||
            protectedCell || chars[1] != 0 || column + 1 >= m_columns)
            return false;
        TerminalCell& cell = m_nextCells[column];
        if (cell.width != 1)
            return false;
        cell = m_pen;
        cell.ch = chars[0];
        m_cursorAfterGlyph = column + 1;
        return true;
    }
    void cursorMoved(int row, int column);
    void scrollRect(Rect rect, int downward, int rightward);
    void erase(Rect rect, bool selective);
    void setAltScreen(bool on);
    // How far the cursor moves with the content on a resize.
    struct Move
    {
        int rows = 0;
        int columns = 0;
    };
    // New size. The primary screen's lines (its scrollback included) wrap again at a new width;
    // a taller screen takes lines back from the scrollback, never those a clear left there.
    Move resize(int columns, int rows, int cursorRow, int cursorColumn);
    // ED 3: the saved lines go; the screen stays.
    void eraseScrollback();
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
    // Fills the line with `fill`; what it knows to be blank already is left as it is.
    void blankLine(TerminalLine& line, const TerminalCell& fill) const;
    // The glyphs put since the last general glyph are in the line's cells up to the cursor.
    void endGlyphRun()
    {
        if (m_nextLine)
            m_nextLine->blankFrom = std::max(m_nextLine->blankFrom, m_cursorAfterGlyph);
        m_nextLine = nullptr;
        m_nextCells = nullptr;
    }
    bool screenIsBlank() const;
    TerminalLine& lineAt(int row) { return m_active->at(row); }
    void eraseCells(TerminalLine& line, int left, int right, bool selective);
    void repairWide(TerminalLine& line, int column);
    void moveCells(Rect rect, int downward, int rightward);
    void pushToScrollback(const TerminalLine& line);
    // Wraps the scrollback and the primary screen at `columns`; returns where the cursor goes.
    Move rewrap(int columns, int rows, int cursorRow, int cursorColumn);

    int m_columns;
    int m_rows;
    Grid m_primary;
    Grid m_alt;
    Grid* m_active = &m_primary;
    TerminalScrollback m_scrollback;
    std::int64_t m_scrolledOut = 0;
    // Lines before this one never come back onto the screen: they were there when it was
    // cleared (`clear`), so a taller or wider screen must not show them above the prompt again.
    std::int64_t m_sealedLine = 0;
    TerminalCell m_pen;

    // Tells an automatic wrap from a line break: libvterm wraps inside a text run without moving
    // the cursor, so a glyph at column 0 of the next row with no move since the last glyph
    // continues that glyph's row.
    bool m_wrapPending = false;
    int m_lastGlyphRow = -1;
    int m_cursorAfterGlyph = -1;
    // The cells of the last glyph's row while the next glyph may take putNextGlyph: the last glyph
    // had width 1 and nothing has moved the lines, the cursor or the screen since.
    TerminalCell* m_nextCells = nullptr;
    TerminalLine* m_nextLine = nullptr;
};

} // namespace velkor
