#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

namespace velkor {

// A picture drawn into a box of another size, as a remote desktop shown in a smaller pane is:
// shrunk by averaging every source pixel into the one it lands on, so a stroke one pixel wide comes
// out lighter instead of vanishing between samples, grown smoothly, and drawn as it is when the box
// has its own size. The scaled copy is kept until the picture or the box changes.
class ScaledPicture
{
public:
    // version: changes whenever the picture's pixels do (a copy count, a cache key).
    void draw(QPainter& painter, const QImage& image, qint64 version, const QRectF& target);
    void clear();

private:
    QImage m_scaled;
    qint64 m_version = -1;
    const uchar* m_bits = nullptr;
};

} // namespace velkor
