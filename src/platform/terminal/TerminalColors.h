#pragma once

#include <cstdint>

#include <QColor>

namespace velkor {

// The 23 colours a terminal view paints with, one field per role of the terminal colour scheme.
// Kept as a plain value here so the scheme record of the sessions can fill it without this
// library depending on it. Defaults are the "Default" preset.
struct TerminalColors
{
    QColor cursor = QColor::fromRgba(0xAAAEAFADu);
    QColor selection = QColor::fromRgba(0xAAAEAFADu);
    QColor foreground = QColor::fromRgba(0xFFCCCCCCu);
    QColor background = QColor::fromRgba(0xFF1E1E1Eu);
    QColor black = QColor::fromRgba(0xFF000000u);
    QColor red = QColor::fromRgba(0xFFCD3131u);
    QColor green = QColor::fromRgba(0xFF0DBC79u);
    QColor yellow = QColor::fromRgba(0xFFE5E510u);
    QColor blue = QColor::fromRgba(0xFF2472C8u);
    QColor magenta = QColor::fromRgba(0xFFBC3FBCu);
    QColor cyan = QColor::fromRgba(0xFF11A8CDu);
    QColor white = QColor::fromRgba(0xFFE5E5E5u);
    QColor brightBlack = QColor::fromRgba(0xFF666666u);
    QColor brightRed = QColor::fromRgba(0xFFF14C4Cu);
    QColor brightGreen = QColor::fromRgba(0xFF23D18Bu);
    QColor brightYellow = QColor::fromRgba(0xFFF5F543u);
    QColor brightBlue = QColor::fromRgba(0xFF3B8EEAu);
    QColor brightMagenta = QColor::fromRgba(0xFFD670D6u);
    QColor brightCyan = QColor::fromRgba(0xFF29B8DBu);
    QColor brightWhite = QColor::fromRgba(0xFFFFFFFFu);
    QColor searchHitBackground = QColor::fromRgba(0xFFFFFF2Bu);
    QColor searchHitBackgroundCurrent = QColor::fromRgba(0xFF31FF26u);
    QColor searchHitForeground = QColor::fromRgba(0xFF000000u);

    // ANSI colour 0..15 from the scheme, 16..255 from the standard 6x6x6 cube and grey ramp.
    QColor indexed(int index) const;
    // The colour of a packed cell colour; `fallback` stands for the default colour.
    QColor resolve(std::uint32_t packed, const QColor& fallback) const;

    bool operator==(const TerminalColors&) const = default;
};

} // namespace velkor
