// RemoteFX frames decoded onto the desktop, as a server could send them after its headers: the
// decoder takes a frame or leaves it (and the desktop) untouched; what it takes it paints only
// inside the rectangles it gives, all of them on the desktop and opaque, and those pixels are the
// very ones FreeRDP's own decoding paints (where every component has bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <freerdp/codec/region.h>
#include <freerdp/codec/rfx.h>
#include <winpr/stream.h>

#include "FuzzFail.h"
#include "rdp/RemoteFxDecoder.h"
#include "rdp/RemoteFxMessage.h"

namespace {

using velkor::native::PixelRect;
using velkor::native::RemoteFxDecoder;

RFX_CONTEXT* g_codec = nullptr;
RemoteFxDecoder* g_decoder = nullptr;

// A message with the headers, from FreeRDP's encoder, puts the codec between frames.
bool prime(RFX_CONTEXT* codec)
{
    RFX_CONTEXT* encoder = rfx_context_new(TRUE);
    wStream* stream = Stream_New(nullptr, 1 << 16);
    bool ok = encoder && stream && rfx_context_reset(encoder, 64, 64);
    if (ok) {
        rfx_context_set_pixel_format(encoder, PIXEL_FORMAT_BGRX32);
        std::vector<uint8_t> px(64 * 64 * 4, 0x80);
        const RFX_RECT rect{0, 0, 64, 64};
        ok = rfx_compose_message(encoder, stream, &rect, 1, px.data(), 64, 64, 64 * 4);
    }
    if (ok) {
        std::vector<uint8_t> desktop(64 * 64 * 4);
        REGION16 region;
        region16_init(&region);
        ok = rfx_process_message(codec, Stream_Buffer(stream), UINT32(Stream_GetPosition(stream)), 0, 0,
                                 desktop.data(), PIXEL_FORMAT_BGRX32, 64 * 4, 64, &region);
        region16_uninit(&region);
    }
    if (stream)
        Stream_Free(stream, TRUE);
    rfx_context_free(encoder);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_codec = rfx_context_new(FALSE);
    if (!g_codec)
        velkor::fuzz::fail(__LINE__);
    rfx_context_set_pixel_format(g_codec, PIXEL_FORMAT_BGRX32);
    if (!prime(g_codec))
        velkor::fuzz::fail(__LINE__);
    g_decoder = new RemoteFxDecoder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    // The desktop's size and the frame's place from the first bytes; the rest is the message.
    const uint32_t width = 1 + data[0] % 200;
    const uint32_t height = 1 + data[1] % 130;
    const uint32_t left = data[2] * 3u;
    const uint32_t top = data[3] * 2u;
    // Rows padded or not, and by how much: the decoder writes in place only to aligned rows.
    const uint32_t stride = width * 4 + (data[4] & 1 ? 0 : 4 * (data[4] >> 1 & 7));
    const uint8_t* message = data + 5;
    const std::size_t length = size - 5;

    constexpr uint8_t fill = 0x5A;
    std::vector<uint8_t> ours(size_t(stride) * height + 64, fill);
    std::vector<PixelRect> painted;
    const bool taken =
        g_decoder->decode(g_codec, message, length, left, top, ours.data(), stride, width, height, painted);
    if (!taken && !painted.empty())
        velkor::fuzz::fail(__LINE__);
    std::vector<uint8_t> mask(size_t(width) * height);
    for (const PixelRect& r : painted) {
        if (r.left >= r.right || r.top >= r.bottom || r.right > width || r.bottom > height)
            velkor::fuzz::fail(__LINE__);
        for (uint32_t y = r.top; y < r.bottom; ++y)
            for (uint32_t x = r.left; x < r.right; ++x)
                mask[size_t(y) * width + x] = 1;
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < stride; ++x) {
            const uint8_t b = ours[size_t(y) * stride + x];
            const bool inside = x < width * 4 && mask[size_t(y) * width + x / 4];
            if (!inside ? b != fill : (x % 4 == 3 && b != 0xFF))
                velkor::fuzz::fail(__LINE__);
        }
    for (std::size_t i = size_t(stride) * height; i < ours.size(); ++i)
        if (ours[i] != fill)
            velkor::fuzz::fail(__LINE__);
    if (!taken)
        return 0;
    // A component of no bytes FreeRDP leaves as its buffer held it (ours decodes zeros): those
    // frames have no one answer to compare with.
    const auto frame = velkor::native::readRemoteFxFrame(message, length);
    for (const auto& tile : frame->tiles)
        for (const auto& c : tile.yCbCr)
            if (c.length == 0)
                return 0;
    // The codec's own decoding of the same frame paints the same pixels.
    std::vector<uint8_t> theirs(size_t(stride) * height + 64, fill);
    REGION16 region;
    region16_init(&region);
    const BOOL done = rfx_process_message(g_codec, message, UINT32(length), left, top, theirs.data(),
                                          PIXEL_FORMAT_BGRX32, stride, height, &region);
    region16_uninit(&region);
    if (!done)
        velkor::fuzz::fail(__LINE__); // a frame ours takes is one the codec takes
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (!mask[size_t(y) * width + x])
                continue;
            const uint8_t* a = &ours[size_t(y) * stride + size_t(x) * 4];
            const uint8_t* b = &theirs[size_t(y) * stride + size_t(x) * 4];
            if (std::memcmp(a, b, 3) != 0)
                velkor::fuzz::fail(__LINE__);
        }
    return 0;
}
