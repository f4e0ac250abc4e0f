// RDP frame events as a server's stream could make them: any size, any bytes. A frame kept as a
// picture holds exactly its size's bytes, and the texture and the fallback decode read only those.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QImage>
#include <QPainter>

#include "platform/LocalRdpTextureChannel.h"
#include "sessions/rdp/RdpFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    // width and height as the wire's u16s, a flag, then the bytes.
    qint64 width = data[0] | (data[1] << 8);
    qint64 height = data[2] | (data[3] << 8);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 5), qsizetype(size - 5));
    // Most sizes do not match the bytes; the flag makes one that does, to reach the drawing.
    if ((data[4] & 1) && !bytes.isEmpty() && bytes.size() % 4 == 0 && width > 0) {
        width = std::min<qint64>(width, bytes.size() / 4);
        while ((bytes.size() / 4) % width != 0)
            --width;
        height = bytes.size() / 4 / width;
    }
    const auto frame = velkor::RdpFrame::fromEvent(width, height, bytes);
    if (!frame)
        return 0;
    if (frame->isError()) {
        (void)frame->errorText();
        return 0;
    }
    if (frame->rgba.size() != qint64(frame->width) * frame->height * 4)
        __builtin_trap();
    velkor::LocalRdpTextureChannel channel;
    const auto id = channel.create();
    if (channel.update(*id, frame->width, frame->height, frame->rgba))
        __builtin_trap(); // a checked frame is always taken
    QImage target(8, 8, QImage::Format_RGB32);
    QPainter painter(&target);
    channel.paint(painter, *id, QRectF(0, 0, 8, 8));
    const QImage decoded = QImage(reinterpret_cast<const uchar*>(frame->rgba.constData()), frame->width,
                                  frame->height, frame->width * 4, QImage::Format_RGB32)
                               .copy();
    (void)decoded.pixel(frame->width - 1, frame->height - 1);
    return 0;
}
