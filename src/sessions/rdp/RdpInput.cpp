/*
 * Turns the view's pointer positions and button bits into the values sent to the remote side.
 */
#include "sessions/rdp/RdpInput.h"

#include <algorithm>
#include <cmath>

namespace velkor {

QPointF mapPointerToRemote(QPointF position, int width, int height, QSizeF area)
{
    if (width <= 0 || height <= 0 || area.width() <= 0 || area.height() <= 0)
        return {0, 0};
    // A 100 x 100 frame in a 400 x 200 area gets scale 2 and side bars 100 wide: x 150 becomes 25,
    // and x 50 becomes -25, clamped to 0.
    const double scale = std::min(area.width() / width, area.height() / height);
    const double x = (position.x() - (area.width() - width * scale) / 2) / scale;
    const double y = (position.y() - (area.height() - height * scale) / 2) / scale;
    return {std::clamp(x, 0.0, double(width - 1)), std::clamp(y, 0.0, double(height - 1))};
}

int roundRemote(double value)
{
    return static_cast<int>(std::round(value));
}

int rdpButtonOf(int buttonBit)
{
    switch (buttonBit) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}

} // namespace velkor
