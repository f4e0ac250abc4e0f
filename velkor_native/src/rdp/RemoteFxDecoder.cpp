#include "rdp/RemoteFxDecoder.h"

#include <cstdlib>
#include <cstring>

#include "rdp/FreeRdpLibrary.h"
#include "rdp/RdpPixels.h"

namespace velkor::native {

namespace {

constexpr uint16_t betweenFrames = 0xCCC4; // the codec waits for a frame's begin
constexpr std::size_t coefficients = 64 * 64;
// A plane of coefficients with room on both sides, which the vector routines read past.
constexpr std::size_t planeStride = coefficients * sizeof(INT16) + 32;
constexpr std::size_t tileBytes = 64 * 64 * 4;

bool isBgr32(UINT32 format)
{
    return format == PIXEL_FORMAT_BGRX32 || format == PIXEL_FORMAT_BGRA32;
}

} // namespace

RemoteFxDecoder::RemoteFxDecoder(std::size_t serialBytes, const primitives_t* primitives)
    : m_serialBytes(serialBytes), m_primitives(primitives)
{
    if (const FreeRdpLibrary* rdp = FreeRdpLibrary::get(); !m_primitives && rdp)
        m_primitives = rdp->primitives_get();
    m_scratch = static_cast<uint8_t*>(std::aligned_alloc(64, planeStride * 4));
    // The vector routines read a little past the planes: zeros there, never what was left.
    if (m_scratch)
        std::memset(m_scratch, 0, planeStride * 4);
    m_tile = static_cast<uint8_t*>(std::aligned_alloc(64, tileBytes));
    if (!m_primitives || !m_primitives->yCbCrToRGB_16s8u_P3AC4R || !m_scratch || !m_tile)
        return;
    // One tile of zeros converted onto zeros shows which of the two it is.
    static constexpr prim_size_t whole{64, 64};
    const INT16* zeros = reinterpret_cast<const INT16*>(m_scratch + 16);
    const INT16* const source[3] = {zeros, zeros, zeros};
    const UINT32 formats[2] = {PIXEL_FORMAT_BGRX32, PIXEL_FORMAT_BGRA32};
    for (size_t f = 0; f < 2; ++f) {
        std::memset(m_tile, 0, tileBytes);
        m_primitives->yCbCrToRGB_16s8u_P3AC4R(source, 64 * sizeof(INT16), m_tile, 64 * 4, formats[f], &whole);
        bool opaque = true;
        for (size_t i = 3; i < tileBytes && opaque; i += 4)
            opaque = m_tile[i] == 0xFF;
        m_writesOpaque[f] = opaque;
    }
}

RemoteFxDecoder::~RemoteFxDecoder()
{
    std::free(m_scratch);
    std::free(m_tile);
}

bool RemoteFxDecoder::decode(const RFX_CONTEXT* codec, const uint8_t* data, std::size_t length, uint32_t left,
                             uint32_t top, uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height,
                             std::vector<PixelRect>& painted)
{
    painted.clear();
    if (!codec || !m_primitives || !m_primitives->yCbCrToRGB_16s8u_P3AC4R || !m_scratch || !m_tile ||
        !pixels || codec->decodedHeaderBlocks != _RFX_DECODED_HEADERS ||
        codec->expectedDataBlockType != betweenFrames || (codec->mode != RLGR1 && codec->mode != RLGR3) ||
        !codec->rlgr_decode || !codec->quantization_decode || !codec->dwt_2d_decode ||
        !isBgr32(codec->pixel_format) || stride / 4 < width)
        return false;
    const auto frame = readRemoteFxFrame(data, length);
    if (!frame)
        return false;
    // The codec places tiles in sixteen bits, wrapping; a frame that would wrap is its to place.
    std::size_t coded = 0;
    for (const auto& tile : frame->tiles) {
        if (uint64_t(left) + uint64_t(tile.xIdx) * 64 + 64 > UINT16_MAX ||
            uint64_t(top) + uint64_t(tile.yIdx) * 64 + 64 > UINT16_MAX)
            return false;
        for (const auto& c : tile.yCbCr)
            coded += c.length;
    }
    if (coded > m_serialBytes)
        return false;
    for (const auto& tile : frame->tiles) {
        remoteFxTilePieces(*frame, tile, left, top, width, height, m_pieces);
        if (m_pieces.empty())
            continue;
        const uint64_t tileLeft = uint64_t(left) + uint64_t(tile.xIdx) * 64;
        const uint64_t tileTop = uint64_t(top) + uint64_t(tile.yIdx) * 64;
        const PixelRect whole{uint32_t(tileLeft), uint32_t(tileTop), uint32_t(tileLeft + 64),
                              uint32_t(tileTop + 64)};
        bool covered = false;
        for (const auto& p : m_pieces)
            covered = covered || p == whole;
        uint8_t* at = pixels + size_t(whole.top) * stride + size_t(whole.left) * 4;
        // The colour conversion's vector form, whose rounding the codec's pixels have, writes only
        // to aligned rows; elsewhere it falls back to another.
        if (covered && reinterpret_cast<uintptr_t>(at) % 16 == 0 && stride % 16 == 0) {
            // The usual tile: all of it shows, so it is decoded where it goes.
            decodeTile(codec, *frame, tile, at, stride);
            painted.push_back(whole);
            continue;
        }
        decodeTile(codec, *frame, tile, m_tile, 64 * 4);
        for (const auto& p : m_pieces) {
            const size_t rowBytes = size_t(p.right - p.left) * 4;
            for (uint32_t y = p.top; y < p.bottom; ++y)
                std::memcpy(pixels + size_t(y) * stride + size_t(p.left) * 4,
                            m_tile + size_t(y - whole.top) * 64 * 4 + size_t(p.left - whole.left) * 4,
                            rowBytes);
            painted.push_back(p);
        }
    }
    return true;
}

void RemoteFxDecoder::decodeTile(const RFX_CONTEXT* codec, const RemoteFxFrame& frame,
                                 const RemoteFxFrame::Tile& tile, uint8_t* out, uint32_t stride)
{
    INT16* planes[3];
    INT16* wavelet = reinterpret_cast<INT16*>(m_scratch + planeStride * 3 + 16);
    for (size_t c = 0; c < 3; ++c) {
        planes[c] = reinterpret_cast<INT16*>(m_scratch + planeStride * c + 16);
        const RemoteFxFrame::Component& component = tile.yCbCr[c];
        // An empty component decodes to nothing: zeros, not what the plane held before.
        if (codec->rlgr_decode(codec->mode, component.data, component.length, planes[c],
                               UINT32(coefficients)) < 0)
            std::memset(planes[c], 0, coefficients * sizeof(INT16));
        // The lowest band is sent as differences.
        INT16* low = planes[c] + coefficients - 64;
        for (size_t i = 1; i < 64; ++i)
            low[i] = INT16(uint16_t(low[i]) + uint16_t(low[i - 1]));
        codec->quantization_decode(planes[c], frame.quants[component.quant].data());
        codec->dwt_2d_decode(planes[c], wavelet);
    }
    static constexpr prim_size_t whole{64, 64};
    const INT16* const source[3] = {planes[0], planes[1], planes[2]};
    m_primitives->yCbCrToRGB_16s8u_P3AC4R(source, 64 * sizeof(INT16), out, stride, codec->pixel_format,
                                          &whole);
    if (!writesOpaque(codec->pixel_format))
        for (uint32_t y = 0; y < 64; ++y)
            makeOpaque(out + size_t(y) * stride, 64);
}

} // namespace velkor::native
