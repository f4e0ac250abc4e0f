/*
 * Measures the contrast of two colours from their relative luminance and falls back to a fixed
 * light or dark colour when a preferred one is too faint.
 */
#include "widgets/theme/Contrast.h"

#include <algorithm>
#include <cmath>

namespace velkor {

namespace {

double luminance(const QColor& color)
{
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// The result is opaque: the bottom colour's own alpha is not read.
QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

} // namespace

double contrastRatio(const QColor& foreground, const QColor& background)
{
    const QColor bg = background.toRgb();
    const double a = luminance(over(foreground.toRgb(), bg)) + 0.05;
    // The 0.05 keeps the divisor above zero for black; white on black gives 1.05 / 0.05 = 21.
    const double b = luminance(bg) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

QColor readableOn(const QColor& background, const QColor& preferred, double minimumRatio)
{
    if (contrastRatio(preferred, background) >= minimumRatio)
        return preferred;
    const QColor light(0xEE, 0xEE, 0xEE);
    const QColor dark(0x1A, 0x1A, 0x1A);
    // Light wins a tie, and the better of the two is returned even if it misses minimumRatio.
    return contrastRatio(light, background) >= contrastRatio(dark, background) ? light : dark;
}

} // namespace velkor
