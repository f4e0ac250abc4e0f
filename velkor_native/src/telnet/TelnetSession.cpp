#include "telnet/TelnetSession.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

// libtelnet.h uses size_t without including its header.
#include <libtelnet.h>

#include "core/ExitWait.h"
#include "net/Dialer.h"
#include "ssh/SocketOptions.h"

namespace velkor::native {
namespace {

// What we agree to: window size and terminal type on our side; echo and suppress-go-ahead
// on the server's; binary both ways so that UTF-8 passes unchanged.
const telnet_telopt_t telnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {-1, 0, 0},
};

std::string errnoText(int error)
{
    return toValidUtf8(std::strerror(error));
}

} // namespace

std::shared_ptr<TelnetSession> TelnetSession::start(std::string host, uint16_t port,
                                                    TerminalStreamCallbacks callbacks, TelnetOptions options)
{
    std::shared_ptr<TelnetSession> session(
        new TelnetSession(std::move(host), port, std::move(callbacks), std::move(options)));
    TelnetSession* s = session.get();
    launch(
        session, [s] { s->runSession(); }, "Internal error in the Telnet session",
        [s](const std::string& message) { s->finish(message, true); });
    return session;
}

TelnetSession::TelnetSession(std::string host, uint16_t port, TerminalStreamCallbacks callbacks,
                             TelnetOptions options)
    : TerminalWorker(std::move(callbacks)), m_host(std::move(host)), m_port(port),
      m_options(std::move(options))
{
    setDestination(m_host, m_port);
}

TelnetSession::~TelnetSession()
{
    if (m_telnet)
        telnet_free(m_telnet);
    if (m_fd >= 0)
        ::close(m_fd);
}

void TelnetSession::send(std::string data)
{
    m_queue.push(Send{std::move(data)});
}

void TelnetSession::resize(uint32_t cols, uint32_t rows)
{
    m_queue.push(Resize{cols, rows});
}

void TelnetSession::close()
{
    m_queue.push(Close{});
}

std::function<void()> TelnetSession::closeQueue()
{
    // Input and sizes left over need no answer.
    m_queue.close();
    return {};
}

void TelnetSession::runSession()
{
    bool cancelled = false;
    if (auto failure = connectSocket(cancelled)) {
        finish(failure);
        return;
    }
    if (cancelled) {
        finish(std::nullopt);
        return;
    }
    finish(serve());
}

std::optional<std::string> TelnetSession::connectSocket(bool& cancelled)
{
    DialRequest request{.host = m_host,
                        .port = m_port,
                        .deadline = std::chrono::steady_clock::now() + m_options.connectTimeout};
    request.wakeFd = m_queue.fd();
    request.cancelled = [this] {
        for (auto& command : m_queue.take()) {
            if (std::holds_alternative<Close>(command))
                return true;
            // Input and sizes given before the connection is up are kept for it.
            m_early.push_back(std::move(command));
        }
        return false;
    };
    Dialed dialed = dial(request);
    if (!dialed.ok()) {
        if (dialed.error.stage == DialError::Stage::Cancelled) {
            cancelled = true;
            return std::nullopt;
        }
        setErrorKind(dialed.error.failure.kind);
        return dialed.error.failure.message;
    }
    applyTcpKeepAlive(dialed.fd);
    m_fd = dialed.fd;
    return std::nullopt;
}

void TelnetSession::onEvent(telnet_t*, telnet_event_t* event, void* self)
{
    static_cast<TelnetSession*>(self)->handle(event);
}

void TelnetSession::handle(telnet_event_t* event)
{
    switch (event->type) {
    case TELNET_EV_DATA:
        m_received.append(event->data.buffer, event->data.size);
        break;
    case TELNET_EV_SEND:
        m_toSocket.append(event->data.buffer, event->data.size);
        break;
    case TELNET_EV_DO:
        if (event->neg.telopt == TELNET_TELOPT_NAWS) {
            m_windowSizeOn = true;
            sendWindowSize();
        } else if (event->neg.telopt == TELNET_TELOPT_BINARY) {
            m_binaryOut = true;
        }
        break;
    case TELNET_EV_DONT:
        if (event->neg.telopt == TELNET_TELOPT_NAWS)
            m_windowSizeOn = false;
        else if (event->neg.telopt == TELNET_TELOPT_BINARY)
            m_binaryOut = false;
        break;
    case TELNET_EV_TTYPE:
        if (event->ttype.cmd == TELNET_TTYPE_SEND)
            telnet_ttype_is(m_telnet, m_options.term.c_str());
        break;
    case TELNET_EV_ERROR:
        m_protocolError =
            "Telnet protocol error: " + toValidUtf8(event->error.msg ? event->error.msg : "unknown");
        break;
    default:
        break;
    }
}

void TelnetSession::sendWindowSize()
{
    if (!m_windowSizeOn)
        return;
    const auto clamp16 = [](uint32_t v) { return static_cast<unsigned>(std::min<uint32_t>(v, 0xFFFF)); };
    const unsigned cols = clamp16(m_options.cols), rows = clamp16(m_options.rows);
    const char size[4] = {static_cast<char>(cols >> 8), static_cast<char>(cols & 0xFF),
                          static_cast<char>(rows >> 8), static_cast<char>(rows & 0xFF)};
    // telnet_subnegotiation doubles any IAC byte inside the sizes.
    telnet_subnegotiation(m_telnet, TELNET_TELOPT_NAWS, size, sizeof size);
}

void TelnetSession::sendInput(const std::string& data)
{
    if (m_binaryOut) {
        telnet_send(m_telnet, data.data(), data.size());
        return;
    }
    // A network virtual terminal takes a bare CR as CR NUL.
    std::string nvt;
    nvt.reserve(data.size() + 8);
    for (std::size_t i = 0; i < data.size(); ++i) {
        nvt += data[i];
        if (data[i] == '\r' && (i + 1 >= data.size() || data[i + 1] != '\n'))
            nvt += '\0';
    }
    telnet_send(m_telnet, nvt.data(), nvt.size());
}

std::optional<std::string> TelnetSession::serve()
{
    m_telnet = telnet_init(telnetOptions, &TelnetSession::onEvent, 0, this);
    if (!m_telnet)
        return "Could not start the Telnet protocol";
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        bool closing = false;
        std::deque<Command> commands = std::exchange(m_early, {});
        for (auto& command : m_queue.take())
            commands.push_back(std::move(command));
        for (auto& command : commands) {
            if (auto* send = std::get_if<Send>(&command)) {
                sendInput(send->data);
            } else if (auto* size = std::get_if<Resize>(&command)) {
                m_options.cols = size->cols;
                m_options.rows = size->rows;
                sendWindowSize();
            } else {
                closing = true;
            }
        }
        if (closing)
            return std::nullopt;

        while (!m_toSocket.empty()) {
            const ssize_t n = ::send(m_fd, m_toSocket.data(), m_toSocket.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    break;
                setErrorKind(ErrorKind::Network);
                return "Connection lost: " + errnoText(errno);
            }
            m_toSocket.erase(0, static_cast<std::size_t>(n));
        }

        pollfd p[2] = {{m_fd, static_cast<short>(POLLIN | (m_toSocket.empty() ? 0 : POLLOUT)), 0},
                       {m_queue.fd(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) {
            setErrorKind(ErrorKind::Network);
            return "Connection lost: " + errnoText(errno);
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;

        bool eof = false;
        while (m_received.size() < m_options.maxChunk) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                telnet_recv(m_telnet, buffer.data(), static_cast<std::size_t>(n));
                if (m_protocolError)
                    return m_protocolError;
                continue;
            }
            if (n == 0) {
                eof = true;
                break;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            deliver(m_chunker.take(std::exchange(m_received, {})));
            deliver(m_chunker.flush());
            setErrorKind(ErrorKind::Network);
            return "Connection lost: " + errnoText(errno);
        }
        if (!deliver(m_chunker.take(std::exchange(m_received, {}))))
            return std::nullopt;
        if (eof) {
            deliver(m_chunker.flush());
            return std::nullopt;
        }
    }
}

} // namespace velkor::native
