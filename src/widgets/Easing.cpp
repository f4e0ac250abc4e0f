/*
 * Builds easing curves from two Bezier control points; the end point is fixed at (1, 1), so
 * progress finishes complete.
 */
#include "widgets/Easing.h"

#include <QPointF>

namespace velkor {

QEasingCurve cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve easeOutCubic()
{
    return cubicBezier(0.215, 0.61, 0.355, 1.0);
}

} // namespace velkor
