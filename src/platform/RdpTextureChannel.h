#pragma once

#include <optional>

#include <QByteArray>
#include <QRectF>
#include <QString>

class QPainter;

namespace velkor {

// What a texture reports about itself: how many frames were copied into it and whether it shows any.
struct RdpTextureStats
{
    qint64 copyCount = 0;
    bool hasPixels = false;
};

// The "velkor/rdp_texture" channel: textures that hold the newest frame of a remote desktop, one per
// view. No call fails towards its caller: a failure reads as none.
class RdpTextureChannel
{
public:
    virtual ~RdpTextureChannel() = default;

    virtual std::optional<qint64> create() = 0;
    // `pixels` are width x height pixels of blue, green, red, alpha. The answer is a diagnostic
    // text, empty or none when all is well.
    virtual std::optional<QString> update(qint64 textureId, int width, int height,
                                          const QByteArray& pixels) = 0;
    virtual std::optional<RdpTextureStats> stats(qint64 textureId) = 0;
    virtual void dispose(qint64 textureId) = 0;
    // Draws the texture into `target` (scaled, low filtering quality); nothing for an unknown id.
    virtual void paint(QPainter& painter, qint64 textureId, const QRectF& target) const = 0;
};

} // namespace velkor
