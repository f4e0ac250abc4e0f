/*
 * Expands one assignment per entry of the shared role list, alpha included, so new roles need no
 * edit here.
 */
#include "sessions/TerminalSchemeColors.h"

namespace velkor {

TerminalColors toTerminalColors(const TerminalColorScheme& scheme)
{
    TerminalColors colors;
#define VELKOR_TERMINAL_ROLE_COPY(name) colors.name = QColor::fromRgba(scheme.name);
    VELKOR_TERMINAL_COLOR_ROLES(VELKOR_TERMINAL_ROLE_COPY)
#undef VELKOR_TERMINAL_ROLE_COPY
    return colors;
}

} // namespace velkor
