#pragma once

#include <map>

#include <QImage>

#include "platform/RdpTextureChannel.h"
#include "platform/ScaledPicture.h"

namespace velkor {

// The texture channel inside the app's own process: a texture is an image over the frame's own
// bytes (shared, not copied). Their memory order, blue, green, red, alpha, is Qt's 32-bit ARGB;
// they are drawn as opaque RGB32, which skips blending: remote frames carry no transparency.
class LocalRdpTextureChannel final : public RdpTextureChannel
{
public:
    std::optional<qint64> create() override;
    std::optional<QString> update(qint64 textureId, int width, int height, const QByteArray& pixels) override;
    std::optional<RdpTextureStats> stats(qint64 textureId) override;
    void dispose(qint64 textureId) override;
    void paint(QPainter& painter, qint64 textureId, const QRectF& target) const override;

    int textureCount() const { return static_cast<int>(m_textures.size()); }

    // The one the app's views share.
    static LocalRdpTextureChannel& shared();

private:
    struct Texture
    {
        QByteArray pixels;
        QImage image;
        qint64 copyCount = 0;
        mutable ScaledPicture shown;
    };

    std::map<qint64, Texture> m_textures;
    qint64 m_nextId = 1;
};

} // namespace velkor
