/*
 * Runs docker commands over one SSH connection that a single worker thread owns. The public calls
 * wrap a request as a Job and push it to m_queue; runSession connects, answers the open call and
 * enters serve, whose loop in serveJobs gives each job its own channel and steps them side by side
 * until they finish, fail or run out of time. After a lost connection the worker sleeps until
 * something is queued and then connects again. Callbacks run on the worker, except where a request
 * is refused at once, and finishAll closes the queue and answers what is left.
 */
#include "docker/DockerSession.h"

#include <poll.h>

#include "common/Utf8.h"
#include "net/Dialer.h"
#include "ssh/KnownHostPrefixGuard.h"
#include "ssh/SshExec.h"

namespace velkor::native {
namespace {

struct EventDeleter
{
    void operator()(ssh_event event) const { ssh_event_free(event); }
};

// Does nothing on purpose: the queue's descriptor is watched only so that a push ends the poll,
// and serveJobs empties the queue itself at the start of its next round.
int ignoreWake(socket_t, int, void*)
{
    return 0;
}

// Keeps the end of the text. Trailing blanks are dropped before measuring so they do not use up
// the limit, and toValidUtf8 comes last because the cut can split a character.
std::string tail(const std::string& text, std::size_t max)
{
    std::string_view v = text;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' '))
        v.remove_suffix(1);
    if (v.size() > max)
        v = v.substr(v.size() - max);
    return toValidUtf8(v);
}

// What a failed command says about itself: its error output, else its output.
std::string failureText(const SshExec& exec, std::string_view what)
{
    // With status 1 and the error text "no such container" this gives "The command failed (exit
    // status 1): no such container". A negative status is left out.
    std::string message = std::string(what) + " failed";
    if (exec.exitStatus() >= 0)
        message += " (exit status " + std::to_string(exec.exitStatus()) + ")";
    // The command's words are the server's: never a marker.
    const std::string detail =
        escapeKnownHostPrefix(tail(exec.err().empty() ? exec.out() : exec.err(), 4000));
    if (!detail.empty())
        message += ": " + detail;
    return message;
}

// Turns a typed callback into the text callback a Job carries. A failed command skips the parser,
// and a parse error reaches the same callback, which therefore sees one result either way. Parsing
// happens on the thread that finishes the job.
template<typename T, typename Parse>
std::function<void(SshResult<std::string>)> parsed(DockerSession::Done<T> done, Parse parse)
{
    return [done = std::move(done), parse](SshResult<std::string> output) {
        if (!output) {
            done(output.error());
            return;
        }
        done(parse(output.value()));
    };
}

} // namespace

// The outcome of connecting arrives through the callback, not the return value, so requests may be
// queued on the returned session before it is connected.
std::shared_ptr<DockerSession> DockerSession::open(SshTarget target, Done<void> opened, DockerOptions options)
{
    std::shared_ptr<DockerSession> session(new DockerSession(std::move(target), std::move(options)));
    DockerSession* s = session.get();
    // Whichever ends the worker answers the open call: the session, or a failure escaping it.
    auto waiting = std::make_shared<Done<void>>(std::move(opened));
    launch(
        session, [s, waiting] { s->runSession(*waiting); }, "Internal error in the Docker session",
        [s, waiting](const std::string& message) {
            // Taking the callback out leaves it empty, so if runSession has already answered the
            // open call, only the remaining jobs are failed here.
            if (*waiting)
                std::exchange(*waiting, {})(SshError{SshErrorKind::Internal, message});
            s->finishAll(message, SshErrorKind::Internal);
        });
    return session;
}

DockerSession::DockerSession(SshTarget target, DockerOptions options)
    : m_target(std::move(target)), m_options(std::move(options))
{}

DockerSession::~DockerSession() = default;

void DockerSession::submit(Job job)
{
    Command command(std::move(job));
    // A refused push must leave the command intact, because its callback is then taken from it and
    // called on the submitting thread.
    if (!m_queue.push(std::move(command)))
        std::get<Job>(command).finish(SshError{SshErrorKind::Cancelled, "The Docker session is closed"});
}

void DockerSession::containers(Done<std::vector<DockerContainer>> done)
{
    submit({dockerContainersCommand(), JobKind::List, parsed(std::move(done), parseDockerContainers)});
}

void DockerSession::images(Done<std::vector<DockerImage>> done)
{
    submit({dockerImagesCommand(), JobKind::List, parsed(std::move(done), parseDockerImages)});
}

void DockerSession::networks(Done<std::vector<DockerNetwork>> done)
{
    submit({dockerNetworksCommand(), JobKind::List, parsed(std::move(done), parseDockerNetworks)});
}

void DockerSession::volumes(Done<std::vector<DockerVolume>> done)
{
    submit({dockerVolumesCommand(), JobKind::List, parsed(std::move(done), parseDockerVolumes)});
}

void DockerSession::exec(std::string command, Done<std::string> done)
{
    submit({std::move(command), JobKind::Exec, std::move(done)});
}

void DockerSession::containerCommand(std::string containerId, std::string action, Done<void> done)
{
    auto command = dockerContainerActionCommand(containerId, action);
    // A bad action or id is answered right here on the calling thread and never reaches the queue.
    if (!command) {
        done(command.error());
        return;
    }
    submit(
        {std::move(command.value()), JobKind::Action, [done = std::move(done)](SshResult<std::string> out) {
             if (out)
                 done(SshResult<void>());
             else
                 done(out.error());
         }});
}

// Both steps are needed: the stop request reaches a connect in progress, which does not look at
// the queue, while the queued Close wakes a worker that is serving or sleeping.
void DockerSession::close()
{
    m_stop.request_stop();
    m_queue.push(Close{});
}

void DockerSession::finishAll(const std::string& message, SshErrorKind kind)
{
    std::deque<Command> late;
    // The first function closes the queue and keeps what was still in it, so a later submit is
    // refused and answers its own job instead of leaving it in a queue nobody reads. The second
    // answers the leftovers.
    markFinished([&] { late = m_queue.close(); },
                 [&] {
                     // The list is emptied before the callbacks run, so calling finishAll again
                     // finds nothing to answer twice.
                     for (auto& job : std::exchange(m_waiting, {}))
                         job.finish(SshError{kind, message});
                     for (auto& command : late)
                         if (auto* job = std::get_if<Job>(&command))
                             job->finish(SshError{kind, message});
                 });
}

void DockerSession::runSession(Done<void>& opened)
{
    auto connected = SshConnector::connect(m_target, m_options.limits, m_stop.get_token());
    if (!connected) {
        std::exchange(opened, {})(connected.error());
        finishAll("The Docker session could not connect: " + connected.error().message);
        return;
    }
    // The open call is answered once, after the first connect. The outcome of a later reconnect
    // shows only in the jobs.
    std::exchange(opened, {})(SshResult<void>());
    bool closed = false;
    while (!closed) {
        // The handle stays alive until the end of this pass, because the reason for a loss is read
        // from it below.
        SshSessionHandle handle = std::move(connected.value());
        // Without blocking calls, one slow channel cannot hold up the stepping of the others.
        ssh_set_blocking(handle.get(), 0);
        const bool lost = serve(handle.get(), closed);
        if (closed || !lost)
            break;
        // The connection went away: the next request reconnects, so a dashboard recovers by itself.
        const SshError reason = lostError("Connection lost: " + toValidUtf8Error(handle.get()));
        // Jobs are failed rather than sent again on the new connection, since a command that was
        // cut off may already have taken effect on the host.
        for (auto& job : std::exchange(m_waiting, {}))
            job.finish(reason);
        pollfd p{m_queue.fd(), POLLIN, 0};
        // A signal makes poll return -1, so the wait is repeated; otherwise it sleeps without
        // limit until something is queued.
        while (::poll(&p, 1, -1) < 0) {
        }
        // The loop does not stop at Close, so the other jobs of the batch still reach m_waiting,
        // where finishAll answers them. Without a Close they stay there until the next serve
        // starts them.
        for (auto& command : m_queue.take()) {
            if (std::holds_alternative<Close>(command))
                closed = true;
            else
                m_waiting.push_back(std::move(std::get<Job>(command)));
        }
        if (closed)
            break;
        connected = SshConnector::connect(m_target, m_options.limits, m_stop.get_token());
        if (!connected) {
            // These jobs get the connector's own error and kind; left to finishAll, they would be
            // reported as cancelled. A failed reconnect ends the session.
            for (auto& job : std::exchange(m_waiting, {}))
                job.finish(connected.error());
            finishAll("The Docker session could not reconnect: " + connected.error().message);
            return;
        }
    }
    finishAll("The Docker session was closed");
}

// The running list lives here and not in serveJobs, so its jobs can still be answered when an
// exception leaves that function.
bool DockerSession::serve(ssh_session s, bool& closed)
{
    std::vector<Running> running;
    std::unique_ptr<ssh_event_struct, EventDeleter> event(ssh_event_new());
    ssh_event_add_session(event.get(), s);
    // Watching the queue beside the session lets a new request or a Close end the wait early
    // instead of after the poll timeout.
    ssh_event_add_fd(event.get(), m_queue.fd(), POLLIN, ignoreWake, nullptr);
    try {
        return serveJobs(s, closed, running, event.get());
    } catch (const std::exception& e) {
        // Answered here, while their channels can still be closed on a live session.
        failRunning(running, std::string("Internal error in the Docker session: ") + e.what(),
                    SshErrorKind::Internal);
        // Thrown on so that the worker ends and the failure handler given to launch in open closes
        // the queue.
        throw;
    }
}

// Kinds other than Tunnel are reported as Network, and the message is the one in tunnelAware's
// result.
SshError DockerSession::lostError(std::string reason) const
{
    // Carried by the App Tunnel, which went down: that is what the user must act on.
    Failure f = tunnelAware(m_target.host, m_target.port, Failure{std::move(reason), ErrorKind::Network});
    return SshError{f.kind == ErrorKind::Tunnel ? SshErrorKind::Tunnel : SshErrorKind::Network, f.message};
}

// Clearing the list destroys the SshExec objects, so this has to run while the SSH session still
// exists. Jobs in m_waiting are not touched.
void DockerSession::failRunning(std::vector<Running>& running, const std::string& message, SshErrorKind kind)
{
    for (auto& r : running)
        r.job.finish(SshError{kind, message});
    running.clear();
}

// A failed channel is checked first, before the exit status is looked at. Exec jobs get stdout and
// stderr combined, but listings get stdout alone, so a warning on stderr does not end up in the
// JSON to be parsed.
void DockerSession::finishJob(Running& r)
{
    const SshExec& exec = *r.exec;
    if (exec.failed())
        r.job.finish(SshError{SshErrorKind::Protocol, exec.failure()});
    else if (r.job.kind == JobKind::Exec && exec.exitStatus() == 0)
        r.job.finish(
            toValidUtf8(exec.truncated() ? exec.combined() + "\n[output truncated]" : exec.combined()));
    else if (r.job.kind == JobKind::Exec)
        r.job.finish(SshError{SshErrorKind::Protocol, failureText(exec, "The command")});
    else if (exec.exitStatus() == 0)
        r.job.finish(exec.out());
    else
        r.job.finish(SshError{SshErrorKind::Protocol, failureText(exec, exec.command())});
}

bool DockerSession::timedOut(const Running& r, Clock::time_point now) const
{
    // Exec is measured from its last activity, the other kinds from their start. With the default
    // 600000 ms, a command that prints every minute can run for hours, while one silent for over
    // ten minutes is ended.
    switch (r.job.kind) {
    case JobKind::Exec:
        return now - r.lastActivity > m_options.execIdleTimeout;
    case JobKind::Action:
        return now - r.started > m_options.actionTimeout;
    case JobKind::List:
        return now - r.started > m_options.listTimeout;
    }
    return false;
}

// Each round takes new requests, starts them, steps the channels, applies the time limits and then
// polls. It returns only for a Close or a lost connection.
bool DockerSession::serveJobs(ssh_session s, bool& closed, std::vector<Running>& running, ssh_event event)
{
    for (;;) {
        for (auto& command : m_queue.take()) {
            if (std::holds_alternative<Close>(command)) {
                closed = true;
                failRunning(running, "The Docker session was closed", SshErrorKind::Cancelled);
                return false;
            }
            m_waiting.push_back(std::move(std::get<Job>(command)));
        }
        const auto now = Clock::now();
        for (auto& job : std::exchange(m_waiting, {})) {
            // Listings and actions may collect 64 MiB (64 << 20 is 67108864 bytes); exec has its
            // own limit from the options.
            const std::size_t limit = job.kind == JobKind::Exec ? m_options.maxExecOutput : (64u << 20);
            // Has to come before the next line, which moves the job and its command text away.
            auto exec = std::make_unique<SshExec>(s, job.command, limit);
            running.push_back({std::move(job), std::move(exec), now, now});
        }

        // Step every command until none moves: reading one channel can fill another's buffer.
        bool progressed = true;
        while (progressed) {
            progressed = false;
            for (auto it = running.begin(); it != running.end();) {
                bool moved = false;
                const bool done = it->exec->step(&moved);
                progressed |= moved;
                if (moved)
                    it->lastActivity = Clock::now();
                if (!done) {
                    ++it;
                    continue;
                }
                // The callback runs on this thread, so a slow one delays the other running
                // commands.
                finishJob(*it);
                it = running.erase(it);
            }
        }

        // The clock is read again so that time spent stepping and in callbacks counts towards the
        // limits.
        const auto later = Clock::now();
        for (auto it = running.begin(); it != running.end();) {
            if (!timedOut(*it, later)) {
                ++it;
                continue;
            }
            it->job.finish(
                SshError{SshErrorKind::Timeout, it->job.kind == JobKind::Exec
                                                    ? "The command gave no output for too long"
                                                    : it->job.command + " did not finish in time"});
            it = running.erase(it);
        }
        // An error from the poll alone is not taken as a loss; the session must also report itself
        // closed. The wait is 100 ms while commands run, so their limits are checked often, and
        // 1000 ms when idle.
        const bool lost = (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) ||
                          (ssh_event_dopoll(event, running.empty() ? 1000 : 100) == SSH_ERROR &&
                           (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)));
        if (lost) {
            const SshError lost = lostError("Connection lost: " + toValidUtf8Error(s));
            failRunning(running, lost.message, lost.kind);
            return true;
        }
    }
}

} // namespace velkor::native
