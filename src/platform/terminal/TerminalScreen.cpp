/*
 * Keeps the text of a terminal as rows of cells, one grid for the primary screen and one for the
 * alternate, plus a scrollback of lines that left the top of the primary. Glyphs, scrolls and
 * erases change the active grid through the pen's colours. Rows are numbered absolutely: row 0 of
 * the screen is line m_scrolledOut, so pushing a line to the scrollback raises that count and
 * taking one back lowers it. A new width on the primary screen joins wrapped rows into logical
 * lines, lays them out again and reports how far the cursor moved.
 */
#include "platform/terminal/TerminalScreen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace velkor {

namespace {

// A cell that was never written or was erased with a plain pen. Fast paths rely on this exact
// state, so a cell with only a colour or an attribute set does not pass.
bool isDefaultCell(const TerminalCell& c)
{
    return c.ch == 0 && c.fg == TerminalColor::Default && c.bg == TerminalColor::Default && c.attrs == 0 &&
           c.width == 1;
}

// Looks at characters only: a row erased in a coloured pen still passes, while a row holding a
// typed space does not, since the space is stored as a character.
bool rowIsBlank(const TerminalLine& line)
{
    return std::all_of(line.cells.begin(), line.cells.end(), [](const TerminalCell& c) { return c.ch == 0; });
}

} // namespace

// Puts screen row 0 back at index 0 of the vector. Needed before code that uses iterators or plain
// indices as row numbers, or that changes the number of rows, because a whole-screen scroll only
// moves start.
void TerminalScreen::Grid::straighten()
{
    std::rotate(lines.begin(), lines.begin() + start, lines.end());
    start = 0;
}

// Sizes below 1 are raised to 1, so there is always a row and a column to address. The alternate
// grid gets its rows when it is first shown.
TerminalScreen::TerminalScreen(int columns, int rows, int scrollbackLines)
    : m_columns(std::max(columns, 1)), m_rows(std::max(rows, 1)), m_scrollback(scrollbackLines)
{
    m_primary.lines.resize(static_cast<size_t>(m_rows));
    for (TerminalLine& line : m_primary.lines)
        blankLine(line, TerminalCell{});
}

// A row on the screen is returned by reference to the live grid, other lines by way of scratch, so
// the result holds only until either changes. With m_scrolledOut at 100 and 24 rows, 100 to 123
// are on the screen, 99 comes from the scrollback and 124 is a blank row.
const TerminalLine& TerminalScreen::line(std::int64_t number, TerminalLine& scratch) const
{
    if (number >= m_scrolledOut && number < m_scrolledOut + m_rows)
        return row(static_cast<int>(number - m_scrolledOut));
    m_scrollback.read(static_cast<int>(number - firstLine()), m_columns, scratch);
    if (number >= m_scrolledOut + m_rows)
        scratch.reset(m_columns, TerminalCell{});
    return scratch;
}

TerminalCell TerminalScreen::blank() const
{
    // Erased cells take the pen's background (and its reverse video), as terminals have always done.
    TerminalCell cell;
    // The foreground is kept too, because under reverse video it is the colour that fills the
    // cell. Other attributes such as bold are masked off.
    cell.fg = m_pen.fg;
    cell.bg = m_pen.bg;
    cell.attrs = m_pen.attrs & TerminalAttr::Reverse;
    return cell;
}

// Writes one character, given as a zero-terminated list of code points, with the pen's look. It
// repairs wide characters it cuts in half and remembers where the cursor should be next, so that a
// glyph arriving at the start of the following row can be recognised as a wrap.
void TerminalScreen::putGlyph(const std::uint32_t* chars, int width, int row, int column, bool protectedCell)
{
    endGlyphRun();
    // Zero-width characters that are not combining marks have no cell to live in.
    if (width < 1 || row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return;
    // A wide character that would stick out past the last column is stored as a narrow one, which
    // keeps the write to the second half below inside the row.
    if (width > 2 || column + width > m_columns)
        width = 1;
    TerminalLine& line = lineAt(row);

    // The previous row is marked as wrapped only now, when text really goes on. A line that merely
    // fills its row stays separate. The test for row > 0 matters after a one-row screen scrolls:
    // m_lastGlyphRow is then -1 and there is no row above to mark.
    if (column == 0 && m_wrapPending && row == m_lastGlyphRow + 1 && row > 0)
        lineAt(row - 1).wrapped = true;
    m_wrapPending = true;
    m_lastGlyphRow = row;
    // At the right edge the cursor stays put: on 80 columns a glyph at 79 leaves it at 79, one at
    // 10 moves it to 11. cursorMoved compares against this value.
    m_cursorAfterGlyph = column + width >= m_columns ? column : column + width;

    auto& cells = line.cells;
    const auto col = static_cast<size_t>(column);
    // Overwriting half of a wide character leaves its other half blank.
    if (cells[col].width == 0 && column > 0 && cells[col - 1].width == 2) {
        cells[col - 1].ch = 0;
        cells[col - 1].width = 1;
        cells[col - 1].attrs &= static_cast<std::uint16_t>(~TerminalAttr::Cluster);
    }
    const size_t end = col + static_cast<size_t>(width);
    // The other case: the new glyph covers the first half of a wide character. With one at columns
    // 4 and 5, a narrow glyph at 4 gives end = 5, and cell 5 becomes blank. This must run before
    // the new cell is written, as it reads the old width at end - 1.
    if (end < cells.size() && cells[end].width == 0 && cells[end - 1].width == 2) {
        cells[end].ch = 0;
        cells[end].width = 1;
    }

    TerminalCell& cell = cells[col];
    cell.fg = m_pen.fg;
    cell.bg = m_pen.bg;
    cell.attrs = static_cast<std::uint16_t>(m_pen.attrs | (protectedCell ? TerminalAttr::Protected : 0));
    cell.width = static_cast<std::uint8_t>(width);
    // Two or more code points form a cluster, whose text lives in the line while the cell's ch is
    // an index to it. A single code point is stored in the cell itself.
    if (chars[0] != 0 && chars[1] != 0) {
        size_t n = 1;
        while (chars[n] != 0)
            ++n;
        line.setCluster(column, std::u32string_view(reinterpret_cast<const char32_t*>(chars), n));
    } else {
        cell.ch = chars[0];
    }
    if (width == 2) {
        TerminalCell& half = cells[col + 1];
        half = cell;
        half.ch = 0;
        // The second half has no text. With the flag left on, its ch of 0 would be taken as an
        // index into the line's clusters.
        half.attrs &= static_cast<std::uint16_t>(~TerminalAttr::Cluster);
        half.width = 0;
    }
    line.blankFrom = std::max(line.blankFrom, column + width);
    // The next glyph goes on from here, as one of width 1 after this one.
    if (width == 1 && column + 1 < m_columns) {
        // These point straight into the row's storage, so operations that move rows or rewrite
        // cells call endGlyphRun first.
        m_nextLine = &line;
        m_nextCells = cells.data();
    }
}

void TerminalScreen::cursorMoved(int row, int column)
{
    // The state reports the cursor after each write; only a move away from behind the last
    // glyph means the next glyph does not continue it.
    if (row != m_lastGlyphRow || column != m_cursorAfterGlyph) {
        m_wrapPending = false;
        endGlyphRun();
    }
}

// blankFrom marks the column from which cells are known to be default ones. A plain fill therefore
// rewrites only the cells before it: with 10 of 200 columns used, 10 cells. A coloured fill leaves
// no default cells, so blankFrom becomes the full width.
void TerminalScreen::blankLine(TerminalLine& line, const TerminalCell& fill) const
{
    const auto columns = static_cast<size_t>(m_columns);
    if (isDefaultCell(fill) && line.cells.size() == columns) {
        const auto written = std::min(static_cast<size_t>(line.blankFrom), columns);
        for (size_t c = 0; c < written; ++c)
            std::memcpy(&line.cells[c], &fill, sizeof fill);
        line.clusters.clear();
        line.wrapped = false;
    } else {
        line.reset(m_columns, fill);
    }
    line.blankFrom = isDefaultCell(fill) ? 0 : m_columns;
}

// Only the written part of a row is stored, but a wrapped row keeps its full width because its
// text runs on into the next. Raising m_scrolledOut goes with removing the row from the top, which
// the caller does; together they let the remaining rows keep their line numbers.
void TerminalScreen::pushToScrollback(const TerminalLine& line)
{
    m_scrollback.push(line, line.wrapped ? m_columns : std::min(line.blankFrom, m_columns));
    ++m_scrolledOut;
}

// Positive downward moves content up and positive rightward moves it left: both say how far away
// the source lies from its destination. Full-width vertical scrolls move whole rows, the rest goes
// cell by cell through moveCells.
void TerminalScreen::scrollRect(Rect rect, int downward, int rightward)
{
    endGlyphRun();
    rect.top = std::clamp(rect.top, 0, m_rows);
    rect.bottom = std::clamp(rect.bottom, rect.top, m_rows);
    rect.left = std::clamp(rect.left, 0, m_columns);
    rect.right = std::clamp(rect.right, rect.left, m_columns);
    const int height = rect.bottom - rect.top;
    if (height == 0 || rect.right == rect.left)
        return;

    if (rightward != 0 || rect.left != 0 || rect.right != m_columns) {
        moveCells(rect, downward, rightward);
        return;
    }

    // Whole rows: move the line objects, and keep what leaves the top of the primary screen.
    const int n = std::min(std::abs(downward), height);
    const TerminalCell fill = blank();
    const bool wholeScreen = rect.top == 0 && rect.bottom == m_rows;
    // The rotations below work on iterators counted from rect.top, which name the right rows only
    // while start is 0.
    if (!wholeScreen)
        m_active->straighten();
    auto first = m_active->lines.begin() + rect.top;
    auto last = m_active->lines.begin() + rect.bottom;
    if (downward > 0) {
        // Must come before the rows move, while the leaving ones are still rows 0 to n - 1. A
        // region that begins at the top feeds the scrollback even if it ends above the bottom; the
        // alternate screen never does.
        if (rect.top == 0 && !altScreen()) {
            for (int i = 0; i < n; ++i)
                pushToScrollback(lineAt(i));
        }
        // Scrolling the whole screen moves no rows: from start 0 with n = 1, start becomes 1 and
        // the old top row turns up as the last one, to be blanked below.
        if (wholeScreen)
            m_active->start = static_cast<int>(m_active->index(n));
        else
            std::rotate(first, first + n, last);
        for (int r = rect.bottom - n; r < rect.bottom; ++r)
            blankLine(lineAt(r), fill);
        // The last glyph moves with its row. When text wraps at the bottom of 24 rows, the scroll
        // takes it from 23 to 22, so the next glyph at row 23, column 0 is still seen as its
        // continuation.
        if (m_lastGlyphRow >= rect.top && m_lastGlyphRow < rect.bottom)
            m_lastGlyphRow -= n;
    } else if (downward < 0) {
        if (wholeScreen)
            m_active->start = static_cast<int>(m_active->index(m_rows - n));
        else
            std::rotate(first, last - n, last);
        for (int r = rect.top; r < rect.top + n; ++r)
            blankLine(lineAt(r), fill);
        if (m_lastGlyphRow >= rect.top && m_lastGlyphRow < rect.bottom)
            m_lastGlyphRow += n;
    }
}

// Moves part of a row or block. The caller has clamped rect and made sure it is not empty. A shift
// as large as the block leaves nothing of it, so that is a plain erase.
void TerminalScreen::moveCells(Rect rect, int downward, int rightward)
{
    const int height = rect.bottom - rect.top;
    const int width = rect.right - rect.left;
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        erase(rect, false);
        return;
    }
    // Copy rows in the order that never reads a row already overwritten.
    auto copyRow = [&](int destRow) {
        const int srcRow = destRow + downward;
        TerminalLine& dest = lineAt(destRow);
        dest.blankFrom = std::max(dest.blankFrom, rect.right);
        const TerminalLine& src = lineAt(srcRow);
        // Columns whose source lies inside rect. For columns 0 to 10 (end excluded) and rightward
        // 3, cells 0 to 6 are filled from 3 to 9; with -3, cells 3 to 9 from 0 to 6.
        const int from = rect.left + std::max(0, -rightward);
        const int to = rect.right - std::max(0, rightward);
        // Source and destination overlap here, so the copy direction follows the shift. Cluster
        // indices stay valid because the cells remain in the same line.
        if (srcRow == destRow) {
            auto base = dest.cells.begin();
            if (rightward > 0)
                std::copy(base + rect.left + rightward, base + rect.right, base + rect.left);
            else
                std::copy_backward(base + rect.left, base + rect.right + rightward, base + rect.right);
        } else {
            for (int c = from; c < to; ++c) {
                TerminalCell cell = src.cells[static_cast<size_t>(c + rightward)];
                // A cluster index means nothing in another line, so its text is added to the
                // destination line. The plain copy first brings over colours and width.
                if (cell.attrs & TerminalAttr::Cluster) {
                    dest.cells[static_cast<size_t>(c)] = cell;
                    dest.setCluster(c, src.cellChars(c + rightward));
                    continue;
                }
                dest.cells[static_cast<size_t>(c)] = cell;
            }
        }
    };
    if (downward >= 0) {
        for (int r = rect.top; r < rect.bottom - downward; ++r)
            copyRow(r);
    } else {
        for (int r = rect.bottom - 1; r >= rect.top - downward; --r)
            copyRow(r);
    }
    // Clear what the move left behind.
    if (downward > 0)
        erase({rect.bottom - downward, rect.bottom, rect.left, rect.right}, false);
    else if (downward < 0)
        erase({rect.top, rect.top - downward, rect.left, rect.right}, false);
    if (rightward > 0)
        erase({rect.top, rect.bottom, rect.right - rightward, rect.right}, false);
    else if (rightward < 0)
        erase({rect.top, rect.bottom, rect.left, rect.left - rightward}, false);
    // The move may have cut wide characters at the edges of the block, on either side of the
    // boundary, in rows the erases above did not touch.
    for (int r = rect.top; r < rect.bottom; ++r) {
        repairWide(lineAt(r), rect.left);
        repairWide(lineAt(r), rect.right);
    }
}

// Blanks a first half that has lost its second and a second half that has lost its first. Colours
// stay, so a background does not get a hole.
void TerminalScreen::repairWide(TerminalLine& line, int column)
{
    // Column is a boundary (the line's ends included): no wide character may straddle it.
    auto& cells = line.cells;
    const int n = static_cast<int>(cells.size());
    if (column < 0 || column > n || n == 0)
        return;
    auto clear = [](TerminalCell& cell) {
        cell.ch = 0;
        cell.width = 1;
        cell.attrs &= static_cast<std::uint16_t>(~TerminalAttr::Cluster);
    };
    if (column > 0) {
        TerminalCell& left = cells[static_cast<size_t>(column - 1)];
        if (left.width == 2 && (column == n || cells[static_cast<size_t>(column)].width != 0))
            clear(left);
    }
    if (column < n) {
        TerminalCell& right = cells[static_cast<size_t>(column)];
        if (right.width == 0 && (column == 0 || cells[static_cast<size_t>(column - 1)].width != 2))
            clear(right);
    }
}

// A selective erase skips cells with the Protected attribute. It therefore cannot use the
// whole-row shortcut, which overwrites cells without looking at them.
void TerminalScreen::eraseCells(TerminalLine& line, int left, int right, bool selective)
{
    const TerminalCell fill = blank();
    if (!selective && left == 0 && right == m_columns) {
        blankLine(line, fill);
        return;
    }
    // Only a coloured fill has to raise blankFrom. After a plain one the old value may be higher
    // than needed, which costs time but is still correct.
    if (!isDefaultCell(fill))
        line.blankFrom = std::max(line.blankFrom, right);
    for (int c = left; c < right; ++c) {
        TerminalCell& cell = line.cells[static_cast<size_t>(c)];
        if (selective && (cell.attrs & TerminalAttr::Protected))
            continue;
        cell = fill;
    }
    // With its end erased, the row no longer runs on into the next, and a later rewrap must not
    // join them.
    if (right == m_columns)
        line.wrapped = false;
    repairWide(line, left);
    repairWide(line, right);
}

void TerminalScreen::erase(Rect rect, bool selective)
{
    endGlyphRun();
    rect.top = std::clamp(rect.top, 0, m_rows);
    rect.bottom = std::clamp(rect.bottom, rect.top, m_rows);
    rect.left = std::clamp(rect.left, 0, m_columns);
    rect.right = std::clamp(rect.right, rect.left, m_columns);
    for (int r = rect.top; r < rect.bottom; ++r)
        eraseCells(lineAt(r), rect.left, rect.right, selective);
    // Clearing the screen seals what is above it: when the window grows, resize and rewrap do not
    // bring lines before m_sealedLine back onto the empty screen.
    if (!altScreen() && !selective && screenIsBlank())
        m_sealedLine = m_scrolledOut;
}

bool TerminalScreen::screenIsBlank() const
{
    for (int r = 0; r < m_rows; ++r) {
        const TerminalLine& line = row(r);
        if (line.blankFrom > 0 && !rowIsBlank(line))
            return false;
    }
    return true;
}

// m_scrolledOut is not reset, so the lines on the screen keep their numbers.
void TerminalScreen::eraseScrollback()
{
    m_scrollback.clear();
    m_sealedLine = m_scrolledOut;
}

// The alternate grid is brought to the current size on entry, and its rows are not cleared here.
// The pending wrap is dropped because m_lastGlyphRow refers to the screen just left.
void TerminalScreen::setAltScreen(bool on)
{
    endGlyphRun();
    if (on == altScreen())
        return;
    if (on) {
        m_alt.straighten();
        if (m_alt.lines.size() != static_cast<size_t>(m_rows))
            m_alt.lines.resize(static_cast<size_t>(m_rows));
        for (TerminalLine& line : m_alt.lines)
            line.resize(m_columns, TerminalCell{});
        m_active = &m_alt;
    } else {
        m_active = &m_primary;
    }
    m_wrapPending = false;
}

// Returns how many rows and columns the cursor has to move to stay on its text. A change of width
// on the primary screen goes to rewrap; otherwise rows are only added or removed, in both grids.
TerminalScreen::Move TerminalScreen::resize(int columns, int rows, int cursorRow, int cursorColumn)
{
    endGlyphRun();
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    const bool alt = altScreen();
    // A full-screen program on the alternate screen draws itself again at the new size.
    if (!alt && columns != m_columns)
        return rewrap(columns, rows, cursorRow, cursorColumn);
    int delta = 0;
    m_primary.straighten();
    m_alt.straighten();
    auto& primary = m_primary.lines;

    // Fewer rows: push rows off the top only as far as the content below (or the cursor) needs.
    if (!alt && rows < m_rows) {
        // Finds the lowest row that must stay. Going from 24 to 20 rows with text and cursor down
        // to row 21, firstBlank is 22 and n is 2: two rows go to the scrollback, and the two blank
        // ones at the bottom are simply cut.
        int r = m_rows - 1;
        for (; r >= rows; --r) {
            if (!rowIsBlank(primary[static_cast<size_t>(r)]) || r == cursorRow)
                break;
        }
        const int firstBlank = r + 1;
        if (firstBlank > rows) {
            // Never past the cursor: libvterm's state does not clamp a row moved above the top
            // and would then write its line info out of bounds. Rows below the cursor are cut.
            const int n = std::min(firstBlank - rows, std::max(cursorRow, 0));
            for (int i = 0; i < n; ++i)
                pushToScrollback(primary[static_cast<size_t>(i)]);
            // The pushed rows go to the end of the vector, where the shrinking below cuts them
            // off.
            std::rotate(primary.begin(), primary.begin() + n, primary.end());
            delta -= n;
        }
    }

    for (Grid* grid : {&m_primary, &m_alt}) {
        if (grid->empty())
            continue;
        grid->lines.resize(static_cast<size_t>(rows));
        for (TerminalLine& line : grid->lines) {
            if (line.cells.empty())
                line.reset(columns, TerminalCell{});
            else
                line.resize(columns, TerminalCell{});
        }
    }
    const int oldRows = m_rows;
    m_rows = rows;
    m_columns = columns;

    // More rows: bring lines back from the scrollback above the content.
    if (!alt && rows > oldRows) {
        // Each step takes a blank row just added at the bottom, turns it to the top and fills it
        // with the newest scrollback line. This is why the grid has to be enlarged first. It stops
        // at m_sealedLine.
        for (int added = rows - oldRows; added > 0 && m_scrollback.size() > 0 && m_scrolledOut > m_sealedLine;
             --added) {
            std::rotate(primary.begin(), primary.end() - 1, primary.end());
            m_scrollback.popNewest(m_columns, primary.front());
            --m_scrolledOut;
            ++delta;
        }
    }
    m_wrapPending = false;
    return {delta, 0};
}

namespace {

// A cell of the old layout whose place in the new one is wanted.
struct Mark
{
    int column = -1;
    int newRow = 0;
    int newColumn = 0;
    long offset = 0; // in its logical line
};

// Lays logical lines out as rows of a new width, and finds where marked cells land.
class Rewrapper
{
public:
    explicit Rewrapper(int columns) : m_columns(columns) { m_line.reset(0, TerminalCell{}); }

    std::vector<TerminalLine> rows;

    // Adds a row of the old layout to the logical line it belongs to.
    void add(const TerminalLine& row, bool wrapped, std::initializer_list<Mark*> marks = {})
    {
        auto n = row.cells.size();
        // Cells never written at a row's end: the rest of a short line, or the padding where a
        // wide character did not fit and went on to the next row.
        while (n > 0) {
            const TerminalCell& c = row.cells[n - 1];
            if (c.ch != 0 || c.width != 1 || (c.attrs & TerminalAttr::Cluster))
                break;
            --n;
        }
        for (Mark* mark : marks) {
            // Counted before this row's cells are added: if 80 cells are already there, column 5
            // becomes offset 85. The pointers are kept until finishLine fills in the results, so
            // the marks must outlive that call.
            mark->offset = static_cast<long>(m_line.cells.size()) + mark->column;
            m_marks.push_back(mark);
        }
        for (size_t i = 0; i < n; ++i) {
            m_line.cells.push_back(row.cells[i]);
            if (row.cells[i].attrs & TerminalAttr::Cluster) {
                m_line.clusters.emplace_back(row.cellChars(static_cast<int>(i)));
                // The cluster's text now belongs to the joined line, so the index is renumbered to
                // match.
                m_line.cells.back().ch = static_cast<char32_t>(m_line.clusters.size() - 1);
            }
        }
        if (!wrapped)
            finishLine();
    }

    // Cuts the joined line into rows and empties it for the next. An empty line still yields one
    // row. Marks are sorted by offset so that one pass over the cells can place them all.
    void finishLine()
    {
        const TerminalCell blank{};
        TerminalLine out;
        out.reset(m_columns, blank);
        int column = 0;
        std::sort(m_marks.begin(), m_marks.end(),
                  [](const Mark* a, const Mark* b) { return a->offset < b->offset; });
        size_t next = 0;
        const auto place = [&](long offset, int at) {
            for (; next < m_marks.size() && m_marks[next]->offset <= offset; ++next) {
                m_marks[next]->newRow = static_cast<int>(rows.size());
                m_marks[next]->newColumn = at;
            }
        };
        const auto nextRow = [&] {
            out.wrapped = true;
            rows.push_back(std::move(out));
            out = TerminalLine{};
            out.reset(m_columns, blank);
            column = 0;
        };
        const auto& cells = m_line.cells;
        for (size_t i = 0; i < cells.size(); ++i) {
            TerminalCell cell = cells[i];
            if (cell.width == 0)
                continue; // the second half of a wide character, placed with the first
            int width = cell.width == 2 ? 2 : 1;
            if (width == 2 && m_columns < 2) {
                // No room for a wide character at all: a blank keeps its place in the text.
                cell.ch = U' ';
                cell.width = 1;
                cell.attrs &= static_cast<std::uint16_t>(~TerminalAttr::Cluster);
                width = 1;
            }
            // A wide character is never split: at column 79 of 80 it moves to the next row and
            // leaves a blank, which add trims again at the next change of width.
            if (column + width > m_columns)
                nextRow();
            // For a wide character this covers the offsets of both halves, so a mark on the second
            // half lands on the column of the first.
            place(static_cast<long>(i) + width - 1, column);
            TerminalCell& target = out.cells[static_cast<size_t>(column)];
            target = cell;
            if (cell.attrs & TerminalAttr::Cluster) {
                target.attrs &= static_cast<std::uint16_t>(~TerminalAttr::Cluster);
                out.setCluster(column, m_line.clusters[cell.ch]);
            }
            if (width == 2) {
                TerminalCell& half = out.cells[static_cast<size_t>(column + 1)];
                half = cell;
                half.ch = 0;
                half.attrs &= static_cast<std::uint16_t>(~TerminalAttr::Cluster);
                half.width = 0;
            }
            column += width;
        }
        // Marks past the text: right behind it (a cursor after what was typed) goes on to the
        // next row when this one is full; further out (moved on over blanks) stays in the row.
        for (; next < m_marks.size(); ++next) {
            // On 10 columns, a cursor right after 10 cells has gap 0 and goes to column 0 of a new
            // row. With 5 cells and gap 3 it lands on column 8, and larger gaps stop at column 9.
            const long gap = m_marks[next]->offset - static_cast<long>(cells.size());
            if (gap == 0 && column >= m_columns)
                nextRow();
            m_marks[next]->newRow = static_cast<int>(rows.size());
            m_marks[next]->newColumn = static_cast<int>(std::min<long>(column + gap, m_columns - 1));
        }
        rows.push_back(std::move(out));
        m_marks.clear();
        m_line.reset(0, blank);
    }

private:
    int m_columns;
    TerminalLine m_line;
    std::vector<Mark*> m_marks;
};

} // namespace

// Lays out scrollback and screen as one text at the new width, then chooses which resulting row
// becomes the top of the screen. Three marks are followed through the layout: the old top row, the
// cursor and the sealed line.
TerminalScreen::Move TerminalScreen::rewrap(int columns, int rows, int cursorRow, int cursorColumn)
{
    m_primary.straighten();
    m_alt.straighten();
    const std::int64_t first = firstLine();
    cursorRow = std::clamp(cursorRow, 0, m_rows - 1);
    cursorColumn = std::clamp(cursorColumn, 0, m_columns - 1);
    // The screen's content: down to its last written row or the cursor's.
    int contentEnd = cursorRow;
    for (int r = m_rows - 1; r > cursorRow; --r) {
        if (!rowIsBlank(m_primary.lines[static_cast<size_t>(r)])) {
            contentEnd = r;
            break;
        }
    }

    Rewrapper wrap(columns);
    Mark top{0};
    Mark cursor{cursorColumn};
    Mark seal{0};
    // Clamped so that it names either a line still in the scrollback or the screen's first row;
    // otherwise no row would carry the seal mark.
    const std::int64_t sealed = std::clamp(m_sealedLine, first, m_scrolledOut);
    TerminalLine scratch;
    for (int i = 0; i < m_scrollback.size(); ++i) {
        m_scrollback.read(i, m_columns, scratch);
        if (first + i == sealed)
            wrap.add(scratch, scratch.wrapped, {&seal});
        else
            wrap.add(scratch, scratch.wrapped);
    }
    for (int r = 0; r <= contentEnd; ++r) {
        const TerminalLine& line = m_primary.lines[static_cast<size_t>(r)];
        // The last row must end its logical line even if it is marked as wrapped, or its text
        // would stay in the Rewrapper and never reach rows.
        const bool wrapped = line.wrapped && r < contentEnd;
        if (r == 0 && r == cursorRow)
            wrap.add(line, wrapped,
                     sealed == m_scrolledOut ? std::initializer_list<Mark*>{&top, &cursor, &seal}
                                             : std::initializer_list<Mark*>{&top, &cursor});
        else if (r == 0)
            wrap.add(line, wrapped,
                     sealed == m_scrolledOut ? std::initializer_list<Mark*>{&top, &seal}
                                             : std::initializer_list<Mark*>{&top});
        else if (r == cursorRow)
            wrap.add(line, wrapped, {&cursor});
        else
            wrap.add(line, wrapped);
    }
    std::vector<TerminalLine>& out = wrap.rows;
    const int last = std::max(static_cast<int>(out.size()) - 1, cursor.newRow);

    // The screen keeps its first line at the top. Where the content got shorter, lines come
    // back from the scrollback so that it ends as low as before (never lines a clear left
    // there); where it got longer, the top goes into the scrollback, the cursor always shown.
    int start = top.newRow;
    // If 24 rows of content become 12, shorter is 12 and up to 12 earlier rows come back, none
    // from above the seal.
    const int shorter = (contentEnd + 1) - (last - start + 1);
    if (shorter > 0)
        start = std::max(std::min(start, seal.newRow), start - shorter);
    // With the old top at row 100 and content down to 147, 48 rows do not fit in 24: start becomes
    // 124, or the cursor's row if that is higher up. The clamp after it keeps the cursor within
    // the screen.
    if (last - start + 1 > rows)
        start = std::min(last - rows + 1, cursor.newRow);
    start = std::clamp(start, std::max(cursor.newRow - rows + 1, 0), cursor.newRow);

    m_scrollback.clear();
    // Only as many rows as the scrollback can hold are pushed. This loop has to run before the
    // rows from start on are moved out of the vector.
    for (int i = std::max(0, start - m_scrollback.capacity()); i < start; ++i)
        m_scrollback.push(out[static_cast<size_t>(i)]);
    auto& screen = m_primary.lines;
    screen.assign(static_cast<size_t>(rows), TerminalLine{});
    for (int r = 0; r < rows; ++r) {
        const auto from = static_cast<size_t>(start + r);
        if (from < out.size())
            screen[static_cast<size_t>(r)] = std::move(out[from]);
        else
            screen[static_cast<size_t>(r)].reset(columns, TerminalCell{});
    }
    if (!m_alt.empty()) {
        m_alt.lines.resize(static_cast<size_t>(rows));
        for (TerminalLine& line : m_alt.lines) {
            if (line.cells.empty())
                line.reset(columns, TerminalCell{});
            else
                line.resize(columns, TerminalCell{});
        }
    }
    // Row i of the new layout has line number first + i, so both counters are rebuilt from the
    // same base.
    m_scrolledOut = first + start;
    m_sealedLine = first + seal.newRow;
    m_rows = rows;
    m_columns = columns;
    m_wrapPending = false;
    m_lastGlyphRow = -1;
    return {(cursor.newRow - start) - cursorRow, std::min(cursor.newColumn, columns - 1) - cursorColumn};
}

// Counts capacity rather than size, since reserved space is held as well, and includes both grids,
// whichever is shown.
std::size_t TerminalScreen::memoryUsage() const
{
    std::size_t bytes = sizeof(*this) + m_scrollback.memoryUsage();
    for (const Grid* grid : {&m_primary, &m_alt}) {
        bytes += grid->lines.capacity() * sizeof(TerminalLine);
        for (const TerminalLine& line : grid->lines) {
            bytes += line.cells.capacity() * sizeof(TerminalCell) +
                     line.clusters.capacity() * sizeof(std::u32string);
            for (const std::u32string& cluster : line.clusters)
                bytes += cluster.capacity() * sizeof(char32_t);
        }
    }
    return bytes;
}

} // namespace velkor
