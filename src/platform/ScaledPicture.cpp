/*
 * Draws an image into a box rounded to whole pixels, keeping the scaled copy for as long as box
 * size, version and pixel address stay the same.
 */
#include "platform/ScaledPicture.h"

#include <QPainter>

namespace velkor {

void ScaledPicture::draw(QPainter& painter, const QImage& image, qint64 version, const QRectF& target)
{
    if (image.isNull() || target.isEmpty())
        return;
    const QRect box(target.topLeft().toPoint(), target.size().toSize());
    if (box.size() == image.size()) {
        clear();
        painter.drawImage(box.topLeft(), image);
        return;
    }
    // The address tells apart two images that carry the same version number.
    if (m_scaled.size() != box.size() || m_version != version || m_bits != image.constBits()) {
        m_scaled = image.scaled(box.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_version = version;
        m_bits = image.constBits();
    }
    painter.drawImage(box.topLeft(), m_scaled);
}

void ScaledPicture::clear()
{
    m_scaled = QImage();
    m_version = -1;
    m_bits = nullptr;
}

} // namespace velkor
