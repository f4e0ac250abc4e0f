#include <chrono>

#include <openssl/crypto.h>

#include "core/OpTable.h"
#include "core/Runtime.h"
#include "docker/DockerSession.h"

namespace velkor::native {
namespace {

using namespace std::chrono_literals;

SessionRegistry::Of<DockerSession> dockers(RuntimeServices& services)
{
    return services.sessions.of<DockerSession>("Docker");
}

// Answers a call with a session result: the value, an error, or a panic for an internal failure.
template<typename Op, typename T, typename Ok>
void answer(Reply<Op>& reply, RuntimeServices& services, const SshResult<T>& result, Ok ok)
{
    if (result.ok()) {
        ok();
        return;
    }
    if (result.error().kind == SshErrorKind::Internal) {
        services.panicLog.write(Op::name, result.error().message);
        reply.panic(result.error().message);
        return;
    }
    reply.error(toFailure(result.error()));
}

template<typename Op>
std::shared_ptr<DockerSession> sessionFor(RuntimeServices& services, const std::string& id, Reply<Op>& reply)
{
    auto session = dockers(services).find(id);
    if (!session)
        reply.error("No Docker session " + id);
    return session;
}

// The four listings differ only in the call and the row type.
template<typename Op, typename Rows>
void serveListing(OpTable& table, void (DockerSession::*list)(DockerSession::Done<Rows>))
{
    std::shared_ptr<RuntimeServices> services = table.runtime().services();
    table.on<Op>(
        [list, services](typename Op::Args a, Reply<Op> reply) {
            if (auto session = sessionFor(*services, a.sessionId, reply))
                ((*session).*list)([reply, services](SshResult<Rows> rows) mutable {
                    answer(reply, *services, rows, [&] { reply.ok(rows.value()); });
                });
        },
        {.runOn = RunOn::Caller});
}

} // namespace

void registerDockerOps(OpTable& table)
{
    // Shared, so a session that outlives the runtime in a test still has somewhere to log.
    std::shared_ptr<RuntimeServices> services = table.runtime().services();

    // The password argument carries the app's SSH credential text, so the host key is checked
    // against the trusted keys like any SSH connection; an untrusted key fails with the marker.
    table.on<op::dockerOpen>(
        [services](op::dockerOpen::Args a, Reply<op::dockerOpen> reply) {
            auto sessions = dockers(*services);
            const auto claim = sessions.claim(a.sessionId);
            SshTarget target{a.host, a.port, a.username, a.password, a.legacyCompat};
            OPENSSL_cleanse(a.password.data(), a.password.size());
            auto session = DockerSession::open(std::move(target),
                                               [reply, claim, services](SshResult<void> opened) mutable {
                                                   if (!opened)
                                                       claim.release();
                                                   answer(reply, *services, opened, [&] { reply.ok(); });
                                               });
            if (auto old = sessions.enter(claim, session))
                old->close();
        },
        {.runOn = RunOn::Caller});

    serveListing<op::dockerContainers>(table, &DockerSession::containers);
    serveListing<op::dockerImages>(table, &DockerSession::images);
    serveListing<op::dockerNetworks>(table, &DockerSession::networks);
    serveListing<op::dockerVolumes>(table, &DockerSession::volumes);

    table.on<op::dockerExec>(
        [services](op::dockerExec::Args a, Reply<op::dockerExec> reply) {
            if (auto session = sessionFor(*services, a.sessionId, reply))
                session->exec(a.command, [reply, services](SshResult<std::string> output) mutable {
                    answer(reply, *services, output, [&] { reply.ok(output.value()); });
                });
        },
        // The command's own silence limit ends it; this is only the outer bound.
        {.runOn = RunOn::Caller, .timeout = 12h});

    table.on<op::dockerContainerCommand>(
        [services](op::dockerContainerCommand::Args a, Reply<op::dockerContainerCommand> reply) {
            if (auto session = sessionFor(*services, a.sessionId, reply))
                session->containerCommand(a.containerId, a.action,
                                          [reply, services](SshResult<void> done) mutable {
                                              answer(reply, *services, done, [&] { reply.ok(); });
                                          });
        },
        {.runOn = RunOn::Caller});

    table.on<op::dockerClose>(
        [services](op::dockerClose::Args a, Reply<op::dockerClose> reply) {
            if (auto session = dockers(*services).take(a.sessionId))
                session->close();
            reply.ok();
        },
        {.runOn = RunOn::Caller});
}

} // namespace velkor::native
