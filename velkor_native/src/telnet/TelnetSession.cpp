#include "telnet/TelnetSession.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "core/ExitWait.h"
#include "net/Dialer.h"
#include "ssh/SocketOptions.h"

namespace velkor::native {
namespace {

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

std::optional<std::string> TelnetSession::flush(TelnetProtocol& protocol)
{
    std::string& out = protocol.toServer();
    std::size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = ::send(m_fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            setErrorKind(ErrorKind::Network);
            return "Connection lost: " + errnoText(errno);
        }
        sent += static_cast<std::size_t>(n);
    }
    out.erase(0, sent);
    return std::nullopt;
}

std::optional<std::string> TelnetSession::serve()
{
    TelnetProtocol protocol(m_options.term, m_options.cols, m_options.rows);
    if (!protocol.ok())
        return "Could not start the Telnet protocol";
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        bool closing = false;
        std::deque<Command> commands = std::exchange(m_early, {});
        for (auto& command : m_queue.take())
            commands.push_back(std::move(command));
        for (auto& command : commands) {
            if (auto* send = std::get_if<Send>(&command))
                protocol.sendInput(send->data);
            else if (auto* size = std::get_if<Resize>(&command))
                protocol.resize(size->cols, size->rows);
            else
                closing = true;
        }
        if (closing)
            return std::nullopt;
        if (auto lost = flush(protocol))
            return lost;

        // Reading waits while the answers pile up unsent, so the server's flood stops at its
        // own socket; sends and a close are served all the while.
        const bool unsent = !protocol.toServer().empty();
        const bool reading = protocol.toServer().size() < m_options.maxUnsent;
        pollfd p[2] = {{m_fd, static_cast<short>((reading ? POLLIN : 0) | (unsent ? POLLOUT : 0)), 0},
                       {m_queue.fd(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) {
            setErrorKind(ErrorKind::Network);
            return "Connection lost: " + errnoText(errno);
        }
        if (p[0].revents & (POLLERR | POLLHUP) && !reading) {
            setErrorKind(ErrorKind::Network);
            return std::string("Connection lost: the server closed the connection");
        }
        if (!reading || !(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;

        // A round reads at most a chunk's worth, then goes back to serve the queue and to send.
        bool eof = false;
        std::size_t taken = 0;
        while (taken < m_options.maxChunk && protocol.data().size() < m_options.maxChunk &&
               protocol.toServer().size() < m_options.maxUnsent) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                taken += static_cast<std::size_t>(n);
                protocol.receive(buffer.data(), static_cast<std::size_t>(n));
                if (protocol.error()) {
                    deliver(m_chunker.take(std::exchange(protocol.data(), {})));
                    deliver(m_chunker.flush());
                    return protocol.error();
                }
                continue;
            }
            if (n == 0) {
                eof = true;
                break;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            deliver(m_chunker.take(std::exchange(protocol.data(), {})));
            deliver(m_chunker.flush());
            setErrorKind(ErrorKind::Network);
            return "Connection lost: " + errnoText(errno);
        }
        if (!deliver(m_chunker.take(std::exchange(protocol.data(), {}))))
            return std::nullopt;
        if (eof) {
            deliver(m_chunker.flush());
            return std::nullopt;
        }
    }
}

} // namespace velkor::native
