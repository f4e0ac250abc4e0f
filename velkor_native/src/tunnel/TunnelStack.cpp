#include "tunnel/TunnelStack.h"

#include <arpa/inet.h>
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
#include <optional>

extern "C" {
#include "lwip/init.h"
#include "lwip/ip.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
}

#include "tunnel/VpnLog.h"
#include "tunnel/WgDevice.h"
#include "tunnel/lwip/LwipPort.h"

namespace velkor::native::wg {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kChunk = 64 * 1024;
constexpr int kAckEvery = 8;
constexpr auto kTickEvery = std::chrono::milliseconds(TCP_TMR_INTERVAL);
// What a server's answer to our SYN must offer at least. Real stacks open with a window of
// kilobytes and segments of hundreds of bytes; a window of a few bytes only makes lwIP cut its
// data into pieces of one or two.
constexpr std::uint32_t kMinOpeningWindow = 128;
constexpr std::uint32_t kMinSegmentSize = 64;
constexpr unsigned kMaxWindowScale = 14;
// How long a connection whose protocol end closed may go on sending what it still holds.
constexpr auto kLingerFor = std::chrono::seconds(10);

// Guarded by the lwIP lock.
std::vector<TunnelStack*>& liveStacks()
{
    static std::vector<TunnelStack*> stacks;
    return stacks;
}

std::chrono::steady_clock::time_point& lastTick()
{
    static std::chrono::steady_clock::time_point at;
    return at;
}

// Under the lock: lwIP's state is dropped after an assertion, so that the next stack starts from
// nothing; what it held stays allocated (it may be inconsistent, so nothing walks it).
void forgetLwip()
{
    tcp_bound_pcbs = nullptr;
    tcp_listen_pcbs.pcbs = nullptr;
    tcp_active_pcbs = nullptr;
    tcp_tw_pcbs = nullptr;
    tcp_input_pcb = nullptr;
    tcp_active_pcbs_changed = 0;
    udp_pcbs = nullptr;
    netif_list = nullptr;
    netif_default = nullptr;
}

void startLwip()
{
    static bool started = false;
    if (!started) {
        lwip_init();
        started = true;
    }
}

err_t output(::netif* netif, struct pbuf* p, const ip4_addr_t*)
{
    const auto* send = static_cast<const TunnelStack::Send*>(netif->state);
    std::vector<std::uint8_t> packet(p->tot_len);
    pbuf_copy_partial(p, packet.data(), p->tot_len, 0);
    (*send)(packet);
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

std::uint16_t be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct SegmentOptions
{
    std::optional<std::uint16_t> mss;
    std::optional<std::uint8_t> scale;
};

// The option list of a TCP header as real stacks write it: every option whole, of its kind's
// length, MSS and window scale at most once. The text of what is wrong, or nothing.
std::optional<std::string> badOptions(std::span<const std::uint8_t> o, SegmentOptions& seen)
{
    std::size_t i = 0;
    while (i < o.size()) {
        const std::uint8_t kind = o[i];
        if (kind == 0)
            break;
        if (kind == 1) {
            ++i;
            continue;
        }
        if (i + 1 >= o.size() || o[i + 1] < 2 || i + o[i + 1] > o.size())
            return std::string("a TCP option cut short");
        const std::size_t length = o[i + 1];
        const auto wrongLength = [&] {
            return "a TCP option " + std::to_string(kind) + " of " + std::to_string(length) + " bytes";
        };
        switch (kind) {
        case 2:
            if (length != 4)
                return wrongLength();
            if (seen.mss)
                return std::string("two segment-size options");
            seen.mss = be16(&o[i + 2]);
            break;
        case 3:
            if (length != 3)
                return wrongLength();
            if (seen.scale)
                return std::string("two window-scale options");
            seen.scale = o[i + 2];
            break;
        case 4:
            if (length != 2)
                return wrongLength();
            break;
        case 5:
            if (length < 10 || (length - 2) % 8 != 0)
                return wrongLength();
            break;
        case 8:
            if (length != 10)
                return wrongLength();
            break;
        default:
            break;
        }
        i += length;
    }
    return std::nullopt;
}

std::string addressText(std::uint32_t networkOrder)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = networkOrder;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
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

// One carried connection. Everything here is guarded by the lwIP lock, except `settled`, which
// is guarded by the stack's connect mutex.
struct TunnelStack::Carried
{
    TunnelStack* stack = nullptr;
    // Null once lwIP freed it (an error), we let it go, or lwIP's state was dropped.
    struct tcp_pcb* pcb = nullptr;
    int localEnd = -1;
    // The stack closes localEnd; until connect() succeeded its caller does.
    bool ownsLocalEnd = false;
    bool connected = false;
    bool settled = false;
    // connect() gave up on it: the serving thread only forgets it.
    bool abandoned = false;
    int error = 0;
    // Why the server's answer to the SYN was refused.
    std::string refused;
    // Segments still to be screened after the handshake.
    int youngLeft = kYoungSegments;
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

    // How many bytes lwIP's queue of segments still takes. A server with a small window makes
    // lwIP cut small segments, so the queue fills before the send buffer does; a write beyond it
    // is built whole and thrown away, again on every round until acknowledgements come.
    std::size_t queueRoom() const
    {
        if (pcb->snd_queuelen + 1u >= TCP_SND_QUEUELEN)
            return 0;
        // lwIP's own segment size for new data (tcp_write): at most half the largest window seen.
        std::size_t segment = std::min<std::size_t>(pcb->mss, TCPWND_MIN16(pcb->snd_wnd_max / 2));
        if (segment == 0)
            segment = pcb->mss;
        // One segment fewer than the queue takes: new data may first fill the last one queued.
        return (TCP_SND_QUEUELEN - pcb->snd_queuelen - 1u) * std::max<std::size_t>(segment, 1);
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
            const auto k = static_cast<u16_t>(
                std::min<std::size_t>({up.size() - sent, tcp_sndbuf(pcb), queueRoom(), 0xffff}));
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

    // Lets go of everything; `pcb` may live on in lwIP to finish its close, with what it still
    // has to send for a while (TunnelStack::lingering).
    void release(bool abort)
    {
        if (pcb) {
            detach();
            const bool unread = !down.empty() || pcb->refused_data || pcb->rcv_wnd != TCP_WND_MAX(pcb);
            const bool stays = pcb->state != CLOSED && pcb->state != SYN_SENT &&
                               !(unread && (pcb->state == ESTABLISHED || pcb->state == CLOSE_WAIT));
            const bool sending = pcb->unsent || pcb->unacked;
            const Lingering lingering{pcb->local_port, ip4_addr_get_u32(&pcb->remote_ip), pcb->remote_port,
                                      std::chrono::steady_clock::now() + kLingerFor};
            if (abort || tcp_close(pcb) != ERR_OK)
                tcp_abort(pcb);
            else if (stays && sending)
                stack->m_lingering.push_back(lingering);
            pcb = nullptr;
        }
        for (struct pbuf* p : down)
            pbuf_free(p);
        down.clear();
        closeLocalEnd();
    }

    void closeLocalEnd()
    {
        if (ownsLocalEnd) {
            ::shutdown(localEnd, SHUT_RDWR);
            ::close(localEnd);
            ownsLocalEnd = false;
        }
    }

    // lwIP's state is gone: nothing of it is touched again, what it held stays allocated.
    void abandonLwip()
    {
        pcb = nullptr;
        down.clear();
        downOffset = 0;
        up.clear();
        error = ENETDOWN;
        serverEnded = true;
        upDone = true;
        if (!downDone) {
            ::shutdown(localEnd, SHUT_RDWR);
            downDone = true;
        }
        settle();
    }

    static err_t onConnected(void* arg, struct tcp_pcb*, err_t)
    {
        if (auto* c = static_cast<Carried*>(arg)) {
            c->connected = true;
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

template<typename F> bool TunnelStack::guarded(F&& f)
{
    if (m_failed)
        return false;
    try {
        f();
        return true;
    } catch (const LwipAssertion& assertion) {
        fail(assertion);
        return false;
    }
}

void TunnelStack::fail(const LwipAssertion& assertion)
{
    // lwIP keeps one state for the process: every stack over it stops with it.
    const std::string why = "App Tunnel disconnected: its network stack stopped on what came through the "
                            "tunnel, and the connections it carried ended. Connect again to go on.";
    for (TunnelStack* s : liveStacks())
        s->abandon(why);
    forgetLwip();
    VpnLog::write(m_id, std::string("error: the tunnel's TCP/IP stack stopped (") + assertion.what() +
                            "); it ends the tunnel, every connection it carried, and starts afresh");
}

void TunnelStack::abandon(const std::string& why)
{
    if (m_failed)
        return;
    m_failed = true;
    m_failure = why;
    m_open = false;
    m_feeding = false;
    m_owed.clear();
    for (auto& c : m_carried)
        c->abandonLwip();
    wake();
}

TunnelStack::TunnelStack(std::shared_ptr<WgDevice> device)
    : TunnelStack(device->id(), [device](std::span<const std::uint8_t> packet) { device->send(packet); })
{}

TunnelStack::TunnelStack(std::string tunnelId, Send send, bool servingThread)
    : m_id(std::move(tunnelId)), m_send(std::move(send)), m_servingThread(servingThread)
{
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

std::string TunnelStack::failure() const
{
    LwipLock core;
    return m_failure;
}

std::string TunnelStack::attach(std::uint32_t address, std::uint16_t mtu)
{
    const std::string failed = "The tunnel's network interface could not be added.";
    if (m_wake < 0)
        return failed;
    auto* netif = new ::netif{};
    ip4_addr_t ip;
    ip4_addr_t mask;
    ip4_addr_t gw;
    ip.addr = address;
    m_address = address;
    mask.addr = 0xffffffffu;
    gw.addr = 0;
    bool added = false;
    {
        LwipLock core;
        startLwip();
        guarded([&] {
            if (!netif_add(netif, &ip, &mask, &gw, &m_send, initNetif, ip4_input))
                return;
            // Inner MTU of the published defaults (1420) unless the config sets one.
            netif->mtu = mtu ? mtu : 1420;
            netif_set_default(netif);
            netif_set_up(netif);
            netif_set_link_up(netif);
            added = true;
        });
        if (added)
            liveStacks().push_back(this);
    }
    if (!added) {
        delete netif;
        return failed;
    }
    {
        std::lock_guard lock(m_inputMutex);
        m_netif = netif;
    }
    if (m_servingThread)
        m_server = std::thread([this] { serve(); });
    return {};
}

bool TunnelStack::screened(std::span<const std::uint8_t> packet)
{
    if (packet[9] != IPPROTO_TCP)
        return false;
    const std::span<const std::uint8_t> tcp = packet.subspan(20);
    std::uint32_t from = 0;
    std::memcpy(&from, &packet[12], 4);
    const std::uint16_t remotePort = be16(&tcp[0]);
    const std::uint16_t localPort = be16(&tcp[2]);
    Carried* c = nullptr;
    for (auto& candidate : m_carried) {
        struct tcp_pcb* pcb = candidate->pcb;
        if (pcb && pcb->local_port == localPort && pcb->remote_port == remotePort &&
            ip4_addr_get_u32(&pcb->remote_ip) == from) {
            c = candidate.get();
            break;
        }
    }
    if (!c)
        return false;
    struct tcp_pcb* pcb = c->pcb;
    const bool opening = pcb->state == SYN_SENT;
    if (!opening && c->youngLeft <= 0)
        return false;
    const std::uint32_t seq = be32(&tcp[4]);
    const std::uint32_t ack = be32(&tcp[8]);
    const std::uint8_t flags = tcp[13];
    const std::uint32_t window = be16(&tcp[14]);
    const std::size_t headerLength = std::size_t(tcp[12] >> 4) * 4;
    SegmentOptions options;
    const std::optional<std::string> bad = badOptions(tcp.subspan(20, headerLength - 20), options);
    const std::string server = addressText(from) + ":" + std::to_string(remotePort);

    if (opening) {
        // Only the answer to our SYN; lwIP itself resets what does not fit the handshake.
        if ((flags & (TCP_SYN | TCP_ACK | TCP_RST)) != (TCP_SYN | TCP_ACK) || ack != pcb->lastack + 1)
            return false;
        std::optional<std::string> why = bad;
        if (!why && window < kMinOpeningWindow)
            why = "a window of " + std::to_string(window) + (window == 1 ? " byte" : " bytes");
        if (!why && options.mss && *options.mss < kMinSegmentSize)
            why = "segments of at most " + std::to_string(*options.mss) + " bytes";
        if (!why && options.scale && *options.scale > kMaxWindowScale)
            why = "a window scale of " + std::to_string(*options.scale);
        if (!why)
            return false;
        c->refused = "the server answered with " + *why + ", which no real server opens a connection with";
        c->error = EPROTO;
        VpnLog::write(m_id, "refused the connection to " + server + ": " + c->refused);
        c->detach();
        tcp_abort(pcb);
        c->pcb = nullptr;
        c->settle();
        return true;
    }

    --c->youngLeft;
    std::optional<std::string> why = bad;
    // Both belong to the SYN alone.
    if (!why && !(flags & TCP_SYN) && (options.mss || options.scale))
        why = std::string(options.mss ? "a segment-size option" : "a window-scale option") +
              " after the handshake";
    // A window whose right edge moves left, in a segment lwIP would take as the newest word on
    // the window: real stacks do not shrink a window, least of all on a new connection.
    const bool newer =
        TCP_SEQ_LT(pcb->snd_wl1, seq) || (pcb->snd_wl1 == seq && TCP_SEQ_LT(pcb->snd_wl2, ack));
    if (!why && (flags & TCP_ACK) && !(flags & (TCP_SYN | TCP_RST)) && newer &&
        TCP_SEQ_GEQ(ack, pcb->lastack) && TCP_SEQ_LEQ(ack, pcb->snd_nxt)) {
        const std::uint32_t edge = pcb->lastack + pcb->snd_wnd;
        const std::uint32_t offered = ack + (window << pcb->snd_scale);
        if (TCP_SEQ_LT(offered, edge))
            why = "a window that shrank to " + std::to_string(window << pcb->snd_scale) + " bytes";
    }
    if (!why)
        return false;
    // The connection ends both ways, as a reset from the server would end it.
    VpnLog::write(m_id, "ended the connection to " + server + ": it sent " + *why + " on a new connection");
    c->detach();
    tcp_abort(pcb);
    c->pcb = nullptr;
    c->error = EPROTO;
    c->serverEnded = true;
    c->upDone = true;
    c->up.clear();
    if (c->down.empty())
        c->endDown();
    wake();
    return true;
}

void TunnelStack::input(std::vector<std::vector<std::uint8_t>>& packets)
{
    // Held while feeding, so that close() removes the interface after every input.
    std::lock_guard lock(m_inputMutex);
    auto* netif = static_cast<::netif*>(m_netif);
    if (!netif)
        return;
    // On the device's thread under the lock: a hop to another thread per batch cost more than the
    // stack's work, and each hop delayed the acknowledgements that open the window.
    LwipLock core;
    guarded([&] {
        m_feeding = true;
        for (const std::vector<std::uint8_t>& packet : packets) {
            if (!innerPacketAcceptable(packet, m_address) || screened(packet))
                continue;
            struct pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(packet.size()), PBUF_RAM);
            if (!p)
                continue;
            pbuf_take(p, packet.data(), static_cast<u16_t>(packet.size()));
            // Takes the buffer whatever it does with the packet.
            ip_input(p, netif);
        }
        m_feeding = false;
        std::vector<Carried*> owed;
        owed.swap(m_owed);
        for (Carried* c : owed) {
            c->owesAck = false;
            c->deferredAcks = 0;
            if (c->pcb) {
                tcp_ack_now(c->pcb);
                tcp_output(c->pcb);
            }
        }
    });
}

TunnelStack::Connected TunnelStack::connect(std::uint32_t address, std::uint16_t port,
                                            std::chrono::steady_clock::time_point deadline,
                                            const std::function<bool()>& cancelled, int localEnd)
{
    int pair[2] = {-1, -1};
    if (localEnd < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return {-1, errno, {}};
        const int buffer = 1 << 20;
        for (int fd : pair) {
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
    }
    int error = 0;
    const std::shared_ptr<Carried> c = begin(address, port, localEnd >= 0 ? localEnd : pair[1], error);
    Connected connected = c ? await(c, deadline, cancelled) : Connected{-1, error, {}};
    if (connected.error != 0) {
        for (int fd : pair) {
            if (fd >= 0)
                ::close(fd);
        }
        return connected;
    }
    connected.fd = pair[0];
    return connected;
}

std::shared_ptr<TunnelStack::Carried> TunnelStack::begin(std::uint32_t address, std::uint16_t port,
                                                         int localEnd, int& error)
{
    auto c = std::make_shared<Carried>();
    c->stack = this;
    c->localEnd = localEnd;
    {
        LwipLock core;
        if (m_closed || m_failed ||
            std::find(liveStacks().begin(), liveStacks().end(), this) == liveStacks().end()) {
            error = ENETDOWN;
            return nullptr;
        }
        err_t e = ERR_OK;
        const bool ran = guarded([&] {
            struct tcp_pcb* pcb = tcp_new_ip_type(IPADDR_TYPE_V4);
            if (!pcb) {
                e = ERR_MEM;
                return;
            }
            c->attach(pcb);
            tcp_nagle_disable(pcb);
            ip_addr_t to{};
            ip4_addr_set_u32(&to, address);
            if (e = tcp_connect(pcb, &to, port, Carried::onConnected); e != ERR_OK) {
                c->detach();
                tcp_abort(pcb);
                c->pcb = nullptr;
                return;
            }
            m_carried.push_back(c);
        });
        if (!ran || e != ERR_OK) {
            error = ran ? errnoOf(e) : ENETDOWN;
            return nullptr;
        }
    }
    wake();
    return c;
}

TunnelStack::Connected TunnelStack::await(const std::shared_ptr<Carried>& c,
                                          std::chrono::steady_clock::time_point deadline,
                                          const std::function<bool()>& cancelled)
{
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
    std::string refused;
    {
        LwipLock core;
        if (m_closed || m_failed) {
            // close() or a failure took it already.
            error = ENETDOWN;
            c->abandoned = true;
        } else if (!c->connected || !c->pcb) {
            error = c->error ? c->error : (cancelled && cancelled() ? ECANCELED : ETIMEDOUT);
            refused = c->refused;
            if (c->pcb) {
                guarded([&] {
                    c->detach();
                    tcp_abort(c->pcb);
                });
                c->pcb = nullptr;
            }
            c->abandoned = true;
        } else {
            c->ownsLocalEnd = true;
        }
    }
    wake();
    return {-1, error, refused};
}

void TunnelStack::endLingering(bool all)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_lingering.begin(); it != m_lingering.end();) {
        if (!all && now < it->until) {
            ++it;
            continue;
        }
        // Found by its addresses: lwIP frees a closed connection without telling.
        for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb; pcb = pcb->next) {
            if (pcb->local_port == it->localPort && pcb->remote_port == it->remotePort &&
                ip4_addr_get_u32(&pcb->remote_ip) == it->remote && !pcb->callback_arg &&
                (pcb->unsent || pcb->unacked)) {
                tcp_abort(pcb);
                break;
            }
        }
        it = m_lingering.erase(it);
    }
}

void TunnelStack::timers()
{
    // One period for every stack of the process: lwIP's timer is one for all of them.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastTick() < kTickEvery)
        return;
    lastTick() = now;
    guarded([&] {
        tcp_tmr();
        endLingering(false);
    });
}

void TunnelStack::tick()
{
    LwipLock core;
    guarded([] { tcp_tmr(); });
}

void TunnelStack::serve()
{
    std::vector<std::uint8_t> buffer(kChunk);
    while (serveRound(buffer, -1)) {
    }
}

void TunnelStack::serveOnce()
{
    if (m_onceBuffer.empty())
        m_onceBuffer.resize(kChunk);
    serveRound(m_onceBuffer, 0);
}

bool TunnelStack::serveRound(std::vector<std::uint8_t>& buffer, int waitMs)
{
    std::vector<pollfd> fds{pollfd{m_wake, POLLIN, 0}};
    std::vector<Carried*> polled;
    int wait = waitMs;
    {
        LwipLock core;
        if (m_closed)
            return false;
        guarded([&] {
            for (auto it = m_carried.begin(); it != m_carried.end();) {
                Carried& c = **it;
                if (c.connected && (!c.up.empty() || (c.protocolEnded && !c.upDone)))
                    c.pushUp();
                if (c.finished()) {
                    c.release(false);
                    it = m_carried.erase(it);
                    continue;
                }
                ++it;
            }
        });
        // After a failure what is left only closes its ends (nothing of lwIP is touched).
        for (auto it = m_carried.begin(); m_failed && it != m_carried.end();) {
            if ((*it)->finished()) {
                (*it)->closeLocalEnd();
                it = m_carried.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& c : m_carried) {
            short events = 0;
            if (!m_failed && c->wantsUp())
                events |= POLLIN;
            if (!c->down.empty() && !c->downDone)
                events |= POLLOUT;
            if (events) {
                fds.push_back(pollfd{c->localEnd, events, 0});
                polled.push_back(c.get());
            }
        }
        // lwIP's timer runs while it holds connections.
        if (waitMs < 0 && !m_failed && (tcp_active_pcbs || tcp_tw_pcbs)) {
            const auto due = lastTick() + kTickEvery - std::chrono::steady_clock::now();
            wait = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(due).count()));
        }
    }
    if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
        return false;
    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(m_wake, &count, sizeof count);
    }
    LwipLock core;
    if (m_closed)
        return false;
    // Only this thread forgets connections, so the pointers still hold.
    guarded([&] {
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
    });
    if (waitMs < 0)
        timers();
    return true;
}

namespace {

struct UdpExchange
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::uint32_t server = 0;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> answer;

    static void onAnswer(void* arg, struct udp_pcb*, struct pbuf* p, const ip_addr_t* from, u16_t port)
    {
        auto* x = static_cast<UdpExchange*>(arg);
        if (x && from && ip4_addr_get_u32(from) == x->server && port == x->port) {
            std::lock_guard lock(x->mutex);
            if (!x->done) {
                x->answer.resize(std::min<std::size_t>(p->tot_len, 4096));
                pbuf_copy_partial(p, x->answer.data(), static_cast<u16_t>(x->answer.size()), 0);
                x->done = true;
                x->changed.notify_all();
            }
        }
        pbuf_free(p);
    }
};

} // namespace

std::vector<std::uint8_t> TunnelStack::exchangeUdp(std::uint32_t address, std::uint16_t port,
                                                   const std::vector<std::uint8_t>& request,
                                                   std::chrono::milliseconds wait)
{
    if (request.empty() || request.size() > 0xffff - 28)
        return {};
    auto x = std::make_unique<UdpExchange>();
    x->server = address;
    x->port = port;
    struct udp_pcb* pcb = nullptr;
    {
        LwipLock core;
        if (m_closed || m_failed)
            return {};
        guarded([&] {
            pcb = udp_new_ip_type(IPADDR_TYPE_V4);
            if (!pcb)
                return;
            udp_recv(pcb, UdpExchange::onAnswer, x.get());
            struct pbuf* p = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(request.size()), PBUF_RAM);
            if (!p)
                return;
            pbuf_take(p, request.data(), static_cast<u16_t>(request.size()));
            ip_addr_t to{};
            ip4_addr_set_u32(&to, address);
            udp_sendto(pcb, p, &to, port);
            pbuf_free(p);
        });
    }
    std::vector<std::uint8_t> answer;
    {
        std::unique_lock lock(x->mutex);
        x->changed.wait_for(lock, wait, [&] { return x->done; });
        answer = x->answer;
    }
    LwipLock core;
    // After a failure the pcb went with the rest of lwIP's state.
    if (pcb && !m_failed)
        guarded([&] { udp_remove(pcb); });
    return answer;
}

void TunnelStack::close()
{
    {
        LwipLock core;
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
        LwipLock core;
        carried.swap(m_carried);
        guarded([&] {
            for (auto& c : carried) {
                c->error = ENETDOWN;
                c->release(true);
            }
            endLingering(true);
            // What the tunnel's address still holds in lwIP (closing, in TIME-WAIT) goes with it,
            // so that nothing of it is sent through a later tunnel.
            for (struct tcp_pcb** list : {&tcp_active_pcbs, &tcp_tw_pcbs}) {
                for (struct tcp_pcb* pcb = *list; pcb;) {
                    struct tcp_pcb* next = pcb->next;
                    if (ip4_addr_get_u32(&pcb->local_ip) == m_address)
                        tcp_abort(pcb);
                    pcb = next;
                }
            }
        });
        for (auto& c : carried)
            c->closeLocalEnd();
    }
    for (auto& c : carried)
        c->settle();
    void* netif = nullptr;
    {
        std::lock_guard lock(m_inputMutex);
        std::swap(netif, m_netif);
    }
    LwipLock core;
    std::erase(liveStacks(), this);
    if (netif) {
        // After a failure lwIP's list of interfaces was dropped: it holds this one no more.
        guarded([&] { netif_remove(static_cast<::netif*>(netif)); });
        delete static_cast<::netif*>(netif);
    }
}

} // namespace velkor::native::wg
