#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkor::native {

// The largest tile the codec's own decoder takes, and so the largest taken here.
inline constexpr uint32_t planarTileMax = 64;

// A planar-coded tile of a bitmap update (its first byte the format header) painted onto blue-
// green-red-x pixels: `pixels` is the tile's top-left pixel, `stride` bytes a row, and the rows
// come bottom-up, as bitmap updates send them. Only run-length coded red, green and blue planes
// without alpha, up to planarTileMax on a side; false for any other tile, or one whose planes do
// not fit its bytes or its width, with nothing written. Every pixel written is opaque.
//
// The codec's decoder writes each plane a byte at a time into the interleaved pixels; here each
// plane is decoded into bytes of its own first, where runs are fills and deltas are row adds, and
// the three are interleaved once.
bool decodePlanarTile(const uint8_t* data, std::size_t length, uint32_t width, uint32_t height,
                      uint8_t* pixels, std::size_t stride, std::vector<uint8_t>& scratch);

} // namespace velkor::native
