#pragma once

#include <QPixmap>

namespace velkor {

// The resource of "assets/logo-dark-mode.png".
inline constexpr char kLogoResource[] = ":/assets/logo-dark-mode.png";

// Starts decoding the logo on a worker thread. Reading an image loads every image-format plugin
// Qt has to ask whether it reads PNG; done while the window is built, the first paint waits for
// neither. Call once the application object exists.
void preloadLogo();

// The logo at size x size logical pixels, sharp on high-density screens.
QPixmap logoPixmap(int size, qreal devicePixelRatio = 0);

} // namespace velkor
