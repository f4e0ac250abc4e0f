#pragma once

namespace velkor {

enum class ThemeBrightness
{
    light,
    dark,
};

} // namespace velkor
