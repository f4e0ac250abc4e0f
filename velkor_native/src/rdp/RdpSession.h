#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/SessionWorker.h"
#include "rdp/RdpCertificate.h"

namespace velkor::native {

// How the server is asked to send the desktop; the default is what the app gets.
enum class RdpGraphics : uint8_t
{
    Gfx,      // graphics pipeline with the codecs it negotiates itself (planar, ...)
    GfxH264,  // graphics pipeline with H.264 as well
    RemoteFx, // surface bits with RemoteFX, no pipeline
    Bitmap    // plain bitmap updates
};

struct RdpConnectParams
{
    std::string host;
    uint16_t port = 3389;
    std::string username; // "user", "DOMAIN\user" or "user@domain"
    std::string password;
    // The certificates trusted; a server whose certificate is not among them is refused with
    // the known-host marker as the error frame's text, so that the app can ask the user.
    RdpCertificatePins trustedCertificates;
    // Where FreeRDP keeps files of its own; empty: its default.
    std::string configFolder;
    uint16_t width = 1024;
    uint16_t height = 576;
    RdpGraphics graphics = RdpGraphics::Gfx;
    int connectTimeoutMs = 15000; // TCP connect, per address
    int logonTimeoutMs = 30000;   // from the TCP connection to the desktop
};

// What a session reports, on the session's worker thread, in order.
struct RdpSessionEvents
{
    // A frame of width x height pixels, 4 bytes each in blue, green, red, alpha order, rows unpadded.
    // Width and height 0: an error frame whose bytes are UTF-8 text. False when nobody listens any
    // more: the session then closes itself, as after close().
    std::function<bool(uint16_t width, uint16_t height, uint8_t* bytes, size_t size)> frame;
    // Before the pixels of a picture frame (not an error frame) this many bytes are the receiver's
    // to write, so that it can put a header in front and send the frame on without copying it.
    std::size_t frameHeadroom = 0;
    // The last call of a session: after a close, a failed connect or a lost connection.
    std::function<void()> end;
    // Instead of the end when an exception escaped the session: its text (never a secret).
    std::function<void(const std::string& message)> panic;
};

// One RDP connection, driven by FreeRDP on its own worker thread, which alone touches the
// FreeRDP objects: input and close are queued to it, so every method here returns at once.
class RdpSession final : public SessionWorker, public std::enable_shared_from_this<RdpSession>
{
public:
    // At most one full frame per display refresh; painting every update would flood the app, and
    // a longer interval merges the server's frames into fewer shown ones for the same decoding.
    static constexpr int frameIntervalMs = 16;
    // A server frame whose end marker never comes goes out this long after its begin marker.
    static constexpr int unfinishedFrameMs = 66;
    // The largest desktop (and graphics surface) side taken: a server may announce up to 65535
    // by 65535 pixels, 17 GB to fill. A larger one ends the session with the reason.
    static constexpr uint32_t maxDesktopSide = 8192;

    enum class Button : uint8_t
    {
        Primary = 1,
        Secondary = 2,
        Middle = 3
    };

    static std::shared_ptr<RdpSession> create(RdpConnectParams params, RdpSessionEvents events);
    // Starts the worker, which connects; once only.
    void start();
    ~RdpSession();
    RdpSession(const RdpSession&) = delete;
    RdpSession& operator=(const RdpSession&) = delete;

    // A set-1 scan code; isExtended adds the 0xE0 prefix (also implied by a code of 0xE0nn).
    void sendKey(uint16_t scanCode, bool isDown, bool isExtended);
    // Buttons 1 to 3; others are ignored. Positions are in desktop pixels, clamped to the desktop.
    void sendMouseButton(uint8_t button, bool isDown, uint16_t x, uint16_t y);
    void sendMouseMove(uint16_t x, uint16_t y);
    // Ends the session: no error frame, then the end. Safe to call more than once.
    void close() override;
    using SessionWorker::waitFinished;
    // True once the end was reported (for shutdown and tests).
    bool waitFinished(int timeoutMs) const { return waitFinished(std::chrono::milliseconds(timeoutMs)); }

    struct Input
    {
        enum class Kind : uint8_t
        {
            Key,
            Button,
            Move
        } kind;
        uint16_t code = 0; // scan code, or button
        bool down = false;
        bool extended = false;
        uint16_t x = 0;
        uint16_t y = 0;
    };
    class Engine;

private:
    RdpSession(RdpConnectParams params, RdpSessionEvents events);
    void post(const Input& input);
    void run();
    std::string connectAndRun();
    bool closeRequested();

    RdpConnectParams m_params; // the password is wiped once FreeRDP has its copy
    const RdpSessionEvents m_events;

    std::mutex m_mutex; // guards the queue, the flags and the wake handle
    std::vector<Input> m_queue;
    bool m_closeRequested = false;
    void* m_wake = nullptr; // winpr event the worker waits on besides FreeRDP's own handles
    // A duplicate of the socket handed to FreeRDP, so that a close or the logon time-out can
    // shut the connection down while FreeRDP blocks in its connect; -1 outside of that.
    int m_connectingFd = -1;
    bool m_connectDone = false;
    bool m_logonTimedOut = false;
    std::condition_variable m_connectCv;
    std::thread m_thread;
};

} // namespace velkor::native
