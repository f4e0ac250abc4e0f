#pragma once

#include <cstdint>
#include <optional>

#include <QFont>
#include <QPoint>
#include <QSizeF>

#include "platform/terminal/TerminalColors.h"
#include "platform/terminal/TerminalLine.h"
#include "platform/terminal/TerminalPos.h"
#include "platform/terminal/TerminalTextStyle.h"

class QPainter;

namespace velkor {

class Terminal;

// Paints terminal lines onto a grid of equal cells: backgrounds, selection, text and the block
// cursor. Owns the fonts and the cell metrics of one text style.
class TerminalRenderer
{
public:
    struct Frame
    {
        std::int64_t topLine = 0;
        int rows = 0;
        std::optional<TerminalPos> selectionStart; // both ends included
        std::optional<TerminalPos> selectionEnd;
        bool showCursor = true;
        bool hollowCursor = false; // an outline of the block, the character left as it is
    };

    TerminalRenderer();

    void setTextStyle(const TerminalTextStyle& style);
    void setColors(const TerminalColors& colors) { m_colors = colors; }
    const TerminalColors& colors() const { return m_colors; }
    double cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    // Left edge of a column and top of a row, in pixels from the grid's origin.
    int columnX(int column) const;
    int rowY(int row) const { return row * m_cellHeight; }

    void paint(QPainter& painter, const Terminal& terminal, const Frame& frame) const;

private:
    const QFont& fontFor(std::uint16_t attrs) const;
    static int fontIndex(std::uint16_t attrs);
    // Text in the look of `attrs`, bold drawn twice where the font has no bold face of its own.
    void drawText(QPainter& painter, QPoint at, const QString& text, std::uint16_t attrs) const;
    void paintLine(QPainter& painter, const Terminal& terminal, const TerminalLine& line, int y,
                   int selectFrom, int selectTo) const;
    QColor colorOf(const TerminalCell& cell, bool reverseScreen, bool background) const;

    TerminalColors m_colors;
    QFont m_fonts[4]; // regular, bold, italic, bold italic
    bool m_overstrike[4] = {};
    double m_cellWidth = 8;
    int m_cellHeight = 17;
    int m_ascent = 13;
    int m_underline = 2; // below the baseline
    int m_strike = 4;    // above the baseline
    int m_stroke = 1;
};

} // namespace velkor
