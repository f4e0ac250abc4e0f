#include <algorithm>
#include <chrono>
#include <span>

#include <openssl/crypto.h>

#include "core/OpTable.h"
#include "core/Runtime.h"
#include "ssh/SessionRegistry.h"
#include "ssh/SshShellSession.h"

namespace velkor::native {
namespace {

using namespace std::chrono_literals;

SessionRegistry<SshShellSession>& shells()
{
    static SessionRegistry<SshShellSession> registry;
    return registry;
}

std::string noSession(const std::string& id) { return "No SSH session " + id; }

std::span<const std::uint8_t> bytesOf(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Terminal sizes outside what a pty takes are clamped rather than refused.
int sizeValue(std::uint32_t v) { return static_cast<int>(std::clamp<std::uint32_t>(v, 1, 65535)); }

} // namespace

void registerSshOps(OpTable& table)
{
    // Shared, so a session that outlives the runtime in a test still has somewhere to log.
    std::shared_ptr<RuntimeServices> services = table.runtime().services();

    // The call answers at once; the connection runs on the session's own thread and its failures
    // (refused, DNS, time-out, wrong password) arrive on the stream with their reason. An untrusted
    // host key arrives as one output chunk holding the known-host marker.
    table.on<op::sshOpenShell>(
        [services](op::sshOpenShell::Args a, Reply<op::sshOpenShell> reply, Stream<op::sshOpenShell> out) {
            const std::string id = a.sessionId;
            const std::uint64_t generation = shells().reserve();
            TerminalStreamCallbacks callbacks{
                [out](std::string chunk) mutable { return out.event(bytesOf(chunk)); },
                [out, id, generation](const std::string& message) mutable {
                    shells().release(id, generation);
                    out.error(message);
                },
                [out, id, generation]() mutable {
                    shells().release(id, generation);
                    out.end();
                },
                [out, id, generation, services](const std::string& message) mutable {
                    services->panicLog.write("sshOpenShell", message);
                    shells().release(id, generation);
                    out.panic(message);
                }};
            SshTarget target{a.host, a.port, a.username, a.auth, a.legacyCompat};
            OPENSSL_cleanse(a.auth.data(), a.auth.size());
            auto session = SshShellSession::start(std::move(target), std::move(callbacks));
            std::shared_ptr<SshShellSession> old = shells().put(id, generation, session);
            if (session->finished())
                shells().release(id, generation);
            reply.ok();
            // After the reply: the app cancels the old stream once the new one is set up.
            if (old)
                old->close();
        },
        {.runOn = RunOn::Caller});

    table.on<op::sshSend>(
        [](op::sshSend::Args a, Reply<op::sshSend> reply) {
            auto session = shells().find(a.sessionId);
            if (!session) {
                reply.error(noSession(a.sessionId));
                return;
            }
            session->send(std::string(a.data.begin(), a.data.end()));
            reply.ok();
        },
        {.runOn = RunOn::Caller});

    table.on<op::sshSetSize>(
        [](op::sshSetSize::Args a, Reply<op::sshSetSize> reply) {
            auto session = shells().find(a.sessionId);
            if (!session) {
                reply.error(noSession(a.sessionId));
                return;
            }
            session->resize(static_cast<std::uint32_t>(sizeValue(a.cols)), static_cast<std::uint32_t>(sizeValue(a.rows)));
            reply.ok();
        },
        {.runOn = RunOn::Caller});

    // Samples of the open session's host; the first one as soon as the shell is up, and at once
    // for a stream opened later.
    table.on<op::sshHostStats>(
        [](op::sshHostStats::Args a, Reply<op::sshHostStats> reply, Stream<op::sshHostStats> out) {
            auto session = shells().find(a.sessionId);
            if (!session) {
                reply.error(noSession(a.sessionId));
                return;
            }
            session->addStatsListener({[out](const HostStatsEvent& sample) mutable { return out.event(sample); },
                                       [out](const std::string& message) mutable { out.error(message); },
                                       [out]() mutable { out.end(); }});
            reply.ok();
        },
        {.runOn = RunOn::Caller});

    table.on<op::sshClose>(
        [](op::sshClose::Args a, Reply<op::sshClose> reply) {
            if (auto session = shells().take(a.sessionId))
                session->close();
            reply.ok();
        },
        {.runOn = RunOn::Caller});

    table.onShutdown([] {
        auto all = shells().takeAll();
        for (auto& session : all)
            session->close();
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        for (auto& session : all)
            session->waitFinished(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
    });
}

} // namespace velkor::native
