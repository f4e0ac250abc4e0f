#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace velkor::native::wg {

class WgDevice;
class LwipAssertion;

// Whether an inner packet from the peer may reach the stack: one unfragmented IPv4 packet without
// options, to our address from an ordinary one, carrying TCP, UDP or ICMP with at least its
// transport header. What the stack is given is only what a TCP or UDP connection of ours can use.
bool innerPacketAcceptable(std::span<const std::uint8_t> packet, std::uint32_t ourAddressNetworkOrder);

// The userspace TCP/IP stack of a running tunnel: an lwIP interface holding the tunnel's own
// address, whose packets go out through the device, and the TCP connections made over it. Each
// connection is carried to one end of a socket pair; the caller gets the other end. Every use of
// lwIP happens under its one lock (tunnel/lwip/LwipPort.h), from the device's thread (input), the
// callers of connect and exchangeUdp, and one thread that serves the socket-pair ends and runs
// lwIP's timer.
//
// A failed lwIP assertion, whatever a peer sent to reach it, unwinds to the call of ours that
// entered lwIP: the stack stops for good (failure() says why, every connection it carried ends),
// lwIP's state is dropped, and the next stack starts from nothing. The process lives on.
class TunnelStack
{
public:
    using Send = std::function<void(std::span<const std::uint8_t>)>;

    explicit TunnelStack(std::shared_ptr<WgDevice> device);
    // Packets go to `send`. Without a serving thread, serveOnce() and tick() do its work (fuzzing).
    TunnelStack(std::string tunnelId, Send send, bool servingThread = true);
    ~TunnelStack();
    TunnelStack(const TunnelStack&) = delete;
    TunnelStack& operator=(const TunnelStack&) = delete;

    // Adds the interface; the text of a failure.
    std::string attach(std::uint32_t addressNetworkOrder, std::uint16_t mtu);
    // Inner packets from the device, in the order they came.
    void input(std::vector<std::vector<std::uint8_t>>& packets);

    struct Connected
    {
        int fd = -1;
        int error = 0;
        // Why the server's answer was refused, when it was (error is EPROTO then).
        std::string refused;
    };
    // TCP to the address (network order) through the tunnel; fd is the caller's end of a socket
    // pair. With localEnd given, the connection is carried to that socket instead (fd stays -1).
    Connected connect(std::uint32_t addressNetworkOrder, std::uint16_t port,
                      std::chrono::steady_clock::time_point deadline, const std::function<bool()>& cancelled,
                      int localEnd = -1);
    // connect() in two steps, for a caller that feeds the stack itself: begin() sends the SYN
    // (null and error set when it cannot), await() waits for the answer as connect() does and
    // leaves localEnd to the stack once connected.
    struct Carried;
    std::shared_ptr<Carried> begin(std::uint32_t addressNetworkOrder, std::uint16_t port, int localEnd,
                                   int& error);
    Connected await(const std::shared_ptr<Carried>& carried, std::chrono::steady_clock::time_point deadline,
                    const std::function<bool()>& cancelled);
    // UDP request and one answer through the tunnel (DNS); empty when none came in time.
    std::vector<std::uint8_t> exchangeUdp(std::uint32_t addressNetworkOrder, std::uint16_t port,
                                          const std::vector<std::uint8_t>& request,
                                          std::chrono::milliseconds wait);
    // Ends every connection and removes the interface.
    void close();
    // Neither closed nor stopped by a failure.
    bool isOpen() const { return m_open.load(); }
    // Why the stack stopped by itself; empty while it serves.
    std::string failure() const;

    // A stack without its serving thread: one round of that thread's work without waiting, and
    // lwIP's timer for one of its periods (250 ms).
    void serveOnce();
    void tick();

    // Segments from the peer in the first this many after the handshake are screened for forms
    // that no real peer sends so early.
    static constexpr int kYoungSegments = 32;

private:
    void serve();
    bool serveRound(std::vector<std::uint8_t>& buffer, int waitMs);
    void wake();
    void timers();
    // Under the lock: aborts the connections let go with data still to send, once their time is
    // up or all of them.
    void endLingering(bool all);
    // Under the lock: runs f, which calls into lwIP; false (and the stack stopped) when lwIP
    // failed an assertion or the stack had stopped already.
    template<typename F> bool guarded(F&& f);
    void fail(const LwipAssertion& assertion);
    void abandon(const std::string& why);
    // Under the lock: whether the packet, a segment of a young connection of ours, is one to keep
    // from lwIP; the connection is refused or ended then.
    bool screened(std::span<const std::uint8_t> packet);

    std::string m_id;
    Send m_send;
    bool m_servingThread = true;
    void* m_netif = nullptr;
    std::uint32_t m_address = 0;
    std::mutex m_inputMutex;
    // Guarded by the lwIP lock.
    bool m_closed = false;
    bool m_failed = false;
    std::string m_failure;
    std::atomic<bool> m_open{true};
    std::vector<std::shared_ptr<Carried>> m_carried;
    struct Lingering
    {
        std::uint16_t localPort = 0;
        std::uint32_t remote = 0;
        std::uint16_t remotePort = 0;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Lingering> m_lingering;
    // Inner packets are being fed; connections owing an acknowledgement at the batch's end.
    bool m_feeding = false;
    std::vector<Carried*> m_owed;
    // Waits of connect(); signalled under the lwIP lock.
    std::mutex m_connectMutex;
    std::condition_variable m_connectChanged;
    int m_wake = -1;
    std::thread m_server;
    // serveOnce()'s, kept between its calls.
    std::vector<std::uint8_t> m_onceBuffer;
};

} // namespace velkor::native::wg
