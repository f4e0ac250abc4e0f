#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/SessionRegistry.h"
#include "core/OpTable.h"
#include "core/Runtime.h"
#include "core/RuntimeServices.h"
#include "ssh/TerminalStream.h"

namespace velkor::native {

// The terminal sessions (SSH shell, Telnet) are served alike: the open call answers at once and
// the session's one end, error or panic also removes it from the registry; input, size and close
// are queued to the session named by its id.
template<typename Session> class TerminalOps
{
public:
    // kind names the session in "No <kind> session <id>". The sessions are the runtime's, which
    // closes them at shutdown with every other kind's.
    TerminalOps(OpTable& table, std::string kind)
        : m_table(table), m_services(table.runtime().services()), m_kind(std::move(kind))
    {}

    // start(args, callbacks) makes the session and returns it.
    template<typename Op, typename Start> void open(Start start)
    {
        // Shared, so a session that outlives the runtime in a test still has somewhere to log.
        std::shared_ptr<RuntimeServices> services = m_services;
        m_table.on<Op>(
            [services, kind = m_kind, start](typename Op::Args a, Reply<Op> reply, Stream<Op> out) {
                auto sessions = services->sessions.of<Session>(kind);
                const auto claim = sessions.claim(a.sessionId);
                TerminalStreamCallbacks callbacks{
                    [out](std::string chunk) mutable {
                        return out.event(
                            std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
                    },
                    [out, claim, services](const std::string& message, ErrorKind kind) mutable {
                        claim.release();
                        out.error(message, kind);
                    },
                    [out, claim, services]() mutable {
                        claim.release();
                        out.end();
                    },
                    [out, claim, services](const std::string& message) mutable {
                        services->panicLog.write(Op::name, message);
                        claim.release();
                        out.panic(message);
                    }};
                std::shared_ptr<Session> session = start(a, std::move(callbacks));
                std::shared_ptr<Session> replaced = sessions.enter(claim, session);
                reply.ok();
                // After the reply: the app cancels the old stream once the new one is set up.
                if (replaced)
                    replaced->close();
            },
            {.runOn = RunOn::Caller});
    }

    template<typename Op> void send()
    {
        serve<Op>([](Session& s, const typename Op::Args& a) {
            s.send(std::string(a.data.begin(), a.data.end()));
        });
    }

    // Terminal sizes outside what a pty takes are clamped rather than refused.
    template<typename Op> void setSize()
    {
        serve<Op>([](Session& s, const typename Op::Args& a) {
            s.resize(std::clamp<std::uint32_t>(a.cols, 1, 65535),
                     std::clamp<std::uint32_t>(a.rows, 1, 65535));
        });
    }

    template<typename Op> void close()
    {
        m_table.on<Op>(
            [services = m_services, kind = m_kind](typename Op::Args a, Reply<Op> reply) {
                if (auto session = services->sessions.of<Session>(kind).take(a.sessionId))
                    session->close();
                reply.ok();
            },
            {.runOn = RunOn::Caller});
    }

private:
    template<typename Op, typename Action> void serve(Action action)
    {
        m_table.on<Op>(
            [services = m_services, kind = m_kind, action](typename Op::Args a, Reply<Op> reply) {
                auto session = services->sessions.of<Session>(kind).find(a.sessionId);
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
    std::shared_ptr<RuntimeServices> m_services;
    std::string m_kind;
};

} // namespace velkor::native
