/*
 * Exercises the RDP operations from the outside, as encoded requests dispatched to a runtime, with
 * the replies and frames collected in a mailbox. Each request is answered once on a port of its
 * own, while a session's frames go to a separate sink port named in the open request, until an End
 * message closes that stream. An accepted open therefore says nothing about the connection: a
 * failure to connect arrives later, as an error frame on the sink. Tests that need a desktop start
 * the peer first and are skipped when it cannot run.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "RdpTrust.h"
#include "core/Runtime.h"
#include "peers/RdpPeer.h"
#include "support/TestSupport.h"
#include "velkor_native/core/Mailbox.h"

namespace velkor::native {
// Declared by hand so that the fixture can fill its own runtime's table; namespace and parameter
// must match the definition, or the tests do not link.
void registerRdpOps(OpTable& table);
}

namespace velkor::native::test {
namespace {

using velkor::test::freeLocalPort;
using velkor::test::peerCredentialText;
using velkor::test::RdpPeer;

// Reply ports count up from 101, so the sink's number must stay well clear of them, or replies and
// frames would mix.
constexpr std::int64_t kSink = 9001;

// One message of a sink. The event is filled in for a Success message only; for an End it keeps
// its defaults.
struct Frame
{
    int action = -1;
    RdpFrameEvent event;
};

// The first byte of a message is the action and the encoded event starts after it, hence the
// offset of one. Bytes left over after the event count as a failure too, since they would mean
// that the writer and the reader disagree about the format.
Frame decodeFrame(const Bytes& msg)
{
    Frame f;
    f.action = actionOf(msg);
    if (f.action == int(Action::Success)) {
        WireReader r(msg.data() + 1, msg.size() - 1);
        EXPECT_TRUE(Codec<contract::RdpFrameEvent>::read(r, f.event, "frame")) << r.error();
        EXPECT_TRUE(r.atEnd()) << r.remaining() << " bytes follow the frame";
    }
    return f;
}

// The RDP operations of a runtime of their own, against the shadow server.
class RdpOpsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        // The certificate store goes to a folder of the test's own.
        qputenv("VELKOR_NATIVE_DATA_DIR", data.path().toUtf8());
        // The mailbox is connected before any request is dispatched, because replies can be seen
        // only through it.
        runtime.setPost(mailbox.poster());
        registerRdpOps(runtime.table());
    }
    void TearDown() override { qunsetenv("VELKOR_NATIVE_DATA_DIR"); }

    // Sends one request and waits for its reply. A fresh port for each call keeps a late reply to
    // an earlier request from being taken for this one. If nothing arrives in time the result is
    // empty.
    Bytes call(std::int32_t op, const Bytes& request)
    {
        const std::int64_t port = ++nextPort;
        runtime.dispatch(op, port, request.data(), request.size());
        const auto got = mailbox.waitFor(port, 1);
        return got.empty() ? Bytes{} : got.front();
    }

    Bytes open(const std::string& id, std::uint16_t port, std::uint16_t width = 1024,
               std::uint16_t height = 576, std::int64_t sink = kSink)
    {
        // The fields have no names in the request, so their order and widths here are the format
        // itself and must follow what the operation reads. The sink port goes last, as decimal
        // text and not as a number.
        WireWriter w;
        w.putText(id);
        w.putText("127.0.0.1");
        w.putU16(port);
        w.putText(RdpPeer::userName().toStdString());
        w.putText(peerCredentialText(peer).toStdString());
        w.putU16(width);
        w.putU16(height);
        w.putText(std::to_string(sink));
        return call(op::rdpOpen::number, std::move(w).bytes());
    }

    Bytes close(const std::string& id)
    {
        WireWriter w;
        w.putText(id);
        return call(op::rdpClose::number, std::move(w).bytes());
    }

    // Messages of the sink until the end (or what came within the time).
    std::vector<Frame> untilEnd(std::int64_t sink = kSink,
                                std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        // One deadline for the whole stream: each wait below gets only the time that is left, so a
        // steady flow of frames cannot extend it.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Each round asks for one message more than the last. With two frames and an End, the
        // rounds for n = 1 and n = 2 see a Success last and go on, and n = 3 finds the End and
        // returns all three.
        for (std::size_t n = 1;; ++n) {
            const auto got = mailbox.waitFor(sink, n,
                                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 deadline - std::chrono::steady_clock::now()));
            // The size is tested first because the list may be empty after a timeout, and back()
            // needs an element.
            if (got.size() < n || actionOf(got.back()) != int(Action::Success)) {
                std::vector<Frame> frames;
                for (const Bytes& m : got)
                    frames.push_back(decodeFrame(m));
                return frames;
            }
        }
    }

    // The order of these members matters. The runtime's log path is built from logs, which must
    // exist by then, and destruction runs in reverse, so the runtime is gone before the mailbox it
    // posts to and before the folders.
    QTemporaryDir data;
    QTemporaryDir logs;
    Mailbox mailbox;
    Runtime runtime{Runtime::Options{std::filesystem::path(logs.path().toStdString()) / "panic.log", 8}};
    RdpPeer peer;
    std::int64_t nextPort = 100;
};

TEST_F(RdpOpsTest, OpenStreamsFramesAndCloseEndsIt)
{
    // start() returns the reason why the peer cannot run, and an empty text when it does.
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    EXPECT_EQ(actionOf(open("s1", peer.port())), int(Action::Success));
    // The first picture may take long, as it needs the connection and the logon to finish.
    const auto first = mailbox.waitFor(kSink, 1, std::chrono::seconds(60));
    ASSERT_FALSE(first.empty()) << peer.log().toStdString();
    const Frame f = decodeFrame(first.front());
    ASSERT_EQ(f.action, int(Action::Success));
    EXPECT_EQ(f.event.width, 1024);
    EXPECT_EQ(f.event.height, 576);
    // Four bytes for each pixel, so 2,359,296 bytes for this desktop.
    EXPECT_EQ(f.event.rgba.size(), 1024u * 576u * 4u);
    // An open under the taken id replaces the session: the old one's stream ends, the new one's
    // paints, and the id's close ends the new one.
    EXPECT_EQ(actionOf(open("s1", peer.port(), 1024, 576, kSink + 1)), int(Action::Success));
    const auto replaced = untilEnd();
    ASSERT_FALSE(replaced.empty());
    EXPECT_EQ(replaced.back().action, int(Action::End)) << "the replaced session's stream ended";
    // An error frame is a Success message with width 0, so the width tells it from a picture. The
    // End carries no event and is let through by its action.
    for (const Frame& fr : replaced)
        EXPECT_TRUE(fr.action == int(Action::End) || fr.event.width > 0) << "no error frame when replaced";
    const auto next = mailbox.waitFor(kSink + 1, 1, std::chrono::seconds(60));
    ASSERT_FALSE(next.empty()) << peer.log().toStdString();
    const Frame g = decodeFrame(next.front());
    ASSERT_EQ(g.action, int(Action::Success));
    EXPECT_EQ(g.event.width, 1024);
    EXPECT_EQ(g.event.rgba.size(), 1024u * 576u * 4u);
    EXPECT_EQ(actionOf(close("s1")), int(Action::Success));
    const auto frames = untilEnd(kSink + 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().action, int(Action::End));
    for (const Frame& fr : frames)
        EXPECT_TRUE(fr.action == int(Action::End) || fr.event.width > 0) << "no error frame after a close";
    EXPECT_EQ(actionOf(close("s1")), int(Action::Success)) << "closing again is no error";
}

// The app cancelled its subscription without a close: the session stops painting for nobody.
TEST_F(RdpOpsTest, ASessionNobodyListensToEndsAndFreesItsId)
{
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // A clock printed every 0.05 seconds keeps the desktop changing, so the session goes on having
    // frames to send after its listener has left. On a still desktop there might be none.
    peer.launch(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x20+0+0"),
                                          QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("while :; do date +%N; sleep 0.05; done")});
    EXPECT_EQ(actionOf(open("gone", peer.port())), int(Action::Success));
    ASSERT_FALSE(mailbox.waitFor(kSink, 1, std::chrono::seconds(60)).empty()) << peer.log().toStdString();
    mailbox.close(kSink);
    // Asks whether the id is still in use by way of a mouse move, which answers with an error once
    // no session has that id. A move is a harmless probe: it presses nothing on the desktop.
    const auto isOpen = [&] {
        WireWriter w;
        w.putText("gone");
        w.putU16(10);
        w.putU16(10);
        return actionOf(call(op::rdpMouseMove::number, std::move(w).bytes())) == int(Action::Success);
    };
    // The session ends on its own time after the listener leaves, so the test polls for up to 60
    // seconds.
    EXPECT_TRUE(velkor::test::waitUntil([&] { return !isOpen(); }, 60000))
        << "the session outlived its listener";
}

TEST_F(RdpOpsTest, AWrongPortGivesAnErrorFrameThenTheEnd)
{
    // Nothing listens on this port, so the connection is refused at once; the peer is not started
    // and the test runs without it.
    const std::uint16_t port = freeLocalPort();
    EXPECT_EQ(actionOf(open("s2", port)), int(Action::Success));
    const auto frames = untilEnd();
    // Exactly two messages: one error frame and the End, with no picture before them and no second
    // error.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].action, int(Action::Success));
    EXPECT_EQ(frames[0].event.width, 0);
    EXPECT_EQ(frames[0].event.height, 0);
    // In an error frame, with its size of 0 by 0, the rgba bytes hold the message text in place of
    // pixels.
    const std::string text(frames[0].event.rgba.begin(), frames[0].event.rgba.end());
    EXPECT_NE(text.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << text;
    EXPECT_NE(text.find("refused"), std::string::npos) << text;
    EXPECT_EQ(frames[1].action, int(Action::End));
    // The session is gone with its stream: its id is free again.
    EXPECT_EQ(actionOf(open("s2", port, 1024, 576, kSink + 1)), int(Action::Success));
    // The second session fails in the same way, and its messages arrive on its own sink.
    EXPECT_EQ(untilEnd(kSink + 1).size(), 2u);
}

TEST_F(RdpOpsTest, RefusesWhatItCannotServe)
{
    struct Case
    {
        const char* name;
        std::int32_t op;
        Bytes request;
        const char* textHas;
    };
    // Builds a request from a function that writes its fields, so each case can spell out its own
    // in the table.
    const auto request = [](auto fill) {
        WireWriter w;
        fill(w);
        return std::move(w).bytes();
    };
    const Case cases[] = {
        {"tiny desktop", op::rdpOpen::number, request([](WireWriter& w) {
             // Only the width, 100, is too small; the height of 576 is allowed, so one bad side
             // must be enough for a refusal.
             w.putText("a");
             w.putText("127.0.0.1");
             w.putU16(3389);
             w.putText("u");
             w.putText("p");
             w.putU16(100);
             w.putU16(576);
             w.putText("77");
         }),
         "outside 200x200"},
        {"key to no session", op::rdpKey::number, request([](WireWriter& w) {
             w.putText("none");
             w.putU16(30);
             w.putBool(true);
             w.putBool(false);
         }),
         "no open RDP session"},
        {"button 4", op::rdpMouseButton::number, request([](WireWriter& w) {
             // Both the button and the session id are wrong here. The expected text is about the
             // button, so the button is checked before the session is looked up.
             w.putText("none");
             w.putU8(4);
             w.putBool(true);
             w.putU16(1);
             w.putU16(1);
         }),
         "is not 1, 2 or 3"},
        {"move of no session", op::rdpMouseMove::number, request([](WireWriter& w) {
             w.putText("none");
             w.putU16(1);
             w.putU16(1);
         }),
         "no open RDP session"},
    };
    for (const Case& c : cases) {
        // A refusal comes as the reply to the request itself, not as a frame on a sink, and its
        // text names the reason.
        const Bytes reply = call(c.op, c.request);
        EXPECT_EQ(actionOf(reply), int(Action::Error)) << c.name;
        EXPECT_NE(messageText(reply).find(c.textHas), std::string::npos)
            << c.name << ": " << messageText(reply);
    }
}

} // namespace
} // namespace velkor::native::test
