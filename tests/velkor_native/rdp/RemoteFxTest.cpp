// RemoteFX frames read and decoded by the session's own decoder, against FreeRDP's: frames from
// FreeRDP's encoder must come out pixel for pixel as FreeRDP's decoder paints them, over the same
// rectangles, and a message the decoder does not take must leave the desktop untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <freerdp/codec/region.h>
#include <freerdp/codec/rfx.h>
#include <freerdp/primitives.h>
#include <winpr/stream.h>

#include "rdp/RemoteFxDecoder.h"
#include "rdp/RemoteFxMessage.h"

using namespace velkor::native;

namespace {

using Bytes = std::vector<uint8_t>;

// Equal desktops, or where they first differ and in how many pixels; `slack` is how far a colour
// may be off (the fourth byte never).
testing::AssertionResult sameDesktop(const Bytes& ours, const Bytes& theirs, uint32_t width, int slack = 0)
{
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); i += 4) {
        bool same = ours[i + 3] == theirs[i + 3];
        for (size_t c = 0; c < 3; ++c)
            same = same && std::abs(int(ours[i + c]) - int(theirs[i + c])) <= slack;
        if (!same && differ++ == 0)
            first = i / 4;
    }
    if (differ == 0 && ours.size() == theirs.size())
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << differ << " pixels differ, the first at (" << first % width << ", " << first / width << ")";
}

void u16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void u32(Bytes& b, uint32_t v)
{
    u16(b, uint16_t(v));
    u16(b, uint16_t(v >> 16));
}
void append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// A block with its header: type, length, and the codec and channel of a data block.
Bytes block(uint16_t type, const Bytes& body, bool data = true)
{
    Bytes b;
    u16(b, type);
    u32(b, uint32_t(6 + (data ? 2 : 0) + body.size()));
    if (data) {
        b.push_back(1);
        b.push_back(0);
    }
    append(b, body);
    return b;
}

struct TileSpec
{
    uint16_t xIdx = 0, yIdx = 0;
    Bytes y{1, 2}, cb{3}, cr{4, 5, 6};
    uint8_t quantY = 0, quantCb = 0, quantCr = 0;
};

Bytes tileBlock(const TileSpec& t)
{
    Bytes b;
    u16(b, 0xCAC3);
    u32(b, uint32_t(19 + t.y.size() + t.cb.size() + t.cr.size()));
    b.push_back(t.quantY);
    b.push_back(t.quantCb);
    b.push_back(t.quantCr);
    u16(b, t.xIdx);
    u16(b, t.yIdx);
    u16(b, uint16_t(t.y.size()));
    u16(b, uint16_t(t.cb.size()));
    u16(b, uint16_t(t.cr.size()));
    append(b, t.y);
    append(b, t.cb);
    append(b, t.cr);
    return b;
}

struct FrameSpec
{
    std::vector<RemoteFxFrame::Rect> rects{{0, 0, 64, 64}};
    std::vector<TileSpec> tiles{TileSpec{}};
    uint8_t quants = 1;
    uint16_t regionType = 0xCAC1;
};

Bytes frameMessage(const FrameSpec& f)
{
    Bytes begin;
    u32(begin, 7);
    u16(begin, 1);
    Bytes region{0};
    u16(region, uint16_t(f.rects.size()));
    for (const auto& r : f.rects) {
        u16(region, r.x);
        u16(region, r.y);
        u16(region, r.width);
        u16(region, r.height);
    }
    u16(region, f.regionType);
    u16(region, 1);
    Bytes tiles;
    for (const auto& t : f.tiles)
        append(tiles, tileBlock(t));
    Bytes set;
    u16(set, 0xCAC2);
    u16(set, 0);
    u16(set, 0);
    set.push_back(f.quants);
    set.push_back(64);
    u16(set, uint16_t(f.tiles.size()));
    u32(set, uint32_t(tiles.size()));
    for (uint8_t q = 0; q < f.quants; ++q)
        for (uint8_t i = 0; i < 5; ++i)
            set.push_back(uint8_t(0x66 + q * 0x11 + i));
    append(set, tiles);
    Bytes m = block(0xCCC4, begin);
    append(m, block(0xCCC6, region));
    append(m, block(0xCCC7, set));
    append(m, block(0xCCC5, {}));
    return m;
}

std::optional<RemoteFxFrame> read(const Bytes& m)
{
    return readRemoteFxFrame(m.data(), m.size());
}

} // namespace

TEST(RemoteFxMessage, AFrameIsReadWithItsRectanglesQuantsAndTiles)
{
    FrameSpec spec;
    spec.rects = {{3, 4, 100, 50}, {0, 64, 64, 64}};
    spec.quants = 2;
    TileSpec second;
    second.xIdx = 1;
    second.yIdx = 2;
    second.quantCr = 1;
    second.y = {};
    spec.tiles.push_back(second);
    const Bytes m = frameMessage(spec);
    const auto frame = read(m);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->rects.size(), 2u);
    EXPECT_EQ(frame->rects[0].x, 3);
    EXPECT_EQ(frame->rects[0].height, 50);
    ASSERT_EQ(frame->quants.size(), 2u);
    // Low nibble first: 0x66 gives 6, 6; 0x6A gives 10, 6.
    EXPECT_EQ(frame->quants[0][0], 6u);
    EXPECT_EQ(frame->quants[0][8], 10u);
    EXPECT_EQ(frame->quants[0][9], 6u);
    ASSERT_EQ(frame->tiles.size(), 2u);
    EXPECT_EQ(frame->tiles[1].xIdx, 1);
    EXPECT_EQ(frame->tiles[1].yIdx, 2);
    EXPECT_EQ(frame->tiles[1].yCbCr[2].quant, 1);
    EXPECT_EQ(frame->tiles[1].yCbCr[0].length, 0);
    ASSERT_EQ(frame->tiles[0].yCbCr[2].length, 3);
    EXPECT_EQ(frame->tiles[0].yCbCr[2].data[2], 6);
    // A few bytes after the end are what the codec skips too.
    Bytes padded = m;
    padded.insert(padded.end(), {0, 0, 0});
    EXPECT_TRUE(read(padded));
}

TEST(RemoteFxMessage, AnythingButOneWholeFrameOfDataIsLeftToTheCodec)
{
    const Bytes good = frameMessage({});
    const auto broken = [&](auto change) {
        FrameSpec spec;
        change(spec);
        return frameMessage(spec);
    };
    Bytes sync;
    u32(sync, 0xCACCACCA);
    u16(sync, 0x0100);
    Bytes withHeader = block(0xCCC0, sync, false);
    append(withHeader, good);
    Bytes twice = good;
    append(twice, good);
    Bytes wrongCodec = good;
    wrongCodec[6] = 2; // the begin block's codec id
    Bytes overlong = good;
    overlong[2] = 0xFF; // the first block's length runs past the message
    Bytes shortTile = good;
    for (size_t i = 0; i + 1 < shortTile.size(); ++i)
        if (shortTile[i] == 0xC3 && shortTile[i + 1] == 0xCA) {
            shortTile[i + 2] = 18; // the tile's length, one short of its header
            break;
        }
    const struct
    {
        const char* name;
        Bytes message;
    } cases[] = {
        {"empty", {}},
        {"a header block first", withHeader},
        {"two frames", twice},
        {"no end", Bytes(good.begin(), good.end() - 8)},
        {"cut in a tile", Bytes(good.begin(), good.end() - 12)},
        {"another codec", wrongCodec},
        {"a block longer than the message", overlong},
        {"a tile shorter than its header", shortTile},
        {"no rectangles", broken([](FrameSpec& f) { f.rects.clear(); })},
        {"no tiles", broken([](FrameSpec& f) { f.tiles.clear(); })},
        {"no quants", broken([](FrameSpec& f) { f.quants = 0; })},
        {"a quant index past the quants", broken([](FrameSpec& f) { f.tiles[0].quantCb = 1; })},
        {"a region of another type", broken([](FrameSpec& f) { f.regionType = 0xCAC0; })},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(read(c.message)) << c.name;
    // Tiles times rectangles past the bound.
    FrameSpec many;
    many.rects.assign(64, {0, 0, 64, 64});
    many.tiles.assign(64, TileSpec{});
    const Bytes m = frameMessage(many);
    EXPECT_TRUE(readRemoteFxFrame(m.data(), m.size(), 64 * 64));
    EXPECT_FALSE(readRemoteFxFrame(m.data(), m.size(), 64 * 64 - 1));
}

TEST(RemoteFxMessage, ATileLandsWhereItsRectanglesAndTheDesktopLetIt)
{
    RemoteFxFrame frame;
    frame.rects = {{0, 0, 64, 64}, {70, 10, 20, 100}, {100, 0, 200, 200}};
    RemoteFxFrame::Tile tile;
    tile.xIdx = 1;
    std::vector<PixelRect> pieces;
    // At (10, 5) the tile covers x 74..138 and y 5..69, on a desktop 120 by 60.
    remoteFxTilePieces(frame, tile, 10, 5, 120, 60, pieces);
    const std::vector<PixelRect> expected = {{80, 15, 100, 60}, {110, 5, 120, 60}};
    EXPECT_EQ(pieces, expected);
    // Far off the desktop, nothing; indexes that would wrap sixteen bits stay far off.
    tile.xIdx = 1024;
    remoteFxTilePieces(frame, tile, 0, 0, 1024, 576, pieces);
    EXPECT_TRUE(pieces.empty());
}

namespace {

constexpr uint32_t desktopWidth = 300;
constexpr uint32_t desktopHeight = 200;

// FreeRDP's encoder and decoder, and a desktop for each decoder.
class RemoteFxAgainstFreeRdp : public testing::TestWithParam<RLGR_MODE>
{
protected:
    void SetUp() override
    {
        m_encoder = rfx_context_new(TRUE);
        m_codec = rfx_context_new(FALSE);
        ASSERT_TRUE(m_encoder && m_codec);
        m_encoder->mode = GetParam();
        ASSERT_TRUE(rfx_context_reset(m_encoder, 512, 512));
        rfx_context_set_pixel_format(m_encoder, PIXEL_FORMAT_BGRX32);
        rfx_context_set_pixel_format(m_codec, PIXEL_FORMAT_BGRX32);
        m_theirs.assign(size_t(desktopWidth) * desktopHeight * 4, 0x11);
        m_ours = m_theirs;
        m_stream = Stream_New(nullptr, 1 << 20);
        ASSERT_TRUE(m_stream);
    }
    void TearDown() override
    {
        if (m_stream)
            Stream_Free(m_stream, TRUE);
        rfx_context_free(m_encoder);
        rfx_context_free(m_codec);
    }

    // A picture the encoder compresses: gradients and noise, a different one each call.
    Bytes picture(uint32_t width, uint32_t height)
    {
        Bytes px(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* p = &px[(size_t(y) * width + x) * 4];
                p[0] = uint8_t(x * 3 + m_seed);
                p[1] = uint8_t(y * 5 + (m_random() & 15));
                p[2] = uint8_t((x ^ y) + m_seed * 7);
                p[3] = 0xFF;
            }
        ++m_seed;
        return px;
    }

    Bytes encode(const std::vector<RFX_RECT>& rects, uint32_t width, uint32_t height)
    {
        const Bytes px = picture(width, height);
        Stream_SetPosition(m_stream, 0);
        EXPECT_TRUE(rfx_compose_message(m_encoder, m_stream, rects.data(), int(rects.size()), px.data(),
                                        int(width), int(height), int(width * 4)));
        return Bytes(Stream_Buffer(m_stream), Stream_Buffer(m_stream) + Stream_GetPosition(m_stream));
    }

    // FreeRDP's decoding onto its desktop, opaque where it painted, as the session makes it: its
    // plain colour conversion leaves the fourth byte as its tile buffers held it.
    bool decodeTheirs(const Bytes& message, uint32_t left, uint32_t top, REGION16* region)
    {
        if (!rfx_process_message(m_codec, message.data(), UINT32(message.size()), left, top, m_theirs.data(),
                                 PIXEL_FORMAT_BGRX32, desktopWidth * 4, desktopHeight, region))
            return false;
        UINT32 count = 0;
        const RECTANGLE_16* rects = region16_rects(region, &count);
        for (UINT32 i = 0; i < count; ++i)
            for (uint32_t y = rects[i].top; y < rects[i].bottom; ++y)
                for (uint32_t x = rects[i].left; x < rects[i].right; ++x)
                    m_theirs[(size_t(y) * desktopWidth + x) * 4 + 3] = 0xFF;
        return true;
    }

    // Ours first: it must leave the codec as it found it, for FreeRDP's to decode the same.
    void decodeBoth(const Bytes& message, uint32_t left, uint32_t top, bool oursTakesIt = true)
    {
        std::vector<PixelRect> painted;
        EXPECT_EQ(m_decoder.decode(m_codec, message.data(), message.size(), left, top, m_ours.data(),
                                   desktopWidth * 4, desktopWidth, desktopHeight, painted),
                  oursTakesIt);
        REGION16 region;
        region16_init(&region);
        ASSERT_TRUE(decodeTheirs(message, left, top, &region));
        if (oursTakesIt) {
            // The same pixels painted, whatever the pieces they were painted in.
            std::vector<uint8_t> oursMask(size_t(desktopWidth) * desktopHeight), theirsMask(oursMask.size());
            for (const auto& r : painted)
                for (uint32_t y = r.top; y < r.bottom; ++y)
                    for (uint32_t x = r.left; x < r.right; ++x)
                        oursMask[size_t(y) * desktopWidth + x] = 1;
            UINT32 count = 0;
            const RECTANGLE_16* rects = region16_rects(&region, &count);
            for (UINT32 i = 0; i < count; ++i)
                for (uint32_t y = rects[i].top; y < rects[i].bottom; ++y)
                    for (uint32_t x = rects[i].left; x < rects[i].right; ++x)
                        theirsMask[size_t(y) * desktopWidth + x] = 1;
            EXPECT_EQ(oursMask, theirsMask);
        } else {
            EXPECT_TRUE(painted.empty());
            m_ours = m_theirs; // what FreeRDP painted is the session's too
        }
        region16_uninit(&region);
        EXPECT_TRUE(sameDesktop(m_ours, m_theirs, desktopWidth));
    }

    RFX_CONTEXT* m_encoder = nullptr;
    RFX_CONTEXT* m_codec = nullptr;
    wStream* m_stream = nullptr;
    RemoteFxDecoder m_decoder;
    Bytes m_ours, m_theirs;
    std::mt19937 m_random{7};
    int m_seed = 0;
};

} // namespace

TEST_P(RemoteFxAgainstFreeRdp, FramesComeOutAsFreeRdpPaintsThem)
{
    // The first message carries the headers: the codec's own, not taken.
    decodeBoth(encode({{0, 0, 256, 192}}, 256, 192), 0, 0, false);
    const struct
    {
        const char* name;
        std::vector<RFX_RECT> rects;
        uint32_t width, height, left, top;
    } cases[] = {
        {"whole tiles", {{0, 0, 256, 192}}, 256, 192, 0, 0},
        {"a rectangle off the tile grid", {{13, 7, 100, 50}}, 128, 64, 0, 0},
        {"overlapping rectangles", {{0, 0, 70, 70}, {40, 30, 80, 90}}, 128, 128, 20, 10},
        {"over the desktop's right and bottom edges", {{0, 0, 128, 128}}, 128, 128, 230, 130},
        {"two tiles apart", {{0, 0, 10, 10}, {200, 120, 30, 30}}, 256, 192, 5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        decodeBoth(encode(c.rects, c.width, c.height), c.left, c.top);
    }
    // A frame past the serial budget is the codec's, as the headers are.
    const Bytes big = encode({{0, 0, 256, 192}}, 256, 192);
    RemoteFxDecoder small(big.size() / 2);
    std::vector<PixelRect> painted;
    const Bytes before = m_ours;
    EXPECT_FALSE(small.decode(m_codec, big.data(), big.size(), 0, 0, m_ours.data(), desktopWidth * 4,
                              desktopWidth, desktopHeight, painted));
    EXPECT_TRUE(painted.empty());
    EXPECT_TRUE(sameDesktop(m_ours, before, desktopWidth));
}

// FreeRDP times its colour conversions at first use and keeps the faster: under load that can be
// the plain one, which leaves the fourth byte as it was. Tiles must come out opaque either way.
TEST_P(RemoteFxAgainstFreeRdp, TilesComeOutOpaqueWhicheverColourConversionIsUsed)
{
    decodeBoth(encode({{0, 0, 256, 192}}, 256, 192), 0, 0, false);
    RemoteFxDecoder plain(RemoteFxDecoder::defaultSerialBytes, primitives_get_generic());
    const struct
    {
        const char* name;
        RFX_RECT rect;
        uint32_t left, top;
    } cases[] = {
        {"whole tiles, written in place", {0, 0, 128, 128}, 0, 0},
        {"part of a tile, copied from one", {13, 7, 100, 50}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Transparent beforehand, so that only what is painted opaque comes out so.
        for (size_t i = 3; i < m_ours.size(); i += 4)
            m_ours[i] = m_theirs[i] = 0;
        const Bytes m = encode({c.rect}, 128, 128);
        std::vector<PixelRect> painted;
        ASSERT_TRUE(plain.decode(m_codec, m.data(), m.size(), c.left, c.top, m_ours.data(), desktopWidth * 4,
                                 desktopWidth, desktopHeight, painted));
        REGION16 region;
        region16_init(&region);
        ASSERT_TRUE(decodeTheirs(m, c.left, c.top, &region));
        region16_uninit(&region);
        // The two conversions round apart by one at most.
        EXPECT_TRUE(sameDesktop(m_ours, m_theirs, desktopWidth, 1));
    }
}

// Hostile frames: the valid one's bytes changed at random. What ours takes it must paint as
// FreeRDP paints it; what it does not take, it must not write to. (A message FreeRDP 2 fails on
// leaves its codec holding freed arrays, so only frames ours takes go to FreeRDP's.)
TEST_P(RemoteFxAgainstFreeRdp, ChangedBytesDecodeAsFreeRdpDecodesThem)
{
    decodeBoth(encode({{0, 0, 128, 128}}, 128, 128), 0, 0, false);
    const Bytes good = encode({{5, 5, 120, 100}}, 128, 128);
    std::mt19937 random(11);
    int taken = 0, left = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes m = good;
        for (int i = 0; i < 3; ++i)
            m[random() % m.size()] = uint8_t(random());
        std::vector<PixelRect> painted;
        const Bytes before = m_ours;
        if (!m_decoder.decode(m_codec, m.data(), m.size(), 0, 0, m_ours.data(), desktopWidth * 4,
                              desktopWidth, desktopHeight, painted)) {
            ++left;
            ASSERT_TRUE(painted.empty());
            ASSERT_TRUE(sameDesktop(m_ours, before, desktopWidth)) << "round " << round;
            continue;
        }
        // A component of no bytes FreeRDP leaves as its buffer held it; ours decodes zeros.
        const auto frame = readRemoteFxFrame(m.data(), m.size());
        if (std::any_of(frame->tiles.begin(), frame->tiles.end(), [](const RemoteFxFrame::Tile& t) {
                return t.yCbCr[0].length == 0 || t.yCbCr[1].length == 0 || t.yCbCr[2].length == 0;
            })) {
            m_ours = before;
            continue;
        }
        ++taken;
        REGION16 region;
        region16_init(&region);
        const bool decoded = decodeTheirs(m, 0, 0, &region);
        region16_uninit(&region);
        ASSERT_TRUE(decoded) << "round " << round;
        ASSERT_TRUE(sameDesktop(m_ours, m_theirs, desktopWidth)) << "round " << round;
    }
    // Most changes fall into the tiles' coded bytes, which any bytes decode.
    EXPECT_GT(taken, 200);
    EXPECT_GE(left, 5);
}

INSTANTIATE_TEST_SUITE_P(Entropy, RemoteFxAgainstFreeRdp, testing::Values(RLGR1, RLGR3),
                         [](const testing::TestParamInfo<RLGR_MODE>& info) {
                             return std::string(info.param == RLGR1 ? "Rlgr1" : "Rlgr3");
                         });
