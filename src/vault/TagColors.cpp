#include "vault/TagColors.h"

#include <cmath>

namespace velkor {

QColor tagColor(qint64 argb)
{
    return QColor::fromRgba(static_cast<QRgb>(static_cast<quint32>(argb & 0xFFFFFFFF)));
}

double relativeLuminance(const QColor& color)
{
    const auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

bool isDarkTagColor(const QColor& color)
{
    const double l = relativeLuminance(color) + 0.05;
    return !(l * l > 0.15);
}

} // namespace velkor
