#pragma once

#include <cstdint>

#include "core/theme/ThemeBrightness.h"
#include "widgets/theme/ColorScheme.h"

namespace velkor {

// The Material 3 tonal-spot scheme of a seed colour at standard contrast: five tonal palettes
// around the seed's hue (plus a fixed red one for errors), each role a tone of its palette moved
// as far as its contrast with its background requires. The seed's alpha is ignored.
ColorScheme seedColorScheme(std::uint32_t seedArgb, ThemeBrightness brightness);

} // namespace velkor
