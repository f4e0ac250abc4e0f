#include <openssl/crypto.h>

#include "core/OpTable.h"
#include "core/Runtime.h"
#include "ssh/SshShellSession.h"
#include "ssh/TerminalOps.h"

namespace velkor::native {
namespace {

// The name the shells are registered under, and named by in errors.
constexpr const char* kind = "SSH";

} // namespace

void registerSshOps(OpTable& table)
{
    TerminalOps<SshShellSession> ops(table, kind);
    const std::shared_ptr<RuntimeServices> services = table.runtime().services();

    // The call answers at once; the connection runs on the session's own thread and its failures
    // (refused, DNS, time-out, wrong password) arrive on the stream with their reason. An untrusted
    // host key arrives as one output chunk holding the known-host marker.
    ops.open<op::sshOpenShell>([](op::sshOpenShell::Args& a, TerminalStreamCallbacks callbacks) {
        SshTarget target{a.host, a.port, a.username, a.auth, a.legacyCompat};
        OPENSSL_cleanse(a.auth.data(), a.auth.size());
        return SshShellSession::start(std::move(target), std::move(callbacks));
    });
    ops.send<op::sshSend>();
    ops.setSize<op::sshSetSize>();
    ops.close<op::sshClose>();

    // Samples of the open session's host; the first one as soon as the shell is up, and at once
    // for a stream opened later.
    table.on<op::sshHostStats>(
        [services](op::sshHostStats::Args a, Reply<op::sshHostStats> reply, Stream<op::sshHostStats> out) {
            auto session = services->sessions.of<SshShellSession>(kind).find(a.sessionId);
            if (!session) {
                reply.error("No SSH session " + a.sessionId);
                return;
            }
            session->addStatsListener(
                {[out](const HostStatsEvent& sample) mutable { return out.event(sample); },
                 [out](const std::string& message) mutable { out.error(message); },
                 [out]() mutable { out.end(); }});
            reply.ok();
        },
        {.runOn = RunOn::Caller});
}

} // namespace velkor::native
