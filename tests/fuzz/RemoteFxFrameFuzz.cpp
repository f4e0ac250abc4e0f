// RemoteFX surface bits as a server could send them: the reader of the frame's blocks, and where
// each tile it finds would be painted. Every piece must lie inside both its tile and the desktop,
// and the component bytes inside the message, for the decoder writes and reads exactly those.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rdp/RemoteFxMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    using namespace velkor::native;
    // The frame's place and the desktop's size from the first bytes; the rest is the message.
    const uint32_t left = data[0] * 7u;
    const uint32_t top = data[1] * 5u;
    const uint32_t width = 1 + data[2] * 5u;
    const uint32_t height = 1 + data[3] * 3u;
    const uint8_t* message = data + 4;
    const std::size_t length = size - 4;
    const auto frame = readRemoteFxFrame(message, length, 1 << 16);
    if (!frame)
        return 0;
    if (frame->rects.empty() || frame->tiles.empty() || frame->quants.empty() ||
        frame->tiles.size() * frame->rects.size() > (1u << 16))
        __builtin_trap();
    std::vector<PixelRect> pieces;
    for (const auto& tile : frame->tiles) {
        for (const auto& c : tile.yCbCr)
            if (c.quant >= frame->quants.size() || c.data < message || c.data + c.length > message + length)
                __builtin_trap();
        remoteFxTilePieces(*frame, tile, left, top, width, height, pieces);
        const uint64_t tileLeft = uint64_t(left) + uint64_t(tile.xIdx) * 64;
        const uint64_t tileTop = uint64_t(top) + uint64_t(tile.yIdx) * 64;
        for (const auto& p : pieces)
            if (p.empty() || p.right > width || p.bottom > height || p.left < tileLeft || p.top < tileTop ||
                p.right > tileLeft + 64 || p.bottom > tileTop + 64)
                __builtin_trap();
    }
    return 0;
}
