#pragma once

#include <cstdint>

#include "widgets/theme/Hct.h"

namespace velkor {

// All tones of one hue at one chroma; a tone whose chroma is out of gamut gets the most there is.
class TonalPalette
{
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    std::uint32_t tone(double tone) const { return Hct::from(m_hue, m_chroma, tone).argb(); }

private:
    double m_hue;
    double m_chroma;
};

} // namespace velkor
