#pragma once

#include <QPointF>
#include <QSizeF>

namespace velkor {

// The remote pixel under `position` of a view area of `area` that shows a frame of width x height
// scaled uniformly, centred and uncropped; positions over the bars land on the nearest edge pixel.
QPointF mapPointerToRemote(QPointF position, int width, int height, QSizeF area);
// Half away from zero, as remote positions are sent.
int roundRemote(double value);

// The remote button of a pointer button bit (1 primary, 2 secondary, 4 middle): 1, 2, 3; 0 for others.
int rdpButtonOf(int buttonBit);

} // namespace velkor
