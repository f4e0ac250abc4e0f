#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkor::native {

// One RemoteFX frame as a surface-bits command carries it: the rectangles it paints and its
// 64-by-64 tiles, each still entropy-coded. Decoding the tiles is the codec's; this is the reading
// of the blocks around them, which decides what may be written where.
struct RemoteFxFrame
{
    struct Rect
    {
        uint16_t x = 0;
        uint16_t y = 0;
        uint16_t width = 0;
        uint16_t height = 0;
    };
    struct Component
    {
        const uint8_t* data = nullptr; // into the message
        uint16_t length = 0;
        uint8_t quant = 0; // an index into quants
    };
    struct Tile
    {
        uint16_t xIdx = 0;
        uint16_t yIdx = 0;
        std::array<Component, 3> yCbCr;
    };
    // Ten shifts a set, in the wire's order: LL3, LH3, HL3, HH3, LH2, HL2, HH2, LH1, HL1, HH1.
    using Quant = std::array<uint32_t, 10>;

    std::vector<Rect> rects;
    std::vector<Quant> quants;
    std::vector<Tile> tiles;
};

// A message that holds frame data and nothing else: one frame's begin, region, tile set and end,
// in that order. None for anything else, header blocks too (they set the codec's own state), and
// for a frame whose pieces do not fit in the message or in one another. The frame points into
// `data`. At most `maxTileWork` tiles times rectangles are taken, so that a hostile frame cannot
// make painting it a quadratic job.
std::optional<RemoteFxFrame> readRemoteFxFrame(const uint8_t* data, std::size_t length,
                                               std::size_t maxTileWork = std::size_t(1) << 20);

// A rectangle in desktop pixels, half-open.
struct PixelRect
{
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const PixelRect&) const = default;
};

// Where a tile of a frame painted at (left, top) lands on a desktop of width by height: its
// square cut to each of the frame's rectangles and to the desktop, the empty ones left out.
// Pieces may overlap where the rectangles do.
void remoteFxTilePieces(const RemoteFxFrame& frame, const RemoteFxFrame::Tile& tile, uint32_t left,
                        uint32_t top, uint32_t width, uint32_t height, std::vector<PixelRect>& pieces);

} // namespace velkor::native
