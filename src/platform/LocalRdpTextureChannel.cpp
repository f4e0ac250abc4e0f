/*
 * Keeps remote frames in a map by texture id: create hands out an id with no picture, update
 * checks a frame and swaps it in, and paint draws the latest one. An id without an accepted frame
 * paints nothing, and update reports a refusal as text, leaving the previous frame in place.
 */
#include "platform/LocalRdpTextureChannel.h"

#include <QPainter>

namespace velkor {

std::optional<qint64> LocalRdpTextureChannel::create()
{
    // Ids only count up, so a disposed id is not handed out again.
    const qint64 id = m_nextId++;
    m_textures.emplace(id, Texture{});
    return id;
}

std::optional<QString> LocalRdpTextureChannel::update(qint64 textureId, int width, int height,
                                                      const QByteArray& pixels)
{
    const auto it = m_textures.find(textureId);
    if (it == m_textures.end())
        return QStringLiteral("unknown texture");
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return QStringLiteral("bad size");
    // The image built below trusts this size: a 2 by 2 frame must bring exactly 16 bytes, or
    // drawing could read past the array.
    if (pixels.size() != qint64(width) * height * 4)
        return QStringLiteral("byte count does not match the size");
    Texture& t = it->second;
    // The image reads the shared bytes in place; holding the array keeps them alive and unchanged.
    t.pixels = pixels;
    // constData leaves the array shared, where data could detach and copy the frame.
    t.image = QImage(reinterpret_cast<const uchar*>(t.pixels.constData()), width, height, width * 4,
                     QImage::Format_RGB32);
    ++t.copyCount;
    return std::nullopt;
}

std::optional<RdpTextureStats> LocalRdpTextureChannel::stats(qint64 textureId)
{
    const auto it = m_textures.find(textureId);
    if (it == m_textures.end())
        return std::nullopt;
    return RdpTextureStats{it->second.copyCount, !it->second.image.isNull()};
}

void LocalRdpTextureChannel::dispose(qint64 textureId)
{
    m_textures.erase(textureId);
}

void LocalRdpTextureChannel::paint(QPainter& painter, qint64 textureId, const QRectF& target) const
{
    const auto it = m_textures.find(textureId);
    if (it == m_textures.end() || it->second.image.isNull())
        return;
    it->second.shown.draw(painter, it->second.image, it->second.copyCount, target);
}

LocalRdpTextureChannel& LocalRdpTextureChannel::shared()
{
    static LocalRdpTextureChannel channel;
    return channel;
}

} // namespace velkor
