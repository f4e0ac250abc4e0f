#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/SessionWorker.h"
#include "common/WorkerQueue.h"
#include "docker/DockerRows.h"
#include "ssh/SshConnector.h"
#include "ssh/SshError.h"
#include "ssh/SshExec.h"

namespace velkor::native {

struct DockerOptions
{
    SshConnectLimits limits;
    std::chrono::milliseconds listTimeout{30000};      // a listing, whole command
    std::chrono::milliseconds actionTimeout{90000};    // a container action (stop waits for the container)
    std::chrono::milliseconds execIdleTimeout{600000}; // dockerExec: at most this long without output
    std::size_t maxExecOutput = 16u << 20;
};

// A Docker engine reached through the docker command line over SSH. One worker thread owns the
// connection; every request runs as its own exec channel on it, so a long command does not
// hold up the dashboard's listings. Each callback is called once, from the worker thread (or at
// once from the calling thread when the session is already over).
class DockerSession final : public SessionWorker
{
public:
    template<typename T> using Done = std::function<void(SshResult<T>)>;

    // Connects and verifies the host key first (an untrusted key fails with the marker).
    static std::shared_ptr<DockerSession> open(SshTarget target, Done<void> opened,
                                               DockerOptions options = {});
    ~DockerSession();
    DockerSession(const DockerSession&) = delete;
    DockerSession& operator=(const DockerSession&) = delete;

    void containers(Done<std::vector<DockerContainer>> done);
    void images(Done<std::vector<DockerImage>> done);
    void networks(Done<std::vector<DockerNetwork>> done);
    void volumes(Done<std::vector<DockerVolume>> done);
    // Runs a shell command line as given; its output (stdout and stderr as they came).
    void exec(std::string command, Done<std::string> done);
    void containerCommand(std::string containerId, std::string action, Done<void> done);
    // Fails what is still running and disconnects.
    void close() override;

private:
    using Clock = std::chrono::steady_clock;
    // Exec: the user's command line, limited by silence and answered with all its output.
    enum class JobKind
    {
        List,
        Action,
        Exec
    };
    struct Job
    {
        std::string command;
        JobKind kind = JobKind::List;
        std::function<void(SshResult<std::string>)> finish;
    };
    struct Running
    {
        Job job;
        std::unique_ptr<SshExec> exec;
        Clock::time_point started;
        Clock::time_point lastActivity;
    };
    struct Close
    {
    };
    using Command = std::variant<Job, Close>;

    DockerSession(SshTarget target, DockerOptions options);
    void submit(Job job);
    void runSession(Done<void>& opened);
    // Runs jobs until closed (false) or until the connection is lost (true).
    bool serve(ssh_session session, bool& closed);
    bool serveJobs(ssh_session session, bool& closed, std::vector<Running>& running, ssh_event event);
    void finishJob(Running& running);
    bool timedOut(const Running& running, Clock::time_point now) const;
    static void failRunning(std::vector<Running>& running, const std::string& message, SshErrorKind kind);
    void finishAll(const std::string& message, SshErrorKind kind = SshErrorKind::Cancelled);

    SshTarget m_target;
    SshError lostError(std::string reason) const;
    DockerOptions m_options;
    WorkerQueue<Command> m_queue;
    std::stop_source m_stop;
    std::vector<Job> m_waiting; // worker thread only
};

} // namespace velkor::native
