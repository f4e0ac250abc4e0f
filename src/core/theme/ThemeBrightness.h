#pragma once

namespace velkor {

enum class ThemeBrightness
{
    Light,
    Dark,
};

} // namespace velkor
