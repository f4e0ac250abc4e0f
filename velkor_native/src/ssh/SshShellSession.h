#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <variant>

#include "ssh/HostStatsSampler.h"
#include "ssh/KnownHostPrefixGuard.h"
#include "ssh/SshConnector.h"
#include "ssh/TerminalStream.h"
#include "ssh/WorkerQueue.h"

namespace velkor::native {


struct SshShellOptions
{
    SshConnectLimits limits;
    uint32_t cols = 80;
    uint32_t rows = 24;
    std::string term = "xterm-256color";
    std::chrono::milliseconds statsInterval{2000};
    std::chrono::milliseconds statsTimeout{10000};
    std::size_t maxChunk = 256 * 1024;
};

// One interactive shell on its own worker thread, which owns the libssh session and its
// channels. Connection failures (refused, DNS, time-out, wrong password) arrive as error;
// a host key that is not trusted arrives as one output chunk holding the known-host marker,
// after which the session waits for close. Chunks end on UTF-8 boundaries. Only that chunk ever
// holds the marker prefix: remote output and error texts carry it escaped.
class SshShellSession : public std::enable_shared_from_this<SshShellSession>
{
public:
    static std::shared_ptr<SshShellSession> start(SshTarget target, TerminalStreamCallbacks callbacks,
                                                  SshShellOptions options = {});
    ~SshShellSession();
    SshShellSession(const SshShellSession&) = delete;
    SshShellSession& operator=(const SshShellSession&) = delete;

    // All of these queue work for the worker and return at once; after the end they do nothing.
    void send(std::string data);
    void resize(uint32_t cols, uint32_t rows);
    void addStatsListener(HostStatsListener listener);
    void close();

    bool finished() const;
    bool waitFinished(std::chrono::milliseconds limit) const;
    // How often the worker went to sleep while libssh already held shell output it had taken off
    // the socket (that output then waited for the next wake-up). Should stay 0.
    std::uint64_t heldOutputWaits() const { return m_heldOutputWaits.load(); }

private:
    struct Send { std::string data; };
    struct Resize { uint32_t cols; uint32_t rows; };
    struct AddStats { HostStatsListener listener; };
    struct Close {};
    using Command = std::variant<Send, Resize, AddStats, Close>;

    SshShellSession(SshTarget target, TerminalStreamCallbacks callbacks, SshShellOptions options);
    void run();
    void runSession();
    // Returns an error text, or nothing when the shell ended normally.
    std::optional<std::string> runShell(ssh_session session);
    void waitForClose();
    // Remote output, the marker prefix escaped.
    bool deliver(std::string chunk);
    bool post(std::string chunk);
    void finish(const std::optional<std::string>& error, bool panic = false);

    SshTarget m_target;
    TerminalStreamCallbacks m_callbacks;
    SshShellOptions m_options;
    WorkerQueue<Command> m_queue;
    std::stop_source m_stop;
    HostStatsSampler m_stats;
    // Bytes libssh took off the socket, for whichever channel; only the worker touches it.
    ssh_counter_struct m_socketBytes{};
    KnownHostPrefixGuard m_prefixGuard;
    std::atomic<std::uint64_t> m_heldOutputWaits{0};
    bool m_listenerGone = false;
    bool m_reported = false;
    ErrorKind m_errorKind = ErrorKind::Protocol; // of the error finish reports

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedChanged;
    bool m_finished = false;
};

} // namespace velkor::native
