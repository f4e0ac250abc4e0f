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

// Whether an inner packet from the peer may reach the stack: one unfragmented IPv4 packet without
// options, to our address from an ordinary one, carrying TCP, UDP or ICMP with at least its
// transport header. The packaged lwIP aborts on some inputs its assertions catch, reassembles and
// forwards: what the stack is given is only what a TCP or UDP connection of ours can use.
bool innerPacketAcceptable(std::span<const std::uint8_t> packet, std::uint32_t ourAddressNetworkOrder);

// The userspace TCP/IP stack of a running tunnel: an lwIP interface holding the tunnel's own
// address, whose packets go out through the device, and the TCP connections made over it. Each
// connection is carried to one end of a socket pair; the caller gets the other end. Every use of a
// connection's lwIP state happens under lwIP's core lock, from the stack's callbacks or from one
// thread that serves the socket-pair ends.
class TunnelStack
{
public:
    explicit TunnelStack(std::shared_ptr<WgDevice> device);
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
    };
    // TCP to the address (network order) through the tunnel; fd is the caller's end of a socket
    // pair. With localEnd given, the connection is carried to that socket instead (fd stays -1).
    Connected connect(std::uint32_t addressNetworkOrder, std::uint16_t port,
                      std::chrono::steady_clock::time_point deadline, const std::function<bool()>& cancelled,
                      int localEnd = -1);
    // UDP request and one answer through the tunnel (DNS); empty when none came in time.
    std::vector<std::uint8_t> exchangeUdp(std::uint32_t addressNetworkOrder, std::uint16_t port,
                                          const std::vector<std::uint8_t>& request,
                                          std::chrono::milliseconds wait);
    // Ends every connection and removes the interface.
    void close();
    // Not closed yet.
    bool isOpen() const { return m_open.load(); }

private:
    struct Carried;
    void serve();
    void wake();

    std::shared_ptr<WgDevice> m_device;
    void* m_netif = nullptr;
    std::uint32_t m_address = 0;
    std::mutex m_inputMutex;
    // Guarded by the core lock.
    bool m_closed = false;
    std::atomic<bool> m_open{true};
    std::vector<std::shared_ptr<Carried>> m_carried;
    // Inner packets are being fed; connections owing an acknowledgement at the batch's end.
    bool m_feeding = false;
    std::vector<Carried*> m_owed;
    // Waits of connect(); signalled under the core lock.
    std::mutex m_connectMutex;
    std::condition_variable m_connectChanged;
    int m_wake = -1;
    std::thread m_server;
};

} // namespace velkor::native::wg
