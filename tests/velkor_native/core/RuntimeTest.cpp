/*
 * Drives Runtime from outside: a test registers a handler or leaves an op unserved, dispatches
 * encoded request bytes with a reply port, and reads from the Mailbox what was posted. The first
 * byte of a message is its action: 0 for a value or event, 1 for an error, 2 for the end of a
 * stream, 3 for a panic. Stream ops also carry a sink port, as decimal text at the end of the
 * request. Answers may come from other threads, so tests wait on the mailbox, and several pause
 * before checking that nothing more arrived.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <QTemporaryDir>

#include "core/Runtime.h"
#include "core/SerialWorker.h"
#include "velkor_native/core/Mailbox.h"

namespace velkor::native::test {
namespace {

using namespace std::chrono_literals;

// Separate ports for reply and stream, so a message posted to the wrong one is noticed.
constexpr std::int64_t kReply = 1001;
constexpr std::int64_t kSink = 2002;

// A request of default-valued arguments for any op, with the sink's text for streams.
template<typename Op> Bytes defaultRequest(std::int64_t sink = kSink)
{
    WireWriter w;
    // The comma fold runs left to right, so the arguments are written in the order of ArgTags.
    // Each is value-initialised; an empty text, for instance, is a count of 0 in four bytes.
    std::apply([&](auto... tags) { (Codec<decltype(tags)>::write(w, NativeType<decltype(tags)>{}), ...); },
               typename Op::ArgTags{});
    // For any other kind of op the sink would be extra bytes after the last argument, and the
    // request would be refused as malformed.
    if constexpr (Op::kind == contract::OpKind::Stream)
        w.putText(std::to_string(sink));
    return std::move(w).bytes();
}

class RuntimeTest : public ::testing::Test
{
protected:
    // The poster holds a pointer to the mailbox and is set before a test can dispatch, so the
    // first reply already has somewhere to go.
    RuntimeTest() : runtime(Runtime::Options{panicLog(), 8}) { runtime.setPost(mailbox.poster()); }

    std::filesystem::path panicLog() const
    {
        return std::filesystem::path(dir.path().toStdString()) / "panic.log";
    }

    // Callers often pass a temporary, so the request bytes are valid only until runtime.dispatch
    // returns.
    void dispatch(std::int32_t op, const Bytes& request, std::int64_t replyPort = kReply)
    {
        runtime.dispatch(op, replyPort, request.data(), request.size());
    }

    // Returns the first message of the port without removing it, so asking twice gives the same
    // one. When none comes within the mailbox's time limit the result is empty, which actionOf
    // reports as -1.
    Bytes reply(std::int64_t port = kReply)
    {
        auto got = mailbox.waitFor(port, 1);
        return got.empty() ? Bytes{} : got.front();
    }

    // Gives an empty text when no log file exists yet.
    std::string panicLogText() const
    {
        std::ifstream in(panicLog());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The order of these three matters. The runtime's options need the path from dir, so dir is
    // built first; on destruction the runtime goes first, while the mailbox it posts to is still
    // alive.
    QTemporaryDir dir;
    Mailbox mailbox;
    Runtime runtime;
};

TEST_F(RuntimeTest, UnknownOperationGetsAnErrorReply)
{
    // 256 and -4 would turn into 0 and 252 if the number were cut to one byte; the reply has to
    // name the number as it was sent.
    for (std::int32_t op : {0, 1, 11, 57, 65, 255, 256, -4}) {
        const std::int64_t port = 5000 + op;
        dispatch(op, {}, port);
        const Bytes msg = reply(port);
        EXPECT_EQ(actionOf(msg), 1) << op;
        EXPECT_EQ(messageText(msg), "unknown operation " + std::to_string(op));
    }
}

// No handler is registered, and the default requests decode without error, so what answers is the
// runtime's fallback for an op nobody serves.
TEST_F(RuntimeTest, EveryUnservedOperationAnswersNotImplementedOrItsMap)
{
    std::int64_t port = 7000;
    forEachNativeOp([&](auto o) {
        using Op = decltype(o);
        // Replies use 7001 upwards and each sink lies 100000 higher, 107001 for the first op, so
        // the two ranges do not meet.
        ++port;
        dispatch(Op::number, defaultRequest<Op>(port + 100000), port);
        const Bytes msg = reply(port);
        // Ops of this kind report a failure inside a normal reply: action 0 with a map whose "ok"
        // is "0".
        if constexpr (Op::kind == contract::OpKind::CallNoError) {
            ASSERT_EQ(actionOf(msg), 0) << Op::name;
            WireReader r(msg.data() + 1, msg.size() - 1);
            TextMap map;
            ASSERT_TRUE(Codec<contract::TextMap>::read(r, map, "map"));
            EXPECT_EQ(map, (TextMap{{"ok", "0"}, {"message", "The App Tunnel is not available yet."}}));
        } else {
            EXPECT_EQ(actionOf(msg), 1) << Op::name;
            EXPECT_EQ(messageText(msg), std::string(Op::name) + " is not implemented yet");
        }
        // A failed stream call sends nothing on its sink.
        EXPECT_TRUE(mailbox.messages(port + 100000).empty()) << Op::name;
    });
}

// One bad request. The expected text is what follows the common "malformed request for ..."
// prefix, and the name labels a failed expectation.
struct MalformedCase
{
    const char* name;
    std::int32_t op;
    Bytes request;
    std::string expected;
};

// Taking ints lets the cases mix numbers and characters such as 'r' without a cast for each.
Bytes bytesOf(std::initializer_list<int> b)
{
    Bytes out;
    for (int v : b)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// In "short text" the first four bytes are the count 5, lowest byte first, and two letters follow:
// 5 bytes needed at offset 4, 2 remain. In "trailing bytes" an empty algorithm, a zero u32 and an
// empty passphrase take 4 bytes each, so the thirteenth byte is the one left over.
TEST_F(RuntimeTest, MalformedRequestsGetAnErrorNamingTheArgument)
{
    // generateSshKey: algorithm text, bits u32, passphrase text. sshHostStats: sessionId, sink.
    const MalformedCase cases[] = {
        {"empty", 45, {}, "algorithm (count) needs 4 bytes at offset 0 but only 0 remain"},
        {"short text", 45, bytesOf({5, 0, 0, 0, 'r', 's'}),
         "algorithm (text) needs 5 bytes at offset 4 but only 2 remain"},
        {"negative count", 45, bytesOf({0xff, 0xff, 0xff, 0xff}),
         "algorithm has the negative count -1 at offset 0"},
        {"lone continuation byte", 45, bytesOf({1, 0, 0, 0, 0x80}), "algorithm is not valid UTF-8 (byte 4)"},
        {"overlong encoding", 45, bytesOf({2, 0, 0, 0, 0xC0, 0xAF}), "algorithm is not valid UTF-8 (byte 4)"},
        {"missing u32", 45, bytesOf({0, 0, 0, 0, 1, 0}),
         "bits (u32) needs 4 bytes at offset 4 but only 2 remain"},
        {"trailing bytes", 45, bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}),
         "1 bytes follow the last argument"},
        {"sink not decimal", 51, bytesOf({0, 0, 0, 0, 2, 0, 0, 0, '-', '1'}),
         "sink '-1' is not a port number"},
        {"sink missing", 51, bytesOf({0, 0, 0, 0}),
         "sink (count) needs 4 bytes at offset 4 but only 0 remain"},
        {"sink too large", 51,
         [] {
             WireWriter w;
             w.putText("");
             // Twenty nines exceed 64 bits, so the number must be refused and not wrap round to
             // some other port.
             w.putText("99999999999999999999");
             return std::move(w).bytes();
         }(),
         "sink '99999999999999999999' is not a port number"},
    };
    std::int64_t port = 9000;
    for (const auto& c : cases) {
        // A new port per case, because reply returns the first message of a port and would
        // otherwise show that of an earlier case.
        dispatch(c.op, c.request, ++port);
        const Bytes msg = reply(port);
        EXPECT_EQ(actionOf(msg), 1) << c.name;
        // The table uses ops 45 and 51 only; a case for another op needs its name added here.
        const std::string name = c.op == 45 ? "generateSshKey (op 45)" : "sshHostStats (op 51)";
        EXPECT_EQ(messageText(msg), "malformed request for " + name + ": " + c.expected) << c.name;
    }
}

TEST_F(RuntimeTest, MalformedRequestToAnOpWithoutErrorRepliesAnswersItsMap)
{
    // The text announces 3 bytes and one follows. The op still answers with action 0, and the
    // reason travels in the map.
    dispatch(61, bytesOf({3, 0, 0, 0, 'a'}));
    const Bytes msg = reply();
    ASSERT_EQ(actionOf(msg), 0);
    WireReader r(msg.data() + 1, msg.size() - 1);
    TextMap map;
    ASSERT_TRUE(Codec<contract::TextMap>::read(r, map, "map"));
    // The entries are compared by position, so "ok" has to come first and the message second.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0], (std::pair<std::string, std::string>{"ok", "0"}));
    EXPECT_EQ(map[1].second, "malformed request for tunnelStats (op 61): tunnelId (text) needs 3 bytes at "
                             "offset 4 but only 1 remain");
}

TEST_F(RuntimeTest, HandlerSeesDecodedArgumentsAndItsReplyGoesOut)
{
    // All three arguments are folded into the returned pair, so one reply shows that each was
    // decoded.
    runtime.table().on<op::generateSshKey>([](op::generateSshKey::Args a, Reply<op::generateSshKey> reply) {
        reply.ok(TextPair{a.algorithm + "/" + std::to_string(a.bits), a.passphrase});
    });
    WireWriter w;
    w.putText("rsa");
    w.putU32(4096);
    // The two escaped bytes are one UTF-8 character, which must come back unchanged.
    w.putText("p\xc3\xa4ss");
    dispatch(45, w.bytes());
    const Bytes msg = reply();
    ASSERT_EQ(actionOf(msg), 0);
    WireReader r(msg.data() + 1, msg.size() - 1);
    TextPair pair;
    ASSERT_TRUE(Codec<contract::TextPair>::read(r, pair, "pair"));
    EXPECT_EQ(pair, (TextPair{"rsa/4096", "p\xc3\xa4ss"}));
}

TEST_F(RuntimeTest, ExactlyOneReplyWhateverTheHandlerDoes)
{
    // One way for a handler to behave, with the action and text its caller must get.
    struct Case
    {
        const char* name;
        std::function<void(Reply<op::generateSharingKeyPair>&)> handler;
        int action;
        std::string text;
    };
    const Case cases[] = {
        {"answers twice",
         [](auto& r) {
             EXPECT_TRUE(r.error("first"));
             // The first answer wins: the second returns false and posts nothing.
             EXPECT_FALSE(r.ok(TextPair{"a", "b"}));
         },
         1, "first"},
        {"drops its reply", [](auto&) {}, 1, "generateSharingKeyPair ended without a reply"},
        {"throws", [](auto&) { throw std::runtime_error("boom"); }, 3, "boom"},
        {"throws after answering",
         [](auto& r) {
             // The value is already out when the exception comes, so the panic can reach the log
             // but not the caller.
             r.ok(TextPair{"x", "y"});
             throw std::runtime_error("late");
         },
         0, ""},
    };
    // The test's own, not static: a repeated run starts from the first case again.
    std::atomic<int> next{0};
    // The handler picks its case by counting calls. This matches the loop below because each
    // dispatch waits for its reply before the next one starts.
    runtime.table().on<op::generateSharingKeyPair>(
        [&cases, &next](op::generateSharingKeyPair::Args, Reply<op::generateSharingKeyPair> reply) {
            cases[next++].handler(reply);
        });
    std::int64_t port = 100;
    for (const auto& c : cases) {
        dispatch(39, {}, ++port);
        const Bytes msg = reply(port);
        EXPECT_EQ(actionOf(msg), c.action) << c.name;
        if (c.action != 0) {
            EXPECT_EQ(messageText(msg), c.text) << c.name;
        }
    }
    // Gives a wrong second message time to show up. It also covers the last case, whose panic is
    // raised only after its reply has been posted.
    std::this_thread::sleep_for(50ms);
    for (std::int64_t p = 101; p <= port; ++p)
        EXPECT_EQ(mailbox.messages(p).size(), 1u) << p;
    // Both panics must be logged, including "late", which the caller never saw.
    const std::string log = panicLogText();
    EXPECT_NE(log.find("panic in generateSharingKeyPair (op 39): boom\n"), std::string::npos) << log;
    EXPECT_NE(log.find("panic in generateSharingKeyPair (op 39): late\n"), std::string::npos) << log;
}

TEST_F(RuntimeTest, UnansweredCallTimesOut)
{
    // Keeping a copy stops the call from ending as dropped, so the time-out is what answers it.
    std::vector<Reply<op::generateSharingKeyPair>> kept;
    std::mutex m;
    runtime.table().on<op::generateSharingKeyPair>(
        [&](op::generateSharingKeyPair::Args, Reply<op::generateSharingKeyPair> reply) {
            std::lock_guard lock(m);
            kept.push_back(reply);
        },
        {.runOn = RunOn::Caller, .timeout = 1s});
    dispatch(39, {});
    const Bytes msg = reply();
    EXPECT_EQ(actionOf(msg), 1);
    EXPECT_EQ(messageText(msg), "generateSharingKeyPair timed out after 1 s");
    std::lock_guard lock(m);
    ASSERT_EQ(kept.size(), 1u);
    // The time-out counts as the answer, so a later ok is turned down.
    EXPECT_TRUE(kept[0].answered());
    EXPECT_FALSE(kept[0].ok(TextPair{"late", "late"}));
}

// A handler run inside dispatch that hands its reply to another thread, which answers while
// dispatch arms the time-out: each call gets that answer, once, and no time-out after it.
TEST_F(RuntimeTest, CallAnsweredElsewhereWhileDispatchReturnsGetsOneReply)
{
    // Filled without a lock, as RunOn::Caller keeps the handler on the thread that calls dispatch.
    std::vector<std::thread> answering;
    runtime.table().on<op::generateSharingKeyPair>(
        [&](op::generateSharingKeyPair::Args, Reply<op::generateSharingKeyPair> reply) {
            answering.emplace_back([reply]() mutable { reply.ok(TextPair{"pub", "priv"}); });
        },
        // Long enough that no answering thread, however late a loaded machine starts it, comes after
        // it: the race is the answer against the arming, not against the time-out itself.
        {.runOn = RunOn::Caller, .timeout = 2s});
    constexpr std::int64_t first = 500;
    constexpr int calls = 50;
    for (int i = 0; i < calls; ++i)
        dispatch(39, {}, first + i);
    // After the joins each ok has returned, so what is left to wait for is a time-out that wrongly
    // still fires.
    for (auto& t : answering)
        t.join();
    std::this_thread::sleep_for(2300ms); // past the time-out of every call
    for (int i = 0; i < calls; ++i) {
        const auto got = mailbox.messages(first + i);
        ASSERT_EQ(got.size(), 1u) << "call " << i;
        EXPECT_EQ(actionOf(got.front()), 0) << "call " << i;
    }
}

TEST_F(RuntimeTest, NoErrorOpAnswersFailuresWithItsMap)
{
    runtime.table().on<op::tunnelConnect>([](op::tunnelConnect::Args a, Reply<op::tunnelConnect> reply) {
        // The handler reports an ordinary error; the reply turns it into the map, so a handler
        // need not know that its op has no error replies.
        reply.error("no tunnel " + a.tunnelId);
    });
    WireWriter w;
    w.putText("t1");
    w.putText("Office");
    w.putText("[Interface]");
    dispatch(59, w.bytes());
    const Bytes msg = reply();
    ASSERT_EQ(actionOf(msg), 0);
    WireReader r(msg.data() + 1, msg.size() - 1);
    TextMap map;
    ASSERT_TRUE(Codec<contract::TextMap>::read(r, map, "map"));
    EXPECT_EQ(map, (TextMap{{"ok", "0"}, {"message", "no tunnel t1"}}));
}

// Fits stream ops whose only argument before the sink is a session id.
Bytes sessionRequest(const std::string& session, std::int64_t sink)
{
    WireWriter w;
    w.putText(session);
    w.putText(std::to_string(sink));
    return std::move(w).bytes();
}

TEST_F(RuntimeTest, StreamSendsEventsThenOneClosingMessage)
{
    runtime.table().on<op::sshHostStats>(
        [](op::sshHostStats::Args a, Reply<op::sshHostStats> reply, Stream<op::sshHostStats> out) {
            reply.ok();
            HostStatsEvent e;
            e.hostname = a.sessionId;
            // The largest unsigned 64-bit value shows that no bit is lost and that no sign creeps
            // in on the way.
            e.memTotalBytes = 0xFFFFFFFFFFFFFFFFull;
            EXPECT_TRUE(out.event(e));
            EXPECT_TRUE(out.event(e));
            EXPECT_TRUE(out.end());
            // Once the stream has ended, both calls return false and post nothing, leaving two
            // events and one end on the sink.
            EXPECT_FALSE(out.event(e));
            EXPECT_FALSE(out.error("after the end"));
        });
    dispatch(51, sessionRequest("s1", kSink));
    EXPECT_EQ(actionOf(reply()), 0);
    const auto msgs = mailbox.waitFor(kSink, 3);
    // waitFor returns as soon as three messages are there; the pause and the new count would
    // reveal a fourth.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(mailbox.messages(kSink).size(), 3u);
    EXPECT_EQ(actionOf(msgs[0]), 0);
    EXPECT_EQ(actionOf(msgs[2]), 2);
    WireReader r(msgs[0].data() + 1, msgs[0].size() - 1);
    HostStatsEvent e;
    ASSERT_TRUE(Codec<contract::HostStatsEvent>::read(r, e, "event"));
    EXPECT_EQ(e.hostname, "s1");
    EXPECT_EQ(e.memTotalBytes, 0xFFFFFFFFFFFFFFFFull);
    // No byte may be left over, otherwise writer and reader disagree about the event's fields.
    EXPECT_TRUE(r.atEnd());
}

TEST_F(RuntimeTest, StreamClosingRules)
{
    // body gets the reply and the stream of one call; sinkActions lists the actions its sink must
    // receive, in order, and an empty lastText means the text is not checked.
    struct Case
    {
        const char* name;
        std::function<void(Reply<op::telnetOpen>&, Stream<op::telnetOpen>&)> body;
        std::vector<int> sinkActions;
        std::string lastText;
    };
    const Case cases[] = {
        {"dropped while open",
         [](auto& r, auto&) { r.ok(); },
         {1},
         "telnetOpen ended its stream without closing it"},
        {"failed call sends nothing",
         [](auto& r, auto& s) {
             s.event(Bytes{1});
             r.error("refused");
             s.end();
         },
         {0},
         ""},
        {"error after events",
         [](auto& r, auto& s) {
             r.ok();
             s.event(Bytes{1});
             s.error("reset");
         },
         {0, 1},
         "reset"},
        {"throws while streaming",
         [](auto& r, auto& s) {
             // With the reply already given, the exception is reported on the sink as action 3
             // after the event.
             r.ok();
             s.event(Bytes{1});
             throw std::logic_error("bad");
         },
         {0, 3},
         "bad"},
    };
    runtime.table().on<op::telnetOpen>(
        [&cases](op::telnetOpen::Args a, Reply<op::telnetOpen> reply, Stream<op::telnetOpen> out) {
            // The session id carries the case number, so each call finds its case whatever order
            // the handlers run in.
            cases[std::stoi(a.sessionId)].body(reply, out);
        });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::int64_t sink = 3000 + static_cast<std::int64_t>(i);
        WireWriter w;
        w.putText(std::to_string(i));
        w.putText("h");
        w.putU16(23);
        w.putText(std::to_string(sink));
        dispatch(53, w.bytes(), 300 + static_cast<std::int64_t>(i));
        reply(300 + static_cast<std::int64_t>(i));
        // Waits only for the expected number of messages; the comparison further down reads the
        // sinks again after the pause, so an extra one is caught too.
        mailbox.waitFor(sink, cases[i].sinkActions.size(), 2s);
    }
    std::this_thread::sleep_for(50ms);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto msgs = mailbox.messages(3000 + static_cast<std::int64_t>(i));
        std::vector<int> actions;
        for (const auto& m : msgs)
            actions.push_back(actionOf(m));
        // The failed call's one early event was posted before its reply: the app holds it and drops
        // it with the sink; nothing follows the failure.
        EXPECT_EQ(actions, cases[i].sinkActions) << cases[i].name;
        // back() on an empty list would be undefined; a missing message has already failed the
        // comparison above.
        if (!cases[i].lastText.empty() && !msgs.empty()) {
            EXPECT_EQ(messageText(msgs.back()), cases[i].lastText) << cases[i].name;
        }
    }
}

TEST_F(RuntimeTest, EventReportsThatTheAppStoppedListening)
{
    std::promise<std::vector<bool>> results;
    runtime.table().on<op::sshOpenShell>(
        [&](op::sshOpenShell::Args, Reply<op::sshOpenShell> reply, Stream<op::sshOpenShell> out) {
            reply.ok();
            std::vector<bool> sent;
            sent.push_back(out.event(Bytes{'a'}));
            // Closing the port between the two events makes the order certain: 'a' is accepted,
            // 'b' is refused, and from then on isWanted is false.
            mailbox.close(kSink);
            sent.push_back(out.event(Bytes{'b'}));
            sent.push_back(out.isWanted());
            out.end();
            results.set_value(sent);
        });
    // The handler ignores these values, but all seven have to be there: a request that does not
    // decode never reaches it, and the wait below would run out.
    WireWriter w;
    w.putText("s");
    w.putText("h");
    w.putU16(22);
    w.putText("u");
    w.putText("a");
    w.putBool(false);
    w.putText(std::to_string(kSink));
    dispatch(41, w.bytes());
    auto f = results.get_future();
    // A bounded wait, so a handler that never runs fails the test and does not hang it.
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(f.get(), (std::vector<bool>{true, false, false}));
}

TEST_F(RuntimeTest, SerialWorkerRunsInOrderAndPanicsReachTheCapturedReply)
{
    auto worker = std::make_shared<SerialWorker>("session s1", runtime.panicLog());
    std::vector<int> order;
    runtime.table().on<op::sshSend>(
        [&, worker](op::sshSend::Args a, Reply<op::sshSend> reply) {
            // The handler only queues the work. Since it runs on the dispatching thread, tasks are
            // queued in the order of the loop below.
            worker->post([&order, a, reply]() mutable {
                // 0xff marks the task that fails; the other values stay below 50, so none can be
                // mistaken for it.
                if (a.data == Bytes{0xff})
                    throw std::runtime_error("write failed");
                // Recorded before the reply goes out, so once the replies are in, order is
                // complete and can be read without a lock.
                order.push_back(a.data.at(0));
                reply.ok();
            });
        },
        {.runOn = RunOn::Caller});
    for (int i = 0; i < 50; ++i) {
        WireWriter w;
        w.putText("s1");
        w.putBytes(Bytes{static_cast<std::uint8_t>(i == 25 ? 0xff : i)});
        dispatch(52, w.bytes(), 400 + i);
    }
    for (int i = 0; i < 50; ++i) {
        const Bytes msg = reply(400 + i);
        // Call 25 gets the panic and those after it still succeed, so a throwing task does not
        // stop the worker.
        EXPECT_EQ(actionOf(msg), i == 25 ? 3 : 0) << i;
    }
    EXPECT_EQ(messageText(reply(425)), "write failed");
    // Drops the test's own reference; the registered handler holds another.
    worker.reset();
    // 50 calls less the failing one, which throws before it records anything.
    ASSERT_EQ(order.size(), 49u);
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1], order[i]);
    // The log names the worker here and not the op, since the exception came from a queued task.
    EXPECT_NE(panicLogText().find("panic in session s1: write failed"), std::string::npos);
}

TEST_F(RuntimeTest, APanickingTaskAnswersItsReplyWhileAnotherCopyLives)
{
    auto worker = std::make_shared<SerialWorker>("session s1", runtime.panicLog());
    // Held as the dispatch that ran the handler may still hold the call when the task throws.
    std::vector<Reply<op::sshSend>> kept;
    runtime.table().on<op::sshSend>(
        [&kept, worker](op::sshSend::Args, Reply<op::sshSend> reply) {
            // While this copy lives, the call cannot be answered by its last Reply going away, so
            // the panic itself has to answer it.
            kept.push_back(reply);
            worker->post([reply]() mutable {
                if (!reply.answered())
                    throw std::runtime_error("write failed");
            });
        },
        {.runOn = RunOn::Caller});
    WireWriter w;
    w.putText("s1");
    w.putBytes(Bytes{1});
    dispatch(52, w.bytes(), 500);
    const Bytes msg = reply(500);
    EXPECT_EQ(actionOf(msg), 3);
    EXPECT_EQ(messageText(msg), "write failed");
    worker.reset();
    // Letting go of the last copies must not add an "ended without a reply" to the answer already
    // given.
    kept.clear();
    EXPECT_EQ(mailbox.messages(500).size(), 1u);
}

TEST_F(RuntimeTest, SerialWorkerMayBeDestroyedByItsOwnTask)
{
    auto worker = std::make_shared<SerialWorker>("self", runtime.panicLog());
    std::promise<void> done;
    // Taken before the move below empties worker; from then on the task owns the only reference.
    SerialWorker* raw = worker.get();
    raw->post([w = std::move(worker), &done]() mutable {
        // Runs the destructor on the worker's own thread, which cannot join itself. The promise is
        // set afterwards, so the test also sees that the task carries on past it.
        w.reset();
        done.set_value();
    });
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST_F(RuntimeTest, ManyCallsAtOnceEachGetOneReply)
{
    runtime.table().on<op::dockerExec>([](op::dockerExec::Args a, Reply<op::dockerExec> reply) {
        // A delay of 0 to 499 microseconds that depends on the command mixes up the order in which
        // calls finish.
        std::this_thread::sleep_for(std::chrono::microseconds(std::hash<std::string>{}(a.command) % 500));
        reply.ok("out:" + a.command);
    });
    constexpr int kCalls = 2000;
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            // Four threads share the calls without overlap: thread 1 sends 1, 5, 9 and so on, and
            // together they send 0 to 1999 once each.
            for (int i = t; i < kCalls; i += 4) {
                WireWriter w;
                w.putText("s");
                w.putText(std::to_string(i));
                dispatch(9, w.bytes(), 10000 + i);
            }
        });
    for (auto& s : senders)
        s.join();
    for (int i = 0; i < kCalls; ++i) {
        const Bytes msg = reply(10000 + i);
        ASSERT_EQ(actionOf(msg), 0);
        // The number is both in the port and in the text, so an answer delivered to the wrong call
        // is noticed.
        EXPECT_EQ(messageText(msg), "out:" + std::to_string(i));
    }
}

TEST_F(RuntimeTest, TextsGoOutAsValidUtf8)
{
    runtime.table().on<op::dockerExec>([](op::dockerExec::Args, Reply<op::dockerExec> reply) {
        // The literal is split because b is a hex digit and would be read as part of the \xff
        // escape. The length 5 counts a, 0xff, b, 0xe2 and 0x82.
        reply.ok(std::string("a\xff"
                             "b\xe2\x82",
                             5));
    });
    WireWriter w;
    w.putText("s");
    w.putText("c");
    dispatch(9, w.bytes());
    // Each bad byte becomes one U+FFFD, written EF BF BD: one for 0xff and two for the cut-off
    // sequence e2 82.
    EXPECT_EQ(messageText(reply()), "a\xEF\xBF\xBD"
                                    "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(RuntimeTest, NothingIsPostedAfterShutdown)
{
    // Keeps a call open across the shutdown, so that it can be answered when nothing may be posted
    // any more.
    std::vector<Reply<op::generateSharingKeyPair>> kept;
    bool hookRan = false;
    runtime.table().on<op::generateSharingKeyPair>(
        [&](op::generateSharingKeyPair::Args, Reply<op::generateSharingKeyPair> reply) {
            kept.push_back(reply);
        },
        {.runOn = RunOn::Caller});
    runtime.table().onShutdown([&] { hookRan = true; });
    // The handler runs inside this dispatch, so the reply is in kept before shutdown starts.
    dispatch(39, {});
    runtime.shutdown();
    EXPECT_TRUE(hookRan);
    ASSERT_EQ(kept.size(), 1u);
    // ok still returns true as the call's first answer, although nothing reaches the port: the
    // result does not prove delivery.
    EXPECT_TRUE(kept[0].ok(TextPair{"a", "b"}));
    // A call made after the shutdown gets no message at all, not even an error.
    dispatch(39, {}, kReply + 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(mailbox.messages(kReply).empty());
    EXPECT_TRUE(mailbox.messages(kReply + 1).empty());
}

} // namespace
} // namespace velkor::native::test
