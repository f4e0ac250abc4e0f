#pragma once

#include "core/theme/TerminalColorScheme.h"
#include "platform/terminal/TerminalColors.h"

namespace velkor {

// The colours a terminal view paints with, role by role from the scheme.
TerminalColors toTerminalColors(const TerminalColorScheme& scheme);

} // namespace velkor
