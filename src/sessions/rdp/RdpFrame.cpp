#include "sessions/rdp/RdpFrame.h"

#include <QDebug>
#include <QLoggingCategory>

namespace velkor {

namespace {

Q_LOGGING_CATEGORY(rdpFrames, "velkor.rdp")

// Larger than any desktop the native side sends; keeps width x height x 4 far from overflow.
constexpr qint64 maxSide = 16384;

} // namespace

QString RdpFrame::errorText() const
{
    if (!isError())
        return {};
    return QString::fromUtf8(rgba).trimmed();
}

std::optional<RdpFrame> RdpFrame::fromEvent(qint64 width, qint64 height, const QByteArray& bytes)
{
    if (width <= 0 || height < 1)
        return RdpFrame{0, 0, bytes};
    if (width > maxSide || height > maxSide || bytes.size() != width * height * 4) {
        qCWarning(rdpFrames) << "RDP frame dropped: size" << width << "x" << height << "with" << bytes.size()
                             << "bytes";
        return std::nullopt;
    }
    return RdpFrame{static_cast<int>(width), static_cast<int>(height), bytes};
}

} // namespace velkor
