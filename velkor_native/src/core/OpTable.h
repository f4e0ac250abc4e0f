#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/CallState.h"
#include "core/Ops.h"
#include "core/Reply.h"
#include "core/StreamState.h"

// How a protocol module adds its operations to the native library
// ================================================================
//
// 1. Write the handlers in your own folder, e.g. velkor_native/src/ssh/SshOps.cpp:
//
//        #include "core/OpTable.h"
//        namespace velkor::native {
//        void registerSshOps(OpTable& table)
//        {
//            table.on<op::sshOpenShell>(
//                [](op::sshOpenShell::Args args, Reply<op::sshOpenShell> reply, Stream<op::sshOpenShell> out)
//                {
//                    // args.sessionId, args.host, args.port (std::uint16_t), args.auth ... in native types
//                    ...start the session's SerialWorker, connect on it, then:
//                    reply.ok();                          // the call's one reply (unit)
//                    out.event(std::span(buffer, n));     // false once the app stopped listening
//                    out.end();                           // or out.error("text"): one closing message
//                },
//                {.runOn = RunOn::Caller});               // it only queues work, so run it inside dispatch
//            table.on<op::sshSend>([](op::sshSend::Args args, Reply<op::sshSend> reply) { ... });
//            table.onShutdown([] { /* close every session */ });
//        }
//        }
//
//    and list the .cpp in your folder's CMakeLists.txt (target_sources(velkor_native_impl PRIVATE ...)).
// 2. Add one line to velkor_native/src/core/Modules.def:  VELKOR_NATIVE_MODULE(registerSshOps)
//
// What the core guarantees and expects:
// - The request is decoded and checked before a handler sees it (a malformed one gets an error reply
//   that names the bad argument); the buffer is freed before the handler runs.
// - RunOn::Pool (default): the handler runs on a worker-pool thread and may block (connect, generate
//   a key). RunOn::Caller: it runs on the app's thread inside dispatch and must only queue work, e.g.
//   post to the session's SerialWorker; calls to one op then reach the worker in the order sent.
// - Reply<Op> and Stream<Op> are copyable, thread-safe handles: keep them in your session and answer
//   from any thread. Exactly one reply per call goes out (the first answer wins); when the last copy
//   goes unanswered the call fails with "<name> ended without a reply", and after `timeout` it fails
//   with "<name> timed out after N s". A stream sends events until exactly one of end/error/panic;
//   dropping its last handle while open closes it with an error. A failed call's stream sends nothing.
// - Values: NativeType of each tag (op::X::ReplyValue, op::X::EventValue): std::string for texts (bad
//   UTF-8 is repaired to U+FFFD on the way out), Bytes (std::vector<uint8_t>; events and replies
//   also take a std::span), TextList, TextMap (vector of pairs, in order), TextPair, std::optional,
//   and the records of NativeTypes.h (RdpFrameEvent, HostStatsEvent, RemoteFileInfo, ...).
// - An exception out of a handler, or out of a task on a SerialWorker, is a panic: a line in
//   "velkor_native_panic.log" in the temporary folder, and a panic reply (or panic closing message)
//   to the call or stream whose handles the task held. Never put a secret in an exception's text.
// - Ops without error replies (tunnel ops 58 to 61): reply.error(text) answers their map with
//   "ok" "0" and the text as "message".
// - Every op that no module serves answers "<name> is not implemented yet" (ops 58 to 61: their
//   map saying that the App Tunnel is not available yet).

namespace velkor::native {

class Runtime;

enum class RunOn
{
    Pool,
    Caller
};

struct OpOptions
{
    RunOn runOn = RunOn::Pool;
    std::chrono::milliseconds timeout = std::chrono::minutes(2);
};

// One decoded request, ready to run.
struct Job
{
    const contract::OpInfo* op = nullptr;
    std::function<void()> run;
    std::shared_ptr<CallState> call;
    std::shared_ptr<StreamState> stream;
};

class OpTable
{
public:
    using Prepare = std::function<bool(const std::shared_ptr<RuntimeServices>& services,
                                       std::int64_t replyPort, WireReader& request, Job& job)>;
    struct Entry
    {
        const contract::OpInfo* info = nullptr;
        OpOptions options;
        Prepare prepare;
        bool served = false;
    };

    explicit OpTable(Runtime& runtime);
    OpTable(const OpTable&) = delete;
    OpTable& operator=(const OpTable&) = delete;

    // Serves `Op` with `handler`: void(Op::Args, Reply<Op>) for calls,
    // void(Op::Args, Reply<Op>, Stream<Op>) for streams. Each op is served by one module only.
    template<typename Op, typename Handler> void on(Handler handler, OpOptions options = {});
    // Runs when the app quits, before the worker threads are stopped.
    void onShutdown(std::function<void()> fn) { m_shutdown.push_back(std::move(fn)); }

    // The entry of an op number, or null when the contract has no such op.
    const Entry* find(std::int32_t number) const;
    const std::vector<std::function<void()>>& shutdownHooks() const { return m_shutdown; }
    Runtime& runtime() const { return m_runtime; }

private:
    template<typename Op, typename Handler> void install(Handler handler, OpOptions options, bool served);

    Runtime& m_runtime;
    std::array<Entry, 256> m_entries;
    std::vector<std::function<void()>> m_shutdown;
};

// The sink argument: the port number as decimal digits.
bool parseSinkPort(const std::string& text, std::int64_t& port);

template<typename Op> bool decodeRequest(WireReader& r, typename Op::Args& args, std::int64_t& sinkPort)
{
    if (!Op::decode(r, args))
        return false;
    if constexpr (Op::kind == contract::OpKind::Stream) {
        std::string text;
        if (!r.getText(text, "sink"))
            return false;
        if (!parseSinkPort(text, sinkPort))
            return r.fail("sink '" + text + "' is not a port number");
    }
    if (!r.atEnd())
        return r.fail(std::to_string(r.remaining()) + " bytes follow the last argument");
    return true;
}

template<typename Op, typename Handler> void OpTable::on(Handler handler, OpOptions options)
{
    if (m_entries[Op::number].served)
        throw std::logic_error(std::string(Op::name) + " is served twice");
    install<Op>(std::move(handler), options, true);
}

template<typename Op, typename Handler> void OpTable::install(Handler handler, OpOptions options, bool served)
{
    constexpr bool isStream = Op::kind == contract::OpKind::Stream;
    if constexpr (isStream)
        static_assert(std::is_invocable_v<Handler&, typename Op::Args, Reply<Op>, Stream<Op>>,
                      "a stream handler takes (Op::Args, Reply<Op>, Stream<Op>)");
    else
        static_assert(std::is_invocable_v<Handler&, typename Op::Args, Reply<Op>>,
                      "a call handler takes (Op::Args, Reply<Op>)");
    static_assert(Op::number >= 0 && Op::number < 256);
    const contract::OpInfo* info = contract::findOp(Op::number);
    Entry& entry = m_entries[Op::number];
    entry.info = info;
    entry.options = options;
    entry.served = served;
    entry.prepare = [handler = std::move(handler), info,
                     options](const std::shared_ptr<RuntimeServices>& services, std::int64_t replyPort,
                              WireReader& request, Job& job) {
        typename Op::Args args;
        std::int64_t sinkPort = 0;
        if (!decodeRequest<Op>(request, args, sinkPort))
            return false;
        job.op = info;
        if constexpr (isStream)
            job.stream = std::make_shared<StreamState>(services, *info, sinkPort);
        job.call = std::make_shared<CallState>(services, *info, replyPort, job.stream);
        // A handler run inside dispatch mostly answers before it returns: dispatch arms the time-out
        // only for a call still open then, so that most calls never touch the watchdog.
        if (options.runOn == RunOn::Pool)
            job.call->armTimeout(options.timeout);
        if constexpr (isStream)
            job.run = [handler, args = std::move(args), reply = Reply<Op>(job.call),
                       sink = Stream<Op>(job.stream)]() mutable {
                handler(std::move(args), std::move(reply), std::move(sink));
            };
        else
            job.run = [handler, args = std::move(args), reply = Reply<Op>(job.call)]() mutable {
                handler(std::move(args), std::move(reply));
            };
        return true;
    };
}

} // namespace velkor::native
