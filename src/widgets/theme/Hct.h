#pragma once

#include <cstdint>

namespace velkor {

// A colour in the HCT space (CAM16 hue and chroma, CIE L* tone) that the seed schemes are built in.
// Values come from an sRGB colour or from a solve that keeps hue and tone and gives up chroma
// where the requested one is out of gamut.
class Hct
{
public:
    static Hct fromArgb(std::uint32_t argb);
    static Hct from(double hue, double chroma, double tone);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    // Always opaque when made by from(); fromArgb() keeps the given alpha.
    std::uint32_t argb() const { return m_argb; }

private:
    explicit Hct(std::uint32_t argb);

    double m_hue = 0;
    double m_chroma = 0;
    double m_tone = 0;
    std::uint32_t m_argb = 0;
};

// The sRGB and CIE L* helpers the scheme's contrast rules need.
namespace colorspace {
double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(std::uint32_t argb);
} // namespace colorspace

} // namespace velkor
