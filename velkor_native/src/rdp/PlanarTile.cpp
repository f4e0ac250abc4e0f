#include "rdp/PlanarTile.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velkor::native {

namespace {

constexpr uint8_t runLengthCoded = 0x10;
constexpr uint8_t noAlpha = 0x20;

using Bytes16 = uint8_t __attribute__((vector_size(16)));

// Room after the planes for the last run's overshoot.
constexpr std::size_t runSlack = 16;

// row[i] = above[i] + delta for n bytes: a run in a later scanline. Sixteen at a time, so up to
// fifteen bytes past the run are written too; those are the scanline's later ones, still to be
// decoded, or the scratch's slack.
void addRow(uint8_t* row, const uint8_t* above, uint8_t delta, uint32_t n)
{
    const Bytes16 d = Bytes16{} + delta;
    for (uint32_t i = 0; i < n; i += 16) {
        Bytes16 v;
        std::memcpy(&v, above + i, 16);
        v += d;
        std::memcpy(row + i, &v, 16);
    }
}

// One row of pixels from its three planes, blue, green, red and an opaque byte each.
void interleave(uint8_t* out, const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint32_t n)
{
    uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    for (; x + 16 <= n; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
        const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i raLow = _mm_unpacklo_epi8(r, opaque), raHigh = _mm_unpackhi_epi8(r, opaque);
        auto* to = reinterpret_cast<__m128i*>(out + size_t(x) * 4);
        _mm_storeu_si128(to, _mm_unpacklo_epi16(bgLow, raLow));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(bgLow, raLow));
        _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
        _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
    }
#endif
    for (; x < n; ++x) {
        out[x * 4] = blue[x];
        out[x * 4 + 1] = green[x];
        out[x * 4 + 2] = red[x];
        out[x * 4 + 3] = 0xFF;
    }
}

// One plane's scanlines into `out` (width bytes each, in the stream's order); the bytes it took,
// or 0 when the plane does not fit. Each scanline is segments of a control byte, raw values and a
// run of the last value. The first scanline holds values; every later one holds differences from
// the one before, the sign in the lowest bit.
std::size_t decodePlane(const uint8_t* data, std::size_t length, uint32_t width, uint32_t height,
                        uint8_t* out)
{
    const uint8_t* at = data;
    const uint8_t* const end = data + length;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = out + std::size_t(y) * width;
        const uint8_t* above = y ? row - width : nullptr;
        uint8_t last = 0; // the value, or in a later scanline the difference, a run repeats
        for (uint32_t x = 0; x < width;) {
            if (at == end)
                return 0;
            const uint8_t control = *at++;
            uint32_t raw = control >> 4;
            uint32_t run = control & 0x0F;
            // Run lengths 1 and 2 stand for long runs, the raw count giving the rest.
            if (run == 1 || run == 2) {
                run = raw + (run == 1 ? 16 : 32);
                raw = 0;
            }
            if (raw + run > width - x || raw > std::size_t(end - at))
                return 0;
            if (!above) {
                for (uint32_t i = 0; i < raw; ++i)
                    row[x++] = last = *at++;
                std::memset(row + x, last, run);
                x += run;
                continue;
            }
            for (uint32_t i = 0; i < raw; ++i, ++x) {
                const uint8_t v = *at++;
                last = (v & 1) ? uint8_t(-((v >> 1) + 1)) : uint8_t(v >> 1);
                row[x] = uint8_t(above[x] + last);
            }
            addRow(row + x, above + x, last, run);
            x += run;
        }
    }
    return std::size_t(at - data);
}

} // namespace

bool decodePlanarTile(const uint8_t* data, std::size_t length, uint32_t width, uint32_t height,
                      uint8_t* pixels, std::size_t stride, std::vector<uint8_t>& scratch)
{
    if (!data || length < 1 || !pixels || width == 0 || height == 0 || width > planarTileMax ||
        height > planarTileMax || stride < std::size_t(width) * 4)
        return false;
    // No colour loss, no subsampling: red, green and blue as they are.
    if (data[0] != (runLengthCoded | noAlpha))
        return false;
    const std::size_t planeSize = std::size_t(width) * height;
    scratch.resize(planeSize * 3 + runSlack);
    const uint8_t* at = data + 1;
    std::size_t left = length - 1;
    for (int p = 0; p < 3; ++p) {
        const std::size_t used = decodePlane(at, left, width, height, scratch.data() + planeSize * p);
        if (used == 0)
            return false;
        at += used;
        left -= used;
    }
    const uint8_t* red = scratch.data();
    const uint8_t* green = red + planeSize;
    const uint8_t* blue = green + planeSize;
    for (uint32_t y = 0; y < height; ++y) {
        // The stream's first scanline is the tile's bottom row.
        uint8_t* out = pixels + std::size_t(height - 1 - y) * stride;
        const std::size_t from = std::size_t(y) * width;
        interleave(out, red + from, green + from, blue + from, width);
    }
    return true;
}

} // namespace velkor::native
