#pragma once

#include "platform/terminal/TerminalColors.h"
#include "core/theme/TerminalColorScheme.h"

namespace velkor {

// The colours a terminal view paints with, role by role from the scheme.
TerminalColors toTerminalColors(const TerminalColorScheme& scheme);

} // namespace velkor
