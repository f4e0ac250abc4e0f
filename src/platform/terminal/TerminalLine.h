#pragma once

#include <limits>
#include <string>
#include <vector>

#include <QString>

#include "platform/terminal/TerminalCell.h"

namespace velkor {

// One row of cells, on screen or unpacked from the scrollback.
class TerminalLine
{
public:
    std::vector<TerminalCell> cells;
    // Characters of cells that carry combining marks (TerminalAttr::Cluster).
    std::vector<std::u32string> clusters;
    // The last cell's text continues on the next line (an automatic wrap, not a line break).
    bool wrapped = false;
    // Kept by the screen that owns the line: every cell from here on is TerminalCell{}, unwritten
    // since the screen blanked the line. Whoever else writes cells leaves it alone; as it starts,
    // it promises nothing.
    int blankFrom = std::numeric_limits<int>::max();

    void reset(int columns, const TerminalCell& blank);
    void resize(int columns, const TerminalCell& blank);
    // The characters of one cell; empty for a blank or the second half of a wide character.
    std::u32string_view cellChars(int column) const;
    void setCluster(int column, std::u32string_view chars);
    // The text of [from, to), trailing blanks dropped unless the line wraps.
    QString text(int from, int to) const;
};

} // namespace velkor
