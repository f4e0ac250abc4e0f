#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "common/Utf8.h"
#include "common/WorkerQueue.h"
#include "ssh/KnownHostPrefixGuard.h"
#include "ssh/TerminalStream.h"
#include "ssh/TerminalWorker.h"
#include "telnet/TelnetProtocol.h"

namespace velkor::native {

struct TelnetOptions
{
    std::chrono::milliseconds connectTimeout{15000};
    uint32_t cols = 80;
    uint32_t rows = 24;
    std::string term = "xterm-256color";
    std::size_t maxChunk = 256 * 1024;
    // While this much waits to go to the server, nothing more is read from it: a server that
    // sends requests and never reads the answers fills its own socket, not our memory.
    std::size_t maxUnsent = 256 * 1024;
};

// One Telnet connection on its own worker thread: the protocol (TelnetProtocol) on our own
// socket. Output chunks end on UTF-8 boundaries.
class TelnetSession final : public TerminalWorker
{
public:
    static std::shared_ptr<TelnetSession>
    start(std::string host, uint16_t port, TerminalStreamCallbacks callbacks, TelnetOptions options = {});
    ~TelnetSession();
    TelnetSession(const TelnetSession&) = delete;
    TelnetSession& operator=(const TelnetSession&) = delete;

    void send(std::string data);
    void resize(uint32_t cols, uint32_t rows);
    void close() override;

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
    struct Close
    {
    };
    using Command = std::variant<Send, Resize, Close>;

    TelnetSession(std::string host, uint16_t port, TerminalStreamCallbacks callbacks, TelnetOptions options);
    void runSession();
    std::optional<std::string> connectSocket(bool& cancelled);
    std::optional<std::string> serve();
    // Sends what the socket takes now; an error text when the connection is gone.
    std::optional<std::string> flush(TelnetProtocol& protocol);
    std::function<void()> closeQueue() override;

    std::string m_host;
    uint16_t m_port;
    TelnetOptions m_options;
    WorkerQueue<Command> m_queue;

    // Worker-thread state.
    std::deque<Command> m_early;
    int m_fd = -1;
    Utf8Chunker m_chunker;
};

} // namespace velkor::native
