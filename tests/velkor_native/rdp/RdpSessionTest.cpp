#include <gtest/gtest.h>

#include <cstdlib>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include "RdpTestClient.h"
#include "peers/RdpPeer.h"
#include "rdp/RdpPixels.h"
#include "rdp/RdpSession.h"
#include "support/TestSupport.h"

namespace velkor::test {
namespace {

using native::RdpConnectParams;
using native::RdpSession;

// The pixel at (x, y) of a BGRA frame, as {blue, green, red, alpha}.
std::array<int, 4> pixelAt(const QByteArray& bgra, int width, int x, int y)
{
    const auto* p = reinterpret_cast<const uchar*>(bgra.constData()) + (qsizetype(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool isRed(const std::array<int, 4>& p)
{
    return p[0] < 40 && p[1] < 40 && p[2] > 200 && p[3] == 255;
}

TEST(RdpPixels, MakeOpaqueSetsEveryAlphaAndKeepsColoursAndWhatLiesBeyond)
{
    // Lengths around the vector width, and a non-opaque pixel first, in the middle, last or everywhere.
    for (const size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000}) {
        for (const int where : {-1, 0, 1, 2, 3}) {
            std::vector<uint8_t> bytes((n + 4) * 4);
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = uint8_t(i * 7 + 1);
            for (size_t i = 0; i < n + 4; ++i)
                bytes[i * 4 + 3] = 0xFF;
            const size_t spot[] = {0, n / 2, n - 1};
            if (n > 0 && where >= 0 && where < 3)
                bytes[spot[where] * 4 + 3] = 0x00;
            if (where == 3)
                for (size_t i = 0; i < n; ++i)
                    bytes[i * 4 + 3] = uint8_t(i);
            bytes[n * 4 + 3] = 0x12; // the pixel after the last: not ours to touch
            std::vector<uint8_t> before = bytes;
            native::makeOpaque(bytes.data(), n);
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(bytes[i * 4 + 3], 0xFF) << n << " " << where << " at " << i;
                before[i * 4 + 3] = 0xFF;
            }
            EXPECT_EQ(bytes, before) << n << " " << where;
        }
    }
}

// Waits until a second passes without a new frame (at most 30 s).
void waitUntilQuiet(const RdpTestClient& client)
{
    for (int i = 0; i < 30; ++i) {
        const size_t seen = client.frames().size();
        QThread::msleep(1000);
        if (client.frames().size() == seen)
            return;
    }
}

// The root window of the peer's display as RGBA bytes.
QByteArray screenOf(RdpPeer& peer)
{
    QByteArray screen;
    const int rc =
        peer.display().runToEnd(QStringLiteral("import"),
                                {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-depth"),
                                 QStringLiteral("8"), QStringLiteral("rgba:-")},
                                &screen);
    return rc == 0 ? screen : QByteArray();
}

// Pixels of a BGRA frame that are not opaque or not close to the RGBA screen (RemoteFX is close
// to lossless, not exactly: small differences per channel are allowed).
qint64 pixelsOff(const QByteArray& frame, const QByteArray& screen)
{
    qint64 off = 0;
    const auto* f = reinterpret_cast<const uchar*>(frame.constData());
    const auto* r = reinterpret_cast<const uchar*>(screen.constData());
    for (qsizetype i = 0; i + 3 < frame.size() && i + 3 < screen.size(); i += 4) {
        const bool close = std::abs(f[i] - r[i + 2]) < 48 && std::abs(f[i + 1] - r[i + 1]) < 48 &&
                           std::abs(f[i + 2] - r[i]) < 48 && f[i + 3] == 255;
        off += close ? 0 : 1;
    }
    return off;
}

// Waits (spinning this thread's event loop) until the program's log holds the text.
bool waitForLog(const PeerProcess& process, const QByteArray& text, int timeoutMs = 30000)
{
    return waitUntil([&] { return process.output().contains(text); }, timeoutMs);
}

// What the app passes to reach the peer, its certificate trusted.
RdpConnectParams paramsFor(const RdpPeer& peer, const QTemporaryDir& data)
{
    RdpConnectParams p;
    p.host = "127.0.0.1";
    p.port = peer.port();
    p.username = RdpPeer::userName().toStdString();
    p.password = RdpPeer::userPassword().toStdString();
    p.trustedCertificates = {
        {"127.0.0.1:" + std::to_string(peer.port()), peer.certificateFingerprint().toStdString()}};
    p.configFolder = data.path().toStdString();
    return p;
}

class RdpSessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(dataDir.isValid());
    }

    // The peer's certificate trusted, as the app passes it.
    RdpConnectParams params() const { return paramsFor(peer, dataDir); }
    std::string serverId() const { return "127.0.0.1:" + std::to_string(peer.port()); }

    std::shared_ptr<RdpSession> open(RdpTestClient& client, RdpConnectParams p)
    {
        return client.open(std::move(p));
    }
    std::shared_ptr<RdpSession> open(RdpTestClient& client) { return open(client, params()); }

    RdpPeer peer;
    QTemporaryDir dataDir;
};

TEST_F(RdpSessionTest, FirstFrameHasTheRequestedSizeAndBlueGreenRedAlphaPixels)
{
    // A red window at a known place: its pixels prove both the content and the byte order.
    peer.launch(QStringLiteral("xterm"), {QStringLiteral("-bg"), QStringLiteral("red"),
                                          QStringLiteral("-geometry"), QStringLiteral("40x10+200+100")});
    RdpTestClient client;
    auto session = open(client);
    ASSERT_TRUE(client.waitForFrames(1)) << peer.log().toStdString();
    int width = 0;
    int height = 0;
    client.lastPixels(&width, &height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 576);
    // The window may map after the first frame; a later frame must show it.
    const bool red = waitUntil(
        [&] {
            int w = 0;
            const QByteArray px = client.lastPixels(&w);
            return px.size() == 1024 * 576 * 4 && isRed(pixelAt(px, w, 240, 130));
        },
        60000);
    const QByteArray px = client.lastPixels();
    ASSERT_EQ(px.size(), 1024 * 576 * 4);
    EXPECT_TRUE(red) << "pixel " << pixelAt(px, 1024, 240, 130)[0] << "," << pixelAt(px, 1024, 240, 130)[1]
                     << "," << pixelAt(px, 1024, 240, 130)[2];
    EXPECT_FALSE(isRed(pixelAt(px, 1024, 10, 10))) << "the rest of the desktop is not the window";
    session->close();
    EXPECT_TRUE(client.waitForEnd());
}

// Once the desktop is quiet, the last frame is the desktop: every row, in blue-green-red-alpha order.
TEST_F(RdpSessionTest, TheLastFrameMatchesTheRemoteDisplay)
{
    peer.launch(QStringLiteral("xterm"),
                {QStringLiteral("-bg"), QStringLiteral("navy"), QStringLiteral("-fg"),
                 QStringLiteral("yellow"), QStringLiteral("-geometry"), QStringLiteral("100x30+37+21"),
                 QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ls -l /usr/bin | head -40; sleep 600")});
    RdpTestClient client;
    auto session = open(client);
    ASSERT_TRUE(client.waitForFrames(1)) << peer.log().toStdString();
    // Quiet for a second: no new frame.
    waitUntilQuiet(client);
    const QByteArray frame = client.lastPixels();
    const QByteArray screen = screenOf(peer);
    ASSERT_EQ(frame.size(), screen.size());
    const qint64 off = pixelsOff(frame, screen);
    EXPECT_LT(off, frame.size() / 4 / 100) << off << " pixels differ";
}

// Frames after the first carry only what the server repainted on top of the earlier ones: after
// a window opens over part of a desktop that was already sent, the last frame is still the
// whole desktop, opaque, in every graphics mode.
class RdpPartialChange : public RdpSessionTest, public testing::WithParamInterface<native::RdpGraphics>
{
protected:
    // A session in the mode under test.
    std::shared_ptr<RdpSession> openInMode(RdpTestClient& client)
    {
        RdpConnectParams p = params();
        p.graphics = GetParam();
        return open(client, p);
    }
};

TEST_P(RdpPartialChange, TheLastFrameIsStillTheWholeDisplay)
{
    peer.launch(QStringLiteral("xterm"),
                {QStringLiteral("-bg"), QStringLiteral("navy"), QStringLiteral("-fg"),
                 QStringLiteral("yellow"), QStringLiteral("-geometry"), QStringLiteral("60x20+5+5"),
                 QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ls -l /usr/bin | head -30; sleep 600")});
    RdpTestClient client;
    auto session = openInMode(client);
    ASSERT_TRUE(client.waitForFrames(1)) << peer.log().toStdString();
    waitUntilQuiet(client);
    // A second window elsewhere: one part of the desktop changes, the rest stays as sent.
    peer.launch(QStringLiteral("xterm"),
                {QStringLiteral("-bg"), QStringLiteral("red"), QStringLiteral("-geometry"),
                 QStringLiteral("30x8+600+300"), QStringLiteral("-e"), QStringLiteral("sh"),
                 QStringLiteral("-c"), QStringLiteral("echo second; sleep 600")});
    const bool shown = waitUntil(
        [&] {
            int w = 0;
            const QByteArray px = client.lastPixels(&w);
            return px.size() == 1024 * 576 * 4 && isRed(pixelAt(px, w, 700, 340));
        },
        60000);
    EXPECT_TRUE(shown) << "the second window never reached a frame";
    waitUntilQuiet(client);
    const QByteArray frame = client.lastPixels();
    const QByteArray screen = screenOf(peer);
    ASSERT_EQ(frame.size(), 1024 * 576 * 4);
    ASSERT_EQ(frame.size(), screen.size());
    const qint64 off = pixelsOff(frame, screen);
    // Quiet, the desktop is sent whole in the end: not one pixel is left from an earlier frame.
    EXPECT_EQ(off, 0) << off << " pixels differ";
    session->close();
    EXPECT_TRUE(client.waitForEnd());
}

// A frame goes out for what the server painted, once: a frame with nothing new would cost the app a
// copy and a repaint for nothing.
TEST_P(RdpPartialChange, EveryFrameCarriesAChange)
{
    peer.launch(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x24+0+0"),
                                          QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("while :; do date +%s%N; sleep 0.05; done")});
    RdpTestClient client;
    auto session = openInMode(client);
    ASSERT_TRUE(client.waitForFrames(40, 120000)) << peer.log().toStdString();
    session->close();
    ASSERT_TRUE(client.waitForEnd());
    size_t same = 0, pictures = 0;
    for (const auto& f : client.frames()) {
        pictures += f.width > 0 ? 1 : 0;
        same += f.sameAsBefore ? 1 : 0;
    }
    // A server may paint a few tiles again just as they were; a frame sent twice over would repeat
    // every other frame.
    EXPECT_LE(same, 2u) << same << " of " << pictures << " frames repeat the one before";
}

std::string modeName(const testing::TestParamInfo<native::RdpGraphics>& info)
{
    static const char* names[] = {"Gfx", "GfxH264", "RemoteFx", "Bitmap"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Modes, RdpPartialChange,
                         testing::Values(native::RdpGraphics::Gfx, native::RdpGraphics::RemoteFx,
                                         native::RdpGraphics::Bitmap),
                         modeName);

// The server has the last word on the desktop size; frames carry the size they have.
TEST(RdpSessionSize, FramesHaveTheServersDesktopSize)
{
    RdpPeer peer(RdpPeer::Options{800, 600});
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir data;
    RdpConnectParams p = paramsFor(peer, data);
    RdpTestClient client;
    auto session = client.open(p);
    ASSERT_TRUE(client.waitForFrames(1)) << peer.log().toStdString();
    int width = 0;
    int height = 0;
    const QByteArray px = client.lastPixels(&width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(px.size(), 800 * 600 * 4);
}

// A server may announce a desktop up to 65535 by 65535 pixels; one over the cap is not
// filled but ends the session with the reason, in every graphics mode.
class RdpDesktopCap : public testing::TestWithParam<native::RdpGraphics>
{
};

TEST_P(RdpDesktopCap, ADesktopOverTheCapEndsTheSessionWithTheReason)
{
    RdpPeer peer(RdpPeer::Options{int(RdpSession::maxDesktopSide) + 64, 64});
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir data;
    RdpConnectParams p = paramsFor(peer, data);
    p.graphics = GetParam();
    RdpTestClient client;
    auto session = client.open(p);
    ASSERT_TRUE(client.waitForEnd()) << peer.log().toStdString();
    EXPECT_EQ(client.goodFrames(), 0u);
    const std::vector<std::string> errors = client.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("the server asked for a desktop of 8256 x 64 pixels; the largest shown is "
                             "8192 x 8192."),
              std::string::npos)
        << errors[0];
}

INSTANTIATE_TEST_SUITE_P(Modes, RdpDesktopCap,
                         testing::Values(native::RdpGraphics::Gfx, native::RdpGraphics::RemoteFx,
                                         native::RdpGraphics::Bitmap),
                         modeName);

TEST_F(RdpSessionTest, ClosingEndsTheStreamWithoutAnErrorFrame)
{
    RdpTestClient client;
    auto session = open(client);
    ASSERT_TRUE(client.waitForFrames(1)) << peer.log().toStdString();
    session->close();
    ASSERT_TRUE(client.waitForEnd());
    EXPECT_TRUE(client.errors().empty()) << client.errors().front();
    session->sendKey(0x1E, true, false); // after the end: ignored, no crash
    session->close();
    EXPECT_TRUE(session->waitFinished(30000));
    EXPECT_FALSE(client.somethingAfterEnd());
}

struct ConnectFailure
{
    const char* name;
    const char* host; // empty: the peer's
    bool wrongPort;
    const char* password;
    const char* textHas;
};
void PrintTo(const ConnectFailure& c, std::ostream* os)
{
    *os << c.name;
}

class RdpConnectFailure : public RdpSessionTest, public testing::WithParamInterface<ConnectFailure>
{
};

TEST_P(RdpConnectFailure, GivesOneErrorFrameThenTheEnd)
{
    RdpConnectParams p = params();
    if (*GetParam().host)
        p.host = GetParam().host;
    if (GetParam().wrongPort)
        p.port = freeLocalPort();
    p.password = GetParam().password;
    RdpTestClient client;
    auto session = open(client, p);
    ASSERT_TRUE(client.waitForEnd(30000));
    EXPECT_EQ(client.goodFrames(), 0u);
    const auto errors = client.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(p.host + ":" + std::to_string(p.port)), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(GetParam().textHas), std::string::npos) << errors[0];
    EXPECT_FALSE(client.somethingAfterEnd());
}

INSTANTIATE_TEST_SUITE_P(Cases, RdpConnectFailure,
                         testing::Values(ConnectFailure{"WrongPort", "", true, "Velkor-rdp-pw1", "refused"},
                                         ConnectFailure{"WrongPassword", "", false, "not-the-password",
                                                        "password"},
                                         ConnectFailure{"UnknownHost", "no-such-host.invalid", false,
                                                        "Velkor-rdp-pw1", "could not be resolved"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing is trusted on first use: an unknown or changed certificate ends the connect with the
// known-host marker as the error frame's text, for the app to ask the user.
TEST_F(RdpSessionTest, OnlyAPinnedCertificateConnectsOthersEndWithTheMarker)
{
    const std::string presented = peer.certificateFingerprint().toStdString();
    const auto errorOf = [&](native::RdpCertificatePins pins) {
        RdpConnectParams p = params();
        p.trustedCertificates = std::move(pins);
        RdpTestClient client;
        auto session = open(client, p);
        EXPECT_TRUE(client.waitForEnd(30000));
        EXPECT_EQ(client.goodFrames(), 0u);
        const auto errors = client.errors();
        return errors.size() == 1 ? errors[0] : std::string("(") + std::to_string(errors.size()) + " errors)";
    };
    EXPECT_EQ(errorOf({}), "velkor-knownhost-v1|new|" + serverId() + "|" + presented + "||");
    EXPECT_EQ(errorOf({{"127.0.0.1:1", presented}}),
              "velkor-knownhost-v1|new|" + serverId() + "|" + presented + "||")
        << "a pin for another port is another server's";
    const std::string other = "SHA256:" + std::string(43, 'A');
    EXPECT_EQ(errorOf({{serverId(), other}}),
              "velkor-knownhost-v1|mismatch|" + serverId() + "|" + presented + "|" + other + "|");
    {
        RdpTestClient client;
        auto session = open(client);
        ASSERT_TRUE(client.waitForFrames(1)) << peer.log().toStdString();
    }
    ASSERT_EQ(peer.replaceCertificate(), QString());
    const std::string replaced = peer.certificateFingerprint().toStdString();
    ASSERT_NE(replaced, presented);
    EXPECT_EQ(errorOf({{serverId(), presented}}),
              "velkor-knownhost-v1|mismatch|" + serverId() + "|" + replaced + "|" + presented + "|");
    EXPECT_FALSE(QFile::exists(dataDir.filePath(QStringLiteral("rdp_known_hosts"))))
        << "nothing is remembered behind the app's back";
}

TEST_F(RdpSessionTest, ALostConnectionGivesAnErrorFrameThenTheEnd)
{
    RdpTestClient client;
    auto session = open(client);
    ASSERT_TRUE(client.waitForFrames(1)) << peer.log().toStdString();
    peer.stop();
    ASSERT_TRUE(client.waitForEnd(30000));
    const auto errors = client.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ended"), std::string::npos) << errors[0];
}

// xev on a window that covers the display reports every key and button the server injects.
struct XevEvent
{
    QString kind;   // "KeyPress", "ButtonPress", "MotionNotify"
    QString detail; // keysym name or button number
    int x = -1;
    int y = -1;
};

std::vector<XevEvent> parseXev(const QByteArray& log)
{
    std::vector<XevEvent> events;
    static const QRegularExpression head(QStringLiteral("^(KeyPress|ButtonPress|MotionNotify) event"));
    static const QRegularExpression pos(QStringLiteral("root:\\((\\d+),(\\d+)\\)"));
    static const QRegularExpression keysym(QStringLiteral("keysym 0x[0-9a-f]+, ([^)]+)\\)"));
    static const QRegularExpression button(QStringLiteral("button (\\d+),"));
    const QStringList lines = QString::fromUtf8(log).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto m = head.match(lines[i]);
        if (!m.hasMatch())
            continue;
        XevEvent e;
        e.kind = m.captured(1);
        for (qsizetype k = i + 1; k < lines.size() && k <= i + 4 && !lines[k].isEmpty(); ++k) {
            if (const auto p = pos.match(lines[k]); p.hasMatch()) {
                e.x = p.captured(1).toInt();
                e.y = p.captured(2).toInt();
            }
            if (const auto s = keysym.match(lines[k]); s.hasMatch())
                e.detail = s.captured(1);
            if (const auto b = button.match(lines[k]); b.hasMatch())
                e.detail = b.captured(1);
        }
        events.push_back(e);
    }
    return events;
}

TEST_F(RdpSessionTest, KeysWithTheExtendedFlagButtonsAndMovesReachTheRemoteDisplay)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xev")).isEmpty())
        GTEST_SKIP() << "xev is not installed";
    PeerProcess& xev =
        peer.launch(QStringLiteral("xev"), {QStringLiteral("-geometry"), QStringLiteral("1024x576+0+0")});
    ASSERT_TRUE(waitForLog(xev, "MapNotify")) << xev.output().toStdString();
    RdpTestClient client;
    auto session = open(client);
    ASSERT_TRUE(client.waitForFrames(1)) << peer.log().toStdString();

    // The pointer goes over the window first: without a window manager the focus follows it.
    session->sendMouseMove(700, 400);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const XevEvent& e : parseXev(xev.output()))
                if (e.kind == QLatin1String("MotionNotify") && e.x == 700 && e.y == 400)
                    return true;
            return false;
        },
        30000))
        << xev.output().toStdString();

    struct Key
    {
        uint16_t scanCode;
        bool extended;
        const char* keysym;
    };
    const Key keys[] = {
        {0x2F, false, "v"},        {0x4D, true, "Right"},      {0x4D, false, "KP_Right"},
        {0x1D, true, "Control_R"}, {0x1D, false, "Control_L"}, {0x1C, true, "KP_Enter"},
        {0x1C, false, "Return"},   {0xE053, false, "Delete"},  {0x53, false, "KP_Delete"},
    };
    for (const Key& k : keys) {
        session->sendKey(k.scanCode, true, k.extended);
        session->sendKey(k.scanCode, false, k.extended);
    }
    struct Click
    {
        uint8_t button;
        uint16_t x;
        uint16_t y;
        const char* xButton;
    };
    // Primary, secondary and middle are X buttons 1, 3 and 2. Not at the screen's centre: the
    // shadow server drops a move to where it last saw the pointer, and it may not have looked since start.
    const Click clicks[] = {{1, 100, 50, "1"}, {2, 1023, 575, "3"}, {3, 400, 200, "2"}};
    for (const Click& c : clicks) {
        session->sendMouseButton(c.button, true, c.x, c.y);
        session->sendMouseButton(c.button, false, c.x, c.y);
    }
    session->sendMouseButton(4, true, 10, 10); // not a button of ours: ignored

    std::vector<XevEvent> pressed;
    const size_t expected = std::size(keys) + std::size(clicks);
    waitUntil(
        [&] {
            pressed.clear();
            for (const XevEvent& e : parseXev(xev.output()))
                if (e.kind != QLatin1String("MotionNotify"))
                    pressed.push_back(e);
            return pressed.size() >= expected;
        },
        30000);
    ASSERT_EQ(pressed.size(), expected) << xev.output().toStdString();
    for (size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(pressed[i].kind, QStringLiteral("KeyPress"));
        EXPECT_EQ(pressed[i].detail, QLatin1String(keys[i].keysym)) << "scan code " << keys[i].scanCode;
    }
    for (size_t i = 0; i < std::size(clicks); ++i) {
        const XevEvent& e = pressed[std::size(keys) + i];
        EXPECT_EQ(e.kind, QStringLiteral("ButtonPress"));
        EXPECT_EQ(e.detail, QLatin1String(clicks[i].xButton));
        EXPECT_EQ(e.x, clicks[i].x);
        EXPECT_EQ(e.y, clicks[i].y);
    }
    session->close();
    EXPECT_TRUE(client.waitForEnd());
}

TEST_F(RdpSessionTest, ContinuousChangeGivesFramesAtMostOnePerDisplayRefresh)
{
    peer.launch(QStringLiteral("xterm"),
                {QStringLiteral("-geometry"), QStringLiteral("160x45+0+0"), QStringLiteral("-e"),
                 QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("while :; do od -A x -t x1z -N 4096 /dev/urandom; done")});
    RdpTestClient client;
    auto session = open(client);
    ASSERT_TRUE(client.waitForFrames(20, 120000)) << peer.log().toStdString();
    session->close();
    ASSERT_TRUE(client.waitForEnd());
    const auto frames = client.frames();
    for (size_t i = 1; i < frames.size(); ++i) {
        const auto gap =
            std::chrono::duration_cast<std::chrono::microseconds>(frames[i].at - frames[i - 1].at);
        EXPECT_GE(gap.count(), RdpSession::frameIntervalMs * 1000 - 500) << "frame " << i;
    }
}

// A server that accepts and then says nothing: closing must not wait for FreeRDP to give up.
TEST_F(RdpSessionTest, ClosingWhileConnectingEndsPromptly)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    RdpConnectParams p = params();
    p.port = silent.serverPort();
    p.logonTimeoutMs = 3600 * 1000; // so that only the close can end it
    RdpTestClient client;
    auto session = open(client, p);
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }, 30000));
    session->close();
    EXPECT_TRUE(client.waitForEnd(60000)) << "FreeRDP alone would wait for ever";
    EXPECT_TRUE(client.errors().empty());
}

TEST_F(RdpSessionTest, ASilentServerFailsAtTheLogonDeadline)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    RdpConnectParams p = params();
    p.port = silent.serverPort();
    p.logonTimeoutMs = 1500;
    RdpTestClient client;
    auto session = open(client, p);
    ASSERT_TRUE(client.waitForEnd(30000));
    const auto errors = client.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("did not complete the logon within 1 s"), std::string::npos) << errors[0];
}

} // namespace
} // namespace velkor::test
