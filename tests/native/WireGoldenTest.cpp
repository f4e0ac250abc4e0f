/*
 * Each test walks the same JSON array, keeps the entries of its own kind, scripts the fake library
 * with an entry's bytes and compares what a call through NativeLib comes to. The order within an
 * entry matters: reset the fake, script the reply and any sink messages, then call, since the call
 * consumes what was scripted. Calls go through callWithJsonArgs, which turns an operation number
 * and JSON arguments into a typed call and its result back into JSON.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "fakes/FakeNative.h"
#include "native/NativeError.h"
#include "native/NativeLib.h"
#include "native/WireJson.h"

// The app's side of the golden vectors shared with the native library's tests: every operation's
// request as the bridge encodes it, and every reply, event, closing message and failure as the
// bridge decodes it, end to end through the fake library.

namespace velkor::test {
namespace {

// Parsed on first use and kept for the rest of the run, so references into it, such as those
// argsFor returns, stay valid.
const Json& vectors()
{
    static const Json all = [] {
        std::ifstream in(VELKOR_WIRE_VECTORS);
        return Json::parse(in);
    }();
    return all;
}

QByteArray bytesOf(const Json& hex)
{
    return QByteArray::fromHex(QByteArray::fromStdString(hex.get<std::string>()));
}

// A message made of one action byte followed by a text in the wire encoding, written by the same
// RequestWriter that encodes arguments.
QByteArray textMessage(char action, const QByteArray& text)
{
    wire::RequestWriter w;
    w.putText(QString::fromUtf8(text), "text");
    return QByteArray(1, action) + w.bytes();
}

// The app's kinds by the names the vectors give them.
ErrorKind errorKindNamed(const Json& name)
{
    // Looked up with at(), so a name the table lacks throws and fails the test instead of passing
    // as some default kind.
    static const std::map<std::string, ErrorKind> kinds{
        {"Cancelled", ErrorKind::Cancelled},
        {"HostKey", ErrorKind::HostKey},
        {"Auth", ErrorKind::Auth},
        {"Network", ErrorKind::Network},
        {"Protocol", ErrorKind::Protocol},
        {"Io", ErrorKind::Io},
        {"Format", ErrorKind::Format},
        {"State", ErrorKind::State},
        // The app takes the tunnel's refusal as a failure to connect; its text says why.
        {"Tunnel", ErrorKind::Network}};
    return kinds.at(name.get<std::string>());
}

// op has to be one the contract lists, since the lookup's result is dereferenced directly.
bool isStream(int op)
{
    return contract::findOp(op)->kind == contract::OpKind::Stream;
}

class AppWireGolden : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test calls through a library
    // that did not load.
    void SetUp() override
    {
        ASSERT_TRUE(fake.isLoaded()) << fake.errorString().toStdString();
        const auto r = lib.init(FakeNative::libraryPath());
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }

    // The arguments of the op's request vector, to call it with.
    static const Json& argsFor(int op)
    {
        // Reply, event and failure vectors are called with arguments borrowed from the operation's
        // first request vector. The kind is tested before "op" is read, because indexing a const
        // Json with an absent key is undefined and not every kind needs an "op".
        for (const auto& v : vectors())
            if (v["kind"] == "request" && v["op"] == op)
                return v["args"];
        throw std::invalid_argument("no request vector for op " + std::to_string(op));
    }

    CallOutcome call(int op) { return callWithJsonArgs(lib.api(), op, argsFor(op)); }

    // Declared before lib and so destroyed after it: lib is initialised from the fake's library
    // path.
    FakeNative fake;
    NativeLib lib;
};

TEST_F(AppWireGolden, RequestsEncodeToTheirBytes)
{
    std::set<int> ops;
    for (const auto& v : vectors()) {
        if (v["kind"] != "request")
            continue;
        SCOPED_TRACE(v["name"].get<std::string>());
        const int op = v["op"].get<int>();
        ops.insert(op);
        fake.reset();
        // Action 1 is an error, so the call ends at once for any operation, stream or not, without
        // a reply of the right type. The outcome is dropped because this test looks just at the
        // bytes sent.
        fake.reply(op, textMessage(1, "scripted"));
        callWithJsonArgs(lib.api(), op, v["args"]);
        const QByteArray sent = fake.lastRequest(op);
        const QByteArray expected = bytesOf(v["hex"]);
        if (!isStream(op)) {
            EXPECT_EQ(sent.toHex().toStdString(), v["hex"]);
            continue;
        }
        // The sink's port number is the bridge's own; it follows the arguments as a decimal text.
        ASSERT_TRUE(sent.startsWith(expected)) << sent.toHex().toStdString();
        // Starts reading at expected.size(), right after the arguments; nothing may remain once
        // the port text is taken.
        wire::ReplyReader tail(sent, expected.size());
        QString sink;
        ASSERT_TRUE(tail.getText(sink));
        EXPECT_EQ(tail.remaining(), 0);
        bool numeric = false;
        // toLongLong gives 0 for text that is not a number and sets numeric, so this line has to
        // run before numeric is checked.
        EXPECT_GT(sink.toLongLong(&numeric), 0);
        EXPECT_TRUE(numeric) << sink.toStdString();
    }
    // A set counts an operation once however many request vectors it has, so a new operation
    // without a vector fails here.
    EXPECT_EQ(ops.size(), contract::kOpCount);
}

TEST_F(AppWireGolden, RepliesDecodeToTheirValues)
{
    for (const auto& v : vectors()) {
        if (v["kind"] != "reply")
            continue;
        SCOPED_TRACE(v["name"].get<std::string>());
        const int op = v["op"].get<int>();
        fake.reset();
        fake.reply(op, bytesOf(v["hex"]));
        const CallOutcome out = call(op);
        ASSERT_TRUE(out.ok) << out.error.toStdString();
        EXPECT_EQ(out.value, v["value"]);
    }
}

TEST_F(AppWireGolden, EventsDecodeToTheirValues)
{
    for (const auto& v : vectors()) {
        if (v["kind"] != "event")
            continue;
        SCOPED_TRACE(v["name"].get<std::string>());
        const int op = v["op"].get<int>();
        fake.reset();
        // The reply opens the stream, the vector's message is its one event and action 2 ends it.
        // Without that end awaitOutcome would keep waiting until its deadline.
        fake.reply(op, QByteArray(1, '\0'));
        fake.sink(op, bytesOf(v["hex"]));
        fake.sink(op, QByteArray(1, '\2'));
        const CallOutcome out = call(op);
        ASSERT_TRUE(out.ok) << out.error.toStdString();
        EXPECT_EQ(out.events, Json::array({v["value"]}));
        EXPECT_TRUE(out.ended);
        EXPECT_TRUE(out.streamError.isEmpty()) << out.streamError.toStdString();
    }
}

TEST_F(AppWireGolden, FailuresGiveTheirErrors)
{
    for (const auto& v : vectors()) {
        if (v["kind"] != "failure")
            continue;
        SCOPED_TRACE(v["name"].get<std::string>());
        const int op = v["op"].get<int>();
        const QString expected = QString::fromStdString(v["error"].get<std::string>());
        fake.reset();
        // A failure on the "call" port is the reply itself, so the call fails. Otherwise the call
        // succeeds in opening the stream and the error arrives through the sink, which is why
        // out.ok is true there.
        if (v["port"] == "call") {
            fake.reply(op, bytesOf(v["hex"]));
            const CallOutcome out = call(op);
            EXPECT_FALSE(out.ok);
            EXPECT_EQ(out.error, expected);
            EXPECT_EQ(out.errorKind, errorKindNamed(v["errorKind"]));
        } else {
            fake.reply(op, QByteArray(1, '\0'));
            fake.sink(op, bytesOf(v["hex"]));
            fake.sink(op, QByteArray(1, '\2')); // lost: the failure closed the stream
            const CallOutcome out = call(op);
            ASSERT_TRUE(out.ok) << out.error.toStdString();
            EXPECT_EQ(out.streamError, expected);
            EXPECT_EQ(out.streamErrorKind, errorKindNamed(v["errorKind"]));
            EXPECT_TRUE(out.events.empty());
            EXPECT_FALSE(out.ended);
        }
    }
}

TEST_F(AppWireGolden, ClosingMessagesAsTheLibraryEncodesThem)
{
    for (const auto& v : vectors()) {
        if (v["kind"] != "message")
            continue;
        SCOPED_TRACE(v["name"].get<std::string>());
        const int action = v["action"].get<int>();
        const QString text = QString::fromStdString(v["text"].get<std::string>());
        fake.reset();
        // Action 2 is a stream's end, so it goes to the sink of operation 41. awaitOutcome sets
        // ended just for streams, so 41 has to stay one.
        if (action == 2) {
            fake.reply(41, QByteArray(1, '\0'));
            fake.sink(41, bytesOf(v["hex"]));
            const CallOutcome out = call(41);
            EXPECT_TRUE(out.ended);
            continue;
        }
        fake.reply(9, bytesOf(v["hex"]));
        const CallOutcome out = call(9);
        // The expected text is built with the app's own NativeError or NativePanic, so any wording
        // they add is not repeated here.
        EXPECT_EQ(out.error, (action == 1 ? NativeError{text}.text() : NativePanic{text}.text()));
        // A vector that names no errorKind is expected to give Protocol.
        EXPECT_EQ(out.errorKind, errorKindNamed(v.value("errorKind", Json("Protocol"))));
    }
}

} // namespace
} // namespace velkor::test
