/*
 * Runs SSH shell sessions against an sshd peer on this machine and checks what their listeners
 * receive. A test builds a target from the peer, starts a session with a probe's callbacks, types
 * commands through send() and waits on the probe for output, a closing or an error. The same
 * sessions can also sample host statistics, which go to separate listeners and must neither delay
 * nor mix with the shell's bytes. The session's worker reports to the probes from outside the test
 * body, so each session has to be closed and waited for before its probe goes away. The last tests
 * need no peer: they feed fixed text to the statistics parser.
 */
#include <limits>
#include <list>
#include <thread>

#include <gtest/gtest.h>

#include <QSysInfo>
#include <QThread>

#include "common/Utf8.h"
#include "ssh/HostStats.h"
#include "ssh/KnownHostPrefixGuard.h"
#include "ssh/ShellProbe.h"
#include "ssh/SshHostKey.h"
#include "ssh/SshTestSupport.h"

namespace velkor::test {
namespace {

using native::SshShellSession;

#define START_PEER(peer)                                                                                     \
    if (const QString why = (peer).start(); !why.isEmpty())                                                  \
    GTEST_SKIP() << why.toStdString()

// Shared set-up for the tests that need a server. Members are destroyed in reverse order, so the
// sessions go first, then the probes they report to, and the peer last; keep that order when
// adding a member.
class SshShell : public testing::Test
{
protected:
    void SetUp() override
    {
        // A peer that cannot start skips the test instead of failing it. TearDown still runs after
        // a skip and then finds no sessions to close.
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    // Probes outlive the sessions: the worker reports to them until TearDown has closed it.
    ShellProbe& newProbe() { return probes.emplace_back(); }
    // The returned reference stays good when more probes are added, because a std::list never
    // moves its elements. A vector would move them on growth, and the callbacks of running
    // sessions would point at freed memory.
    StatsProbe& newStats() { return statsProbes.emplace_back(); }
    std::shared_ptr<SshShellSession> open(ShellProbe& probe, native::SshTarget target,
                                          native::SshShellOptions options = {})
    {
        auto session = SshShellSession::start(std::move(target), probe.callbacks(), options);
        // Keeping a second reference lets a test drop the returned pointer, as the changed-key and
        // open-failure tests do, and still have its session closed in TearDown.
        sessions.push_back(session);
        return session;
    }
    // A session whose host is sampled every `interval` for one listener.
    std::shared_ptr<SshShellSession> openSampled(ShellProbe& probe, StatsProbe& stats,
                                                 std::chrono::milliseconds interval)
    {
        native::SshShellOptions options;
        // The interval is part of the start options, so it has to be set before open(); the
        // listener can be added to the session once it runs.
        options.statsInterval = interval;
        auto session = open(probe, sshTarget(peer), options);
        session->addStatsListener(stats.listener());
        return session;
    }
    void TearDown() override
    {
        // Also closes sessions that a test has closed already, so close() must bear being called
        // twice. EXPECT rather than ASSERT, so that one session that hangs does not keep the rest
        // from being closed.
        for (auto& s : sessions) {
            s->close();
            EXPECT_TRUE(s->waitFinished(std::chrono::seconds(10)));
        }
    }

    SshdPeer peer;
    std::list<ShellProbe> probes;
    std::list<StatsProbe> statsProbes;
    std::vector<std::shared_ptr<SshShellSession>> sessions;
};

TEST_F(SshShell, UnknownHostKeySendsOnlyTheMarkerUntilClosed)
{
    ShellProbe& probe = newProbe();
    // With trustHostKey false the target lists no known host, which makes the peer's key a new
    // one. That is why the expected marker says "new" and its last field, the fingerprint known
    // before, is empty.
    auto session = open(probe, sshTarget(peer, {}, false));
    ASSERT_TRUE(probe.waitForOutput("velkor-knownhost-v1|"));
    // Waiting for the marker shows only that it came. The pause gives anything sent after it time
    // to arrive, so that the comparison with exactly one chunk means something.
    QThread::msleep(300);
    const std::string marker =
        native::knownHostMarker("new", str(peer.hostKeyId()), str(peer.hostKeyFingerprint()), "");
    EXPECT_EQ(probe.chunks(), std::vector<std::string>{marker});
    EXPECT_EQ(probe.closings(), 0);
    session->close();
    ASSERT_TRUE(probe.waitForClosing());
    // Closing while the key is still undecided counts as a normal end of the stream, not as an
    // error.
    EXPECT_EQ(probe.ends(), 1);
    EXPECT_TRUE(probe.errors().empty());
    EXPECT_FALSE(peer.log().contains("velkortest")) << "no login may be attempted";
}

TEST_F(SshShell, ChangedHostKeySendsTheMismatchMarker)
{
    ShellProbe& probe = newProbe();
    const std::string oldFp = str(peer.hostKeyFingerprint());
    // Fingerprint and target are taken before the key is replaced, so the target still trusts the
    // old key. Built afterwards, it would trust the new one and no mismatch would come.
    const native::SshTarget target = sshTarget(peer);
    ASSERT_TRUE(peer.replaceHostKey().isEmpty());
    open(probe, target);
    // The peer is asked again here, after the replacement: the third field is the key now offered,
    // the fourth the one that was trusted.
    const std::string marker =
        native::knownHostMarker("mismatch", str(peer.hostKeyId()), str(peer.hostKeyFingerprint()), oldFp);
    // What came instead, and what the server said, when the marker does not come.
    const auto firstError = [&] {
        const std::vector<std::string> errors = probe.errors();
        return errors.empty() ? std::string() : errors.front();
    };
    ASSERT_TRUE(probe.waitForOutput(marker)) << "output: " << probe.output() << "\nerror: " << firstError()
                                             << "\nsshd: " << peer.log().right(2000).toStdString();
    EXPECT_EQ(probe.chunks().size(), 1u);
}

TEST_F(SshShell, TypedBytesReachTheShellAndItsOutputComesBack)
{
    ShellProbe& probe = newProbe();
    auto session = open(probe, sshTarget(peer));
    // The terminal echoes the typed line, so the expected text must not occur in it. The echo
    // holds $((6*7)); only a shell that ran the command can print 42.
    session->send("echo typed-$((6*7))-ok\n");
    ASSERT_TRUE(probe.waitForOutput("typed-42-ok")) << probe.output();
    EXPECT_TRUE(probe.errors().empty());
}

TEST_F(SshShell, SizeChangeShowsInSttySize)
{
    ShellProbe& probe = newProbe();
    auto session = open(probe, sshTarget(peer));
    session->send("stty size; echo first-done\n");
    // stty prints rows before columns, so this is the default size of 80 columns by 24 rows.
    ASSERT_TRUE(probe.waitForOutput("24 80")) << probe.output();
    // resize() takes columns first, the reverse of what stty prints: 132 and 41 come back as "41
    // 132".
    session->resize(132, 41);
    session->send("stty size; echo second-done\n");
    ASSERT_TRUE(probe.waitForOutput("41 132")) << probe.output();
}

TEST_F(SshShell, ClosingEndsTheStreamOnce)
{
    ShellProbe& probe = newProbe();
    auto session = open(probe, sshTarget(peer));
    session->send("echo ready\n");
    // Bytes from the far end show that the shell channel is up, so the close below hits a running
    // session and not one that is still connecting.
    ASSERT_TRUE(probe.waitForOutput("ready"));
    session->close();
    ASSERT_TRUE(probe.waitForClosing());
    ASSERT_TRUE(session->waitFinished(std::chrono::seconds(5)));
    EXPECT_EQ(probe.ends(), 1);
    EXPECT_TRUE(probe.errors().empty());
    session->send("echo after-close\n"); // ignored, no crash
    session->close();
    // Gives a second closing, caused by the late send or the repeated close, time to reach the
    // probe before the count is checked.
    QThread::msleep(100);
    EXPECT_EQ(probe.closings(), 1);
}

TEST_F(SshShell, ShellExitEndsTheStream)
{
    ShellProbe& probe = newProbe();
    auto session = open(probe, sshTarget(peer));
    // A non-zero exit status is still an orderly end: the probe must see one end and no error.
    session->send("exit 3\n");
    ASSERT_TRUE(probe.waitForClosing());
    EXPECT_EQ(probe.ends(), 1);
    EXPECT_TRUE(probe.errors().empty());
}

TEST_F(SshShell, TwoSessionsToTheSameHostStayIndependent)
{
    ShellProbe& a = newProbe();
    ShellProbe& b = newProbe();
    auto first = open(a, sshTarget(peer));
    auto second = open(b, sshTarget(peer));
    first->send("echo from-first\n");
    second->send("echo from-second\n");
    ASSERT_TRUE(a.waitForOutput("from-first"));
    ASSERT_TRUE(b.waitForOutput("from-second"));
    // Checked once the second session has had its text back, so output that went to the wrong
    // probe has had its chance to show up.
    EXPECT_EQ(a.output().find("from-second"), std::string::npos);
    first->close();
    ASSERT_TRUE(a.waitForClosing());
    // The first session is fully closed by now; a round trip on the second proves that they share
    // nothing the close took down.
    second->send("echo still-here\n");
    EXPECT_TRUE(b.waitForOutput("still-here"));
    EXPECT_EQ(b.closings(), 0);
}

TEST_F(SshShell, OpenFailuresArriveAsErrorsWithTheReason)
{
    ShellProbe& wrongPassword = newProbe();
    ShellProbe& closedPort = newProbe();
    // A password that is not empty keeps sshTarget from filling in the right one; the host key is
    // still trusted, so the attempt gets as far as the login.
    open(wrongPassword, sshTarget(peer, {.password = "wrong-password"}));
    native::SshTarget closed = sshTarget(peer);
    // Only the port differs from a working target, so the failure comes from the connection
    // itself.
    closed.port = freeLocalPort();
    open(closedPort, closed);
    ASSERT_TRUE(wrongPassword.waitForClosing());
    ASSERT_TRUE(closedPort.waitForClosing());
    ASSERT_EQ(wrongPassword.errors().size(), 1u);
    EXPECT_NE(wrongPassword.errors()[0].find("Authentication failed"), std::string::npos)
        << wrongPassword.errors()[0];
    ASSERT_EQ(closedPort.errors().size(), 1u);
    // The text is compared up to the colon only, as the port that follows changes from run to run.
    EXPECT_NE(closedPort.errors()[0].find("Could not connect to 127.0.0.1:"), std::string::npos)
        << closedPort.errors()[0];
    EXPECT_TRUE(wrongPassword.output().empty());
    // Neither count can be negative, so a sum of zero means that neither session reported a normal
    // end beside its error.
    EXPECT_EQ(wrongPassword.ends() + closedPort.ends(), 0);
}

TEST_F(SshShell, ChunksEndOnUtf8BoundariesUnderLoad)
{
    ShellProbe& probe = newProbe();
    native::SshShellOptions options;
    options.maxChunk = 1000; // small chunks: many cuts land inside characters
    auto session = open(probe, sshTarget(peer), options);
    // Each round prints characters of 2, 3 and 4 bytes, 9 bytes in all. A cut at 1000 falls inside
    // one, since 1000 = 111 * 9 + 1. The octal escapes keep the echoed command plain ASCII, and
    // $((1+1)) keeps the echo from matching the end text.
    session->send("stty -echo; for i in $(seq 1 400); do printf "
                  "'\\303\\251\\342\\202\\254\\360\\237\\230\\200'; done; echo; echo utf8-$((1+1))-done\n");
    ASSERT_TRUE(probe.waitForOutput("utf8-2-done"));
    // A chunk that stopped inside a character would have a complete prefix shorter than itself.
    for (const std::string& chunk : probe.chunks())
        ASSERT_EQ(native::utf8CompletePrefix(chunk), chunk.size());
    const std::string all = probe.output();
    EXPECT_EQ(native::toValidUtf8(all), all);
    // All 3600 bytes must be there in one unbroken run, so a byte lost, repeated or moved where
    // two chunks meet fails the test as well.
    std::string expected;
    for (int i = 0; i < 400; ++i)
        expected += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_NE(all.find(expected), std::string::npos) << all;
}

// Only the library writes the known-host marker: remote output holding its prefix goes out with
// the prefix's bar as U+01C0, however the reads cut it.
TEST_F(SshShell, RemoteOutputNeverCarriesTheMarkerPrefix)
{
    // The prefix is 20 bytes long, so a cut at 64 bytes leaves three whole ones and the first 4
    // bytes of a fourth.
    const std::string prefix(native::kKnownHostMarkerPrefix);
    const std::string escaped = "velkor-knownhost-v1\xC7\x80";
    ShellProbe& probe = newProbe();
    native::SshShellOptions options;
    options.maxChunk = 64; // many chunk ends fall inside a prefix
    auto session = open(probe, sshTarget(peer), options);
    // Quoted in two parts, so the echo of the typed line carries no prefix of its own.
    session->send(
        "stty -echo; for i in $(seq 1 300); do printf 'velkor-knownhost''-v1|'; done; "
        "printf 'velkor-knownho'; sleep 0.2; printf 'st-v1|mismatch|x|'; echo; echo prefix-$((1+1))-done\n");
    // The last prefix is written in two parts 0.2 s apart, so its start can be read before the
    // rest exists. The session must still recognise it once the second part comes.
    ASSERT_TRUE(probe.waitForOutput("prefix-2-done")) << probe.output();
    const std::string all = probe.output();
    // Searching the joined text also finds a prefix that is split over two chunks.
    EXPECT_EQ(all.find(prefix), std::string::npos) << all;
    for (const std::string& chunk : probe.chunks())
        EXPECT_EQ(chunk.find(prefix), std::string::npos) << chunk;
    std::size_t count = 0;
    for (std::size_t at = all.find(escaped); at != std::string::npos; at = all.find(escaped, at + 1))
        ++count;
    // 300 from the loop and one from the two-part print. A smaller count would mean that a prefix
    // was lost or went out in another form.
    EXPECT_EQ(count, 301u) << all;
    // Only the bar that ends the prefix is replaced; the bars after it stay as the remote side
    // sent them.
    EXPECT_NE(all.find(escaped + "mismatch|x|"), std::string::npos) << all;
    EXPECT_EQ(native::toValidUtf8(all), all);
}

// A login script or forced command speaks first, before anything else of the session: even as
// the first chunk it is text, never the marker.
TEST(SshShellForcedCommand, AMarkerPrintedAsTheFirstOutputComesOutEscaped)
{
    SshdPeer forced(SshdPeer::Options{.forceScript = true});
    if (const QString why = forced.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const std::string id = str(forced.hostKeyId());
    const std::string real = str(forced.hostKeyFingerprint());
    const std::string fake = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
    // Same field order as a real mismatch: the invented fingerprint poses as the key now offered
    // and the peer's true one as the key trusted before.
    const std::string forgedMarker = native::knownHostMarker("mismatch", id, fake, real);
    struct Case
    {
        std::string script;
        std::string printed;
    };
    // The marker in one piece, the marker cut after 14 bytes ("velkor-knownho") with a pause
    // between the parts, and a marker that stops after the id. The last shows that the prefix
    // alone is enough to be escaped.
    const Case cases[] = {
        {"printf '%s' '" + forgedMarker + "'", forgedMarker},
        {"printf '%s' 'velkor-knownho'; sleep 0.2; printf '%s' '" + forgedMarker.substr(14) + "'",
         forgedMarker},
        {"printf '%s' 'velkor-knownhost-v1|mismatch|" + id + "'", "velkor-knownhost-v1|mismatch|" + id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Set before the session starts, because the script speaks as soon as the login is
        // through.
        ASSERT_TRUE(forced.setForcedScript(QString::fromStdString(c.script)));
        ShellProbe probe;
        auto session = SshShellSession::start(sshTarget(forced), probe.callbacks());
        // Nobody closes the session here; the stream ends by itself when the script is done.
        ASSERT_TRUE(probe.waitForClosing()) << probe.output();
        EXPECT_EQ(probe.ends(), 1) << (probe.errors().empty() ? std::string() : probe.errors()[0]);
        std::string expected = c.printed;
        // Swaps the 20-byte prefix for its 21-byte escaped form and leaves the rest alone. printf
        // adds no newline, so the whole output can be compared for equality.
        expected.replace(0, std::string(native::kKnownHostMarkerPrefix).size(),
                         "velkor-knownhost-v1\xC7\x80");
        EXPECT_EQ(probe.output(), expected);
        for (const std::string& chunk : probe.chunks())
            EXPECT_EQ(chunk.find(native::kKnownHostMarkerPrefix), std::string::npos) << chunk;
        // The probe lives only for this round of the loop, so the worker must be finished before
        // the round ends.
        session->close();
        EXPECT_TRUE(session->waitFinished(std::chrono::seconds(10)));
    }
}

TEST_F(SshShell, ListenerGoneClosesTheSession)
{
    ShellProbe& probe = newProbe();
    auto session = open(probe, sshTarget(peer));
    probe.stopListening();
    // Gives the worker output to deliver to a listener that is gone. The session then has to
    // finish without a call to close().
    session->send("echo anyone-there\n");
    EXPECT_TRUE(session->waitFinished(std::chrono::seconds(10)));
}

TEST_F(SshShell, HostStatisticsArriveSoonAndDescribeThisHost)
{
    ShellProbe& probe = newProbe();
    StatsProbe& stats = newStats();
    auto session = openSampled(probe, stats, std::chrono::milliseconds(300));
    // Two samples are awaited but the first is examined, so even the earliest one must have every
    // field filled in.
    ASSERT_TRUE(stats.waitForSamples(2)) << stats.error();
    const native::HostStatsEvent s = stats.samples().front();
    // The peer runs on the machine that runs the test, so the sampled name can be compared with
    // the local one.
    EXPECT_EQ(s.hostname, QSysInfo::machineHostName().toStdString());
    EXPECT_FALSE(s.os.empty());
    EXPECT_GE(s.cpuPercent, 0.0f);
    EXPECT_LE(s.cpuPercent, 100.0f);
    EXPECT_GT(s.memTotalBytes, 0u);
    EXPECT_GT(s.memUsedBytes, 0u);
    EXPECT_LE(s.memUsedBytes, s.memTotalBytes);
    EXPECT_GT(s.uptimeSeconds, 0u);
    EXPECT_GT(s.diskTotalBytes, 0u);
    EXPECT_LE(s.diskUsedBytes, s.diskTotalBytes);

    // A later listener gets the last sample at once; closing the session ends both.
    StatsProbe& late = newStats();
    session->addStatsListener(late.listener());
    // The limit is shorter than the 300 ms interval, so a listener that had to wait for the next
    // regular sample could miss it.
    EXPECT_TRUE(late.waitForSamples(1, std::chrono::milliseconds(200)));
    session->close();
    EXPECT_TRUE(stats.waitForClosed());
    EXPECT_TRUE(late.waitForClosed());
    EXPECT_TRUE(stats.error().empty());

    // After the end a listener is ended at once.
    ASSERT_TRUE(session->waitFinished(std::chrono::seconds(5)));
    StatsProbe& afterEnd = newStats();
    session->addStatsListener(afterEnd.listener());
    EXPECT_TRUE(afterEnd.waitForClosed(std::chrono::milliseconds(100)));
}

TEST_F(SshShell, ShellOutputIsNotHeldBackWhileStatisticsRun)
{
    ShellProbe& probe = newProbe();
    StatsProbe& stats = newStats();
    auto session = openSampled(probe, stats, std::chrono::milliseconds(50));
    for (int i = 0; i < 20; ++i) {
        // The number makes the token new in each round, so text from an earlier round cannot
        // satisfy the wait.
        const std::string token = "tick-" + std::to_string(i) + "-end";
        session->send("echo " + token + "\n");
        ASSERT_TRUE(probe.waitForOutput(token, std::chrono::seconds(5)));
    }
    EXPECT_TRUE(stats.waitForSamples(3));
}

// libssh files whatever the socket holds under its channel during any call on the session, so a
// read of stderr or of a statistics channel can take the shell's next output off the socket. Typed
// keys whose echo came in that way must still be delivered before the worker sleeps again.
TEST_F(SshShell, EchoTakenOffTheSocketByAnotherReadIsNotHeldBack)
{
    ShellProbe& probe = newProbe();
    StatsProbe& stats = newStats();
    // Statistics channels open, run and close all the time, reading the socket beside the shell.
    auto session = openSampled(probe, stats, std::chrono::milliseconds(10));
    // Without icanon each key reaches cat at once instead of waiting for a line end. cat throws it
    // away, so the terminal's echo is all that comes back: one byte per key.
    session->send("stty -icanon; echo ready-$((2+3)); cat > /dev/null\n");
    // Waiting for the line end too keeps the tail of this line from being counted as echoes below.
    ASSERT_TRUE(probe.waitForOutput("ready-5\r\n"));
    // Keys at a typist's burst rate: echoes keep coming in while the worker reads.
    const std::size_t start = probe.output().size();
    constexpr int keys = 2000;
    for (int i = 0; i < keys; ++i) {
        session->send("k");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(probe.waitForBytes(start + keys));
    // The byte count alone would also be met by echoes that came late. This counter has to stay at
    // zero to show that the worker never slept on output it already held.
    EXPECT_EQ(session->heldOutputWaits(), 0u);
    // Proves that statistics really ran beside the typing; without them the test would show
    // nothing.
    EXPECT_TRUE(stats.waitForSamples(2));
}

// The parser against fixed outputs: what the fields come from.
TEST(HostStatsText, ParsesTheCommandOutput)
{
    const std::string out =
        "host=web-1\nos=Debian GNU/Linux 12 (bookworm)\ncpu0=cpu  100 0 100 800 0 0 0 0 0 0\n"
        "cpu=cpu  150 0 150 900 0 0 0 0 0 0\nMemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
        "MemAvailable:    4000000 kB\nup=12345.67 99999.00\n"
        "disk=/dev/vda1 100000 25000 75000 25% /\n";
    const native::ParsedHostStats p = native::parseHostStats(out);
    EXPECT_EQ(p.sample.hostname, "web-1");
    EXPECT_EQ(p.sample.os, "Debian GNU/Linux 12 (bookworm)");
    // The total grows from 1000 to 1200 and the idle part from 800 to 900, so 100 of 200 ticks
    // were busy: 50 %.
    EXPECT_FLOAT_EQ(native::cpuPercentBetween(p.cpuBefore, p.cpu), 50.0f);
    EXPECT_EQ(p.sample.memTotalBytes, 16000000ull * 1024);
    // Used memory is the total less MemAvailable, 16000000 - 4000000 kB. MemFree plays no part; it
    // would give 15000000.
    EXPECT_EQ(p.sample.memUsedBytes, 12000000ull * 1024);
    EXPECT_EQ(p.sample.uptimeSeconds, 12345u);
    EXPECT_EQ(p.sample.diskTotalBytes, 100000ull * 1024);
    EXPECT_EQ(p.sample.diskUsedBytes, 25000ull * 1024);

    // Lines that are empty or absent leave their fields at zero, and a load without valid counters
    // is 0 rather than a division by zero.
    const native::ParsedHostStats bare = native::parseHostStats("host=x\nos=\ncpu=\n");
    EXPECT_EQ(bare.sample.hostname, "x");
    EXPECT_FALSE(bare.cpu.valid);
    EXPECT_EQ(native::cpuPercentBetween(bare.cpuBefore, bare.cpu), 0.0f);
    EXPECT_EQ(bare.sample.memUsedBytes, 0u);
}

// A server's figures past what 64 bits hold, or that overflow once scaled or summed, stay at the
// top instead of wrapping round to small numbers.
TEST(HostStatsText, HugeFiguresSaturate)
{
    constexpr uint64_t top = std::numeric_limits<uint64_t>::max();
    struct Case
    {
        const char* output;
        uint64_t memTotal, memUsed, diskTotal, diskUsed, uptime;
    };
    // 18014398509481985 is 2^54 + 1, which times 1024 passes 2^64 and would wrap to 1024. The
    // third case shows that used memory is subtracted in kB before scaling: the difference of 1 kB
    // gives 1024 bytes, while two figures already capped at the top would give 0.
    const Case cases[] = {
        {"MemTotal: 99999999999999999999999 kB\nMemAvailable: 1 kB\n", top, top, 0, 0, 0},
        {"MemTotal: 18014398509481985 kB\nMemAvailable: 1 kB\n", top, top, 0, 0, 0},
        {"MemTotal: 18014398509481985 kB\nMemAvailable: 18014398509481984 kB\n", top, 1024, 0, 0, 0},
        {"disk=/dev/x 18014398509481985 99999999999999999999 0 1% /\n", 0, 0, top, top, 0},
        {"up=99999999999999999999999.5 1\n", 0, 0, 0, 0, top},
    };
    for (const Case& c : cases) {
        const native::ParsedHostStats p = native::parseHostStats(c.output);
        EXPECT_EQ(p.sample.memTotalBytes, c.memTotal) << c.output;
        EXPECT_EQ(p.sample.memUsedBytes, c.memUsed) << c.output;
        EXPECT_EQ(p.sample.diskTotalBytes, c.diskTotal) << c.output;
        EXPECT_EQ(p.sample.diskUsedBytes, c.diskUsed) << c.output;
        EXPECT_EQ(p.sample.uptimeSeconds, c.uptime) << c.output;
    }
    // Counters whose sum passes the top: the load is still a share, not a wrapped figure.
    const native::CpuTimes before = native::parseHostStats("cpu=cpu 1 0 1 8 0 0 0 0\n").cpu;
    // Two counters at the 64-bit top push the sum past it, and the idle counter falls from 8 to 1.
    // Neither may wrap, so only the range of the result is checked.
    const native::CpuTimes after =
        native::parseHostStats("cpu=cpu 18446744073709551615 18446744073709551615 5 1 0 0 0 0\n").cpu;
    EXPECT_EQ(after.total, top);
    const float load = native::cpuPercentBetween(before, after);
    EXPECT_GE(load, 0.0f);
    EXPECT_LE(load, 100.0f);
}

} // namespace
} // namespace velkor::test
