#include "tunnel/TunnelStack.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

// lwipopts.h declares the core lock outside the headers' own C linkage blocks.
extern "C" {
#include "lwip/ip.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/sockets.h"
#include "lwip/tcp.h"
#include "lwip/tcpip.h"
}

#include "tunnel/WgDevice.h"

namespace velkor::native::wg {
namespace {

using namespace std::chrono_literals;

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

// The packaged library is built with window scaling but a window of 64 KiB, which caps what one
// round trip carries. A connection whose peer agreed to scaling gets the largest window the scale
// can announce, kept by us as the protocol's end takes the data.
constexpr u32_t kWideWindow = 0xffffu << TCP_RCV_SCALE;
constexpr int kAckEvery = 8;

// The wide window writes the connection's fields itself: only when a new connection shows the
// layout these headers describe.
bool layoutMatches(struct tcp_pcb* pcb)
{
    const u8_t prio = pcb->prio;
    tcp_setprio(pcb, static_cast<u8_t>(prio ^ 1));
    const bool prioSeen = pcb->prio == static_cast<u8_t>(prio ^ 1);
    tcp_setprio(pcb, prio);
    return prioSeen && pcb->rcv_wnd == TCPWND_MIN16(TCP_WND) && pcb->callback_arg != nullptr &&
           pcb->state == CLOSED;
}

class CoreLock
{
public:
    CoreLock() { LOCK_TCPIP_CORE(); }
    ~CoreLock() { UNLOCK_TCPIP_CORE(); }
    CoreLock(const CoreLock&) = delete;
    CoreLock& operator=(const CoreLock&) = delete;
};

int errnoOf(err_t e)
{
    switch (e) {
    case ERR_RST:
        return ECONNREFUSED;
    case ERR_ABRT:
        return ECONNABORTED;
    case ERR_TIMEOUT:
        return ETIMEDOUT;
    case ERR_RTE:
        return EHOSTUNREACH;
    case ERR_MEM:
    case ERR_BUF:
        return ENOMEM;
    default:
        return ECONNRESET;
    }
}

} // namespace

bool innerPacketAcceptable(std::span<const std::uint8_t> p, std::uint32_t ours)
{
    constexpr std::size_t kHeader = 20;
    if (p.size() < kHeader || p.size() > 0xffff || p[0] != 0x45)
        return false;
    const std::size_t total = std::size_t(p[2]) << 8 | p[3];
    if (total != p.size())
        return false;
    // More fragments, or an offset: the stack would hold pieces for reassembly.
    if ((p[6] & 0x3f) != 0 || p[7] != 0)
        return false;
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::memcpy(&source, &p[12], 4);
    std::memcpy(&destination, &p[16], 4);
    if (destination != ours || source == ours)
        return false;
    const std::uint32_t from = ntohl(source);
    // Nobody, loopback, multicast and broadcast send no packets of their own.
    if (from == 0 || (from >> 24) == 127 || (from >> 28) >= 0xe)
        return false;
    const std::span<const std::uint8_t> payload = p.subspan(kHeader);
    switch (p[9]) {
    case IPPROTO_TCP: {
        if (payload.size() < 20)
            return false;
        const std::size_t offset = std::size_t(payload[12] >> 4) * 4;
        return offset >= 20 && offset <= payload.size();
    }
    case IPPROTO_UDP: {
        if (payload.size() < 8)
            return false;
        const std::size_t length = std::size_t(payload[4]) << 8 | payload[5];
        return length >= 8 && length <= payload.size();
    }
    case IPPROTO_ICMP:
        return payload.size() >= 8;
    default:
        return false;
    }
}

// One carried connection. Everything here is guarded by the core lock, except `settled`, which
// is guarded by the stack's connect mutex.
struct TunnelStack::Carried
{
    TunnelStack* stack = nullptr;
    // Null once lwIP freed it (an error) or we let it go.
    struct tcp_pcb* pcb = nullptr;
    int localEnd = -1;
    // The stack closes localEnd; until connect() succeeded its caller does.
    bool ownsLocalEnd = false;
    bool connected = false;
    bool settled = false;
    // connect() gave up on it: the serving thread only forgets it.
    bool abandoned = false;
    int error = 0;
    bool layoutChecked = false;
    bool wide = false;
    int deferredAcks = 0;
    bool owesAck = false;

    // From the server, not yet taken by the protocol's end; their window opens as it takes them.
    std::deque<struct pbuf*> down;
    std::size_t downOffset = 0;
    bool serverEnded = false;
    bool downDone = false;

    // From the protocol, not yet taken by lwIP.
    std::vector<std::uint8_t> up;
    bool protocolEnded = false;
    bool upDone = false;
    // The send buffer was full: the next acknowledgement wakes the serving thread.
    bool waitingRoom = false;

    void attach(struct tcp_pcb* p)
    {
        pcb = p;
        tcp_arg(p, this);
        tcp_recv(p, onRecv);
        tcp_sent(p, onSent);
        tcp_err(p, onError);
    }

    void detach()
    {
        tcp_arg(pcb, nullptr);
        tcp_recv(pcb, nullptr);
        tcp_sent(pcb, nullptr);
        tcp_err(pcb, nullptr);
    }

    void settle()
    {
        {
            std::lock_guard lock(stack->m_connectMutex);
            settled = true;
        }
        stack->m_connectChanged.notify_all();
    }

    void recved(std::size_t n)
    {
        if (pcb && wide) {
            pcb->rcv_wnd = static_cast<tcpwnd_size_t>(std::min<std::size_t>(pcb->rcv_wnd + n, kWideWindow));
            // As tcp_recved does: a window grown by enough is announced at once.
            if (tcp_update_rcv_ann_wnd(pcb) >= TCP_WND_UPDATE_THRESHOLD) {
                tcp_ack_now(pcb);
                tcp_output(pcb);
            }
            return;
        }
        while (pcb && n > 0) {
            const auto k = static_cast<u16_t>(std::min<std::size_t>(n, 0xffff));
            tcp_recved(pcb, k);
            n -= k;
        }
    }

    void taken(std::size_t n)
    {
        recved(n);
        while (!down.empty()) {
            struct pbuf* head = down.front();
            const std::size_t left = head->tot_len - downOffset;
            if (n < left) {
                downOffset += n;
                break;
            }
            n -= left;
            downOffset = 0;
            down.pop_front();
            pbuf_free(head);
        }
    }

    void endDown()
    {
        if (downDone)
            return;
        // Without a connection the protocol's writes have nowhere to go either.
        ::shutdown(localEnd, pcb ? SHUT_WR : SHUT_RDWR);
        downDone = true;
        stack->wake();
    }

    // The protocol's end takes nothing more: what comes is dropped, its window still opened.
    void dropDown()
    {
        std::size_t n = 0;
        for (struct pbuf* p : down)
            n += p->tot_len;
        taken(n);
        endDown();
    }

    // False when the protocol's end refuses for good.
    bool writeDown()
    {
        while (!down.empty()) {
            iovec parts[64];
            int count = 0;
            std::size_t total = 0;
            std::size_t skip = downOffset;
            for (struct pbuf* head : down) {
                for (struct pbuf* q = head; q && count < 64; q = q->next) {
                    if (skip >= q->len) {
                        skip -= q->len;
                        continue;
                    }
                    parts[count++] = {static_cast<std::uint8_t*>(q->payload) + skip, q->len - skip};
                    total += q->len - skip;
                    skip = 0;
                }
                if (count == 64)
                    break;
            }
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = static_cast<std::size_t>(count);
            const ssize_t w = total ? ::sendmsg(localEnd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) : 0;
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK;
            taken(static_cast<std::size_t>(w));
            if (static_cast<std::size_t>(w) < total)
                return true;
        }
        if (serverEnded)
            endDown();
        return true;
    }

    bool wantsUp()
    {
        if (!pcb || !connected || protocolEnded || !up.empty())
            return false;
        if (tcp_sndbuf(pcb) == 0) {
            waitingRoom = true;
            return false;
        }
        return true;
    }

    // Hands `up` to lwIP as far as its send buffer takes it; after the protocol's end, the FIN.
    void pushUp()
    {
        if (!pcb) {
            up.clear();
            upDone = true;
            return;
        }
        std::size_t sent = 0;
        while (sent < up.size()) {
            const auto k =
                static_cast<u16_t>(std::min<std::size_t>({up.size() - sent, tcp_sndbuf(pcb), 0xffff}));
            if (k == 0)
                break;
            const err_t e = tcp_write(pcb, up.data() + sent, k, TCP_WRITE_FLAG_COPY);
            if (e == ERR_MEM)
                break;
            if (e != ERR_OK) {
                up.clear();
                protocolEnded = true;
                sent = 0;
                break;
            }
            sent += k;
        }
        up.erase(up.begin(), up.begin() + static_cast<std::ptrdiff_t>(sent));
        if (!up.empty()) {
            waitingRoom = true;
        } else if (protocolEnded && !upDone) {
            tcp_shutdown(pcb, 0, 1);
            upDone = true;
        }
        tcp_output(pcb);
    }

    void readUp(std::vector<std::uint8_t>& buffer)
    {
        if (!wantsUp())
            return;
        const std::size_t room = std::min<std::size_t>(tcp_sndbuf(pcb), buffer.size());
        const ssize_t n = ::recv(localEnd, buffer.data(), room, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0)
            protocolEnded = true;
        else
            up.assign(buffer.data(), buffer.data() + n);
        pushUp();
    }

    // Within a batch of inner packets, the acknowledgement lwIP would send for every second
    // segment waits for the batch's end or for kAckEvery of them: each one costs the peer a
    // decryption and a write to its TUN device.
    void deferAck()
    {
        if (!pcb || !stack->m_feeding || !(pcb->flags & TF_ACK_NOW))
            return;
        if (++deferredAcks >= kAckEvery) {
            deferredAcks = 0;
            return;
        }
        tcp_clear_flags(pcb, TF_ACK_NOW);
        tcp_set_flags(pcb, TF_ACK_DELAY);
        if (!owesAck) {
            owesAck = true;
            stack->m_owed.push_back(this);
        }
    }

    bool finished() const { return abandoned || (upDone && downDone); }

    // Lets go of everything; `pcb` may live on in lwIP to finish its close.
    void release(bool abort)
    {
        if (pcb) {
            detach();
            // Back within what lwIP expects, still telling a window with unread data from a full one.
            if (wide && pcb->rcv_wnd > TCP_WND)
                pcb->rcv_wnd = pcb->rcv_wnd == kWideWindow ? TCP_WND : TCP_WND - 1;
            if (abort || tcp_close(pcb) != ERR_OK)
                tcp_abort(pcb);
            pcb = nullptr;
        }
        for (struct pbuf* p : down)
            pbuf_free(p);
        down.clear();
        if (ownsLocalEnd) {
            ::shutdown(localEnd, SHUT_RDWR);
            ::close(localEnd);
            ownsLocalEnd = false;
        }
    }

    static err_t onConnected(void* arg, struct tcp_pcb* pcb, err_t)
    {
        if (auto* c = static_cast<Carried*>(arg)) {
            c->connected = true;
            if (c->layoutChecked && (pcb->flags & TF_WND_SCALE) && pcb->rcv_scale == TCP_RCV_SCALE &&
                pcb->rcv_wnd <= TCP_WND) {
                c->wide = true;
                c->recved(kWideWindow - pcb->rcv_wnd);
            }
            c->settle();
        }
        return ERR_OK;
    }

    static err_t onRecv(void* arg, struct tcp_pcb* pcb, struct pbuf* p, err_t)
    {
        auto* c = static_cast<Carried*>(arg);
        if (!c || (p && c->downDone)) {
            if (p) {
                if (c)
                    c->recved(p->tot_len);
                else
                    tcp_recved(pcb, p->tot_len);
                pbuf_free(p);
            }
            return ERR_OK;
        }
        if (!p) {
            c->serverEnded = true;
            if (c->down.empty())
                c->endDown();
            return ERR_OK;
        }
        c->down.push_back(p);
        // Straight to the protocol's end, and the window opens at once; the serving thread only
        // hears of it when that end is full.
        if (c->down.size() == 1) {
            if (!c->writeDown())
                c->dropDown();
            else if (!c->down.empty())
                c->stack->wake();
        }
        c->deferAck();
        return ERR_OK;
    }

    static err_t onSent(void* arg, struct tcp_pcb*, u16_t)
    {
        auto* c = static_cast<Carried*>(arg);
        if (c && c->waitingRoom) {
            c->waitingRoom = false;
            c->stack->wake();
        }
        return ERR_OK;
    }

    // lwIP has freed the connection.
    static void onError(void* arg, err_t e)
    {
        auto* c = static_cast<Carried*>(arg);
        if (!c)
            return;
        c->pcb = nullptr;
        c->error = errnoOf(e);
        c->serverEnded = true;
        c->upDone = true;
        c->up.clear();
        if (c->connected) {
            if (c->down.empty())
                c->endDown();
            c->stack->wake();
        }
        c->settle();
    }
};

TunnelStack::TunnelStack(std::shared_ptr<WgDevice> device) : m_device(std::move(device))
{
    startStackOnce();
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TunnelStack::~TunnelStack()
{
    close();
    if (m_wake >= 0)
        ::close(m_wake);
}

void TunnelStack::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
}

std::string TunnelStack::attach(std::uint32_t address, std::uint16_t mtu)
{
    if (m_wake < 0)
        return "The tunnel's network interface could not be added.";
    // Room beyond our view of the struct: the packaged library may be built with more netif
    // fields than its installed options show.
    auto* netif = static_cast<::netif*>(::operator new(kNetifRoom));
    std::memset(static_cast<void*>(netif), 0, kNetifRoom);
    ip4_addr_t ip;
    ip4_addr_t mask;
    ip4_addr_t gw;
    ip.addr = address;
    m_address = address;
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
    {
        std::lock_guard lock(m_inputMutex);
        m_netif = netif;
    }
    m_server = std::thread([this] { serve(); });
    return {};
}

void TunnelStack::input(std::vector<std::vector<std::uint8_t>>& packets)
{
    // Held while feeding, so that close() removes the interface after every input.
    std::lock_guard lock(m_inputMutex);
    auto* netif = static_cast<::netif*>(m_netif);
    if (!netif)
        return;
    // On the device's thread under the core lock: a hop to the stack's thread per batch cost more
    // than the stack's work, and each hop delayed the acknowledgements that open the window.
    CoreLock core;
    m_feeding = true;
    for (const std::vector<std::uint8_t>& packet : packets) {
        if (!innerPacketAcceptable(packet, m_address))
            continue;
        // One heap block of the exact size: the packaged library's pool buffers do not match its
        // installed options, and a chained pool pbuf was overrun on copy.
        struct pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(packet.size()), PBUF_RAM);
        if (!p)
            continue;
        pbuf_take(p, packet.data(), static_cast<u16_t>(packet.size()));
        // Takes the buffer whatever it does with the packet.
        ip_input(p, netif);
    }
    m_feeding = false;
    for (Carried* c : m_owed) {
        c->owesAck = false;
        c->deferredAcks = 0;
        if (c->pcb) {
            tcp_ack_now(c->pcb);
            tcp_output(c->pcb);
        }
    }
    m_owed.clear();
}

TunnelStack::Connected TunnelStack::connect(std::uint32_t address, std::uint16_t port,
                                            std::chrono::steady_clock::time_point deadline,
                                            const std::function<bool()>& cancelled, int localEnd)
{
    int pair[2] = {-1, -1};
    if (localEnd < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return {-1, errno};
        const int buffer = 1 << 20;
        for (int fd : pair) {
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
    }
    const auto closePair = [&] {
        for (int fd : pair) {
            if (fd >= 0)
                ::close(fd);
        }
    };
    auto c = std::make_shared<Carried>();
    c->stack = this;
    c->localEnd = localEnd >= 0 ? localEnd : pair[1];
    {
        CoreLock core;
        if (m_closed || !m_server.joinable()) {
            closePair();
            return {-1, ENETDOWN};
        }
        struct tcp_pcb* pcb = tcp_new_ip_type(IPADDR_TYPE_V4);
        if (!pcb) {
            closePair();
            return {-1, ENOMEM};
        }
        c->attach(pcb);
        c->layoutChecked = layoutMatches(pcb);
        tcp_nagle_disable(pcb);
        ip_addr_t to{};
        IP_SET_TYPE_VAL(to, IPADDR_TYPE_V4);
        ip4_addr_set_u32(ip_2_ip4(&to), address);
        if (const err_t e = tcp_connect(pcb, &to, port, Carried::onConnected); e != ERR_OK) {
            c->detach();
            tcp_abort(pcb);
            closePair();
            return {-1, errnoOf(e)};
        }
        m_carried.push_back(c);
    }
    {
        std::unique_lock lock(m_connectMutex);
        while (!c->settled && !(cancelled && cancelled())) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                break;
            m_connectChanged.wait_until(lock, std::min(deadline, now + 100ms));
        }
    }
    int error = 0;
    {
        CoreLock core;
        if (m_closed) {
            // close() took it already.
            error = ENETDOWN;
        } else if (!c->connected || !c->pcb) {
            error = c->error ? c->error : (cancelled && cancelled() ? ECANCELED : ETIMEDOUT);
            if (c->pcb) {
                c->detach();
                tcp_abort(c->pcb);
                c->pcb = nullptr;
            }
            c->abandoned = true;
        } else {
            c->ownsLocalEnd = true;
        }
    }
    wake();
    if (error != 0) {
        closePair();
        return {-1, error};
    }
    return {pair[0], 0};
}

void TunnelStack::serve()
{
    std::vector<std::uint8_t> buffer(kChunk);
    std::vector<pollfd> fds;
    std::vector<Carried*> polled;
    for (;;) {
        fds.assign(1, pollfd{m_wake, POLLIN, 0});
        polled.clear();
        {
            CoreLock core;
            if (m_closed)
                return;
            for (auto it = m_carried.begin(); it != m_carried.end();) {
                Carried& c = **it;
                if (c.connected && (!c.up.empty() || (c.protocolEnded && !c.upDone)))
                    c.pushUp();
                if (c.finished()) {
                    c.release(false);
                    it = m_carried.erase(it);
                    continue;
                }
                short events = 0;
                if (c.wantsUp())
                    events |= POLLIN;
                if (!c.down.empty() && !c.downDone)
                    events |= POLLOUT;
                if (events) {
                    fds.push_back(pollfd{c.localEnd, events, 0});
                    polled.push_back(&c);
                }
                ++it;
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(m_wake, &count, sizeof count);
        }
        CoreLock core;
        if (m_closed)
            return;
        // Only this thread forgets connections, so the pointers still hold.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Carried& c = *polled[i];
            const short r = fds[i + 1].revents;
            if (!r)
                continue;
            if (!c.down.empty() && (r & (POLLOUT | POLLERR | POLLHUP)) && !c.writeDown())
                c.dropDown();
            if (r & (POLLIN | POLLERR | POLLHUP))
                c.readUp(buffer);
        }
    }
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
    {
        CoreLock core;
        if (m_closed)
            return;
        m_closed = true;
        m_open = false;
    }
    wake();
    if (m_server.joinable())
        m_server.join();
    std::vector<std::shared_ptr<Carried>> carried;
    {
        CoreLock core;
        carried.swap(m_carried);
        for (auto& c : carried) {
            c->error = ENETDOWN;
            c->release(true);
        }
    }
    for (auto& c : carried)
        c->settle();
    void* netif = nullptr;
    {
        std::lock_guard lock(m_inputMutex);
        std::swap(netif, m_netif);
    }
    if (netif) {
        CoreLock core;
        netif_remove(static_cast<::netif*>(netif));
        ::operator delete(netif);
    }
}

} // namespace velkor::native::wg
