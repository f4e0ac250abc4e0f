#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QList>
#include <QWidget>

#include "core/theme/TerminalColorScheme.h"

namespace velkor {

class ColorSwatchTile;

// Edits the terminal colours one by one: "Foreground", "Background", "Cursor", "Selection", then
// under "ANSI Colors" the sixteen colours in two columns, normal left and bright right. Each
// change is reported at once as the whole scheme; the three search colours are carried over.
class TerminalThemeEditor final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalThemeEditor)

public:
    struct Row
    {
        const char* label;
        std::uint32_t TerminalColorScheme::*field;
    };
    // The rows in the order shown.
    static const std::array<Row, 20>& rows();

    TerminalThemeEditor(const TerminalColorScheme& scheme, std::function<void(TerminalColorScheme)> onChanged,
                        QWidget* parent = nullptr);

    // A scheme from outside (a preset chosen, a restored setting) replaces the working copy.
    void setScheme(const TerminalColorScheme& scheme);
    const TerminalColorScheme& workingScheme() const { return m_working; }
    // The tiles in the order of rows().
    const QList<ColorSwatchTile*>& tiles() const { return m_tiles; }

private:
    void edit(std::uint32_t TerminalColorScheme::*field, std::uint32_t argb);

    TerminalColorScheme m_working;
    std::function<void(TerminalColorScheme)> m_onChanged;
    QList<ColorSwatchTile*> m_tiles;
};

} // namespace velkor
