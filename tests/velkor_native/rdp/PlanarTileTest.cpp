// Planar tiles decoded by the session's own decoder against FreeRDP's: tiles from FreeRDP's encoder
// must come out pixel for pixel as FreeRDP's decoder writes them, and a tile the decoder does not
// take must leave the pixels untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <freerdp/codec/color.h>
#include <freerdp/codec/planar.h>

#include "rdp/PlanarTile.h"

using namespace velkor::native;

namespace {

using Bytes = std::vector<uint8_t>;

// A desktop with a tile's place in it, the rest of it a colour neither decoder writes.
constexpr uint32_t deskWidth = 100, deskHeight = 80, tileX = 17, tileY = 9;

class PlanarAgainstFreeRdp : public testing::Test
{
protected:
    void SetUp() override
    {
        m_encoder =
            freerdp_bitmap_planar_context_new(PLANAR_FORMAT_HEADER_RLE | PLANAR_FORMAT_HEADER_NA, 64, 64);
        m_codec = freerdp_bitmap_planar_context_new(0, 64, 64);
        ASSERT_TRUE(m_encoder && m_codec);
    }
    void TearDown() override
    {
        freerdp_bitmap_planar_context_free(m_encoder);
        freerdp_bitmap_planar_context_free(m_codec);
    }

    // What a screen sends: flat areas, text-like edges, gradients and some noise.
    Bytes picture(uint32_t width, uint32_t height, int kind)
    {
        Bytes px(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* p = &px[(size_t(y) * width + x) * 4];
                const bool ink = ((x / 3 + y / 5) % 4 == 0) && (kind & 1);
                p[0] = ink ? 0x10 : uint8_t(kind & 2 ? x * 4 : 0xE0);
                p[1] = ink ? 0x20 : uint8_t(kind & 2 ? y * 3 : 0xE8);
                p[2] = uint8_t(ink ? 0x30 : 0xF0) ^ uint8_t(kind & 4 ? m_random() & 7 : 0);
                p[3] = 0xFF;
            }
        return px;
    }

    Bytes encode(const Bytes& px, uint32_t width, uint32_t height)
    {
        UINT32 size = 0;
        BYTE* out = freerdp_bitmap_compress_planar(m_encoder, px.data(), PIXEL_FORMAT_BGRX32, width, height,
                                                   width * 4, nullptr, &size);
        EXPECT_TRUE(out);
        Bytes bytes(out, out + size);
        free(out);
        return bytes;
    }

    // Both decoders onto desktops that start the same; whether each took the tile.
    std::pair<bool, bool> decodeBoth(const Bytes& tile, uint32_t width, uint32_t height)
    {
        m_ours.assign(size_t(deskWidth) * deskHeight * 4, 0x5A);
        m_theirs = m_ours;
        const bool ours = decodePlanarTile(tile.data(), tile.size(), width, height,
                                           m_ours.data() + (size_t(tileY) * deskWidth + tileX) * 4,
                                           deskWidth * 4, m_scratch);
        const bool theirs =
            planar_decompress(m_codec, tile.data(), UINT32(tile.size()), width, height, m_theirs.data(),
                              PIXEL_FORMAT_BGRX32, deskWidth * 4, tileX, tileY, width, height, TRUE);
        return {ours, theirs};
    }

    BITMAP_PLANAR_CONTEXT* m_encoder = nullptr;
    BITMAP_PLANAR_CONTEXT* m_codec = nullptr;
    Bytes m_ours, m_theirs, m_scratch;
    std::mt19937 m_random{3};
};

} // namespace

TEST_F(PlanarAgainstFreeRdp, TilesComeOutAsFreeRdpWritesThem)
{
    const struct
    {
        uint32_t width, height;
    } sizes[] = {{64, 64}, {64, 17}, {8, 4}, {33, 64}, {5, 3}};
    int taken = 0;
    for (const auto& size : sizes)
        for (int kind = 0; kind < 8; ++kind) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " kind " << kind);
            const Bytes tile = encode(picture(size.width, size.height, kind), size.width, size.height);
            ASSERT_FALSE(tile.empty());
            const auto [ours, theirs] = decodeBoth(tile, size.width, size.height);
            EXPECT_TRUE(theirs);
            // The encoder sends a tile raw where runs would not make it smaller; those are FreeRDP's.
            EXPECT_EQ(ours, tile[0] == (PLANAR_FORMAT_HEADER_RLE | PLANAR_FORMAT_HEADER_NA));
            if (ours) {
                ++taken;
                EXPECT_TRUE(m_ours == m_theirs);
            } else {
                EXPECT_TRUE(std::all_of(m_ours.begin(), m_ours.end(), [](uint8_t b) { return b == 0x5A; }));
            }
        }
    EXPECT_GT(taken, 30);
}

// Hostile tiles: a good one's bytes changed, cut short or grown. Whatever ours takes, FreeRDP must
// take and write the same; what ours does not take it must not write to.
TEST_F(PlanarAgainstFreeRdp, ChangedTilesDecodeAsFreeRdpDecodesThem)
{
    const Bytes good = encode(picture(64, 40, 3), 64, 40);
    ASSERT_EQ(good[0], PLANAR_FORMAT_HEADER_RLE | PLANAR_FORMAT_HEADER_NA);
    std::mt19937 random(5);
    int taken = 0, left = 0;
    for (int round = 0; round < 2000; ++round) {
        Bytes tile = good;
        switch (round % 3) {
        case 0:
            for (int i = 0; i < 2; ++i)
                tile[1 + random() % (tile.size() - 1)] = uint8_t(random());
            break;
        case 1:
            tile.resize(1 + random() % (tile.size() - 1));
            break;
        default:
            tile.insert(tile.begin() + 1 + random() % (tile.size() - 1), uint8_t(random()));
            break;
        }
        const auto [ours, theirs] = decodeBoth(tile, 64, 40);
        if (!ours) {
            ++left;
            ASSERT_TRUE(std::all_of(m_ours.begin(), m_ours.end(), [](uint8_t b) { return b == 0x5A; }))
                << "round " << round;
            continue;
        }
        ++taken;
        ASSERT_TRUE(theirs) << "round " << round;
        ASSERT_TRUE(m_ours == m_theirs) << "round " << round;
    }
    EXPECT_GT(taken, 200);
    EXPECT_GT(left, 200);
}

TEST(PlanarTile, OnlyRunLengthCodedColourWithoutAlphaWithinBoundsIsTaken)
{
    std::vector<uint8_t> scratch;
    Bytes pixels(64 * 64 * 4, 0x5A);
    // A 2x1 tile: each plane one control byte of two raw values.
    const Bytes tile = {0x30, 0x20, 1, 2, 0x20, 3, 4, 0x20, 5, 6};
    ASSERT_TRUE(decodePlanarTile(tile.data(), tile.size(), 2, 1, pixels.data(), 64 * 4, scratch));
    const Bytes expected = {5, 3, 1, 0xFF, 6, 4, 2, 0xFF};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels.begin()));
    Bytes other = tile;
    const struct
    {
        const char* name;
        uint8_t header;
        uint32_t width, height, stride;
    } cases[] = {
        {"with alpha", 0x10, 2, 1, 256},
        {"raw planes", 0x20, 2, 1, 256},
        {"colour loss", 0x31, 2, 1, 256},
        {"subsampled", 0x38, 2, 1, 256},
        {"wider than a tile", 0x30, 65, 1, 1024},
        {"a stride short of the width", 0x30, 2, 1, 7},
        {"wider than its planes", 0x30, 3, 1, 256},
    };
    for (const auto& c : cases) {
        other[0] = c.header;
        std::fill(pixels.begin(), pixels.end(), 0x5A);
        EXPECT_FALSE(
            decodePlanarTile(other.data(), other.size(), c.width, c.height, pixels.data(), c.stride, scratch))
            << c.name;
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0x5A; })) << c.name;
    }
}
