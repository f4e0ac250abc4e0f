#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tunnel/WgConfig.h"
#include "tunnel/WgPeer.h"

namespace velkor::native::wg {

// The tunnel's wire side: one UDP socket, its peers and a thread that receives, runs the timers
// and hands decrypted inner packets to `deliver`, a batch at a time. send() may be called from any
// thread.
class WgDevice
{
public:
    using Deliver = std::function<void(std::vector<std::vector<std::uint8_t>>&)>;
    using Died = std::function<void()>;

    struct Stats
    {
        bool up = false;
        // The peer stopped answering for good: the tunnel is of no use any more.
        bool dead = false;
        std::string message;
        std::uint64_t rx = 0;
        std::uint64_t tx = 0;
        std::optional<long long> handshakeAgeSecs;
    };

    WgDevice(std::string tunnelId, Config config);
    ~WgDevice();
    WgDevice(const WgDevice&) = delete;
    WgDevice& operator=(const WgDevice&) = delete;

    // Resolves the endpoints, opens the socket and starts the thread; the text of a failure.
    // `died` runs once on the device's thread when the peer is found gone for good.
    std::optional<std::string> start(Deliver deliver, Died died = {});
    // Waits until the first handshake completed, the peer gave up, or the time passed.
    bool waitForHandshake(std::chrono::milliseconds limit);
    void stop();

    // An inner IPv4 packet from the stack; dropped when no peer takes its destination.
    void send(std::span<const std::uint8_t> packet);
    bool routes(std::uint32_t addressNetworkOrder) const;
    Stats stats() const;
    bool dead() const;
    const Config& config() const { return m_config; }
    const std::string& id() const { return m_id; }

private:
    void run();
    void sendTo(std::size_t peer, const Datagram& d);
    // One system call for many datagrams; one the socket refuses is lost, as a single send would lose it.
    void sendBatch(std::vector<std::pair<std::size_t, Datagram>>& queued);

    std::string m_id;
    Config m_config;
    std::vector<std::unique_ptr<WgPeer>> m_peers;
    std::vector<sockaddr_in> m_endpoints;
    int m_socket = -1;
    int m_wake = -1;
    Deliver m_deliver;
    Died m_died;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_everUp = false;
    // Every peer gave up after the tunnel had been up: it stays dead, even when a later packet
    // would start a handshake again.
    bool m_dead = false;
    bool m_wasUp = false;
    std::string m_problem;
};

} // namespace velkor::native::wg
