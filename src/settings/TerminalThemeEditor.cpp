/*
 * Shows one tile for each colour of a terminal scheme and keeps a working copy of that scheme. One
 * table drives both the building of the tiles and their later refresh. An edit in a tile changes
 * one field of the copy and passes the whole scheme to the callback, while setScheme replaces the
 * copy and recolours the tiles without calling it.
 */
#include "settings/TerminalThemeEditor.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "settings/ColorSwatchTile.h"
#include "settings/SettingsControls.h"

namespace velkor {

namespace {

using S = TerminalColorScheme;

} // namespace

// The order is the layout: the first four rows get full width, the rest fill a two-column grid
// with each normal colour left of its bright one. A row put in or taken out must keep these pairs
// together.
const std::array<TerminalThemeEditor::Row, 20>& TerminalThemeEditor::rows()
{
    static constexpr std::array<Row, 20> table{{
        {"Foreground", &S::foreground},
        {"Background", &S::background},
        {"Cursor", &S::cursor},
        {"Selection", &S::selection},
        {"Black", &S::black},
        {"Bright Black", &S::brightBlack},
        {"Red", &S::red},
        {"Bright Red", &S::brightRed},
        {"Green", &S::green},
        {"Bright Green", &S::brightGreen},
        {"Yellow", &S::yellow},
        {"Bright Yellow", &S::brightYellow},
        {"Blue", &S::blue},
        {"Bright Blue", &S::brightBlue},
        {"Magenta", &S::magenta},
        {"Bright Magenta", &S::brightMagenta},
        {"Cyan", &S::cyan},
        {"Bright Cyan", &S::brightCyan},
        {"White", &S::white},
        {"Bright White", &S::brightWhite},
    }};
    return table;
}

TerminalThemeEditor::TerminalThemeEditor(const TerminalColorScheme& scheme,
                                         std::function<void(TerminalColorScheme)> onChanged, QWidget* parent)
    : QWidget(parent), m_working(scheme), m_onChanged(std::move(onChanged))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(0);

    int index = 0;
    for (const Row& row : rows()) {
        const auto field = row.field;
        auto* tile = new ColorSwatchTile(
            QString::fromLatin1(row.label), m_working.*field,
            [this, field](std::uint32_t argb) { edit(field, argb); }, this);
        // Tiles are appended in table order, so tile i shows row i; setScheme depends on this.
        m_tiles.append(tile);
        if (index < 4) {
            layout->addWidget(tile);
        } else {
            // Red has index 6, so ansi is 2 and it lands in grid row 1, column 0; Bright Red, with
            // ansi 3, lands beside it in column 1.
            const int ansi = index - 4;
            grid->addWidget(tile, ansi / 2, ansi % 2);
        }
        // The heading follows the fourth tile, after the last full-width row.
        if (index == 3) {
            layout->addSpacing(12);
            // The weight is set before the label is first styled: the style sheet keeps the font
            // it first saw and puts it back on every restyle (a theme change).
            auto* heading = new QLabel(QStringLiteral("ANSI Colors"), this);
            heading->setTextFormat(Qt::PlainText);
            QFont font = heading->font();
            font.setBold(true);
            heading->setFont(font);
            setTextRole(heading, TextRole::Body);
            heading->setContentsMargins(12, 0, 0, 0);
            layout->addWidget(heading);
            layout->addSpacing(8);
        }
        ++index;
    }
    // Added after the loop so that the grid sits below the heading.
    layout->addLayout(grid);
}

void TerminalThemeEditor::setScheme(const TerminalColorScheme& scheme)
{
    // Skips the recolouring when nothing differs, as when an edit made here comes back through the
    // tab's setValues.
    if (scheme == m_working)
        return;
    m_working = scheme;
    for (qsizetype i = 0; i < m_tiles.size(); ++i)
        m_tiles.at(i)->setColor(m_working.*(rows()[std::size_t(i)].field));
}

void TerminalThemeEditor::edit(std::uint32_t TerminalColorScheme::*field, std::uint32_t argb)
{
    // The copy is updated before the callback runs, so a setScheme made from within it with the
    // same scheme returns early, and the next edit builds on this one.
    m_working = m_working.copyWith(field, argb);
    if (m_onChanged)
        m_onChanged(m_working);
}

} // namespace velkor
