#pragma once

#include <array>

#include <QColor>
#include <QtGlobal>

namespace velkor {

// The colours a new tag can get: grey, then the primary colours of the Material palette at shade
// 500 in the palette's order (red, pink, ... blue grey).
inline constexpr std::array<quint32, 19> kTagSwatches{
    0xFF9E9E9E, 0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5, 0xFF2196F3,
    0xFF03A9F4, 0xFF00BCD4, 0xFF009688, 0xFF4CAF50, 0xFF8BC34A, 0xFFCDDC39, 0xFFFFEB3B,
    0xFFFFC107, 0xFFFF9800, 0xFFFF5722, 0xFF795548, 0xFF607D8B,
};

// A tag's stored ARGB value as a colour (alpha, red, green, blue from the high byte down).
QColor tagColor(qint64 argb);

// WCAG 2.0 relative luminance of the colour (alpha ignored).
double relativeLuminance(const QColor& color);

// Whether text on this colour should be white: it counts as dark unless (L + 0.05)^2 > 0.15.
bool isDarkTagColor(const QColor& color);

} // namespace velkor
