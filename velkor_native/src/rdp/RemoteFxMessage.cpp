/*
 * Reads the blocks around one RemoteFX frame and works out where its tiles land on the desktop.
 * readRemoteFxFrame walks the message with a bounds-checked Reader, gives the region and tile set
 * blocks a sub-reader of their own, and returns the frame only when the blocks came in their fixed
 * order. The tile data is not copied: the components point into the message, so its buffer must
 * outlive the frame. remoteFxTilePieces then cuts one tile to the frame's rectangles and to the
 * desktop.
 */
#include "rdp/RemoteFxMessage.h"

#include <algorithm>

namespace velkor::native {

namespace {

// Block types of the codec's stream.
constexpr uint16_t frameBeginBlock = 0xCCC4;
constexpr uint16_t frameEndBlock = 0xCCC5;
constexpr uint16_t regionBlock = 0xCCC6;
constexpr uint16_t tileSetBlock = 0xCCC7;
constexpr uint16_t contextBlock = 0xCCC3;
constexpr uint16_t regionType = 0xCAC1;
constexpr uint16_t tileSetType = 0xCAC2;
constexpr uint16_t tileType = 0xCAC3;
// Smallest tile block: 6 bytes of type and length, 3 quant indexes, 4 bytes of position and three
// 2-byte lengths make 19.
constexpr std::size_t tileHeader = 19;

// Little-endian reads that fail, and stay failed, past the end.
class Reader
{
public:
    Reader(const uint8_t* data, std::size_t length) : m_at(data), m_end(data + length) {}

    std::size_t left() const { return std::size_t(m_end - m_at); }
    const uint8_t* at() const { return m_at; }
    bool ok() const { return m_ok; }

    // Compares n with what is left before moving, so m_at never passes m_end. A failed take moves
    // nothing and makes the later ones fail too, so callers can read several fields and check ok()
    // once.
    bool take(std::size_t n)
    {
        if (!m_ok || n > left())
            return m_ok = false;
        m_at += n;
        return true;
    }
    uint8_t u8()
    {
        const uint8_t* p = m_at;
        return take(1) ? p[0] : 0;
    }
    uint16_t u16()
    {
        const uint8_t* p = m_at;
        return take(2) ? uint16_t(p[0] | p[1] << 8) : 0;
    }
    uint32_t u32()
    {
        const uint8_t* p = m_at;
        return take(4) ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                       : 0;
    }
    // The next n bytes as a reader of their own, skipped here.
    Reader sub(std::size_t n)
    {
        const uint8_t* p = m_at;
        // On failure the result is empty and already failed, so reads from it give 0 and its ok()
        // is false.
        return take(n) ? Reader(p, n) : Reader(p, 0, false);
    }

private:
    Reader(const uint8_t* data, std::size_t length, bool ok) : m_at(data), m_end(data + length), m_ok(ok) {}

    const uint8_t* m_at;
    const uint8_t* m_end;
    bool m_ok = true;
};

bool readRegion(Reader body, RemoteFxFrame& frame)
{
    body.u8(); // flags
    const uint16_t count = body.u16();
    // An empty region stands for the whole channel, whose size is the codec's state.
    if (!body.ok() || count == 0 || body.left() < std::size_t(count) * 8)
        return false;
    // Sized only after the check above, so the count is backed by 8 bytes per rectangle in the
    // message.
    frame.rects.resize(count);
    for (auto& r : frame.rects) {
        r.x = body.u16();
        r.y = body.u16();
        r.width = body.u16();
        r.height = body.u16();
    }
    // The length check above covers the rectangles only; these two fields rely on the ok() below.
    const uint16_t type = body.u16();
    const uint16_t tileSets = body.u16();
    return body.ok() && type == regionType && tileSets == 1;
}

bool readTileSet(Reader body, RemoteFxFrame& frame)
{
    const uint16_t subtype = body.u16();
    body.u16(); // index
    body.u16(); // properties: the entropy coder is the context's
    const uint8_t quantCount = body.u8();
    body.u8(); // tile size, always 64
    const uint16_t tileCount = body.u16();
    const uint32_t tilesSize = body.u32();
    // No tiles: the codec repaints its last ones, which only it holds.
    if (!body.ok() || subtype != tileSetType || quantCount == 0 || tileCount == 0)
        return false;
    frame.quants.resize(quantCount);
    for (auto& q : frame.quants) {
        // Five bytes make a set of ten, the low half first: 0x76 gives 6, then 7.
        for (std::size_t i = 0; i < q.size(); i += 2) {
            const uint8_t b = body.u8();
            q[i] = b & 0x0F;
            q[i + 1] = b >> 4;
        }
    }
    if (!body.ok() || body.left() < tilesSize)
        return false;
    frame.tiles.resize(tileCount);
    for (auto& t : frame.tiles) {
        const uint16_t type = body.u16();
        const uint32_t length = body.u32();
        // The minimum is tested before 6 is subtracted, so the subtraction cannot wrap. A length
        // of 25 leaves 19 bytes: 13 of fixed fields and 6 of coded data.
        if (!body.ok() || type != tileType || length < tileHeader || length - 6 > body.left())
            return false;
        Reader tile = body.sub(length - 6);
        for (auto& c : t.yCbCr) {
            c.quant = tile.u8();
            // Checked here so that a component's quant can index frame.quants directly.
            if (c.quant >= quantCount)
                return false;
        }
        t.xIdx = tile.u16();
        t.yIdx = tile.u16();
        // The three lengths stand together before the data, so the pointers need a second pass.
        for (auto& c : t.yCbCr)
            c.length = tile.u16();
        for (auto& c : t.yCbCr) {
            c.data = tile.at();
            if (!tile.take(c.length))
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<RemoteFxFrame> readRemoteFxFrame(const uint8_t* data, std::size_t length,
                                               std::size_t maxTileWork)
{
    if (!data)
        return std::nullopt;
    static constexpr uint16_t order[] = {frameBeginBlock, regionBlock, tileSetBlock, frameEndBlock};
    RemoteFxFrame frame;
    Reader in(data, length);
    std::size_t next = 0;
    // As the codec reads: blocks while more than a block header's bytes are left.
    while (in.left() > 6) {
        const uint16_t type = in.u16();
        const uint32_t blockLength = in.u32();
        // The first test guards order[next]: once the end block was read, any further block is
        // refused.
        if (next == std::size(order) || type != order[next] || blockLength < 6 || blockLength - 6 > in.left())
            return std::nullopt;
        ++next;
        Reader block = in.sub(blockLength - 6);
        // Every data block names the codec (1) and the channel (0).
        if (type >= contextBlock && type <= tileSetBlock &&
            (block.u8() != 1 || block.u8() != 0 || !block.ok()))
            return std::nullopt;
        switch (type) {
        case frameBeginBlock:
            // The codec and channel bytes are already taken, so the 6 bytes are counted after
            // them.
            if (block.left() < 6)
                return std::nullopt;
            break;
        case regionBlock:
            if (!readRegion(block, frame))
                return std::nullopt;
            break;
        case tileSetBlock:
            if (!readTileSet(block, frame))
                return std::nullopt;
            break;
        default:
            break;
        }
    }
    // A missing end block leaves next short of the order's size. With the default limit, 4096
    // tiles and 256 rectangles just fit: their product is 1,048,576.
    if (next != std::size(order) || frame.tiles.size() * frame.rects.size() > maxTileWork)
        return std::nullopt;
    return frame;
}

void remoteFxTilePieces(const RemoteFxFrame& frame, const RemoteFxFrame::Tile& tile, uint32_t left,
                        uint32_t top, uint32_t width, uint32_t height, std::vector<PixelRect>& pieces)
{
    // The caller's vector is cleared, not replaced, so one vector can serve tile after tile.
    pieces.clear();
    // In 64 bits, because left plus 65535 * 64 could wrap in 32.
    const uint64_t tileLeft = uint64_t(left) + uint64_t(tile.xIdx) * 64;
    const uint64_t tileTop = uint64_t(top) + uint64_t(tile.yIdx) * 64;
    // A tile beyond the desktop gets a clipRight at or below its tileLeft and so yields no piece.
    // With left 10, xIdx 1 and width 100, the tile spans 74 to 100; a rectangle at x 0 of width 80
    // spans 10 to 90, and the piece is 74 to 90.
    const uint64_t clipRight = std::min<uint64_t>(tileLeft + 64, width);
    const uint64_t clipBottom = std::min<uint64_t>(tileTop + 64, height);
    for (const auto& r : frame.rects) {
        const uint64_t x = uint64_t(left) + r.x;
        const uint64_t y = uint64_t(top) + r.y;
        const uint64_t pieceLeft = std::max(x, tileLeft);
        const uint64_t pieceTop = std::max(y, tileTop);
        const uint64_t pieceRight = std::min(x + r.width, clipRight);
        const uint64_t pieceBottom = std::min(y + r.height, clipBottom);
        // A piece that passes ends at or before width and height, so the narrowing to 32 bits
        // loses nothing.
        if (pieceLeft < pieceRight && pieceTop < pieceBottom)
            pieces.push_back(
                {uint32_t(pieceLeft), uint32_t(pieceTop), uint32_t(pieceRight), uint32_t(pieceBottom)});
    }
}

} // namespace velkor::native
