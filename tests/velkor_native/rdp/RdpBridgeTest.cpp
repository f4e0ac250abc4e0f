#include <gtest/gtest.h>

#include <optional>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "RdpTrust.h"
#include "native/NativeLib.h"
#include "peers/RdpPeer.h"
#include "support/TestSupport.h"

// The RDP operations as the app calls them: through NativeLib and the generated NativeApi, against
// the real library loaded from the test's folder and FreeRDP's shadow server.

namespace velkor::test {
namespace {

// Distinct colours among a sample of the pixels, up to three.
int sampledColours(const wire::RdpFrameEvent& f)
{
    QSet<quint32> colours;
    const auto* px = reinterpret_cast<const quint32*>(f.rgba.constData());
    const qsizetype pixels = f.rgba.size() / 4;
    for (qsizetype i = 0; i < pixels && colours.size() < 3; i += 97)
        colours.insert(px[i]);
    return int(colours.size());
}

// What one RDP stream delivered to the app, on the UI thread. Only the first good frame is kept:
// a busy desktop sends some 70 MB a second.
struct AppStream
{
    NativeStreamPtr<wire::RdpFrameEvent> stream;
    int frameCount = 0;
    int goodFrames = 0;
    std::optional<wire::RdpFrameEvent> firstGood;
    // A frame that shows something drawn: the first ones may come before the remote program drew.
    bool sawDrawnFrame = false;
    QStringList errorFrames;
    QString streamError;
    bool ended = false;
};

class RdpThroughTheBridge : public ::testing::Test
{
protected:
    // Generous waits: a loaded machine slows the shadow server down a lot; a pass never waits long.
    void SetUp() override
    {
        // Each case runs in a process of its own, so the library reads this before its first open.
        ASSERT_TRUE(data.isValid());
        qputenv("VELKOR_NATIVE_DATA_DIR", data.path().toUtf8());
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }

    QString startPeer() { return peer.start(); }

    // Opens a stream at the app's fixed size and listens to it.
    bool open(AppStream& s, const QString& id, quint16 port)
    {
        auto r = await(lib.api().rdpOpen(id, QStringLiteral("127.0.0.1"), port, RdpPeer::userName(),
                                         peerCredentialText(peer), 1024, 576));
        if (!r) {
            ADD_FAILURE() << r.error().message.toStdString();
            return false;
        }
        s.stream = std::move(*r);
        s.stream->listen(
            [&s](const wire::RdpFrameEvent& f) {
                ++s.frameCount;
                if (f.width == 0 || f.height == 0) {
                    s.errorFrames.append(QString::fromUtf8(f.rgba));
                    return;
                }
                ++s.goodFrames;
                if (!s.firstGood)
                    s.firstGood = f;
                if (!s.sawDrawnFrame && sampledColours(f) >= 2)
                    s.sawDrawnFrame = true;
            },
            [&s](const Error& e) { s.streamError = e.message; }, [&s] { s.ended = true; });
        return true;
    }

    template<typename Task> void expectOk(Task&& task)
    {
        const auto r = await(std::forward<Task>(task));
        EXPECT_TRUE(r) << r.error().message.toStdString();
    }

    QTemporaryDir data;
    NativeLib lib;
    RdpPeer peer;
};

TEST_F(RdpThroughTheBridge, FirstFrameHasTheRequestedSizeAndNonBlankPixels)
{
    if (const QString why = startPeer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    peer.launch(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x20+100+80")});
    AppStream s;
    ASSERT_TRUE(open(s, QStringLiteral("first"), peer.port()));
    ASSERT_TRUE(waitUntil([&] { return s.goodFrames > 0 || s.ended; }, 60000)) << peer.log().toStdString();
    ASSERT_TRUE(s.firstGood) << s.errorFrames.join(QLatin1Char('\n')).toStdString();
    const wire::RdpFrameEvent& f = *s.firstGood;
    EXPECT_EQ(f.width, 1024);
    EXPECT_EQ(f.height, 576);
    ASSERT_EQ(f.rgba.size(), 1024 * 576 * 4);
    // On a loaded machine the first frames can come before xterm has drawn; one must show it.
    EXPECT_TRUE(waitUntil([&] { return s.sawDrawnFrame || s.ended; }, 60000)) << "only blank frames";
    EXPECT_TRUE(s.sawDrawnFrame) << "only blank frames";
    expectOk(lib.api().rdpClose(QStringLiteral("first")));
}

TEST_F(RdpThroughTheBridge, TypedKeysAndAClickReachTheRemoteDisplay)
{
    if (const QString why = startPeer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const QString typed = dir.filePath(QStringLiteral("typed.txt"));
    // An xterm that writes what it is typed to a file, above an xev window that reports clicks.
    peer.launch(QStringLiteral("xterm"),
                {QStringLiteral("-geometry"), QStringLiteral("100x12+0+0"), QStringLiteral("-e"),
                 QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > ") + typed});
    PeerProcess& xev =
        peer.launch(QStringLiteral("xev"), {QStringLiteral("-geometry"), QStringLiteral("1000x300+0+260")});
    ASSERT_TRUE(waitUntil([&] { return xev.output().contains("MapNotify") && QFile::exists(typed); }, 30000));
    AppStream s;
    ASSERT_TRUE(open(s, QStringLiteral("input"), peer.port()));
    ASSERT_TRUE(waitUntil([&] { return s.goodFrames > 0 || s.ended; }, 60000)) << peer.log().toStdString();

    // A primary click at (500, 400), inside the xev window.
    expectOk(lib.api().rdpMouseButton(QStringLiteral("input"), 1, true, 500, 400));
    expectOk(lib.api().rdpMouseButton(QStringLiteral("input"), 1, false, 500, 400));
    ASSERT_TRUE(waitUntil([&] { return xev.output().contains("ButtonPress"); }, 30000))
        << xev.output().toStdString();
    const QString log = QString::fromUtf8(xev.output());
    const auto press =
        QRegularExpression(QStringLiteral("ButtonPress event[^\\n]*\\n[^\\n]*root:\\((\\d+),(\\d+)\\)"
                                          "[^\\n]*\\n[^\\n]*button (\\d+)"))
            .match(log);
    ASSERT_TRUE(press.hasMatch()) << log.toStdString();
    EXPECT_EQ(press.captured(1), QStringLiteral("500"));
    EXPECT_EQ(press.captured(2), QStringLiteral("400"));
    EXPECT_EQ(press.captured(3), QStringLiteral("1"));

    // The pointer over the xterm gives it the keyboard (no window manager), then "velkor-rdp" and Enter.
    expectOk(lib.api().rdpMouseMove(QStringLiteral("input"), 200, 60));
    const int before = s.goodFrames;
    const quint16 keys[] = {0x2F, 0x12, 0x26, 0x25, 0x18, 0x13, 0x0C, 0x13, 0x20, 0x19, 0x1C};
    for (quint16 k : keys) {
        expectOk(lib.api().rdpKey(QStringLiteral("input"), k, true, false));
        expectOk(lib.api().rdpKey(QStringLiteral("input"), k, false, false));
    }
    QByteArray text;
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile f(typed);
            text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return text.contains('\n');
        },
        30000))
        << text.toStdString();
    EXPECT_EQ(text, QByteArray("velkor-rdp\n"));
    // The echo of the typing shows on the desktop: later frames came.
    EXPECT_TRUE(waitUntil([&] { return s.goodFrames > before; }, 30000));
    expectOk(lib.api().rdpClose(QStringLiteral("input")));
}

TEST_F(RdpThroughTheBridge, ClosingOneSessionEndsItsStreamAndLeavesTheOtherRunning)
{
    if (const QString why = startPeer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    peer.launch(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("120x30+0+0"),
                                          QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("while :; do date +%N; sleep 0.05; done")});
    AppStream a;
    AppStream b;
    ASSERT_TRUE(open(a, QStringLiteral("a"), peer.port()));
    ASSERT_TRUE(open(b, QStringLiteral("b"), peer.port()));
    ASSERT_TRUE(waitUntil([&] { return a.goodFrames > 0 && b.goodFrames > 0; }, 60000))
        << peer.log().toStdString();
    expectOk(lib.api().rdpClose(QStringLiteral("a")));
    ASSERT_TRUE(waitUntil([&] { return a.ended; }, 30000));
    EXPECT_TRUE(a.errorFrames.isEmpty()) << a.errorFrames.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(a.streamError.isEmpty()) << a.streamError.toStdString();
    const int bFrames = b.goodFrames;
    EXPECT_TRUE(waitUntil([&] { return b.goodFrames > bFrames + 3; }, 30000)) << "b stopped with a";
    EXPECT_FALSE(b.ended);
    expectOk(lib.api().rdpClose(QStringLiteral("b")));
    EXPECT_TRUE(waitUntil([&] { return b.ended; }, 30000));
}

TEST_F(RdpThroughTheBridge, AWrongPortGivesAnErrorFrameAndTheEnd)
{
    const quint16 port = freeLocalPort();
    AppStream s;
    ASSERT_TRUE(open(s, QStringLiteral("nowhere"), port));
    ASSERT_TRUE(waitUntil([&] { return s.ended || !s.streamError.isEmpty(); }, 30000));
    EXPECT_TRUE(s.ended);
    EXPECT_TRUE(s.streamError.isEmpty()) << s.streamError.toStdString();
    ASSERT_EQ(s.frameCount, 1);
    EXPECT_EQ(s.errorFrames.size(), 1);
    EXPECT_TRUE(s.errorFrames.value(0).contains(QStringLiteral("127.0.0.1:%1").arg(port)))
        << s.errorFrames.value(0).toStdString();
}

} // namespace
} // namespace velkor::test
