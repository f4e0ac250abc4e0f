#pragma once

#include <QPixmap>

namespace velkor {

// The resource of "assets/logo-dark-mode.png".
inline constexpr char kLogoResource[] = ":/assets/logo-dark-mode.png";

// The logo at size x size logical pixels, sharp on high-density screens.
QPixmap logoPixmap(int size, qreal devicePixelRatio = 0);

} // namespace velkor
