#include <algorithm>
#include <chrono>
#include <span>

#include "core/OpTable.h"
#include "core/Runtime.h"
#include "ssh/SessionRegistry.h"
#include "telnet/TelnetSession.h"

namespace velkor::native {
namespace {

using namespace std::chrono_literals;

SessionRegistry<TelnetSession>& telnets()
{
    static SessionRegistry<TelnetSession> registry;
    return registry;
}

std::string noSession(const std::string& id) { return "No Telnet session " + id; }

} // namespace

void registerTelnetOps(OpTable& table)
{
    // Shared, so a session that outlives the runtime in a test still has somewhere to log.
    std::shared_ptr<RuntimeServices> services = table.runtime().services();

    table.on<op::telnetOpen>(
        [services](op::telnetOpen::Args a, Reply<op::telnetOpen> reply, Stream<op::telnetOpen> out) {
            const std::string id = a.sessionId;
            const std::uint64_t generation = telnets().reserve();
            TerminalStreamCallbacks callbacks{
                [out](std::string chunk) mutable {
                    return out.event(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
                },
                [out, id, generation](const std::string& message) mutable {
                    telnets().release(id, generation);
                    out.error(message);
                },
                [out, id, generation]() mutable {
                    telnets().release(id, generation);
                    out.end();
                },
                [out, id, generation, services](const std::string& message) mutable {
                    services->panicLog.write("telnetOpen", message);
                    telnets().release(id, generation);
                    out.panic(message);
                }};
            auto session = TelnetSession::start(a.host, a.port, std::move(callbacks));
            std::shared_ptr<TelnetSession> old = telnets().put(id, generation, session);
            if (session->finished())
                telnets().release(id, generation);
            reply.ok();
            if (old)
                old->close();
        },
        {.runOn = RunOn::Caller});

    table.on<op::telnetSend>(
        [](op::telnetSend::Args a, Reply<op::telnetSend> reply) {
            auto session = telnets().find(a.sessionId);
            if (!session) {
                reply.error(noSession(a.sessionId));
                return;
            }
            session->send(std::string(a.data.begin(), a.data.end()));
            reply.ok();
        },
        {.runOn = RunOn::Caller});

    table.on<op::telnetSetSize>(
        [](op::telnetSetSize::Args a, Reply<op::telnetSetSize> reply) {
            auto session = telnets().find(a.sessionId);
            if (!session) {
                reply.error(noSession(a.sessionId));
                return;
            }
            session->resize(std::clamp<std::uint32_t>(a.cols, 1, 65535), std::clamp<std::uint32_t>(a.rows, 1, 65535));
            reply.ok();
        },
        {.runOn = RunOn::Caller});

    table.on<op::telnetClose>(
        [](op::telnetClose::Args a, Reply<op::telnetClose> reply) {
            if (auto session = telnets().take(a.sessionId))
                session->close();
            reply.ok();
        },
        {.runOn = RunOn::Caller});

    table.onShutdown([] {
        auto all = telnets().takeAll();
        for (auto& session : all)
            session->close();
        for (auto& session : all)
            session->waitFinished(500ms);
    });
}

} // namespace velkor::native
