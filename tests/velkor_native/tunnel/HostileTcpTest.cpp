#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include <QTemporaryDir>

#include "net/Dialer.h"
#include "peers/HostileTcpPeer.h"
#include "peers/PeerProcess.h"
#include "peers/WireGuardPeer.h"
#include "ssh/SshTestSupport.h"
#include "tunnel/AppTunnel.h"
#include "tunnel/VpnLog.h"
#include "tunnel/lwip/LwipPort.h"

extern "C" {
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

// A server behind the tunnel that speaks TCP itself (tests/peers/hostile_tcp_server.py) answers
// with windows and options no kernel sends: the process lives, and the connection is refused or
// ended, or carried on as far as the window lets it.

namespace velkor::native::test {
namespace {

using namespace std::chrono_literals;
using velkor::test::str;

std::string valueOf(const TextMap& map, const std::string& key)
{
    for (const auto& [k, v] : map) {
        if (k == key)
            return v;
    }
    return "<absent>";
}

// The process's peak resident memory (VmHWM), KiB.
long long peakKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return 0;
}

std::string tunnelLog()
{
    std::ifstream in(wg::VpnLog::path());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TunnelToHostileServer : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
        if (const QString why = hostile.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
        const TextMap up = wg::AppTunnel::connect("hostile", "Hostile", str(peer.clientConfig()));
        ASSERT_EQ(valueOf(up, "ok"), "1") << valueOf(up, "message");
    }
    void TearDown() override { wg::AppTunnel::disconnect("hostile"); }

    Dialed open(std::uint16_t port) const
    {
        DialRequest request{str(hostile.address()), port, std::chrono::steady_clock::now() + 20s};
        request.blocking = true;
        Dialed d = dial(request);
        if (d.ok()) {
            const timeval wait{20, 0};
            ::setsockopt(d.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ::setsockopt(d.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        }
        return d;
    }

    static bool sendAll(int fd, const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    static std::string readToEnd(int fd)
    {
        std::string all;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            all.append(chunk, static_cast<std::size_t>(n));
        }
        return all;
    }

    // An ordinary connection through the same tunnel to the same server still works.
    void expectTheTunnelStillCarries()
    {
        const Dialed d = open(7030);
        ASSERT_TRUE(d.ok()) << d.error.failure.message;
        ASSERT_TRUE(sendAll(d.fd, std::string(4096, 'x')));
        ::shutdown(d.fd, SHUT_WR);
        EXPECT_EQ(readToEnd(d.fd), "received 4096\n");
        ::close(d.fd);
        const TextMap stats = wg::AppTunnel::stats("hostile");
        EXPECT_EQ(valueOf(stats, "ok"), "1") << valueOf(stats, "message");
    }

    velkor::test::WireGuardPeer peer;
    velkor::test::HostileTcpPeer hostile{peer};
};

// The answer to our SYN: a window of 1 byte (then 4 once one came, which made lwIP shrink its
// segments below the one it had queued and abort the process), a closed window, 1-byte segments,
// a window scale beyond the protocol's, and broken option lists.
TEST_F(TunnelToHostileServer, OpeningFormsNoRealServerSendsAreRefused)
{
    const struct
    {
        std::uint16_t port;
        const char* form;
    } cases[] = {
        {7001, "a window of 1 byte"},          {7002, "a window of 0 bytes"},
        {7003, "segments of at most 1 bytes"}, {7004, "a window scale of 15"},
        {7005, "a TCP option 2 of 3 bytes"},   {7006, "two segment-size options"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const Dialed d = open(c.port);
        if (d.ok()) {
            // What a stack that took the answer goes on to do: data before and after the window
            // grew, so that the segments it queued meet a larger largest window.
            sendAll(d.fd, std::string(1000, 'a'));
            std::this_thread::sleep_for(2s);
            sendAll(d.fd, std::string(1000, 'b'));
            std::this_thread::sleep_for(1s);
            ::close(d.fd);
        }
        ASSERT_FALSE(d.ok()) << "the server's answer was taken";
        EXPECT_EQ(d.error.failure.message, "Could not connect to " + str(hostile.address()) + ":" +
                                               std::to_string(c.port) +
                                               " through the App Tunnel: the server answered with " + c.form +
                                               ", which no real server opens a connection with.");
    }
    expectTheTunnelStillCarries();
    EXPECT_NE(tunnelLog().find("[hostile] refused the connection to " + str(hostile.address()) + ":7001"),
              std::string::npos);
}

// A window that shrinks, or an option that belongs to the SYN alone, on a new connection ends it
// at once, both ways, and the tunnel goes on.
TEST_F(TunnelToHostileServer, FormsNoRealServerSendsEndAYoungConnection)
{
    const struct
    {
        std::uint16_t port;
        const char* form;
    } cases[] = {
        {7010, "a window that shrank to 4 bytes"},
        {7011, "a segment-size option after the handshake"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const Dialed d = open(c.port);
        ASSERT_TRUE(d.ok()) << d.error.failure.message;
        ASSERT_TRUE(sendAll(d.fd, std::string(2000, 'a')));
        char byte = 0;
        errno = 0;
        const ssize_t n = ::recv(d.fd, &byte, 1, 0);
        const int why = errno;
        ::close(d.fd);
        EXPECT_EQ(n, 0) << "the connection ends instead of waiting (errno " << why << ")";
        EXPECT_NE(tunnelLog().find("[hostile] ended the connection to " + str(hostile.address()) + ":" +
                                   std::to_string(c.port) + ": it sent " + c.form + " on a new connection"),
                  std::string::npos);
    }
    expectTheTunnelStillCarries();
}

// Past its first segments a connection is lwIP's own business: a server that shrinks its window to
// 1 and then 4 bytes under data in flight while the protocol's end writes without pause stalls that
// connection (lwIP waits for it), but takes neither the process nor more than the connection's
// buffers, and the tunnel closes at once with it.
TEST_F(TunnelToHostileServer, TinyWindowsOnAnOldConnectionStallOnlyIt)
{
    const long long idle = peakKib();
    const Dialed d = open(7020);
    ASSERT_TRUE(d.ok()) << d.error.failure.message;
    std::string banner;
    char chunk[64];
    while (banner.size() < 40) {
        const ssize_t n = ::recv(d.fd, chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        banner.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(banner, std::string(40, 'b'));
    // Until the buffers on the way are full: the send blocks then, and times out.
    const timeval blocked{3, 0};
    ::setsockopt(d.fd, SOL_SOCKET, SO_SNDTIMEO, &blocked, sizeof blocked);
    const std::string block(64 * 1024, 'c');
    std::size_t written = 0;
    while (written < (256u << 20)) {
        const ssize_t n = ::send(d.fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    EXPECT_LT(written, 16u << 20) << "the stack takes no more than its buffers";
    const long long flooded = peakKib();
    RecordProperty("peak_kib_above_idle", std::to_string(flooded - idle));
    EXPECT_LT(flooded - idle, 64 * 1024) << "peak memory above idle, KiB";
    // The stalled connection holds only itself up.
    expectTheTunnelStillCarries();
    const auto closing = std::chrono::steady_clock::now();
    const TextMap down = wg::AppTunnel::disconnect("hostile");
    const auto took = std::chrono::steady_clock::now() - closing;
    EXPECT_EQ(valueOf(down, "ok"), "1");
    RecordProperty("disconnect_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // A bound against a hang, not a speed goal (the figure is the property above).
    EXPECT_LT(took, 5s) << "the stalled connection holds up the tunnel's close";
    char byte = 0;
    errno = 0;
    const ssize_t n = ::recv(d.fd, &byte, 1, 0);
    // A reset when what it wrote was still unread.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET))
        << "the stalled connection ended with the tunnel (" << n << ", errno " << errno << ")";
    ::close(d.fd);
}

// A failed lwIP assertion (caused here by breaking lwIP's count of a carried connection's queued
// segments: no server's segment reaches one that we know of) ends the tunnel with a tunnel error:
// the connections it carried end, the next ones are refused rather than sent direct, the status
// says why, and the process and a tunnel connected again go on.
TEST_F(TunnelToHostileServer, AFailedLwipAssertionEndsTheTunnelWithATunnelError)
{
    const Dialed d = open(7030);
    ASSERT_TRUE(d.ok()) << d.error.failure.message;
    ASSERT_TRUE(sendAll(d.fd, "first"));
    {
        wg::LwipLock core;
        bool broken = false;
        for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb; pcb = pcb->next) {
            if (pcb->remote_port == 7030 && pcb->state == ESTABLISHED) {
                pcb->snd_queuelen = pcb->snd_queuelen + 3;
                pcb->unsent = nullptr;
                pcb->unacked = nullptr;
                broken = true;
            }
        }
        ASSERT_TRUE(broken);
    }
    ASSERT_TRUE(sendAll(d.fd, "second"));
    EXPECT_EQ(readToEnd(d.fd), "") << "the carried connection ends";
    ::close(d.fd);

    const std::string why = "App Tunnel disconnected: its network stack stopped on what came through the "
                            "tunnel, and the connections it carried ended. Connect again to go on.";
    const std::string refused = "Not connecting to " + str(hostile.address()) +
                                ":7030: it must go through the App Tunnel, which is not connected.";
    const Dialed before = open(7030);
    EXPECT_FALSE(before.ok());
    EXPECT_EQ(before.error.failure.kind, ErrorKind::Tunnel);
    EXPECT_EQ(before.error.failure.message, refused);
    const TextMap stats = wg::AppTunnel::stats("hostile");
    EXPECT_EQ(valueOf(stats, "ok"), "0");
    EXPECT_EQ(valueOf(stats, "message"), why);
    const Dialed after = open(7030);
    EXPECT_FALSE(after.ok()) << "never sent around the tunnel";
    EXPECT_EQ(after.error.failure.kind, ErrorKind::Tunnel);
    EXPECT_EQ(after.error.failure.message, refused);
    EXPECT_NE(tunnelLog().find("[hostile] error: the tunnel's TCP/IP stack stopped (lwIP assertion"),
              std::string::npos);

    const TextMap up = wg::AppTunnel::connect("hostile", "Hostile", str(peer.clientConfig()));
    ASSERT_EQ(valueOf(up, "ok"), "1") << valueOf(up, "message");
    expectTheTunnelStillCarries();
}

// A process's first connections through its tunnel open from ports and sequence numbers of their
// own, not the ones the last process opened with: a server that still holds the last process's
// connection under the same ports and numbers takes the new one for it. Each process (20, one
// after another, FirstConnectionProbe.cpp) opens its first connection the moment its tunnel is up;
// the server tells what it opened with.
TEST_F(TunnelToHostileServer, FirstConnectionsOfNewProcessesOpenFromPortsAndNumbersOfTheirOwn)
{
    // The processes connect with this test's key: only one tunnel uses it at a time.
    wg::AppTunnel::disconnect("hostile");
    QTemporaryDir dir;
    const QString configPath = dir.filePath(QStringLiteral("client.conf"));
    {
        std::ofstream out(str(configPath));
        out << str(peer.clientConfig());
    }
    constexpr int kProcesses = 20;
    std::set<std::string> ports;
    std::set<std::string> numbers;
    std::string report;
    for (int i = 0; i < kProcesses; ++i) {
        QByteArray out;
        const int code = velkor::test::runProgram(QStringLiteral(VELKOR_FIRST_CONNECTION_PROBE),
                                                  {configPath, hostile.address(), QStringLiteral("7031"),
                                                   QStringLiteral("1"), QStringLiteral("half-close")},
                                                  &out, {}, 90000);
        ASSERT_EQ(code, 0) << out.toStdString();
        report += "process " + std::to_string(i) + ":\n" + out.toStdString();
        const QList<QByteArray> words = out.mid(out.indexOf("answer: ")).split(' ');
        ASSERT_GE(words.size(), 5) << out.toStdString();
        ports.insert(words[2].toStdString());
        numbers.insert(words[4].trimmed().toStdString());
    }
    EXPECT_EQ(numbers.size(), std::size_t(kProcesses)) << report;
    // Ports are drawn from about 16,000: two of 20 alike now and then is chance.
    EXPECT_GE(ports.size(), std::size_t(kProcesses - 2)) << report;
}

} // namespace
} // namespace velkor::native::test
