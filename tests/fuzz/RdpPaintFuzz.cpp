// The RDP session's bookkeeping of what the GDI paints, driven as FreeRDP drives it: paints of
// bitmap updates (planar tiles decoded onto the desktop, others through the GDI) and surface bits
// (RemoteFX and plain), server frame markers and desktop resizes, in any order, with any bytes.
// Every frame that goes out is the desktop's size and opaque in every pixel; a resize past the
// cap is refused.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <freerdp/codec/color.h>
#include <freerdp/codecs.h>
#include <freerdp/freerdp.h>
#include <freerdp/update.h>

#include "FuzzFail.h"
#include "rdp/FreeRdpLibrary.h"
#include "rdp/RdpEngine.h"
#include "rdp/RdpSession.h"

namespace {

using velkor::native::FreeRdpLibrary;
using velkor::native::RdpSession;

struct Reader
{
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
    // Up to n bytes of the input as a bitmap's data, where FreeRDP reads it.
    std::vector<uint8_t> bytes(std::size_t n)
    {
        n = std::min(n, size - std::min(at, size));
        std::vector<uint8_t> b(data + at, data + at + n);
        at += n;
        return b;
    }
    bool done() const { return at >= size; }
};

// One session and FreeRDP instance for every input: making them (the bulk compressors, the codecs)
// takes far longer than painting. Each input starts at a desktop size of its own choosing, outside
// any server frame, so what an input paints does not depend on the inputs before it.
struct Harness
{
    std::shared_ptr<RdpSession> session;
    std::unique_ptr<RdpSession::Engine> engine;
    uint32_t width = 64;
    uint32_t height = 64;
    bool ready = false;

    Harness()
    {
        velkor::native::RdpConnectParams params;
        params.width = uint16_t(width);
        params.height = uint16_t(height);
        params.graphics = velkor::native::RdpGraphics::Bitmap;
        velkor::native::RdpSessionEvents events;
        events.frame = [this](uint16_t w, uint16_t h, uint8_t* bytes, std::size_t n) {
            if (w == 0 || h == 0)
                return true;
            if (w != width || h != height || n != std::size_t(w) * h * 4)
                velkor::fuzz::fail(__LINE__);
            for (std::size_t i = 3; i < n; i += 4)
                if (bytes[i] != 0xFF)
                    velkor::fuzz::fail(__LINE__);
            return true;
        };
        events.end = [] {};
        session = RdpSession::create(params, events);
        engine = std::make_unique<RdpSession::Engine>(*session);
        if (!engine->create())
            return;
        freerdp* instance = engine->instance();
        rdpContext* context = instance->context;
        // FreeRDP makes the codecs in its connect, which is not run here.
        context->codecs = codecs_new(context);
        ready = context->codecs &&
                freerdp_client_codecs_prepare(context->codecs, FREERDP_CODEC_ALL, width, height) &&
                instance->PostConnect(instance);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FreeRdpLibrary* rdp = FreeRdpLibrary::get();
    if (!rdp || size < 2)
        return 0;
    static Harness harness;
    if (!harness.ready)
        return 0;
    RdpSession::Engine& engine = *harness.engine;
    uint32_t& width = harness.width;
    uint32_t& height = harness.height;
    rdpContext* context = engine.instance()->context;
    Reader in{data, size};
    SURFACE_FRAME_MARKER end{};
    end.frameAction = SURFACECMD_FRAMEACTION_END;
    context->update->SurfaceFrameMarker(context, &end);
    width = 1 + in.byte() % 160;
    height = 1 + in.byte() % 120;
    rdp->freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopWidth, width);
    rdp->freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopHeight, height);
    if (!context->update->DesktopResize(context))
        velkor::fuzz::fail(__LINE__);
    engine.postFrame();
    rdpUpdate* update = context->update;

    while (!in.done()) {
        switch (in.byte() % 8) {
        case 0:
            update->BeginPaint(context);
            break;
        case 1:
            update->EndPaint(context);
            break;
        case 2: {
            // One to three rectangles of a bitmap update, planar-coded or not.
            std::vector<std::vector<uint8_t>> streams;
            std::vector<BITMAP_DATA> rects(1 + in.byte() % 3);
            for (BITMAP_DATA& b : rects) {
                b = {};
                b.destLeft = in.byte();
                b.destTop = in.byte();
                b.width = 1 + in.byte() % 72;
                b.height = 1 + in.byte() % 72;
                // Mostly as large as the rectangle it fills, the form decoded onto the desktop.
                const uint8_t shape = in.byte();
                b.destRight = b.destLeft + b.width - 1 + (shape & 3 ? 0 : shape >> 2 & 7);
                b.destBottom = b.destTop + b.height - 1 + (shape & 3 ? 0 : shape >> 5);
                static constexpr uint32_t depths[] = {32, 32, 24, 16, 15, 8};
                b.bitsPerPixel = depths[in.byte() % 6];
                b.compressed = in.byte() & 1;
                streams.push_back(in.bytes(in.u16() % 4096));
                b.bitmapLength = uint32_t(streams.back().size());
                b.bitmapDataStream = streams.back().empty() ? nullptr : streams.back().data();
            }
            BITMAP_UPDATE bitmaps{};
            bitmaps.number = bitmaps.count = uint32_t(rects.size());
            bitmaps.rectangles = rects.data();
            update->BitmapUpdate(context, &bitmaps);
            break;
        }
        case 3: {
            SURFACE_BITS_COMMAND bits{};
            bits.cmdType = CMDTYPE_SET_SURFACE_BITS;
            bits.destLeft = in.byte();
            bits.destTop = in.byte();
            bits.bmp.width = uint16_t(1 + in.byte() % 130);
            bits.bmp.height = uint16_t(1 + in.byte() % 130);
            bits.destRight = bits.destLeft + bits.bmp.width;
            bits.destBottom = bits.destTop + bits.bmp.height;
            bits.bmp.bpp = 32;
            static constexpr uint16_t codecs[] = {RDP_CODEC_ID_REMOTEFX, RDP_CODEC_ID_NONE,
                                                  RDP_CODEC_ID_IMAGE_REMOTEFX};
            bits.bmp.codecID = codecs[in.byte() % 3];
            std::vector<uint8_t> body = in.bytes(in.u16() % 8192);
            bits.bmp.bitmapDataLength = uint32_t(body.size());
            bits.bmp.bitmapData = body.empty() ? nullptr : body.data();
            update->SurfaceBits(context, &bits);
            break;
        }
        case 4: {
            SURFACE_FRAME_MARKER marker{};
            marker.frameAction = in.byte() & 1 ? SURFACECMD_FRAMEACTION_END : SURFACECMD_FRAMEACTION_BEGIN;
            marker.frameId = in.byte();
            update->SurfaceFrameMarker(context, &marker);
            break;
        }
        case 5: {
            // A new size, now and then one past the cap, which is refused.
            const uint8_t pick = in.byte();
            const uint32_t w = pick == 0xFF ? RdpSession::maxDesktopSide + 1 : 1 + in.byte() % 160;
            const uint32_t h = 1 + in.byte() % 120;
            rdp->freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopWidth, w);
            rdp->freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopHeight, h);
            const BOOL resized = update->DesktopResize(context);
            if (w > RdpSession::maxDesktopSide && resized)
                velkor::fuzz::fail(__LINE__);
            if (resized) {
                width = w;
                height = h;
            }
            // A refused size leaves the desktop as it was.
            if (uint32_t(context->gdi->width) != width || uint32_t(context->gdi->height) != height)
                velkor::fuzz::fail(__LINE__);
            break;
        }
        default:
            engine.postFrame();
            break;
        }
    }
    engine.postFrame();
    return 0;
}
