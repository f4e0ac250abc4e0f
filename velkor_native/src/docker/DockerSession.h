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

#include "docker/DockerRows.h"
#include "ssh/SshConnector.h"
#include "ssh/SshError.h"
#include "ssh/WorkerQueue.h"

namespace velkor::native {

struct DockerOptions
{
    SshConnectLimits limits;
    std::chrono::milliseconds listTimeout{30000};   // listings and container actions, whole command
    std::chrono::milliseconds execIdleTimeout{600000}; // dockerExec: at most this long without output
    std::size_t maxExecOutput = 16u << 20;
};

// A Docker engine reached through the docker command line over SSH. One worker thread owns the
// connection; every request runs as its own exec channel on it, so a long command does not
// hold up the dashboard's listings. Each callback is called once, from the worker thread (or at
// once from the calling thread when the session is already over).
class DockerSession : public std::enable_shared_from_this<DockerSession>
{
public:
    template<typename T>
    using Done = std::function<void(SshResult<T>)>;

    // Connects and verifies the host key first (an untrusted key fails with the marker).
    static std::shared_ptr<DockerSession> open(SshTarget target, Done<void> opened, DockerOptions options = {});
    ~DockerSession();
    DockerSession(const DockerSession&) = delete;
    DockerSession& operator=(const DockerSession&) = delete;

    void containers(Done<std::vector<DockerContainerRow>> done);
    void images(Done<std::vector<DockerImageRow>> done);
    void networks(Done<std::vector<DockerNetworkRow>> done);
    void volumes(Done<std::vector<DockerVolumeRow>> done);
    // Runs a shell command line as given; its output (stdout and stderr as they came).
    void exec(std::string command, Done<std::string> done);
    void containerCommand(std::string containerId, std::string action, Done<void> done);
    // Fails what is still running and disconnects.
    void close();

    bool finished() const;
    bool waitFinished(std::chrono::milliseconds limit) const;

private:
    struct Job
    {
        std::string command;
        bool isExec = false; // dockerExec: idle time-out, output returned even on stderr
        std::function<void(SshResult<std::string>)> finish;
    };
    struct Close {};
    using Command = std::variant<Job, Close>;

    DockerSession(SshTarget target, DockerOptions options);
    void submit(Job job);
    void run(Done<void> opened);
    // Runs jobs until closed; returns when the connection is gone or closed.
    bool serve(ssh_session session, bool& closed);
    void finishAll(const std::string& message);

    SshTarget m_target;
    DockerOptions m_options;
    WorkerQueue<Command> m_queue;
    std::stop_source m_stop;
    std::vector<Job> m_waiting; // worker thread only

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedChanged;
    bool m_finished = false;
};

} // namespace velkor::native
