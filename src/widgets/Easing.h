#pragma once

#include <QEasingCurve>

namespace velkor {

// A cubic Bezier from (0, 0) to (1, 1) through the two given control points.
QEasingCurve cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2);
// The app's ease-out (0.215, 0.61, 0.355, 1.0): fades, scrolls and slides.
QEasingCurve easeOutCubic();

} // namespace velkor
