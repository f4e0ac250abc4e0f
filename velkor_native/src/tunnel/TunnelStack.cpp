#include "tunnel/TunnelStack.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>

// lwipopts.h declares the core lock outside the headers' own C linkage blocks.
extern "C" {
#include "lwip/ip.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/sockets.h"
#include "lwip/tcpip.h"
}

#include "tunnel/WgDevice.h"

namespace velkor::native::wg {
namespace {

using namespace std::chrono_literals;

constexpr int kSliceMs = 250;
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kNetifRoom = 4096;

void startStackOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { tcpip_init(nullptr, nullptr); });
}

err_t output(::netif* netif, struct pbuf* p, const ip4_addr_t*)
{
    auto* device = static_cast<WgDevice*>(netif->state);
    std::vector<std::uint8_t> packet(p->tot_len);
    pbuf_copy_partial(p, packet.data(), p->tot_len, 0);
    device->send(packet);
    return ERR_OK;
}

err_t initNetif(::netif* netif)
{
    netif->name[0] = 'w';
    netif->name[1] = 'g';
    netif->output = output;
    netif->flags = NETIF_FLAG_UP | NETIF_FLAG_LINK_UP;
    return ERR_OK;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Inner packets for the stack's thread, which frees the batch.
struct InputBatch
{
    ::netif* netif = nullptr;
    std::vector<struct pbuf*> packets;
};

void feedBatch(void* arg)
{
    std::unique_ptr<InputBatch> batch(static_cast<InputBatch*>(arg));
    // Takes each buffer whatever it does with the packet.
    for (struct pbuf* p : batch->packets)
        ip_input(p, batch->netif);
}

} // namespace

struct TunnelStack::Pump
{
    int stackSocket = -1;
    int localEnd = -1;
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    std::thread up;
    std::thread down;
};

TunnelStack::TunnelStack(std::shared_ptr<WgDevice> device) : m_device(std::move(device)) {}

TunnelStack::~TunnelStack()
{
    close();
}

std::string TunnelStack::attach(std::uint32_t address, std::uint16_t mtu)
{
    startStackOnce();
    // Room beyond our view of the struct: the packaged library may be built with more netif
    // fields than its installed options show.
    auto* netif = static_cast<::netif*>(::operator new(kNetifRoom));
    std::memset(static_cast<void*>(netif), 0, kNetifRoom);
    ip4_addr_t ip;
    ip4_addr_t mask;
    ip4_addr_t gw;
    ip.addr = address;
    mask.addr = 0xffffffffu;
    gw.addr = 0;
    LOCK_TCPIP_CORE();
    ::netif* added = netif_add(netif, &ip, &mask, &gw, m_device.get(), initNetif, tcpip_input);
    if (added) {
        // Inner MTU of the published defaults (1420) unless the config sets one.
        netif->mtu = mtu ? mtu : 1420;
        netif_set_default(netif);
        netif_set_up(netif);
        netif_set_link_up(netif);
    }
    UNLOCK_TCPIP_CORE();
    if (!added) {
        ::operator delete(netif);
        return "The tunnel's network interface could not be added.";
    }
    std::lock_guard lock(m_inputMutex);
    m_netif = netif;
    return {};
}

void TunnelStack::input(std::vector<std::vector<std::uint8_t>>& packets)
{
    // Held while queueing, so that the removal in close() is queued after every input.
    std::lock_guard lock(m_inputMutex);
    auto* netif = static_cast<::netif*>(m_netif);
    if (!netif)
        return;
    // The whole batch is one message to the stack's thread: a message per packet cost more than
    // the stack's work, and a full queue dropped packets.
    auto batch = std::make_unique<InputBatch>();
    batch->netif = netif;
    batch->packets.reserve(packets.size());
    for (const std::vector<std::uint8_t>& packet : packets) {
        if (packet.empty() || packet.size() > 0xffff)
            continue;
        // One heap block of the exact size: the packaged library's pool buffers do not match its
        // installed options, and a chained pool pbuf was overrun on copy.
        struct pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(packet.size()), PBUF_RAM);
        if (!p)
            continue;
        pbuf_take(p, packet.data(), static_cast<u16_t>(packet.size()));
        batch->packets.push_back(p);
    }
    if (batch->packets.empty())
        return;
    if (tcpip_callback(feedBatch, batch.get()) == ERR_OK) {
        // The stack's thread owns it now.
        batch.release();
        return;
    }
    for (struct pbuf* p : batch->packets)
        pbuf_free(p);
}

TunnelStack::Connected TunnelStack::connect(std::uint32_t address, std::uint16_t port,
                                            std::chrono::steady_clock::time_point deadline,
                                            const std::function<bool()>& cancelled, int localEnd)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return {-1, ENETDOWN};
    }
    const int s = lwip_socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return {-1, errno ? errno : ENOMEM};
    lwip_fcntl(s, F_SETFL, O_NONBLOCK);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    int error = 0;
    if (lwip_connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            error = ETIMEDOUT;
            while (std::chrono::steady_clock::now() < deadline) {
                if (cancelled && cancelled()) {
                    error = ECANCELED;
                    break;
                }
                pollfd p{s, POLLOUT, 0};
                if (lwip_poll(&p, 1, 100) > 0) {
                    int soError = 0;
                    socklen_t len = sizeof soError;
                    lwip_getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len);
                    error = soError;
                    break;
                }
            }
        }
    }
    if (error != 0) {
        lwip_close(s);
        return {-1, error};
    }
    lwip_fcntl(s, F_SETFL, 0);
    const int on = 1;
    lwip_setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval slice{0, kSliceMs * 1000};
    lwip_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    lwip_setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    if (localEnd >= 0) {
        startPump(s, localEnd);
        return {-1, 0};
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        const int e = errno;
        lwip_close(s);
        return {-1, e};
    }
    const int buffer = 1 << 20;
    for (int fd : pair) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    startPump(s, pair[1]);
    return {pair[0], 0};
}

void TunnelStack::startPump(int stackSocket, int localEnd)
{
    auto pump = std::make_shared<Pump>();
    pump->stackSocket = stackSocket;
    pump->localEnd = localEnd;
    // Towards the server: what the protocol writes to its end.
    pump->up = std::thread([pump] {
        std::vector<std::uint8_t> buf(kChunk);
        while (!pump->stop) {
            const ssize_t n = ::recv(pump->localEnd, buf.data(), buf.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            std::size_t sent = 0;
            while (sent < static_cast<std::size_t>(n) && !pump->stop) {
                const ssize_t w =
                    lwip_send(pump->stackSocket, buf.data() + sent, static_cast<std::size_t>(n) - sent, 0);
                if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    continue;
                if (w <= 0) {
                    pump->stop = true;
                    break;
                }
                sent += static_cast<std::size_t>(w);
            }
        }
        lwip_shutdown(pump->stackSocket, SHUT_WR);
        pump->finished += 1;
    });
    // Towards the protocol: what the server sends.
    pump->down = std::thread([pump] {
        std::vector<std::uint8_t> buf(kChunk);
        while (!pump->stop) {
            const ssize_t n = lwip_recv(pump->stackSocket, buf.data(), buf.size(), 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            if (!writeAll(pump->localEnd, buf.data(), static_cast<std::size_t>(n)))
                break;
        }
        ::shutdown(pump->localEnd, SHUT_WR);
        pump->finished += 1;
    });
    std::lock_guard lock(m_mutex);
    // Finished pumps are reaped here, so that a long session does not collect threads.
    for (auto it = m_pumps.begin(); it != m_pumps.end();) {
        Pump& p = **it;
        if (p.finished.load() == 2) {
            p.up.join();
            p.down.join();
            lwip_close(p.stackSocket);
            ::close(p.localEnd);
            it = m_pumps.erase(it);
        } else {
            ++it;
        }
    }
    m_pumps.push_back(std::move(pump));
}

std::vector<std::uint8_t> TunnelStack::exchangeUdp(std::uint32_t address, std::uint16_t port,
                                                   const std::vector<std::uint8_t>& request,
                                                   std::chrono::milliseconds wait)
{
    const int s = lwip_socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    std::vector<std::uint8_t> answer;
    if (lwip_sendto(s, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) {
        pollfd p{s, POLLIN, 0};
        if (lwip_poll(&p, 1, static_cast<int>(wait.count())) > 0) {
            answer.resize(4096);
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = lwip_recvfrom(s, answer.data(), answer.size(), 0,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
            const bool fromServer = from.sin_addr.s_addr == address && from.sin_port == to.sin_port;
            answer.resize(n > 0 && fromServer ? static_cast<std::size_t>(n) : 0);
        }
    }
    lwip_close(s);
    return answer;
}

void TunnelStack::close()
{
    std::vector<std::shared_ptr<Pump>> pumps;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
        pumps.swap(m_pumps);
    }
    for (auto& p : pumps) {
        p->stop = true;
        ::shutdown(p->localEnd, SHUT_RDWR);
    }
    for (auto& p : pumps) {
        if (p->up.joinable())
            p->up.join();
        if (p->down.joinable())
            p->down.join();
        lwip_close(p->stackSocket);
        ::close(p->localEnd);
    }
    void* netif = nullptr;
    {
        std::lock_guard lock(m_inputMutex);
        std::swap(netif, m_netif);
    }
    if (netif) {
        // On the stack's own thread, after the inputs already queued for this interface.
        std::promise<void> removed;
        struct Removal
        {
            ::netif* netif;
            std::promise<void>* done;
        } removal{static_cast<::netif*>(netif), &removed};
        tcpip_callback(
            [](void* arg) {
                auto* r = static_cast<Removal*>(arg);
                netif_remove(r->netif);
                ::operator delete(r->netif);
                r->done->set_value();
            },
            &removal);
        removed.get_future().wait();
    }
}

} // namespace velkor::native::wg
