#pragma once

#include <array>
#include <optional>

#include <QString>

#include "core/theme/TerminalColorScheme.h"

namespace velkor {

// A built-in terminal colour scheme; the id is what the settings store.
struct TerminalThemePreset
{
    const char* id;
    const char* name;
    TerminalColorScheme scheme;

    QString idText() const { return QString::fromLatin1(id); }
    QString nameText() const { return QString::fromLatin1(name); }
};

// The seven presets in menu order; "default" is first.
const std::array<TerminalThemePreset, 7>& terminalThemePresets();

// The preset whose id equals the text exactly; "default" for none or an unknown id.
const TerminalThemePreset& terminalThemePresetById(const std::optional<QString>& id);

} // namespace velkor
