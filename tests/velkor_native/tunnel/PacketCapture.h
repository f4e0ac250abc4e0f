#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace velkor::native::test {

// Every IPv4 packet to one of two addresses on this namespace's interfaces (all of them: a leak
// would take the default route, not the veth pair), and every DNS query (UDP or TCP to port 53, to
// any address), from the moment it is made (root only). The kernel filters, so other tests'
// loopback traffic cannot fill the buffer and push out what is judged.
class Capture
{
public:
    Capture(const std::string& serverAddress, const std::string& endpointAddress)
    {
        ::inet_pton(AF_INET, serverAddress.c_str(), &m_server);
        ::inet_pton(AF_INET, endpointAddress.c_str(), &m_endpoint);
        const in_addr first = m_server;
        const in_addr second = m_endpoint;
        // No protocol yet: nothing is queued before the filter is on.
        m_fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        // SOCK_DGRAM: the filter sees the packet from its network header.
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_PROTOCOL)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, 10),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(first.s_addr), 7, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(second.s_addr), 6, 0),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 1, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_TCP, 0, 4),
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 53, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xffff),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
        const int buffer = 32 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_ALL);
        if (::setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Capture()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // The IPv4 packets seen so far, as (destination, protocol); DNS queries are kept aside.
    std::vector<std::pair<std::uint32_t, int>> drain()
    {
        std::vector<std::pair<std::uint32_t, int>> seen;
        std::uint8_t frame[2048];
        for (;;) {
            const ssize_t n = ::recv(m_fd, frame, sizeof frame, 0);
            if (n < 0)
                break;
            if (n >= 20 && (frame[0] >> 4) == 4) {
                std::uint32_t destination = 0;
                std::memcpy(&destination, frame + 16, 4);
                if (destination != m_server.s_addr && destination != m_endpoint.s_addr)
                    m_dns.emplace_back(reinterpret_cast<const char*>(frame), static_cast<std::size_t>(n));
                else
                    seen.emplace_back(destination, frame[9]);
            }
        }
        return seen;
    }

    // No query for the name (its labels as a DNS question holds them) left on any interface here.
    void expectNoQueryFor(const std::string& name)
    {
        (void)drain();
        std::string labels;
        std::size_t start = 0;
        while (start <= name.size()) {
            const std::size_t dot = std::min(name.find('.', start), name.size());
            labels += static_cast<char>(dot - start);
            labels += name.substr(start, dot - start);
            start = dot + 1;
        }
        // From the first label's text on: the bytes a question for the name holds.
        const std::string tail = labels.substr(1);
        for (const std::string& packet : m_dns)
            EXPECT_EQ(packet.find(tail), std::string::npos)
                << "a DNS query for " << name << " left outside the tunnel";
    }

    // No packet to the server left on any interface here, tunnelled or not seen at all.
    void expectNothingToTheServer()
    {
        for (const auto& [destination, protocol] : drain())
            EXPECT_NE(destination, m_server.s_addr)
                << "a packet (protocol " << protocol << ") to the server left outside the tunnel";
    }

    // No leak: no packet to the server left on any interface here; the session crossed the
    // direct path inside the tunnel's UDP to the peer.
    void expectOnlyTunnelTraffic()
    {
        std::size_t udp = 0;
        for (const auto& [destination, protocol] : drain()) {
            EXPECT_NE(destination, m_server.s_addr) << "a packet to the server left outside the tunnel";
            udp += destination == m_endpoint.s_addr && protocol == IPPROTO_UDP ? 1 : 0;
        }
        EXPECT_GT(udp, 10u) << "the session's packets went to the peer inside the tunnel's UDP";
    }

private:
    int m_fd = -1;
    in_addr m_server{};
    in_addr m_endpoint{};
    std::vector<std::string> m_dns;
};

} // namespace velkor::native::test
