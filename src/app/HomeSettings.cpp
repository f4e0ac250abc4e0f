#include "app/HomeSettings.h"

#include "sessions/TerminalThemePreset.h"

namespace velkor {

TerminalColorScheme HomeSettings::defaultTerminalColorScheme()
{
    return terminalThemePresetById(std::nullopt).scheme;
}

} // namespace velkor
