#include "docker/DockerSession.h"

#include <poll.h>

#include <thread>

#include "ssh/SshExec.h"
#include "ssh/Utf8.h"

namespace velkor::native {
namespace {

struct EventDeleter
{
    void operator()(ssh_event event) const { ssh_event_free(event); }
};

int ignoreWake(socket_t, int, void*) { return 0; }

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
    std::string message = std::string(what) + " failed";
    if (exec.exitStatus() >= 0)
        message += " (exit status " + std::to_string(exec.exitStatus()) + ")";
    const std::string detail = tail(exec.err().empty() ? exec.out() : exec.err(), 4000);
    if (!detail.empty())
        message += ": " + detail;
    return message;
}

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

std::shared_ptr<DockerSession> DockerSession::open(SshTarget target, Done<void> opened, DockerOptions options)
{
    std::shared_ptr<DockerSession> session(new DockerSession(std::move(target), std::move(options)));
    std::thread([session, opened = std::move(opened)]() mutable { session->run(std::move(opened)); }).detach();
    return session;
}

DockerSession::DockerSession(SshTarget target, DockerOptions options)
    : m_target(std::move(target)), m_options(std::move(options))
{
}

DockerSession::~DockerSession() = default;

void DockerSession::submit(Job job)
{
    std::unique_lock lock(m_mutex);
    if (m_finished) {
        lock.unlock();
        job.finish(SshError{SshErrorKind::Cancelled, "The Docker session is closed"});
        return;
    }
    m_queue.push(std::move(job));
}

void DockerSession::containers(Done<std::vector<DockerContainerRow>> done)
{
    submit({dockerContainersCommand(), false, parsed(std::move(done), parseDockerContainers)});
}

void DockerSession::images(Done<std::vector<DockerImageRow>> done)
{
    submit({dockerImagesCommand(), false, parsed(std::move(done), parseDockerImages)});
}

void DockerSession::networks(Done<std::vector<DockerNetworkRow>> done)
{
    submit({dockerNetworksCommand(), false, parsed(std::move(done), parseDockerNetworks)});
}

void DockerSession::volumes(Done<std::vector<DockerVolumeRow>> done)
{
    submit({dockerVolumesCommand(), false, parsed(std::move(done), parseDockerVolumes)});
}

void DockerSession::exec(std::string command, Done<std::string> done)
{
    submit({std::move(command), true, std::move(done)});
}

void DockerSession::containerCommand(std::string containerId, std::string action, Done<void> done)
{
    auto command = dockerContainerActionCommand(containerId, action);
    if (!command) {
        done(command.error());
        return;
    }
    submit({std::move(command.value()), false, [done = std::move(done)](SshResult<std::string> out) {
                if (out)
                    done(SshResult<void>());
                else
                    done(out.error());
            }});
}

void DockerSession::close()
{
    m_stop.request_stop();
    m_queue.push(Close{});
}

bool DockerSession::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool DockerSession::waitFinished(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_finishedChanged.wait_for(lock, limit, [this] { return m_finished; });
}

void DockerSession::finishAll(const std::string& message)
{
    std::deque<Command> late;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        late = m_queue.take();
    }
    for (auto& job : std::exchange(m_waiting, {}))
        job.finish(SshError{SshErrorKind::Cancelled, message});
    for (auto& command : late)
        if (auto* job = std::get_if<Job>(&command))
            job->finish(SshError{SshErrorKind::Cancelled, message});
    m_finishedChanged.notify_all();
}

void DockerSession::run(Done<void> opened)
{
    auto connected = SshConnector::connect(m_target, m_options.limits, m_stop.get_token());
    if (!connected) {
        opened(connected.error());
        finishAll("The Docker session could not connect: " + connected.error().message);
        return;
    }
    opened(SshResult<void>());
    bool closed = false;
    while (!closed) {
        SshSessionHandle handle = std::move(connected.value());
        ssh_set_blocking(handle.get(), 0);
        const bool lost = serve(handle.get(), closed);
        if (closed || !lost)
            break;
        // The connection went away: the next request reconnects, so a dashboard recovers by itself.
        const std::string reason = "Connection lost: " + toValidUtf8Error(handle.get());
        for (auto& job : std::exchange(m_waiting, {}))
            job.finish(SshError{SshErrorKind::Network, reason});
        pollfd p{m_queue.fd(), POLLIN, 0};
        while (::poll(&p, 1, -1) < 0) {}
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
            for (auto& job : std::exchange(m_waiting, {}))
                job.finish(connected.error());
            finishAll("The Docker session could not reconnect: " + connected.error().message);
            return;
        }
    }
    finishAll("The Docker session was closed");
}

bool DockerSession::serve(ssh_session s, bool& closed)
{
    using Clock = std::chrono::steady_clock;
    struct Running
    {
        Job job;
        std::unique_ptr<SshExec> exec;
        Clock::time_point started;
        Clock::time_point lastActivity;
    };
    std::vector<Running> running;
    std::unique_ptr<ssh_event_struct, EventDeleter> event(ssh_event_new());
    ssh_event_add_session(event.get(), s);
    ssh_event_add_fd(event.get(), m_queue.fd(), POLLIN, ignoreWake, nullptr);

    auto failRunning = [&](const std::string& message) {
        for (auto& r : running)
            r.job.finish(SshError{SshErrorKind::Network, message});
        running.clear();
    };

    for (;;) {
        for (auto& command : m_queue.take()) {
            if (std::holds_alternative<Close>(command)) {
                closed = true;
                failRunning("The Docker session was closed");
                return false;
            }
            m_waiting.push_back(std::move(std::get<Job>(command)));
        }
        const auto now = Clock::now();
        for (auto& job : std::exchange(m_waiting, {})) {
            const std::size_t limit = job.isExec ? m_options.maxExecOutput : (64u << 20);
            auto exec = std::make_unique<SshExec>(s, job.command, limit);
            running.push_back({std::move(job), std::move(exec), now, now});
        }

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
                const SshExec& exec = *it->exec;
                if (exec.failed())
                    it->job.finish(SshError{SshErrorKind::Protocol, exec.failure()});
                else if (it->job.isExec && exec.exitStatus() == 0)
                    it->job.finish(toValidUtf8(exec.truncated() ? exec.combined() + "\n[output truncated]" : exec.combined()));
                else if (it->job.isExec)
                    it->job.finish(SshError{SshErrorKind::Protocol, failureText(exec, "The command")});
                else if (exec.exitStatus() == 0)
                    it->job.finish(exec.out());
                else
                    it->job.finish(SshError{SshErrorKind::Protocol, failureText(exec, exec.command())});
                it = running.erase(it);
            }
        }

        const auto later = Clock::now();
        for (auto it = running.begin(); it != running.end();) {
            const bool timedOut = it->job.isExec ? later - it->lastActivity > m_options.execIdleTimeout
                                                 : later - it->started > m_options.listTimeout;
            if (!timedOut) {
                ++it;
                continue;
            }
            it->job.finish(SshError{SshErrorKind::Timeout, it->job.isExec
                                                               ? "The command gave no output for too long"
                                                               : it->job.command + " did not finish in time"});
            it = running.erase(it);
        }
        if (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) {
            failRunning("Connection lost: " + toValidUtf8Error(s));
            return true;
        }
        if (ssh_event_dopoll(event.get(), running.empty() ? 1000 : 100) == SSH_ERROR
            && (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR))) {
            failRunning("Connection lost: " + toValidUtf8Error(s));
            return true;
        }
    }
}

} // namespace velkor::native
