// Planar-coded tiles of bitmap updates as a server could send them, any size and any bytes. The
// decoder writes only the tile's own pixels, each one opaque, or nothing at all.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rdp/PlanarTile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    using namespace velkor::native;
    const uint32_t width = data[0] % 70;
    const uint32_t height = data[1] % 70;
    // A row of padding on the right, which must stay as it was.
    const std::size_t stride = std::size_t(width) * 4 + 8;
    std::vector<uint8_t> pixels(stride * height, 0x5A);
    std::vector<uint8_t> scratch;
    const bool taken = decodePlanarTile(data + 2, size - 2, width, height, pixels.data(), stride, scratch);
    for (uint32_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < stride; ++x) {
            const uint8_t b = pixels[y * stride + x];
            const bool inTile = x < std::size_t(width) * 4;
            if (!taken || !inTile ? b != 0x5A : (x % 4 == 3 && b != 0xFF))
                __builtin_trap();
        }
    return 0;
}
