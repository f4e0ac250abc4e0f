#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/OpTable.h"
#include "core/Runtime.h"
#include "ssh/SessionRegistry.h"
#include "ssh/TerminalStream.h"

namespace velkor::native {

// The terminal sessions (SSH shell, Telnet) are served alike: the open call answers at once and
// the session's one end, error or panic also removes it from the registry; input, size and close
// are queued to the session named by its id.
template<typename Session>
class TerminalOps
{
public:
    // kind names the session in "No <kind> session <id>".
    TerminalOps(OpTable& table, SessionRegistry<Session>& sessions, std::string kind)
        : m_table(table), m_sessions(sessions), m_kind(std::move(kind))
    {
    }

    // start(args, callbacks) makes the session and returns it.
    template<typename Op, typename Start>
    void open(Start start)
    {
        SessionRegistry<Session>& sessions = m_sessions;
        // Shared, so a session that outlives the runtime in a test still has somewhere to log.
        std::shared_ptr<RuntimeServices> services = m_table.runtime().services();
        m_table.on<Op>(
            [&sessions, services, start](typename Op::Args a, Reply<Op> reply, Stream<Op> out) {
                const std::string id = a.sessionId;
                const std::uint64_t generation = sessions.reserve();
                TerminalStreamCallbacks callbacks{
                    [out](std::string chunk) mutable {
                        return out.event(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
                    },
                    [out, id, generation, &sessions](const std::string& message, ErrorKind kind) mutable {
                        sessions.release(id, generation);
                        out.error(message, kind);
                    },
                    [out, id, generation, &sessions]() mutable {
                        sessions.release(id, generation);
                        out.end();
                    },
                    [out, id, generation, &sessions, services](const std::string& message) mutable {
                        services->panicLog.write(Op::name, message);
                        sessions.release(id, generation);
                        out.panic(message);
                    }};
                std::shared_ptr<Session> session = start(a, std::move(callbacks));
                std::shared_ptr<Session> old = sessions.put(id, generation, session);
                if (session->finished())
                    sessions.release(id, generation);
                reply.ok();
                // After the reply: the app cancels the old stream once the new one is set up.
                if (old)
                    old->close();
            },
            {.runOn = RunOn::Caller});
    }

    template<typename Op>
    void send()
    {
        serve<Op>([](Session& s, const typename Op::Args& a) { s.send(std::string(a.data.begin(), a.data.end())); });
    }

    // Terminal sizes outside what a pty takes are clamped rather than refused.
    template<typename Op>
    void setSize()
    {
        serve<Op>([](Session& s, const typename Op::Args& a) {
            s.resize(std::clamp<std::uint32_t>(a.cols, 1, 65535), std::clamp<std::uint32_t>(a.rows, 1, 65535));
        });
    }

    template<typename Op>
    void close()
    {
        SessionRegistry<Session>& sessions = m_sessions;
        m_table.on<Op>(
            [&sessions](typename Op::Args a, Reply<Op> reply) {
                if (auto session = sessions.take(a.sessionId))
                    session->close();
                reply.ok();
            },
            {.runOn = RunOn::Caller});
    }

    // Closes every session at shutdown and waits for them, all together at most `limit`.
    void shutdown(std::chrono::milliseconds limit)
    {
        SessionRegistry<Session>& sessions = m_sessions;
        m_table.onShutdown([&sessions, limit] {
            auto all = sessions.takeAll();
            for (auto& session : all)
                session->close();
            const auto deadline = std::chrono::steady_clock::now() + limit;
            for (auto& session : all)
                session->waitFinished(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
        });
    }

private:
    template<typename Op, typename Action>
    void serve(Action action)
    {
        SessionRegistry<Session>& sessions = m_sessions;
        m_table.on<Op>(
            [&sessions, kind = m_kind, action](typename Op::Args a, Reply<Op> reply) {
                auto session = sessions.find(a.sessionId);
                if (!session) {
                    reply.error("No " + kind + " session " + a.sessionId);
                    return;
                }
                action(*session, a);
                reply.ok();
            },
            {.runOn = RunOn::Caller});
    }

    OpTable& m_table;
    SessionRegistry<Session>& m_sessions;
    std::string m_kind;
};

} // namespace velkor::native
