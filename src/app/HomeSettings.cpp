/*
 * Takes the default terminal colours from the preset chosen without an id.
 */
#include "app/HomeSettings.h"

#include "core/theme/TerminalThemePreset.h"

namespace velkor {

TerminalColorScheme HomeSettings::defaultTerminalColorScheme()
{
    return terminalThemePresetById(std::nullopt).scheme;
}

} // namespace velkor
