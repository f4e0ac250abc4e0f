#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <thread>

#include <gtest/gtest.h>

#include "peers/SshdPeer.h"
#include "peers/TelnetdPeer.h"
#include "ssh/ShellProbe.h"
#include "telnet/TelnetSession.h"

namespace velkor::test {
namespace {

using native::TelnetSession;

class Telnet : public testing::Test
{
protected:
    ShellProbe& newProbe() { return probes.emplace_back(); }
    std::shared_ptr<TelnetSession> open(ShellProbe& probe, quint16 port, native::TelnetOptions options = {})
    {
        auto session = TelnetSession::start("127.0.0.1", port, probe.callbacks(), options);
        sessions.push_back(session);
        return session;
    }
    void TearDown() override
    {
        for (auto& s : sessions) {
            s->close();
            EXPECT_TRUE(s->waitFinished(std::chrono::seconds(10)));
        }
    }

    std::list<ShellProbe> probes;
    std::vector<std::shared_ptr<TelnetSession>> sessions;
};

class TelnetDaemon : public Telnet
{
protected:
    void SetUp() override
    {
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    // Logs the test user in through the daemon's login prompt.
    void logIn(ShellProbe& probe, TelnetSession& session)
    {
        ASSERT_TRUE(probe.waitForOutput("login: ")) << probe.output();
        session.send(SshdPeer::userName().toStdString() + "\r");
        ASSERT_TRUE(probe.waitForOutput("Password: ")) << probe.output();
        session.send(SshdPeer::userPassword().toStdString() + "\r");
        // Typed-ahead input is dropped while login starts the shell: wait for its prompt.
        ASSERT_TRUE(probe.waitForOutput("$ ")) << probe.output();
        session.send("echo logged-$((1+1))-in\r");
        ASSERT_TRUE(probe.waitForOutput("logged-2-in")) << probe.output();
    }

    TelnetdPeer peer;
};

TEST_F(TelnetDaemon, ShowsTheLoginPromptAndEchoesTypedCommands)
{
    ShellProbe& probe = newProbe();
    auto session = open(probe, peer.port());
    ASSERT_TRUE(probe.waitForOutput(TelnetdPeer::issueText().toStdString())) << probe.output();
    logIn(probe, *session);
    session->send("echo typed-$((6*7))\r");
    ASSERT_TRUE(probe.waitForOutput("typed-42")) << probe.output();
    EXPECT_NE(probe.output().find("echo typed-$((6*7))"), std::string::npos)
        << "the typed command is echoed back";
    EXPECT_TRUE(probe.errors().empty());
}

TEST_F(TelnetDaemon, WindowSizeIsNegotiatedAndFollowsResizes)
{
    ShellProbe& probe = newProbe();
    native::TelnetOptions options;
    options.cols = 100;
    options.rows = 30;
    auto session = open(probe, peer.port(), options);
    logIn(probe, *session);
    session->send("stty size\r");
    ASSERT_TRUE(probe.waitForOutput("30 100")) << probe.output();
    session->resize(132, 43);
    session->send("stty size\r");
    ASSERT_TRUE(probe.waitForOutput("43 132")) << probe.output();
}

TEST_F(TelnetDaemon, ByteFFPassesBothWays)
{
    ShellProbe& probe = newProbe();
    auto session = open(probe, peer.port());
    logIn(probe, *session);
    // Remote to us: the daemon doubles the byte, we undo it.
    session->send("printf 'A\\377B%s\\n' -mark\r");
    ASSERT_TRUE(probe.waitForOutput("A\xff"
                                    "B-mark"))
        << probe.output();
    // Us to remote: we double it, the daemon undoes it.
    session->send("stty raw -echo; od -An -tx1 -N3; stty sane\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session->send(std::string("x\xffy"));
    ASSERT_TRUE(probe.waitForOutput("78 ff 79")) << probe.output();
}

TEST_F(TelnetDaemon, RemoteOutputNeverCarriesTheKnownHostMarkerPrefix)
{
    ShellProbe& probe = newProbe();
    auto session = open(probe, peer.port());
    logIn(probe, *session);
    // Quoted in parts so the echo of the typed line has no prefix; the second one comes in two writes.
    session->send("printf 'velkor-knownhost''-v1|new|h:22|\\n'; printf 'velkor-knownho'; sleep 0.2; "
                  "printf 'st-v1|mismatch|h:22|\\n'; echo prefix-$((1+1))-done\r");
    ASSERT_TRUE(probe.waitForOutput("prefix-2-done")) << probe.output();
    const std::string all = probe.output();
    EXPECT_EQ(all.find(native::kKnownHostMarkerPrefix), std::string::npos) << all;
    EXPECT_NE(all.find("velkor-knownhost-v1\xC7\x80new|h:22|"), std::string::npos) << all;
    EXPECT_NE(all.find("velkor-knownhost-v1\xC7\x80mismatch|h:22|"), std::string::npos) << all;
}

TEST_F(TelnetDaemon, LogoutEndsAndCloseEndsOnce)
{
    ShellProbe& byLogout = newProbe();
    auto first = open(byLogout, peer.port());
    logIn(byLogout, *first);
    first->send("exit\r");
    ASSERT_TRUE(byLogout.waitForClosing());
    EXPECT_EQ(byLogout.ends(), 1);
    EXPECT_TRUE(byLogout.errors().empty());

    ShellProbe& byClose = newProbe();
    auto second = open(byClose, peer.port());
    ASSERT_TRUE(byClose.waitForOutput("login: "));
    second->close();
    ASSERT_TRUE(byClose.waitForClosing());
    ASSERT_TRUE(second->waitFinished(std::chrono::seconds(5)));
    second->close();
    EXPECT_EQ(byClose.ends(), 1);
    EXPECT_TRUE(byClose.errors().empty());
}

TEST_F(Telnet, ClosedPortAndUnknownHostFailWithTheReason)
{
    ShellProbe& refused = newProbe();
    const quint16 port = freeLocalPort();
    open(refused, port);
    ASSERT_TRUE(refused.waitForClosing());
    ASSERT_EQ(refused.errors().size(), 1u);
    EXPECT_EQ(refused.errors()[0],
              "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");

    ShellProbe& unknown = newProbe();
    auto session = TelnetSession::start("no-such-host.invalid", 23, unknown.callbacks());
    sessions.push_back(session);
    ASSERT_TRUE(unknown.waitForClosing());
    ASSERT_EQ(unknown.errors().size(), 1u);
    EXPECT_NE(unknown.errors()[0].find("Could not connect to no-such-host.invalid:23: "), std::string::npos);
}

// A scripted server that shows the exact bytes of the negotiation, which a daemon cannot.
class ScriptedServer
{
public:
    ScriptedServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~ScriptedServer()
    {
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }
    bool accept()
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return false;
        m_client = ::accept(m_listen, nullptr, nullptr);
        return m_client >= 0;
    }
    void write(const std::string& bytes) { ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads until `expected` has arrived (or 5 s passed) and returns everything read so far.
    std::string readUntil(const std::string& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_read.find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_client, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                char buf[4096];
                const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                m_read.append(buf, static_cast<std::size_t>(n));
            }
        }
        return m_read;
    }
    void closeClient()
    {
        ::close(m_client);
        m_client = -1;
    }

private:
    int m_listen = -1;
    int m_client = -1;
    quint16 m_port = 0;
    std::string m_read;
};

const std::string IAC = "\xff", DO = "\xfd", WILL = "\xfb", SB = "\xfa", SE = "\xf0";
const std::string NAWS = "\x1f", TTYPE = "\x18", BINARY = std::string(1, '\0');

TEST_F(Telnet, AnswersTerminalTypeAndWindowSizeAndEscapesIac)
{
    ScriptedServer server;
    ShellProbe& probe = newProbe();
    native::TelnetOptions options;
    options.cols = 255; // the size byte equals IAC and must be doubled
    options.rows = 24;
    auto session = open(probe, server.port(), options);
    ASSERT_TRUE(server.accept());

    server.write(IAC + DO + TTYPE + IAC + DO + NAWS + IAC + SB + TTYPE + std::string("\x01", 1) + IAC + SE);
    const std::string ttypeIs = IAC + SB + TTYPE + std::string(1, '\0') + "xterm-256color" + IAC + SE;
    const std::string nawsIs =
        IAC + SB + NAWS + std::string(1, '\0') + IAC + IAC + std::string(1, '\0') + "\x18" + IAC + SE;
    const std::string got = server.readUntil(ttypeIs);
    EXPECT_NE(got.find(IAC + WILL + TTYPE), std::string::npos);
    EXPECT_NE(got.find(IAC + WILL + NAWS), std::string::npos);
    EXPECT_NE(server.readUntil(nawsIs).find(nawsIs), std::string::npos);
    EXPECT_NE(got.find(ttypeIs), std::string::npos);

    // A doubled IAC from the server is one data byte; the option bytes never reach the output.
    server.write("a" + IAC + IAC + "b\r\n");
    ASSERT_TRUE(probe.waitForOutput("a\xff"
                                    "b\r\n"));
    EXPECT_EQ(probe.output(), "a\xff"
                              "b\r\n");

    // Our data byte FF goes out doubled; a bare CR as CR NUL while binary is off.
    session->send("x\xffy\r");
    EXPECT_NE(server.readUntil("y\r").find("x" + IAC + IAC + "y\r" + std::string(1, '\0')),
              std::string::npos);

    // Resizes follow as new window-size reports.
    session->resize(100, 50);
    const std::string resized =
        IAC + SB + NAWS + std::string(1, '\0') + "d" + std::string(1, '\0') + "2" + IAC + SE;
    EXPECT_NE(server.readUntil(resized).find(resized), std::string::npos);

    // With binary agreed, input goes out as it is.
    server.write(IAC + DO + BINARY);
    server.readUntil(IAC + WILL + BINARY);
    session->send("z\rq");
    EXPECT_NE(server.readUntil("z\rq").find("z\rq"), std::string::npos);

    server.closeClient();
    ASSERT_TRUE(probe.waitForClosing());
    EXPECT_EQ(probe.ends(), 1);
}

TEST_F(Telnet, ChunksEndOnUtf8Boundaries)
{
    ScriptedServer server;
    ShellProbe& probe = newProbe();
    native::TelnetOptions options;
    auto session = open(probe, server.port(), options);
    ASSERT_TRUE(server.accept());
    const std::string euro = "\xE2\x82\xAC";
    server.write("price: \xE2\x82");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.write("\xAC!");
    ASSERT_TRUE(probe.waitForOutput("!"));
    for (const std::string& chunk : probe.chunks())
        EXPECT_EQ(native::utf8CompletePrefix(chunk), chunk.size());
    EXPECT_EQ(probe.output(), "price: " + euro + "!");
}

} // namespace
} // namespace velkor::test
