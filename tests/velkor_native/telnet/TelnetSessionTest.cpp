#include <zlib.h>

#include <list>
#include <thread>

#include <gtest/gtest.h>

#include "ScriptedTelnetServer.h"
#include "peers/SshdPeer.h"
#include "peers/TelnetdPeer.h"
#include "ssh/ShellProbe.h"
#include "telnet/TelnetProtocol.h"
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
    // A session to the scripted server, taken there.
    std::shared_ptr<TelnetSession> openOn(ScriptedServer& server, ShellProbe& probe)
    {
        auto session = open(probe, server.port());
        EXPECT_TRUE(server.accept());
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

const std::string IAC = "\xff", DO = "\xfd", DONT = "\xfe", WILL = "\xfb", WONT = "\xfc", SB = "\xfa",
                  SE = "\xf0";
const std::string NAWS = "\x1f", TTYPE = "\x18", BINARY = std::string(1, '\0'), ECHO = "\x01",
                  COMPRESS2 = "\x56", NEW_ENVIRON = "\x27";

std::size_t count(const std::string& in, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = in.find(what); at != std::string::npos; at = in.find(what, at + what.size()))
        ++n;
    return n;
}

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

// A server that asks and asks and never reads the answers: the client stops reading once its
// answers pile up, so the flood ends in the server's own socket; a close still ends it at once.
struct FloodCase
{
    const char* name;
    std::string request;
};

void PrintTo(const FloodCase& c, std::ostream* os)
{
    *os << c.name;
}

class TelnetFlood : public Telnet, public testing::WithParamInterface<FloodCase>
{
};

TEST_P(TelnetFlood, StopsReadingWhileAnswersPileUpAndClosesAtOnce)
{
    ScriptedServer server;
    ShellProbe& probe = newProbe();
    auto session = openOn(server, probe);
    // What the kernel buffers hold is a few MiB; before the client held back it read and answered
    // everything, 128 MiB and more.
    const std::size_t cap = std::size_t(128) << 20;
    const std::size_t sent = server.floodUntilStalled(GetParam().request, cap, std::chrono::seconds(1));
    EXPECT_LT(sent, std::size_t(24) << 20) << "the client kept reading a server that never reads";
    session->close();
    EXPECT_TRUE(session->waitFinished(std::chrono::seconds(5)));
    EXPECT_TRUE(probe.waitForClosing());
    EXPECT_TRUE(probe.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, TelnetFlood,
                         testing::Values(FloodCase{"WindowSizeOnAndOff", IAC + DO + NAWS + IAC + DONT + NAWS},
                                         FloodCase{"TerminalType", IAC + SB + TTYPE + "\x01" + IAC + SE},
                                         FloodCase{"RefusedOption", IAC + DO + "\x63" + IAC + WILL + "\x64"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Telnet, RequestsForTheStateInForceGoUnanswered)
{
    ScriptedServer server;
    ShellProbe& probe = newProbe();
    auto session = openOn(server, probe);
    std::string requests;
    for (int i = 0; i < 50; ++i)
        requests += IAC + DO + NAWS + IAC + WILL + ECHO;
    server.write(requests + IAC + DO + BINARY);
    const std::string got = server.readUntil(IAC + WILL + BINARY);
    EXPECT_EQ(count(got, IAC + WILL + NAWS), 1u);
    EXPECT_EQ(count(got, IAC + SB + NAWS), 1u);
    EXPECT_EQ(count(got, IAC + DO + ECHO), 1u);
}

std::string deflated(const std::string& plain)
{
    uLongf size = compressBound(uLong(plain.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(plain.data()), uLong(plain.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// Compression is refused when offered; a server that starts it all the same ends the session,
// and not one inflated byte reaches the terminal (it was 64 MiB out of 65 KB).
TEST_F(Telnet, CompressionNotAgreedEndsTheSessionUnread)
{
    ScriptedServer server;
    ShellProbe& probe = newProbe();
    auto session = openOn(server, probe);
    server.write(IAC + WILL + COMPRESS2);
    EXPECT_NE(server.readUntil(IAC + DONT + COMPRESS2).find(IAC + DONT + COMPRESS2), std::string::npos);
    const std::string bomb = deflated(std::string(std::size_t(64) << 20, 'A'));
    server.write("before|" + IAC + SB + COMPRESS2 + IAC + SE + bomb);
    ASSERT_TRUE(probe.waitForClosing());
    EXPECT_EQ(probe.output(), "before|");
    ASSERT_EQ(probe.errors().size(), 1u);
    EXPECT_EQ(probe.errors()[0],
              "Telnet protocol error: the server turned on compression, which was not agreed");
}

// libtelnet reads on after an environment subnegotiation by calling itself: thousands of them
// in one read took it deeper for each, past the end of the thread's stack.
TEST_F(Telnet, ManySubnegotiationsInOneReadAreTakenOneByOne)
{
    ScriptedServer server;
    ShellProbe& probe = newProbe();
    auto session = openOn(server, probe);
    std::string many;
    while (many.size() < 4u << 20)
        many += IAC + SB + NEW_ENVIRON + std::string(1, '\x01') + IAC + SE;
    server.write(many + "after");
    ASSERT_TRUE(probe.waitForOutput("after"));
    EXPECT_EQ(probe.output(), "after");
    EXPECT_TRUE(probe.errors().empty());
}

// libtelnet ends a well-formed environment subnegotiation that an odd command ends (not SE) by
// skipping that command and reading the next byte as one: so "SB COMPRESS2" after it starts
// compression though no IAC stands before it. The cutter must see it as libtelnet does, and
// must not see it where libtelnet reads the same bytes as data (a malformed subnegotiation).
TEST(TelnetProtocol, CompressionBehindAnEnvironmentSubnegotiationNeverReachesLibtelnet)
{
    const std::string NOP = "\xf1";
    const std::string startsCompression = SB + COMPRESS2 + IAC + SE;
    const auto feed = [](native::TelnetProtocol& protocol, const std::string& bytes) {
        protocol.receive(bytes.data(), bytes.size());
    };
    native::TelnetProtocol skipping("xterm", 80, 24);
    ASSERT_TRUE(skipping.ok());
    feed(skipping, "before|" + IAC + SB + NEW_ENVIRON + "\x01" + IAC + NOP + startsCompression + "after");
    EXPECT_FALSE(skipping.compressionReachedLibtelnet());
    EXPECT_EQ(skipping.data(), "before|");
    EXPECT_EQ(skipping.error().value_or(""),
              "Telnet protocol error: the server turned on compression, which was not agreed");

    native::TelnetProtocol reading("xterm", 80, 24);
    ASSERT_TRUE(reading.ok());
    feed(reading, "before|" + IAC + SB + NEW_ENVIRON + "\x05" + IAC + NOP + startsCompression + "after");
    EXPECT_FALSE(reading.compressionReachedLibtelnet());
    EXPECT_EQ(reading.data(), "before|" + SB + COMPRESS2 + "after");
    EXPECT_FALSE(reading.error().has_value());
}

} // namespace
} // namespace velkor::test
