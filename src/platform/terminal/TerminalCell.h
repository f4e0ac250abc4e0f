#pragma once

#include <cstdint>

namespace velkor {

// A cell colour packed in 32 bits: the kind in the top byte, then an ANSI index or an RGB value.
// Keeping indices (not resolved colours) lets a new colour scheme repaint what is already shown.
namespace TerminalColor {
constexpr std::uint32_t KindMask = 0xFF000000u;
constexpr std::uint32_t Default = 0x00000000u;
constexpr std::uint32_t IndexedKind = 0x01000000u;
constexpr std::uint32_t RgbKind = 0x02000000u;

constexpr std::uint32_t indexed(int index)
{
    return IndexedKind | (static_cast<std::uint32_t>(index) & 0xFFu);
}
constexpr std::uint32_t rgb(int red, int green, int blue)
{
    return RgbKind | (static_cast<std::uint32_t>(red & 0xFF) << 16) |
           (static_cast<std::uint32_t>(green & 0xFF) << 8) | static_cast<std::uint32_t>(blue & 0xFF);
}
constexpr std::uint32_t kind(std::uint32_t color)
{
    return color & KindMask;
}
constexpr int index(std::uint32_t color)
{
    return static_cast<int>(color & 0xFFu);
}
constexpr std::uint32_t rgbValue(std::uint32_t color)
{
    return color & 0x00FFFFFFu;
}
} // namespace TerminalColor

namespace TerminalAttr {
constexpr std::uint16_t Bold = 1u << 0;
constexpr std::uint16_t Italic = 1u << 1;
constexpr std::uint16_t Underline = 1u << 2;
constexpr std::uint16_t DoubleUnderline = 1u << 3;
constexpr std::uint16_t Blink = 1u << 4;
constexpr std::uint16_t Reverse = 1u << 5;
constexpr std::uint16_t Strike = 1u << 6;
// Protected against selective erase (DECSCA).
constexpr std::uint16_t Protected = 1u << 7;
// The cell holds combining characters: ch is an index into its line's clusters.
constexpr std::uint16_t Cluster = 1u << 8;
} // namespace TerminalAttr

struct TerminalCell
{
    char32_t ch = 0; // 0 is a blank that was never written or was erased
    std::uint32_t fg = TerminalColor::Default;
    std::uint32_t bg = TerminalColor::Default;
    std::uint16_t attrs = 0;
    std::uint8_t width = 1; // 2 for the first half of a wide character, 0 for its second half

    bool sameLook(const TerminalCell& other) const
    {
        return fg == other.fg && bg == other.bg && attrs == other.attrs;
    }
};

} // namespace velkor
