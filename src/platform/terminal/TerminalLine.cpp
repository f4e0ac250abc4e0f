#include "platform/terminal/TerminalLine.h"

#include <algorithm>
#include <cstring>

namespace velkor {

void TerminalLine::reset(int columns, const TerminalCell& blank)
{
    // A copy the cells cannot alias, so the fill is plain stores (every scrolled line comes here).
    const TerminalCell fill = blank;
    const auto count = static_cast<size_t>(columns);
    if (cells.size() == count) {
        for (TerminalCell& cell : cells)
            std::memcpy(&cell, &fill, sizeof fill);
    } else {
        cells.assign(count, fill);
    }
    clusters.clear();
    wrapped = false;
}

void TerminalLine::resize(int columns, const TerminalCell& blank)
{
    const auto count = static_cast<size_t>(columns);
    if (count < cells.size()) {
        cells.resize(count);
        // A wide character cut in half by the new edge would draw past it.
        if (!cells.empty() && cells.back().width == 2)
            cells.back() = blank;
        wrapped = false;
    } else {
        cells.resize(count, blank);
    }
}

std::u32string_view TerminalLine::cellChars(int column) const
{
    const TerminalCell& cell = cells[static_cast<size_t>(column)];
    if (cell.width == 0)
        return {};
    if (cell.attrs & TerminalAttr::Cluster) {
        if (cell.ch < clusters.size())
            return clusters[cell.ch];
        return {};
    }
    if (cell.ch == 0)
        return {};
    return {&cell.ch, 1};
}

void TerminalLine::setCluster(int column, std::u32string_view chars)
{
    TerminalCell& cell = cells[static_cast<size_t>(column)];
    // Rewrites of clustered cells would otherwise grow the table for ever; drop it when it is mostly dead.
    if (clusters.size() >= cells.size() * 2 + 8) {
        std::vector<std::u32string> live;
        for (TerminalCell& c : cells) {
            if ((c.attrs & TerminalAttr::Cluster) && c.ch < clusters.size() && &c != &cell) {
                live.push_back(std::move(clusters[c.ch]));
                c.ch = static_cast<char32_t>(live.size() - 1);
            }
        }
        clusters = std::move(live);
    }
    clusters.emplace_back(chars);
    cell.ch = static_cast<char32_t>(clusters.size() - 1);
    cell.attrs |= TerminalAttr::Cluster;
}

QString TerminalLine::text(int from, int to) const
{
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(cells.size()));
    // A wrapped row keeps the blanks that were written at its end (they belong to the text that
    // goes on); cells never written are dropped either way.
    const bool keepSpaces = wrapped && to >= static_cast<int>(cells.size());
    std::u32string out;
    size_t keep = 0;
    for (int column = from; column < to; ++column) {
        const TerminalCell& cell = cells[static_cast<size_t>(column)];
        if (cell.width == 0)
            continue;
        const std::u32string_view chars = cellChars(column);
        if (chars.empty()) {
            out.push_back(U' ');
            continue;
        }
        out.append(chars);
        if (keepSpaces || chars != std::u32string_view(U" "))
            keep = out.size();
    }
    out.resize(keep);
    return QString::fromUcs4(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace velkor
