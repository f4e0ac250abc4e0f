#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

#include "InnerTcp.h"
#include "tunnel/TunnelStack.h"
#include "tunnel/VpnLog.h"
#include "tunnel/lwip/LwipPort.h"

// A failed lwIP assertion (here one we cause by breaking lwIP's bookkeeping of a connection by
// hand: no segment of a server reaches one that we know of) stops the tunnel's stack, not the
// process: every connection it carried ends, the stack says why, and a new stack works.

namespace velkor::native::test {
namespace {

namespace fs = std::filesystem;
using namespace velkor::test::inner;
using wg::TunnelStack;

constexpr std::uint8_t kMss1460[] = {2, 4, 0x05, 0xb4};

// A stack without its serving thread on kOurs, and one connection of it to kServer played here.
struct OneConnection
{
    Sent sent;
    TunnelStack stack;
    int app = -1;
    std::uint32_t serverNext = 0x20000000;

    explicit OneConnection(const std::string& id)
        : stack(
              id, [this](std::span<const std::uint8_t> p) { sent.note(p); }, false)
    {}
    ~OneConnection()
    {
        stack.close();
        if (app >= 0)
            ::close(app);
    }

    // Connects and returns the error of the connection.
    int open()
    {
        if (const std::string failed = stack.attach(kOurs, 1420); !failed.empty())
            return EINVAL;
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return errno;
        app = pair[0];
        const timeval wait{2, 0};
        ::setsockopt(app, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        int error = 0;
        const auto carried = stack.begin(kServer, kServerPort, pair[1], error);
        if (!carried) {
            ::close(pair[1]);
            return error;
        }
        feed(segment(sent.localPort, serverNext - 1, sent.isn + 1, kSyn | kAck, 65535, kMss1460, 0));
        const auto connected = stack.await(carried, std::chrono::steady_clock::now(), {});
        if (connected.error != 0)
            ::close(pair[1]);
        return connected.error;
    }

    void feed(std::vector<std::uint8_t> packet)
    {
        std::vector<std::vector<std::uint8_t>> batch{std::move(packet)};
        stack.input(batch);
    }

    // The protocol's end writes; the stack takes it and sends it on. How far the stack sent.
    std::uint32_t write(const std::string& data)
    {
        ::send(app, data.data(), data.size(), MSG_NOSIGNAL);
        stack.serveOnce();
        return sent.max - sent.isn - 1;
    }

    void acknowledgeAll() { feed(segment(sent.localPort, serverNext, sent.max, kAck, 65535, {}, 0)); }
};

class TunnelStackFailure : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "velkor-stackfail-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        m_dir = templ;
        if (const char* old = std::getenv("TMPDIR"))
            m_oldTmp = old;
        ::setenv("TMPDIR", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_oldTmp)
            ::setenv("TMPDIR", m_oldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    static std::string tunnelLog()
    {
        std::ifstream in(wg::VpnLog::path());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
    std::optional<std::string> m_oldTmp;
};

TEST_F(TunnelStackFailure, AFailedLwipAssertionEndsTheStackAndItsConnectionsAndANewStackWorks)
{
    const std::string why = "App Tunnel disconnected: its network stack stopped on what came through the "
                            "tunnel, and the connections it carried ended. Connect again to go on.";
    {
        OneConnection first("first");
        ASSERT_EQ(first.open(), 0);
        ASSERT_EQ(first.write("hello"), 5u);
        first.acknowledgeAll();
        // A second stack of the process on another address: lwIP's state is one for both.
        TunnelStack other(
            "other", [](std::span<const std::uint8_t>) {}, false);
        ASSERT_EQ(other.attach(0x0300000a, 1420), "");

        {
            wg::LwipLock core;
            bool broken = false;
            for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb; pcb = pcb->next) {
                if (pcb->local_port == first.sent.localPort) {
                    // Segments counted that no queue holds: tcp_write's check fails.
                    pcb->snd_queuelen = 3;
                    broken = true;
                }
            }
            ASSERT_TRUE(broken);
        }
        first.write("again");

        EXPECT_EQ(first.stack.failure(), why);
        EXPECT_FALSE(first.stack.isOpen());
        EXPECT_EQ(other.failure(), why) << "every stack over lwIP stops with it";
        char byte = 0;
        EXPECT_EQ(::recv(first.app, &byte, 1, 0), 0) << "the carried connection ends (errno " << errno << ")";
        int error = 0;
        EXPECT_EQ(first.stack.begin(kServer, kServerPort, -1, error), nullptr);
        EXPECT_EQ(error, ENETDOWN);
        EXPECT_NE(
            tunnelLog().find("[first] error: the tunnel's TCP/IP stack stopped (lwIP assertion \"tcp_write: "
                             "pbufs on queue => at least one queue non-empty\" at tcp_out.c:"),
            std::string::npos)
            << tunnelLog();
        // Once stopped it serves nothing and closes without touching lwIP.
        first.stack.serveOnce();
        first.stack.tick();
        other.close();
    }

    OneConnection next("next");
    ASSERT_EQ(next.open(), 0) << "the next stack starts from nothing";
    EXPECT_EQ(next.write(std::string(3000, 'x')), 3000u);
    next.acknowledgeAll();
    EXPECT_EQ(next.stack.failure(), "");
    {
        wg::LwipLock core;
        int connections = 0;
        for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb; pcb = pcb->next)
            ++connections;
        EXPECT_EQ(connections, 1) << "nothing of the stopped stack is left in lwIP's lists";
    }
}

} // namespace
} // namespace velkor::native::test
