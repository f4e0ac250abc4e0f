#include "rdp/RdpSession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <freerdp/channels/channels.h>
#include <freerdp/channels/rdpgfx.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/client/rdpgfx.h>
#include <freerdp/event.h>
#include <freerdp/graphics.h>

#include <openssl/crypto.h>

#include "common/Utf8.h"
#include "core/ExitWait.h"
#include "rdp/FreeRdpLibrary.h"
#include "rdp/PlanarTile.h"
#include "rdp/RdpCertificate.h"
#include "rdp/RdpEngine.h"
#include "rdp/RdpPixels.h"
#include "rdp/RdpSocket.h"
#include "rdp/RemoteFxDecoder.h"

namespace velkor::native {
namespace {

struct ClientContext
{
    rdpClientContext common; // first: FreeRDP allocates and casts the context as its own
    RdpSession::Engine* engine;
};

RdpSession::Engine* engineOf(rdpContext* context)
{
    return reinterpret_cast<ClientContext*>(context)->engine;
}
RdpSession::Engine* engineOf(freerdp* instance)
{
    return engineOf(instance->context);
}

// Only called once the libraries are open: a session checks them before it touches FreeRDP.
const FreeRdpLibrary& rdp()
{
    return *FreeRdpLibrary::get();
}

// Events come through FreeRDP's generic subscription, by name, as its own inline helpers do.
template<typename Handler> void subscribe(wPubSub* pubSub, const char* event, Handler handler, bool on)
{
    const auto generic = reinterpret_cast<pEventHandler>(handler);
    if (on)
        rdp().PubSub_Subscribe(pubSub, event, generic);
    else
        rdp().PubSub_Unsubscribe(pubSub, event, generic);
}

} // namespace

RdpSession::Engine::~Engine()
{
    if (m_context)
        rdp().freerdp_client_context_free(m_context);
}

bool RdpSession::Engine::create()
{
    RDP_CLIENT_ENTRY_POINTS entry{};
    entry.Size = sizeof(entry);
    entry.Version = RDP_CLIENT_INTERFACE_VERSION;
    entry.ContextSize = sizeof(ClientContext);
    entry.ClientNew = &Engine::clientNew;
    m_context = rdp().freerdp_client_context_new(&entry);
    if (!m_context)
        return false;
    reinterpret_cast<ClientContext*>(m_context)->engine = this;
    return configure();
}

BOOL RdpSession::Engine::clientNew(freerdp* instance, rdpContext*)
{
    instance->PreConnect = &Engine::preConnect;
    instance->PostConnect = &Engine::postConnect;
    instance->PostDisconnect = &Engine::postDisconnect;
    instance->VerifyX509Certificate = &Engine::verifyCertificate;
    return TRUE;
}

bool RdpSession::Engine::configure()
{
    rdpSettings* s = m_context->settings;
    const RdpConnectParams& p = m_session.m_params;
    char* user = nullptr;
    char* domain = nullptr;
    bool ok = true;
    if (!p.username.empty() && rdp().freerdp_parse_username(p.username.c_str(), &user, &domain)) {
        ok = rdp().freerdp_settings_set_string(s, FreeRDP_Username, user) &&
             (!domain || rdp().freerdp_settings_set_string(s, FreeRDP_Domain, domain));
        free(user);
        free(domain);
    }
    // FreeRDP makes folders for a certificate store of its own, which we do not use: keep them
    // in ours rather than in the user's FreeRDP configuration.
    if (!p.configFolder.empty())
        ok = ok && rdp().freerdp_settings_set_string(s, FreeRDP_ConfigPath, p.configFolder.c_str());
    ok = ok && rdp().freerdp_settings_set_string(s, FreeRDP_ServerHostname, p.host.c_str()) &&
         rdp().freerdp_settings_set_uint32(s, FreeRDP_ServerPort, p.port) &&
         rdp().freerdp_settings_set_string(s, FreeRDP_Password, p.password.c_str()) &&
         rdp().freerdp_settings_set_uint32(s, FreeRDP_DesktopWidth, p.width) &&
         rdp().freerdp_settings_set_uint32(s, FreeRDP_DesktopHeight, p.height) &&
         rdp().freerdp_settings_set_uint32(s, FreeRDP_ColorDepth, 32) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_SoftwareGdi, TRUE)
         // Every connection is TLS or NLA so that the server's certificate is always checked;
         // legacy RDP security has no certificate to pin and is open to a man in the middle.
         && rdp().freerdp_settings_set_bool(s, FreeRDP_RdpSecurity, FALSE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_TlsSecurity, TRUE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_NlaSecurity, TRUE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_ExtSecurity, FALSE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_IgnoreCertificate, FALSE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_AutoAcceptCertificate, FALSE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_ExternalCertificateManagement, TRUE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_AutoReconnectionEnabled, FALSE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_AudioPlayback, FALSE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_AudioCapture, FALSE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_RedirectClipboard, FALSE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_DeviceRedirection, FALSE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_FastPathInput, TRUE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_FastPathOutput, TRUE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_FrameMarkerCommandEnabled, TRUE) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_SurfaceFrameMarkerEnabled, TRUE) &&
         rdp().freerdp_set_connection_type(s, CONNECTION_TYPE_LAN);
    const RdpGraphics g = p.graphics;
    // RemoteFX as a bitmap codec only where it is the mode: offered beside the graphics pipeline it
    // makes a server encode every pipeline update with it too, costlier to decode than what the
    // pipeline picks by itself (xfreerdp offers it only when asked for as well).
    ok = ok &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_SupportGraphicsPipeline,
                                         g == RdpGraphics::Gfx || g == RdpGraphics::GfxH264) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_GfxH264, g == RdpGraphics::GfxH264) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_GfxAVC444, g == RdpGraphics::GfxH264) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_RemoteFxCodec, g == RdpGraphics::RemoteFx) &&
         rdp().freerdp_settings_set_bool(s, FreeRDP_NSCodec, FALSE);
    OPENSSL_cleanse(m_session.m_params.password.data(), m_session.m_params.password.size());
    return ok;
}

BOOL RdpSession::Engine::preConnect(freerdp* instance)
{
    rdpContext* context = instance->context;
    subscribe(context->pubSub, "ChannelConnected", &Engine::channelConnected, true);
    subscribe(context->pubSub, "ChannelDisconnected", &Engine::channelDisconnected, true);
    subscribe(context->pubSub, "ConnectionStateChange", &Engine::stateChanged, true);
    // Loads the channels the settings ask for: the dynamic channel carrier and the graphics pipeline.
    return rdp().freerdp_client_load_addins(context->channels, context->settings);
}

BOOL RdpSession::Engine::postConnect(freerdp* instance)
{
    Engine* self = engineOf(instance);
    const rdpSettings* s = instance->context->settings;
    // The receiver's header goes in front of the pixels.
    if (self->m_session.m_events.frameHeadroom > framePixelLead)
        return FALSE;
    const UINT32 width = rdp().freerdp_settings_get_uint32(s, FreeRDP_DesktopWidth);
    uint8_t* pixels = self->desktopPixels(width, rdp().freerdp_settings_get_uint32(s, FreeRDP_DesktopHeight));
    // Blue, green, red and a byte that is made opaque before a frame goes out: the codecs' own
    // 32-bit form, which they write without converting.
    if (!pixels || !rdp().gdi_init_ex(instance, PIXEL_FORMAT_BGRX32, width * 4, pixels, &freeFramePixels))
        return FALSE; // a failed init may have freed them already: left, not freed twice
    self->m_pixels = pixels;
    // Every bitmap is made from this one, so it is set before the first.
    if (rdpBitmap* prototype = instance->context->graphics->Bitmap_Prototype; prototype && prototype->Paint) {
        self->m_gdiBitmapPaint = prototype->Paint;
        prototype->Paint = &Engine::paintBitmap;
    }
    self->m_gdiBitmapUpdate = instance->update->BitmapUpdate;
    if (self->m_gdiBitmapUpdate)
        instance->update->BitmapUpdate = &Engine::bitmapUpdate;
    instance->update->BeginPaint = &Engine::beginPaint;
    instance->update->EndPaint = &Engine::endPaint;
    instance->update->DesktopResize = &Engine::desktopResize;
    self->m_gdiSurfaceBits = instance->update->SurfaceBits;
    if (self->m_gdiSurfaceBits)
        instance->update->SurfaceBits = &Engine::surfaceBits;
    self->m_gdiFrameMarker = instance->update->SurfaceFrameMarker;
    instance->update->SurfaceFrameMarker = &Engine::surfaceFrameMarker;
    return TRUE;
}

void RdpSession::Engine::postDisconnect(freerdp* instance)
{
    rdpContext* context = instance->context;
    subscribe(context->pubSub, "ChannelConnected", &Engine::channelConnected, false);
    subscribe(context->pubSub, "ChannelDisconnected", &Engine::channelDisconnected, false);
    subscribe(context->pubSub, "ConnectionStateChange", &Engine::stateChanged, false);
    rdp().gdi_free(instance);
}

void RdpSession::Engine::channelConnected(void* ctx, ChannelConnectedEventArgs* e)
{
    auto* context = static_cast<rdpContext*>(ctx);
    if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) != 0)
        return;
    auto* gfx = static_cast<RdpgfxClientContext*>(e->pInterface);
    if (!rdp().gdi_graphics_pipeline_init(context->gdi, gfx))
        return;
    // A surface is a part of the desktop: capped as the desktop is.
    engineOf(context)->m_gdiCreateSurface = gfx->CreateSurface;
    gfx->CreateSurface = &Engine::createSurface;
}

UINT RdpSession::Engine::createSurface(RdpgfxClientContext* gfx, const RDPGFX_CREATE_SURFACE_PDU* pdu)
{
    auto* gdi = static_cast<rdpGdi*>(gfx->custom);
    Engine* self = engineOf(gdi->context);
    if (pdu->width > maxDesktopSide || pdu->height > maxDesktopSide) {
        self->refuse("the server asked for a surface of " + std::to_string(pdu->width) + " x " +
                     std::to_string(pdu->height) + " pixels; the largest shown is " +
                     std::to_string(maxDesktopSide) + " x " + std::to_string(maxDesktopSide) + ".");
        return ERROR_INVALID_DATA;
    }
    return self->m_gdiCreateSurface(gfx, pdu);
}

void RdpSession::Engine::refuse(const std::string& why)
{
    {
        std::lock_guard lock(m_refusalMutex);
        if (m_refusal.empty())
            m_refusal = why;
    }
    // The graphics pipeline runs on a thread of its own: the loop is told to look.
    if (m_session.m_wake)
        rdp().SetEvent(m_session.m_wake);
}

std::string RdpSession::Engine::refusal() const
{
    std::lock_guard lock(m_refusalMutex);
    return m_refusal;
}

void RdpSession::Engine::channelDisconnected(void* ctx, ChannelDisconnectedEventArgs* e)
{
    auto* context = static_cast<rdpContext*>(ctx);
    if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0)
        rdp().gdi_graphics_pipeline_uninit(context->gdi, static_cast<RdpgfxClientContext*>(e->pInterface));
}

void RdpSession::Engine::stateChanged(void* ctx, ConnectionStateChangeEventArgs* e)
{
    Engine* self = engineOf(static_cast<rdpContext*>(ctx));
    self->m_state = std::max(self->m_state, e->state);
}

int RdpSession::Engine::verifyCertificate(freerdp* instance, const BYTE* pem, size_t length, const char* host,
                                          UINT16 port, DWORD)
{
    Engine* self = engineOf(instance);
    // On the socket we handed over FreeRDP names "|" for the server; after a redirection, the new one.
    const RdpConnectParams& p = self->m_session.m_params;
    const bool ours = !host || std::strcmp(host, "|") == 0;
    const std::string id = rdpCertificateId(ours ? p.host : std::string(host), ours ? p.port : port);
    const std::string fingerprint = rdpCertificateFingerprint(reinterpret_cast<const char*>(pem), length);
    if (fingerprint.empty()) {
        self->m_certificateError = "The RDP server " + id + " sent a certificate that cannot be read.";
        return 0;
    }
    self->m_certificateError = rdpCertificateVerdict(p.trustedCertificates, id, fingerprint);
    self->m_certificateAccepted = self->m_certificateError.empty();
    return self->m_certificateAccepted ? 1 : 0;
}

BOOL RdpSession::Engine::beginPaint(rdpContext* context)
{
    HGDI_WND hwnd = context->gdi->primary->hdc->hwnd;
    hwnd->invalid->null = TRUE;
    hwnd->ninvalid = 0;
    return TRUE;
}

BOOL RdpSession::Engine::endPaint(rdpContext* context)
{
    Engine* self = engineOf(context);
    self->takePaint(context->gdi);
    self->postFrameIfDue();
    return TRUE;
}

BOOL RdpSession::Engine::desktopResize(rdpContext* context)
{
    rdpSettings* s = context->settings;
    Engine* self = engineOf(context);
    const UINT32 width = rdp().freerdp_settings_get_uint32(s, FreeRDP_DesktopWidth);
    const UINT32 height = rdp().freerdp_settings_get_uint32(s, FreeRDP_DesktopHeight);
    if (INT32(width) != context->gdi->width || INT32(height) != context->gdi->height) {
        uint8_t* pixels = self->desktopPixels(width, height);
        if (!pixels || !rdp().gdi_resize_ex(context->gdi, width, height, width * 4, PIXEL_FORMAT_BGRX32,
                                            pixels, &freeFramePixels))
            return FALSE;
        self->m_pixels = pixels;
    }
    self->m_dirty = true;
    return TRUE;
}

BOOL RdpSession::Engine::surfaceBits(rdpContext* context, const SURFACE_BITS_COMMAND* command)
{
    Engine* self = engineOf(context);
    const bool remoteFx =
        command->bmp.codecID == RDP_CODEC_ID_REMOTEFX || command->bmp.codecID == RDP_CODEC_ID_IMAGE_REMOTEFX;
    if (remoteFx && self->decodeRemoteFx(context, command))
        return TRUE;
    const INT32 from = context->gdi->primary->hdc->hwnd->ninvalid;
    const BOOL ok = self->m_gdiSurfaceBits(context, command);
    // RemoteFX carries no alpha: where the codec's colour conversion writes every pixel opaque,
    // there is nothing to read back.
    self->takePainted(context->gdi, from,
                      !remoteFx || !self->m_remoteFx.writesOpaque(context->gdi->dstFormat));
    return ok;
}

// A RemoteFX frame decoded on this thread onto the desktop; headers, and whatever the decoder
// does not take, go the GDI's way.
bool RdpSession::Engine::decodeRemoteFx(rdpContext* context, const SURFACE_BITS_COMMAND* command)
{
    rdpGdi* gdi = context->gdi;
    if (!context->codecs || gdi->primary_buffer != m_pixels || gdi->dstFormat != PIXEL_FORMAT_BGRX32 ||
        gdi->width <= 0 || gdi->height <= 0 ||
        !m_remoteFx.decode(context->codecs->rfx, command->bmp.bitmapData, command->bmp.bitmapDataLength,
                           command->destLeft, command->destTop, gdi->primary_buffer, gdi->stride,
                           UINT32(gdi->width), UINT32(gdi->height), m_remoteFxPainted))
        return false;
    const HGDI_DC hdc = gdi->primary->hdc;
    const INT32 from = hdc->hwnd->ninvalid;
    for (const PixelRect& r : m_remoteFxPainted)
        rdp().gdi_InvalidateRegion(hdc, INT32(r.left), INT32(r.top), INT32(r.right - r.left),
                                   INT32(r.bottom - r.top));
    // Written opaque by the decoder: nothing to read back.
    takePainted(gdi, from, false);
    return true;
}

BOOL RdpSession::Engine::surfaceFrameMarker(rdpContext* context, const SURFACE_FRAME_MARKER* marker)
{
    Engine* self = engineOf(context);
    if (marker->frameAction == SURFACECMD_FRAMEACTION_BEGIN) {
        self->m_inServerFrame = true;
        self->m_serverFrameBegan = Clock::now();
    } else if (marker->frameAction == SURFACECMD_FRAMEACTION_END) {
        self->m_inServerFrame = false;
    }
    const BOOL ok = self->m_gdiFrameMarker ? self->m_gdiFrameMarker(context, marker) : TRUE;
    // At the end itself: the next frame's begin may follow in the same update, before its paint ends.
    if (marker->frameAction == SURFACECMD_FRAMEACTION_END) {
        self->takePaint(context->gdi);
        self->postFrameIfDue();
    }
    return ok;
}

uint8_t* RdpSession::Engine::desktopPixels(UINT32 width, UINT32 height)
{
    if (width == 0 || height == 0)
        return nullptr;
    if (width > maxDesktopSide || height > maxDesktopSide) {
        refuse("the server asked for a desktop of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels; the largest shown is " + std::to_string(maxDesktopSide) + " x " +
               std::to_string(maxDesktopSide) + ".");
        return nullptr;
    }
    uint8_t* pixels = allocFramePixels(size_t(width) * height * 4);
    // Opaque black until the server paints: a frame before its first paint shows no garbage.
    if (pixels)
        for (size_t i = 0; i < size_t(width) * height; ++i)
            std::memcpy(pixels + i * 4, "\0\0\0\xff", 4);
    return pixels;
}

// Makes the rectangles painted since `from` opaque, clipped to the desktop, and drops them from
// the list of what the GDI painted, so that nothing is gone over twice.
void RdpSession::Engine::takePainted(rdpGdi* gdi, INT32 from, bool read)
{
    const HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    if (!hwnd->cinvalid || hwnd->ninvalid <= from)
        return;
    m_dirty = true;
    if (read && gdi->primary_buffer == m_pixels) {
        for (INT32 i = from; i < hwnd->ninvalid; ++i) {
            const GDI_RGN& r = hwnd->cinvalid[i];
            const int64_t left = std::max<int64_t>(0, r.x);
            const int64_t top = std::max<int64_t>(0, r.y);
            const int64_t right = std::min<int64_t>(gdi->width, int64_t(r.x) + r.w);
            const int64_t bottom = std::min<int64_t>(gdi->height, int64_t(r.y) + r.h);
            for (int64_t y = top; y < bottom && left < right; ++y)
                makeOpaque(gdi->primary_buffer + size_t(y) * gdi->stride + size_t(left) * 4,
                           size_t(right - left));
        }
    }
    hwnd->ninvalid = from;
}

// The end of a paint, or of a server frame within one: what it painted is made opaque, and the
// GDI's record of it starts again.
void RdpSession::Engine::takePaint(rdpGdi* gdi)
{
    const HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    if (!hwnd->invalid->null)
        m_dirty = true;
    takePainted(gdi, 0);
    hwnd->invalid->null = TRUE;
    hwnd->ninvalid = 0;
}

// A bitmap (a decoded tile, mostly) is made opaque as soon as it is on the desktop, while it is
// still in the cache; at the end of the paint, after a whole update of them, it no longer is.
BOOL RdpSession::Engine::paintBitmap(rdpContext* context, rdpBitmap* bitmap)
{
    Engine* self = engineOf(context);
    const INT32 from = context->gdi->primary->hdc->hwnd->ninvalid;
    const BOOL ok = self->m_gdiBitmapPaint(context, bitmap);
    self->takePainted(context->gdi, from);
    return ok;
}

// A bitmap update's tiles are decoded straight onto the desktop where they can be; the GDI
// decodes every other one into a bitmap of its own and copies it over.
BOOL RdpSession::Engine::bitmapUpdate(rdpContext* context, const BITMAP_UPDATE* update)
{
    Engine* self = engineOf(context);
    for (UINT32 i = 0; i < update->number; ++i) {
        if (self->decodeOntoDesktop(context, update->rectangles[i]))
            continue;
        BITMAP_UPDATE one = *update;
        one.number = 1;
        one.rectangles = &update->rectangles[i];
        if (!self->m_gdiBitmapUpdate(context, &one))
            return FALSE;
    }
    return TRUE;
}

// Only a planar tile in red, green and blue without an alpha plane, as large as the rectangle it
// fills, within the desktop and with nothing clipped: the decoder then writes it in place, every
// pixel opaque. Any other goes the GDI's way, and so does a tile that fails here (and there too).
bool RdpSession::Engine::decodeOntoDesktop(rdpContext* context, const BITMAP_DATA& b)
{
    rdpGdi* gdi = context->gdi;
    if (!b.compressed || b.bitsPerPixel != 32 || b.bitmapLength < 1 || !b.bitmapDataStream ||
        !context->codecs || !context->codecs->planar || gdi->primary_buffer != m_pixels ||
        gdi->dstFormat != PIXEL_FORMAT_BGRX32)
        return false;
    const BYTE header = b.bitmapDataStream[0];
    if (!(header & PLANAR_FORMAT_HEADER_NA) || (header & PLANAR_FORMAT_HEADER_CLL_MASK) ||
        (header & PLANAR_FORMAT_HEADER_CS))
        return false;
    const HGDI_DC hdc = gdi->primary->hdc;
    if (!hdc->clip->null || b.destRight < b.destLeft || b.destBottom < b.destTop)
        return false;
    const uint64_t width = uint64_t(b.destRight) - b.destLeft + 1;
    const uint64_t height = uint64_t(b.destBottom) - b.destTop + 1;
    if (width != b.width || height != b.height || b.destLeft + width > uint64_t(gdi->width) ||
        b.destTop + height > uint64_t(gdi->height))
        return false;
    // Bottom-up, as every tile of a bitmap update; the codec's own decoder takes what ours does not.
    uint8_t* at = gdi->primary_buffer + size_t(b.destTop) * gdi->stride + size_t(b.destLeft) * 4;
    if (!decodePlanarTile(b.bitmapDataStream, b.bitmapLength, b.width, b.height, at, gdi->stride, m_planes) &&
        !rdp().planar_decompress(context->codecs->planar, b.bitmapDataStream, b.bitmapLength, b.width,
                                 b.height, gdi->primary_buffer, PIXEL_FORMAT_BGRX32, gdi->stride, b.destLeft,
                                 b.destTop, b.width, b.height, TRUE))
        return false;
    const INT32 from = hdc->hwnd->ninvalid;
    rdp().gdi_InvalidateRegion(hdc, INT32(b.destLeft), INT32(b.destTop), INT32(width), INT32(height));
    takePainted(gdi, from, false);
    return true;
}

void RdpSession::Engine::postFrameIfDue()
{
    if (m_dirty && msUntilFrameDue() == 0)
        postFrame();
}

DWORD RdpSession::Engine::msUntilFrameDue() const
{
    if (!m_dirty)
        return INFINITE;
    const auto now = Clock::now();
    const auto interval = std::chrono::milliseconds(frameIntervalMs);
    auto due = m_lastFrame + interval;
    if (m_inServerFrame)
        due = std::max(due, m_serverFrameBegan + std::chrono::milliseconds(unfinishedFrameMs));
    if (due <= now)
        return 0;
    // Rounded up: waking before the due time would only spin.
    return DWORD(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
}

void RdpSession::Engine::postFrame()
{
    const rdpGdi* gdi = m_context->gdi;
    const uint32_t width = std::min<uint32_t>(gdi->width, UINT16_MAX);
    const uint32_t height = std::min<uint32_t>(gdi->height, UINT16_MAX);
    m_dirty = false;
    if (width == 0 || height == 0)
        return;
    const size_t rowBytes = size_t(width) * 4;
    uint8_t* frame = gdi->primary_buffer;
    if (frame != m_pixels || gdi->stride != rowBytes) {
        // Not the pixels handed to the GDI: rows copied without its padding, then made opaque.
        const size_t lead = m_session.m_events.frameHeadroom;
        m_copy.resize(lead + rowBytes * height);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(m_copy.data() + lead + y * rowBytes, gdi->primary_buffer + size_t(y) * gdi->stride,
                        rowBytes);
        frame = m_copy.data() + lead;
        makeOpaque(frame, size_t(width) * height);
    }
    // Timed at delivery, so that the app never sees two frames closer than the interval.
    m_lastFrame = Clock::now();
    // The receiver copies the frame before it returns: the GDI paints on only after that.
    if (!m_session.m_events.frame(uint16_t(width), uint16_t(height), frame, rowBytes * height))
        m_session.close(); // painting for nobody: the loop ends at its next turn
}

std::string RdpSession::Engine::target() const
{
    return m_session.m_params.host + ":" + std::to_string(m_session.m_params.port);
}

std::string RdpSession::Engine::connect(int fd)
{
    // "|" and the descriptor as the port: FreeRDP's way of taking a socket connected elsewhere.
    rdpSettings* s = m_context->settings;
    if (!rdp().freerdp_settings_set_string(s, FreeRDP_ServerHostname, "|") ||
        !rdp().freerdp_settings_set_uint32(s, FreeRDP_ServerPort, UINT32(fd)))
        return "RDP connection to " + target() + " failed: the RDP client could not be set up.";
    const bool connected = rdp().freerdp_connect(instance());
    forgetPassword();
    if (connected)
        return {};
    if (!m_certificateError.empty())
        return m_certificateError;
    if (std::string why = refusal(); !why.empty())
        return "RDP connection to " + target() + " failed: " + why;
    return connectErrorText();
}

std::string RdpSession::Engine::connectErrorText() const
{
    const UINT32 code = rdp().freerdp_get_last_error(m_context);
    const std::string prefix = "RDP connection to " + target() + " failed: ";
    switch (code) {
    case FREERDP_ERROR_DNS_NAME_NOT_FOUND:
    case FREERDP_ERROR_DNS_ERROR:
        return prefix + "the host name could not be resolved.";
    case FREERDP_ERROR_AUTHENTICATION_FAILED:
    case FREERDP_ERROR_CONNECT_LOGON_FAILURE:
    case FREERDP_ERROR_CONNECT_WRONG_PASSWORD:
    case FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS:
        return prefix + "the user name or password was not accepted.";
    case FREERDP_ERROR_CONNECT_ACCESS_DENIED:
    case FREERDP_ERROR_INSUFFICIENT_PRIVILEGES:
        return prefix + "access was denied.";
    case FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT:
    case FREERDP_ERROR_CONNECT_ACCOUNT_DISABLED:
    case FREERDP_ERROR_CONNECT_ACCOUNT_EXPIRED:
    case FREERDP_ERROR_CONNECT_ACCOUNT_RESTRICTION:
        return prefix + "the account cannot log on (" + rdp().freerdp_get_last_error_string(code) + ").";
    case FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED:
    case FREERDP_ERROR_CONNECT_PASSWORD_CERTAINLY_EXPIRED:
    case FREERDP_ERROR_CONNECT_PASSWORD_MUST_CHANGE:
        return prefix + "the password has expired and must be changed.";
    case FREERDP_ERROR_TLS_CONNECT_FAILED:
        return prefix + "the TLS handshake failed.";
    case FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED:
        return prefix + "no common security protocol (the server may offer only legacy RDP security).";
    default:
        break;
    }
    // A server that drops the connection after TLS and before the channels is refusing the logon:
    // some say nothing else about a wrong password. (FreeRDP's retry without NLA then fails too:
    // it cannot reconnect a socket it was handed.)
    if ((code == FREERDP_ERROR_CONNECT_TRANSPORT_FAILED || code == FREERDP_ERROR_CONNECT_FAILED) &&
        m_certificateAccepted && m_state < CONNECTION_STATE_MCS_CONNECT)
        return prefix +
               "the server closed the connection during the logon; the user name or password may be wrong.";
    if (code == FREERDP_ERROR_CONNECT_TRANSPORT_FAILED)
        return prefix + "the server closed the connection before the desktop was set up.";
    if (code == FREERDP_ERROR_SUCCESS)
        return prefix + "the connection could not be set up.";
    return prefix + rdp().freerdp_get_last_error_string(code);
}

std::string RdpSession::Engine::lostText() const
{
    const UINT32 info = rdp().freerdp_error_info(m_context->instance);
    std::string text = "The RDP connection to " + target() + " ended";
    if (info != ERRINFO_SUCCESS && info != ERRINFO_NONE) {
        const char* why = rdp().freerdp_get_error_info_string(info);
        return text + ": " + (why ? why : "unknown reason") + ".";
    }
    const UINT32 code = rdp().freerdp_get_last_error(m_context);
    if (code != FREERDP_ERROR_SUCCESS)
        return text + ": " + rdp().freerdp_get_last_error_string(code);
    return text + ": the connection was lost.";
}

std::string RdpSession::Engine::loop()
{
    freerdp* inst = instance();
    // The whole desktop, once: a server that sends only changes would leave a quiet desktop unseen.
    const rdpGdi* gdi = m_context->gdi;
    const RECTANGLE_16 all{0, 0, UINT16(gdi->width - 1), UINT16(gdi->height - 1)};
    if (m_context->update->RefreshRect)
        m_context->update->RefreshRect(m_context, 1, &all);
    std::vector<Input> inputs;
    for (;;) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        handles[0] = m_session.m_wake;
        const DWORD n = rdp().freerdp_get_event_handles(m_context, handles + 1, MAXIMUM_WAIT_OBJECTS - 1);
        if (n == 0)
            return lostText();
        const DWORD timeout = msUntilFrameDue();
        if (rdp().WaitForMultipleObjects(n + 1, handles, FALSE, timeout) == WAIT_FAILED)
            return lostText();
        {
            std::lock_guard lock(m_session.m_mutex);
            if (m_session.m_closeRequested)
                return {};
            inputs.swap(m_session.m_queue);
            rdp().ResetEvent(m_session.m_wake);
        }
        for (const Input& input : inputs)
            apply(input);
        inputs.clear();
        const bool going =
            rdp().freerdp_check_event_handles(m_context) && !rdp().freerdp_shall_disconnect(inst);
        if (std::string why = refusal(); !why.empty())
            return "The RDP connection to " + target() + " ended: " + why;
        if (!going) {
            std::lock_guard lock(m_session.m_mutex);
            return m_session.m_closeRequested ? std::string() : lostText();
        }
        postFrameIfDue();
    }
}

void RdpSession::Engine::apply(const Input& input)
{
    rdpInput* in = m_context->input;
    const rdpGdi* gdi = m_context->gdi;
    const auto clampX = [gdi](uint16_t x) {
        return gdi ? uint16_t(std::min<uint32_t>(x, gdi->width - 1)) : x;
    };
    const auto clampY = [gdi](uint16_t y) {
        return gdi ? uint16_t(std::min<uint32_t>(y, gdi->height - 1)) : y;
    };
    switch (input.kind) {
    case Input::Kind::Key: {
        UINT16 flags = input.down ? KBD_FLAGS_DOWN : KBD_FLAGS_RELEASE;
        // A code of 0xE0nn is the prefixed form of an extended key.
        if (input.extended || (input.code & 0xFF00) == 0xE000)
            flags |= KBD_FLAGS_EXTENDED;
        rdp().freerdp_input_send_keyboard_event(in, flags, input.code & 0xFF);
        break;
    }
    case Input::Kind::Button: {
        static constexpr UINT16 buttonFlags[] = {0, PTR_FLAGS_BUTTON1, PTR_FLAGS_BUTTON2, PTR_FLAGS_BUTTON3};
        const UINT16 x = clampX(input.x);
        const UINT16 y = clampY(input.y);
        // Some servers press the button wherever the pointer was: move it there first.
        if (x != m_pointerX || y != m_pointerY)
            moveTo(x, y);
        rdp().freerdp_input_send_mouse_event(in, buttonFlags[input.code] | (input.down ? PTR_FLAGS_DOWN : 0),
                                             x, y);
        break;
    }
    case Input::Kind::Move:
        moveTo(clampX(input.x), clampY(input.y));
        break;
    }
}

void RdpSession::Engine::moveTo(UINT16 x, UINT16 y)
{
    rdp().freerdp_input_send_mouse_event(m_context->input, PTR_FLAGS_MOVE, x, y);
    m_pointerX = x;
    m_pointerY = y;
}

// Nothing reconnects (automatic reconnection is off), so FreeRDP's copy is not needed after the logon.
void RdpSession::Engine::forgetPassword()
{
    rdpSettings* s = m_context->settings;
    if (const char* password = rdp().freerdp_settings_get_string(s, FreeRDP_Password))
        OPENSSL_cleanse(const_cast<char*>(password), std::strlen(password));
    rdp().freerdp_settings_set_string(s, FreeRDP_Password, "");
}

void RdpSession::Engine::disconnect()
{
    if (m_context)
        rdp().freerdp_disconnect(m_context->instance);
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<RdpSession> RdpSession::create(RdpConnectParams params, RdpSessionEvents events)
{
    return std::shared_ptr<RdpSession>(new RdpSession(std::move(params), std::move(events)));
}

void RdpSession::start()
{
    if (m_thread.joinable())
        return;
    // The worker keeps the session alive until it has reported the end.
    m_thread =
        std::thread([self = shared_from_this(), running = std::make_shared<ExitWait::Running>()]() mutable {
            self->run();
            self.reset();
            running.reset();
        });
}

RdpSession::RdpSession(RdpConnectParams params, RdpSessionEvents events)
    : m_params(std::move(params)), m_events(std::move(events)),
      m_wake(FreeRdpLibrary::get() ? rdp().CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr)
{}

RdpSession::~RdpSession()
{
    close();
    if (m_thread.joinable()) {
        // The last owner may be the worker itself, on its way out.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    if (m_wake)
        rdp().CloseHandle(m_wake);
    // A session that never started, or whose client could not be set up, still holds it.
    OPENSSL_cleanse(m_params.password.data(), m_params.password.size());
}

void RdpSession::run()
{
    try {
        const std::string error = connectAndRun();
        if (!error.empty()) {
            std::string text = toValidUtf8(error);
            m_events.frame(0, 0, reinterpret_cast<uint8_t*>(text.data()), text.size());
        }
        m_events.end();
    } catch (const std::exception& e) {
        if (m_events.panic)
            m_events.panic(e.what());
    } catch (...) {
        if (m_events.panic)
            m_events.panic("unknown exception");
    }
    markFinished();
}

bool RdpSession::closeRequested()
{
    std::lock_guard lock(m_mutex);
    return m_closeRequested;
}

std::string RdpSession::connectAndRun()
{
    const std::string prefix =
        "RDP connection to " + m_params.host + ":" + std::to_string(m_params.port) + " failed: ";
    std::string missing;
    if (!FreeRdpLibrary::get(&missing))
        return prefix + "the RDP client could not be loaded (" + missing + ").";
    Engine engine(*this);
    if (!m_wake || !engine.create())
        return prefix + "the RDP client could not be set up.";
    const RdpSocket socket = RdpSocket::connect(m_params.host, m_params.port, m_params.connectTimeoutMs,
                                                [this] { return closeRequested(); });
    if (socket.fd < 0)
        return closeRequested() ? std::string() : prefix + socket.error;
    const int guard = RdpSocket::duplicate(socket.fd);
    {
        std::lock_guard lock(m_mutex);
        // A close that came after the TCP connect and before this had no socket to shut down:
        // FreeRDP would then block until the logon deadline.
        if (m_closeRequested) {
            RdpSocket::close(guard);
            RdpSocket::close(socket.fd);
            return {};
        }
        m_connectingFd = guard;
    }
    // The logon has a deadline of its own: FreeRDP would wait for a silent server for ever.
    std::thread watchdog([this] {
        std::unique_lock lock(m_mutex);
        if (!m_connectCv.wait_for(lock, std::chrono::milliseconds(m_params.logonTimeoutMs),
                                  [this] { return m_connectDone; })) {
            m_logonTimedOut = true;
            if (m_connectingFd >= 0)
                RdpSocket::shutdown(m_connectingFd);
        }
    });
    std::string error = engine.connect(socket.fd);
    bool closed = false;
    bool timedOut = false;
    {
        std::lock_guard lock(m_mutex);
        m_connectDone = true;
        m_connectingFd = -1;
        closed = m_closeRequested;
        timedOut = m_logonTimedOut;
    }
    m_connectCv.notify_all();
    watchdog.join();
    if (closed)
        error.clear();
    else if (timedOut && !error.empty())
        error = prefix + "the server did not complete the logon within " +
                std::to_string(m_params.logonTimeoutMs / 1000) + " s.";
    else if (error.empty())
        error = engine.loop();
    engine.disconnect();
    // FreeRDP has closed its descriptor by now; ours kept the number from being reused meanwhile.
    RdpSocket::close(guard);
    return error;
}

void RdpSession::post(const Input& input)
{
    std::lock_guard lock(m_mutex);
    if (m_closeRequested || ended())
        return;
    m_queue.push_back(input);
    if (m_wake)
        rdp().SetEvent(m_wake);
}

void RdpSession::sendKey(uint16_t scanCode, bool isDown, bool isExtended)
{
    post({Input::Kind::Key, scanCode, isDown, isExtended, 0, 0});
}

void RdpSession::sendMouseButton(uint8_t button, bool isDown, uint16_t x, uint16_t y)
{
    if (button < 1 || button > 3)
        return;
    post({Input::Kind::Button, button, isDown, false, x, y});
}

void RdpSession::sendMouseMove(uint16_t x, uint16_t y)
{
    post({Input::Kind::Move, 0, false, false, x, y});
}

void RdpSession::close()
{
    std::lock_guard lock(m_mutex);
    if (m_closeRequested)
        return;
    m_closeRequested = true;
    if (m_wake)
        rdp().SetEvent(m_wake);
    // FreeRDP blocks in its connect without looking at our event: end the connection under it.
    if (m_connectingFd >= 0)
        RdpSocket::shutdown(m_connectingFd);
}

} // namespace velkor::native
