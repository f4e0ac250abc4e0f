#pragma once

#include "app/HomeSettings.h"
#include "sessions/SessionView.h"

namespace velkor {

// The look every terminal of the workspace takes from the settings in use: the colour scheme, the
// preset id for the "Style" menu, and the terminal font (the custom family or "monospace", the
// size, a row of 1.2 and the fallback families).
SessionView::Look workspaceLook(const HomeSettings& settings);
// The smart-terminal settings in use.
SmartTerminalSettings smartTerminalSettings(const HomeSettings& settings);

} // namespace velkor
