#pragma once

#include <QString>

namespace velkor {

// The smart terminal's settings in use: on or off, the pause before suggestions, and the name of the
// key that accepts the first one ("ArrowRight", "Tab", "Enter" or "Space").
struct SmartTerminalSettings
{
    bool enabled = true;
    int delayMs = 200;
    QString acceptKey = QStringLiteral("ArrowRight");

    bool operator==(const SmartTerminalSettings&) const = default;
};

} // namespace velkor
