#pragma once

#include <QString>
#include <QStringList>

namespace velkor {

// The font of a terminal view. The size is in pixels and is used as given: the view follows
// no system text scaling, so a size always gives the same grid.
struct TerminalTextStyle
{
    QString fontFamily = QStringLiteral("monospace");
    QStringList fallbackFamilies;
    double fontSize = 14.0;
    // Row height as a multiple of the font size.
    double lineHeight = 1.2;

    bool operator==(const TerminalTextStyle&) const = default;
};

} // namespace velkor
