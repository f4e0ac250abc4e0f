/*
 * Draws the visible rows of a terminal onto a pixel grid, then the cursor on top. setTextStyle
 * turns a style into four fonts and the cell metrics, and columnX and the painting methods place
 * everything by these, so a new style changes the whole geometry at once. paint fetches one line
 * at a time and hands it to paintLine, which lays down backgrounds, then the selection, then text
 * with its lines. The view's default background is not filled here, so the caller has to paint it
 * first.
 */
#include "platform/terminal/TerminalRenderer.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include "platform/terminal/Terminal.h"

namespace velkor {

namespace {

constexpr std::uint16_t FontAttrs = TerminalAttr::Bold | TerminalAttr::Italic;
// Attributes that leave a mark even on a blank cell, so paintLine can't skip such cells.
constexpr std::uint16_t LineAttrs =
    TerminalAttr::Underline | TerminalAttr::DoubleUnderline | TerminalAttr::Strike;

// Cells whose background paints the same, compared without resolving colours.
std::uint64_t backgroundKey(const TerminalCell& cell)
{
    // Bit 32 keeps a reversed cell apart from a plain one with the same number: fg 5 reversed
    // gives 0x100000005, bg 5 gives 5. They must not share a run, because colorOf resolves them
    // against different fallbacks.
    if (cell.attrs & TerminalAttr::Reverse)
        return (std::uint64_t{1} << 32) | cell.fg;
    return cell.bg;
}

bool isBlank(char32_t c)
{
    return c == 0 || c == U' ';
}

// Characters drawn in runs: the font's own advance keeps them on the grid.
bool runnable(const TerminalCell& cell)
{
    // A ch of 0 passes too, and paintLine turns it into a space. The second half of a wide
    // character has width 0 and so ends a run.
    return cell.width == 1 && !(cell.attrs & TerminalAttr::Cluster) && cell.ch < 0x7F;
}

QColor opaqueIfClear(QColor color)
{
    // A scheme may leave its selection colour fully transparent; it still has to show.
    if (color.alpha() == 0)
        color.setAlpha(255);
    return color;
}

} // namespace

TerminalRenderer::TerminalRenderer()
{
    setTextStyle(TerminalTextStyle{});
}

void TerminalRenderer::setTextStyle(const TerminalTextStyle& style)
{
    QFont font;
    QStringList families{style.fontFamily};
    families += style.fallbackFamilies;
    font.setFamilies(families);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setKerning(false);
    // Qt wants a pixel size above zero, hence the floor of 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.fontSize))));
    // The slots follow fontIndex: bit 0 is bold, bit 1 is italic. Change both together.
    m_fonts[0] = font;
    m_fonts[1] = font;
    m_fonts[1].setBold(true);
    m_fonts[2] = font;
    m_fonts[2].setItalic(true);
    m_fonts[3] = m_fonts[1];
    m_fonts[3].setItalic(true);
    // A font file that is its family's only face has no bold to give, and the toolkit neither
    // thickens it nor may a face of another family stand in (other letters, other widths): such
    // bold is the regular face drawn twice, one pixel apart.
    const QString family = QFontInfo(font).family();
    // The slot before each bold one has the same slant without bold: 0 for 1, and 2 for 3.
    for (int i : {1, 3}) {
        const QFontInfo bold(m_fonts[i]);
        const bool ownBold =
            bold.family() == family && QFontDatabase::weight(bold.family(), bold.styleName()) >= 600;
        m_overstrike[i] = !ownBold;
        if (!ownBold) {
            m_fonts[i] = m_fonts[i - 1];
        }
    }

    const QFontMetricsF metrics(font);
    // The width stays fractional; only columnX rounds, so the error does not add up along a row.
    m_cellWidth = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    const double fontHeight = metrics.height();
    // The font's own height is the lower limit, so a small lineHeight cannot make rows overlap:
    // size 14 at 1.2 gives 17, but a font height of 18.6 raises the cell to 19.
    m_cellHeight = std::max(static_cast<int>(std::ceil(style.fontSize * style.lineHeight)),
                            static_cast<int>(std::ceil(fontHeight)));
    // Spare height is split evenly above and below the text: a cell of 20, a font height of 16 and
    // an ascent of 12 put the baseline at 2 + 12 = 14.
    m_ascent = static_cast<int>(std::lround((m_cellHeight - fontHeight) / 2 + metrics.ascent()));
    m_stroke = std::max(1, static_cast<int>(std::lround(metrics.lineWidth())));
    // Keeps the underline below the baseline and inside the cell: with height 20, ascent 15 and
    // stroke 1 the offset is at most 4, the cell's last pixel row. The inner max keeps the bounds
    // in order, as std::clamp requires.
    m_underline = std::clamp(static_cast<int>(std::lround(metrics.underlinePos())), 1,
                             std::max(1, m_cellHeight - m_ascent - m_stroke));
    m_strike = std::max(1, static_cast<int>(std::lround(metrics.strikeOutPos())));
}

int TerminalRenderer::columnX(int column) const
{
    // With a width of 8.4, columns 0 to 3 start at 0, 8, 17 and 25. Widths must be taken as the
    // difference of two columnX values, so that neighbouring rectangles meet without gaps.
    return static_cast<int>(std::lround(column * m_cellWidth));
}

const QFont& TerminalRenderer::fontFor(std::uint16_t attrs) const
{
    return m_fonts[fontIndex(attrs)];
}

int TerminalRenderer::fontIndex(std::uint16_t attrs)
{
    return ((attrs & TerminalAttr::Bold) ? 1 : 0) + ((attrs & TerminalAttr::Italic) ? 2 : 0);
}

// `at` lies on the baseline. The painter's font must already come from fontFor with the same
// attrs, or the second strike won't match it.
void TerminalRenderer::drawText(QPainter& painter, QPoint at, const QString& text, std::uint16_t attrs) const
{
    painter.drawText(at, text);
    if (m_overstrike[fontIndex(attrs)])
        painter.drawText(at + QPoint(1, 0), text);
}

QColor TerminalRenderer::colorOf(const TerminalCell& cell, bool reverseScreen, bool background) const
{
    // Reverse video swaps the pair: per cell (SGR 7) and for the whole screen (DECSCNM).
    const bool useFg = !background != ((cell.attrs & TerminalAttr::Reverse) != 0);
    // The screen-wide reversal changes only the fallback; the cell's own value is passed on as it
    // is. A plain cell's background on a reversed screen falls back to the foreground colour, and
    // a reversed cell there gets the background colour again.
    const QColor& fallback = (useFg != reverseScreen) ? m_colors.foreground : m_colors.background;
    return m_colors.resolve(useFg ? cell.fg : cell.bg, fallback);
}

void TerminalRenderer::paint(QPainter& painter, const Terminal& terminal, const Frame& frame) const
{
    const std::int64_t lastLine = terminal.screenTopLine() + terminal.rows() - 1;
    TerminalLine scratch;
    for (int r = 0; r < frame.rows; ++r) {
        const std::int64_t number = frame.topLine + r;
        if (number > lastLine)
            break;
        // The scratch line is reused for each row, so finish with this reference before the next
        // call to line().
        const TerminalLine& line = terminal.line(number, scratch);
        // -1 for both means no selection: paintLine clamps them to the empty range 0 to -1.
        int from = -1;
        int to = -1;
        if (frame.selectionStart && frame.selectionEnd && number >= frame.selectionStart->line &&
            number <= frame.selectionEnd->line) {
            from = number == frame.selectionStart->line ? frame.selectionStart->column : 0;
            to = number == frame.selectionEnd->line ? frame.selectionEnd->column + 1
                                                    : static_cast<int>(line.cells.size());
        }
        paintLine(painter, terminal, line, rowY(r), from, to);
    }

    if (!frame.showCursor || !terminal.cursorVisible())
        return;
    const TerminalPos cursor = terminal.cursor();
    // The cursor's line counts the scrollback too, so a view scrolled away from it yields a row
    // outside the frame.
    const std::int64_t row = cursor.line - frame.topLine;
    if (row < 0 || row >= frame.rows || cursor.column >= terminal.columns())
        return;
    const TerminalLine& line = terminal.line(cursor.line, scratch);
    const auto column =
        static_cast<size_t>(std::clamp(cursor.column, 0, static_cast<int>(line.cells.size()) - 1));
    const TerminalCell& cell = line.cells[column];
    const int span = cell.width == 2 ? 2 : 1;
    const int x = columnX(static_cast<int>(column));
    const int y = rowY(static_cast<int>(row));
    const QRect block(x, y, columnX(static_cast<int>(column) + span) - x, m_cellHeight);
    if (frame.hollowCursor) {
        const int stroke = std::max(1, m_stroke);
        // The outline is made opaque even when the block colour is translucent; the strips overlap
        // at the corners, which would otherwise blend twice.
        QColor color = m_colors.cursor;
        color.setAlpha(255);
        painter.fillRect(QRect(block.left(), block.top(), block.width(), stroke), color);
        // QRect::bottom() is the last row inside the rectangle: for top 40 and height 20 it is 59,
        // so a stroke of 2 starts at 58.
        painter.fillRect(QRect(block.left(), block.bottom() - stroke + 1, block.width(), stroke), color);
        painter.fillRect(QRect(block.left(), block.top(), stroke, block.height()), color);
        painter.fillRect(QRect(block.right() - stroke + 1, block.top(), stroke, block.height()), color);
        return;
    }
    painter.fillRect(block, m_colors.cursor);
    // An opaque block hides its character: draw it again in the background colour.
    const std::u32string_view chars = line.cellChars(static_cast<int>(column));
    // Under a translucent block the character painted by paintLine still shows through, so it is
    // not drawn again.
    if (m_colors.cursor.alpha() == 255 && !chars.empty() && !isBlank(chars[0])) {
        painter.setFont(fontFor(cell.attrs));
        painter.setPen(colorOf(cell, terminal.reverseVideo(), true));
        drawText(painter, QPoint(x, y + m_ascent),
                 QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size())), cell.attrs);
    }
}

void TerminalRenderer::paintLine(QPainter& painter, const Terminal& terminal, const TerminalLine& line, int y,
                                 int selectFrom, int selectTo) const
{
    const bool reverseScreen = terminal.reverseVideo();
    const auto& cells = line.cells;
    const int n = static_cast<int>(cells.size());
    const std::uint64_t defaultKey = backgroundKey(TerminalCell{});

    // Backgrounds, one rectangle per run of equal colour; the default one is already there.
    for (int c = 0; c < n;) {
        const std::uint64_t key = backgroundKey(cells[static_cast<size_t>(c)]);
        const int start = c;
        while (c < n && backgroundKey(cells[static_cast<size_t>(c)]) == key)
            ++c;
        // On a reversed screen even default cells need filling, because what the caller painted is
        // the unreversed background.
        if (key != defaultKey || reverseScreen) {
            const int x = columnX(start);
            painter.fillRect(QRect(x, y, columnX(c) - x, m_cellHeight),
                             colorOf(cells[static_cast<size_t>(start)], reverseScreen, true));
        }
    }

    // Painted after the backgrounds and before the text, so glyphs keep their own colours on top
    // of the selection.
    selectFrom = std::max(selectFrom, 0);
    selectTo = std::min(selectTo, n);
    if (selectFrom < selectTo) {
        const int x = columnX(selectFrom);
        painter.fillRect(QRect(x, y, columnX(selectTo) - x, m_cellHeight), opaqueIfClear(m_colors.selection));
    }

    // Takes its colour from the painter's pen, so the cell's pen must be set first. A double
    // underline leaves a gap of one stroke: with stroke 1 and offset 2 the lines lie 2 and 4
    // pixels below the baseline.
    auto decorate = [&](std::uint16_t attrs, int from, int to) {
        if (!(attrs & LineAttrs))
            return;
        const int x0 = columnX(from);
        const int width = columnX(to) - x0;
        const int baseline = y + m_ascent;
        if (attrs & (TerminalAttr::Underline | TerminalAttr::DoubleUnderline))
            painter.fillRect(QRect(x0, baseline + m_underline, width, m_stroke), painter.pen().color());
        if (attrs & TerminalAttr::DoubleUnderline)
            painter.fillRect(QRect(x0, baseline + m_underline + 2 * m_stroke, width, m_stroke),
                             painter.pen().color());
        if (attrs & TerminalAttr::Strike)
            painter.fillRect(QRect(x0, baseline - m_strike, width, m_stroke), painter.pen().color());
    };

    QString text;
    for (int c = 0; c < n;) {
        const TerminalCell& cell = cells[static_cast<size_t>(c)];
        if (cell.width == 0) {
            ++c;
            continue;
        }
        const std::u32string_view chars = line.cellChars(c);
        const bool blank = chars.empty() || (chars.size() == 1 && isBlank(chars[0]));
        // An underlined or struck space goes on, since its line must still be drawn.
        if (blank && !(cell.attrs & LineAttrs)) {
            ++c;
            continue;
        }
        painter.setPen(colorOf(cell, reverseScreen, false));
        painter.setFont(fontFor(cell.attrs));
        if (!runnable(cell)) {
            // Wide, combined and non-ASCII characters are placed one by one on their cells.
            const int span = cell.width == 2 ? 2 : 1;
            if (!blank)
                drawText(painter, QPoint(columnX(c), y + m_ascent),
                         QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size())), cell.attrs);
            decorate(cell.attrs, c, c + span);
            c += span;
            continue;
        }
        const int start = c;
        text.clear();
        // The first pass takes the starting cell itself, which is what moves c forward; this
        // relies on sameLook holding between a cell and itself.
        while (c < n) {
            const TerminalCell& next = cells[static_cast<size_t>(c)];
            if (!runnable(next) || !next.sameLook(cell))
                break;
            // Unwritten cells inside a run become spaces, so the characters after them stay in
            // their columns. The cast loses nothing, as runnable admits only ch below 0x7F.
            text.append(QChar(next.ch == 0 ? u' ' : static_cast<char16_t>(next.ch)));
            ++c;
        }
        drawText(painter, QPoint(columnX(start), y + m_ascent), text, cell.attrs);
        decorate(cell.attrs, start, c);
    }
}

} // namespace velkor
