#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <freerdp/client/rdpgfx.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>

#include "rdp/RdpSession.h"
#include "rdp/RemoteFxDecoder.h"

namespace velkor::native {

// Lives on the worker thread only, with the FreeRDP instance it drives.
class RdpSession::Engine
{
public:
    using Clock = std::chrono::steady_clock;

    explicit Engine(RdpSession& session) : m_session(session) {}
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool create();
    // Connects over the given socket; empty on success, else the text of the error frame.
    std::string connect(int fd);
    // Runs until close or loss; returns the error text of a loss, empty after a close.
    std::string loop();
    void disconnect();
    void forgetPassword();
    freerdp* instance() const { return m_context ? m_context->instance : nullptr; }
    // The desktop as it is now, out as a frame (the loop does this once a frame is due).
    void postFrame();

private:
    static BOOL clientNew(freerdp* instance, rdpContext* context);
    static BOOL preConnect(freerdp* instance);
    static BOOL postConnect(freerdp* instance);
    static void postDisconnect(freerdp* instance);
    static int verifyCertificate(freerdp* instance, const BYTE* pem, size_t length, const char* host,
                                 UINT16 port, DWORD flags);
    static BOOL beginPaint(rdpContext* context);
    static BOOL endPaint(rdpContext* context);
    static BOOL desktopResize(rdpContext* context);
    static BOOL surfaceFrameMarker(rdpContext* context, const SURFACE_FRAME_MARKER* marker);
    static UINT createSurface(RdpgfxClientContext* gfx, const RDPGFX_CREATE_SURFACE_PDU* pdu);
    static void channelConnected(void* context, ChannelConnectedEventArgs* e);
    static void channelDisconnected(void* context, ChannelDisconnectedEventArgs* e);
    static void stateChanged(void* context, ConnectionStateChangeEventArgs* e);

    bool configure();
    void apply(const Input& input);
    void moveTo(UINT16 x, UINT16 y);
    void postFrameIfDue();
    // How long the loop may wait before a frame is due; INFINITE when nothing changed.
    DWORD msUntilFrameDue() const;
    void takePaint(rdpGdi* gdi);
    // `read`: false where the codec wrote the pixels opaque already.
    void takePainted(rdpGdi* gdi, INT32 from, bool read = true);
    static BOOL paintBitmap(rdpContext* context, rdpBitmap* bitmap);
    static BOOL bitmapUpdate(rdpContext* context, const BITMAP_UPDATE* update);
    bool decodeOntoDesktop(rdpContext* context, const BITMAP_DATA& bitmap);
    bool decodeRemoteFx(rdpContext* context, const SURFACE_BITS_COMMAND* command);
    static BOOL surfaceBits(rdpContext* context, const SURFACE_BITS_COMMAND* command);
    // Pixels for a desktop of this size, or null for one larger than what is taken (refused).
    uint8_t* desktopPixels(UINT32 width, UINT32 height);
    // Ends the session at the loop's next turn with this reason; the first one counts.
    void refuse(const std::string& why);
    std::string refusal() const;
    std::string connectErrorText() const;
    std::string lostText() const;
    std::string target() const;

    RdpSession& m_session;
    rdpContext* m_context = nullptr;
    std::string m_certificateError;
    bool m_certificateAccepted = false;
    int m_state = 0; // the furthest connection state reached
    bool m_dirty = false;
    Clock::time_point m_lastFrame{};
    // The GDI paints into pixels of ours, with room in front for the receiver's header, so that a
    // frame goes out from where it was painted. FreeRDP frees them.
    uint8_t* m_pixels = nullptr;
    // Where FreeRDP painted elsewhere all the same, a copy of the frame goes out from here.
    std::vector<uint8_t> m_copy;
    // Between a server's frame begin and end markers: the parts of a frame sent in several
    // updates go out together, never half drawn.
    bool m_inServerFrame = false;
    Clock::time_point m_serverFrameBegan{};
    pSurfaceFrameMarker m_gdiFrameMarker = nullptr; // the GDI's own, which acknowledges frames
    pBitmap_Paint m_gdiBitmapPaint = nullptr;
    pBitmapUpdate m_gdiBitmapUpdate = nullptr;
    pSurfaceBits m_gdiSurfaceBits = nullptr;
    pcRdpgfxCreateSurface m_gdiCreateSurface = nullptr;
    // Set from the graphics pipeline's thread as well as from this one.
    mutable std::mutex m_refusalMutex;
    std::string m_refusal;
    std::vector<uint8_t> m_planes; // a planar tile's planes, before they are interleaved
    RemoteFxDecoder m_remoteFx;
    std::vector<PixelRect> m_remoteFxPainted;
    int m_pointerX = -1;
    int m_pointerY = -1;
};

} // namespace velkor::native
