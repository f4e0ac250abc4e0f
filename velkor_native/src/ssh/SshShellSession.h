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

#include "common/WorkerQueue.h"
#include "ssh/HostStatsSampler.h"
#include "ssh/KnownHostPrefixGuard.h"
#include "ssh/SshConnector.h"
#include "ssh/TerminalStream.h"
#include "ssh/TerminalWorker.h"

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
class SshShellSession final : public TerminalWorker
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
    void close() override;
    // How often the worker went to sleep while libssh already held shell output it had taken off
    // the socket (that output then waited for the next wake-up). Should stay 0.
    std::uint64_t heldOutputWaits() const { return m_heldOutputWaits.load(); }

private:
    struct Send
    {
        std::string data;
    };
    struct Resize
    {
        uint32_t cols;
        uint32_t rows;
    };
    struct AddStats
    {
        HostStatsListener listener;
    };
    struct Close
    {
    };
    using Command = std::variant<Send, Resize, AddStats, Close>;

    SshShellSession(SshTarget target, TerminalStreamCallbacks callbacks, SshShellOptions options);
    void runSession();
    // Returns an error text, or nothing when the shell ended normally.
    std::optional<std::string> runShell(ssh_session session);
    void waitForClose();
    std::function<void()> closeQueue() override;
    void beforeEnd() override { m_stats.finish(); }

    SshTarget m_target;
    SshShellOptions m_options;
    WorkerQueue<Command> m_queue;
    std::stop_source m_stop;
    HostStatsSampler m_stats;
    // Bytes libssh took off the socket, for whichever channel; only the worker touches it.
    ssh_counter_struct m_socketBytes{};
    std::atomic<std::uint64_t> m_heldOutputWaits{0};
};

} // namespace velkor::native
