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

struct telnet_t;
union telnet_event_t;

namespace velkor::native {

struct TelnetOptions
{
    std::chrono::milliseconds connectTimeout{15000};
    uint32_t cols = 80;
    uint32_t rows = 24;
    std::string term = "xterm-256color";
    std::size_t maxChunk = 256 * 1024;
};

// One Telnet connection on its own worker thread, with libtelnet on our own socket: it answers
// the server's option requests (window size, terminal type, echo, binary), escapes IAC in what
// it sends and unescapes it in what it receives. Output chunks end on UTF-8 boundaries.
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
    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(telnet_event_t* event);
    void sendWindowSize();
    void sendInput(const std::string& data);
    std::function<void()> closeQueue() override;

    std::string m_host;
    uint16_t m_port;
    TelnetOptions m_options;
    WorkerQueue<Command> m_queue;

    // Worker-thread state.
    std::deque<Command> m_early;
    int m_fd = -1;
    telnet_t* m_telnet = nullptr;
    std::string m_toSocket;
    std::string m_received;
    std::optional<std::string> m_protocolError;
    Utf8Chunker m_chunker;
    bool m_windowSizeOn = false;
    bool m_binaryOut = false;
};

} // namespace velkor::native
