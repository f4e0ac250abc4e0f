#include <chrono>

#include <openssl/crypto.h>

#include "core/OpTable.h"
#include "ssh/SessionRegistry.h"
#include "ssh/SshShellSession.h"
#include "ssh/TerminalOps.h"

namespace velkor::native {
namespace {

using namespace std::chrono_literals;

SessionRegistry<SshShellSession>& shells()
{
    static SessionRegistry<SshShellSession> registry;
    return registry;
}

} // namespace

void registerSshOps(OpTable& table)
{
    TerminalOps<SshShellSession> ops(table, shells(), "SSH");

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
    ops.shutdown(2s);

    // Samples of the open session's host; the first one as soon as the shell is up, and at once
    // for a stream opened later.
    table.on<op::sshHostStats>(
        [](op::sshHostStats::Args a, Reply<op::sshHostStats> reply, Stream<op::sshHostStats> out) {
            auto session = shells().find(a.sessionId);
            if (!session) {
                reply.error("No SSH session " + a.sessionId);
                return;
            }
            session->addStatsListener({[out](const HostStatsEvent& sample) mutable { return out.event(sample); },
                                       [out](const std::string& message) mutable { out.error(message); },
                                       [out]() mutable { out.end(); }});
            reply.ok();
        },
        {.runOn = RunOn::Caller});
}

} // namespace velkor::native
