#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <freerdp/codec/rfx.h>
#include <freerdp/primitives.h>

#include "rdp/RemoteFxMessage.h"

namespace velkor::native {

// RemoteFX frames decoded on the calling thread, tile after tile, with the codec's own routines
// (its entropy decoder, quantisation, wavelet and colour conversion), so every pixel is the one
// the codec would write. The codec's message decoding hands each tile to a pool of threads as
// large as the machine; at a desktop's size, waking and waiting on those costs more CPU than the
// tiles do.
class RemoteFxDecoder
{
public:
    // A frame with more coded tile bytes than this is left to the codec's own decoding: its pool
    // of threads finishes a desktop of detailed tiles sooner than one thread (about 0.06 to 0.09
    // ms a KiB on one core here), and a frame should take no longer than a display refresh.
    static constexpr std::size_t defaultSerialBytes = 160 * 1024;

    // `primitives`: the colour conversion's table; by default the one FreeRDP picked for this
    // process, which is what its own decoding uses.
    explicit RemoteFxDecoder(std::size_t serialBytes = defaultSerialBytes,
                             const primitives_t* primitives = nullptr);
    ~RemoteFxDecoder();
    RemoteFxDecoder(const RemoteFxDecoder&) = delete;
    RemoteFxDecoder& operator=(const RemoteFxDecoder&) = delete;

    // Paints a message's frame at (left, top) onto width by height blue-green-red-x pixels,
    // `stride` bytes a row, and gives the rectangles it wrote. Only a message of frame data alone,
    // to a codec that has read its headers and is between frames, within the serial budget; false
    // for any other, with nothing written and the codec untouched, for the codec's own decoding.
    bool decode(const RFX_CONTEXT* codec, const uint8_t* data, std::size_t length, uint32_t left,
                uint32_t top, uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height,
                std::vector<PixelRect>& painted);

    // Whether the colour conversion, the codec's too, writes the pixels of `format` opaque.
    bool writesOpaque(UINT32 format) const { return m_writesOpaque[format == PIXEL_FORMAT_BGRA32 ? 1 : 0]; }

private:
    void decodeTile(const RFX_CONTEXT* codec, const RemoteFxFrame& frame, const RemoteFxFrame::Tile& tile,
                    uint8_t* out, uint32_t stride);

    const std::size_t m_serialBytes;
    const primitives_t* m_primitives = nullptr;
    // Whether the conversion writes the fourth byte opaque, by pixel format (x, then a). FreeRDP
    // picks its routines by timing them at first use: its vector form writes it, its plain one
    // leaves the byte as it was.
    bool m_writesOpaque[2] = {false, false};
    uint8_t* m_scratch = nullptr; // three coefficient planes and the wavelet's work area
    uint8_t* m_tile = nullptr;    // a tile that is painted only in part
    std::vector<PixelRect> m_pieces;
};

} // namespace velkor::native
