/*
 * Turns packed cell colours into QColors: resolve() branches on the kind byte and hands indexed
 * ones to indexed(), which reads the scheme below 16 and computes the rest.
 */
#include "platform/terminal/TerminalColors.h"

#include <algorithm>

#include "platform/terminal/TerminalCell.h"

namespace velkor {

QColor TerminalColors::indexed(int index) const
{
    const QColor* ansi[16] = {&black,       &red,           &green,       &yellow,
                              &blue,        &magenta,       &cyan,        &white,
                              &brightBlack, &brightRed,     &brightGreen, &brightYellow,
                              &brightBlue,  &brightMagenta, &brightCyan,  &brightWhite};
    if (index < 0)
        index = 0;
    if (index < 16)
        return *ansi[index];
    if (index < 232) {
        const int i = index - 16;
        // Levels run 0, 95, 135 up to 255, so zero needs its own case. Index 208 gives i = 192,
        // digits 5, 2, 0 and the colour (255, 135, 0).
        auto level = [](int v) { return v == 0 ? 0 : 55 + v * 40; };
        return QColor(level(i / 36), level((i / 6) % 6), level(i % 6));
    }
    // Greys go from 8 at 232 to 238 at 255; larger indices get that last grey.
    const int grey = 8 + (std::min(index, 255) - 232) * 10;
    return QColor(grey, grey, grey);
}

QColor TerminalColors::resolve(std::uint32_t packed, const QColor& fallback) const
{
    switch (TerminalColor::kind(packed)) {
    case TerminalColor::IndexedKind:
        return indexed(TerminalColor::index(packed));
    case TerminalColor::RgbKind:
        return QColor::fromRgb(TerminalColor::rgbValue(packed) | 0xFF000000u);
    // Default carries no colour of its own, so the caller's fallback decides.
    default:
        return fallback;
    }
}

} // namespace velkor
