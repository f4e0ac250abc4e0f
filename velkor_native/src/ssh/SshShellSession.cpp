/*
 * Runs an interactive shell: connects, opens a channel with a terminal, then alternates between
 * commands from other threads and bytes from the server. The public calls push into m_queue, whose
 * descriptor sits in the worker's poll set and so wakes it; close() also requests a stop for the
 * phases that do not read the queue. runSession() hands the result of runShell() to finish(),
 * where a text is an error and no value a normal end. Output passes through a chunker before
 * delivery, so that characters split between reads stay whole.
 */
#include "ssh/SshShellSession.h"

#include <poll.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <vector>

#include "common/HopTrace.h"
#include "common/Utf8.h"

namespace velkor::native {
namespace {

struct EventDeleter
{
    void operator()(ssh_event event) const { ssh_event_free(event); }
};

struct ChannelDeleter
{
    void operator()(ssh_channel channel) const
    {
        if (ssh_channel_is_open(channel))
            ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
};

// Does nothing because its descriptor is watched only to end the poll; the shell loop takes the
// commands itself at the top of its next round.
int ignoreWake(socket_t, int, void*)
{
    return 0;
}

constexpr std::size_t readBufferBytes = 64 * 1024;

} // namespace

std::shared_ptr<SshShellSession> SshShellSession::start(SshTarget target, TerminalStreamCallbacks callbacks,
                                                        SshShellOptions options)
{
    std::shared_ptr<SshShellSession> session(
        new SshShellSession(std::move(target), std::move(callbacks), std::move(options)));
    SshShellSession* s = session.get();
    launch(
        session, [s] { s->runSession(); }, "Internal error in the SSH session",
        [s](const std::string& message) { s->finish(message, true); });
    return session;
}

// m_stats is built from m_options, so m_options must stay declared before it in the class.
SshShellSession::SshShellSession(SshTarget target, TerminalStreamCallbacks callbacks, SshShellOptions options)
    : TerminalWorker(std::move(callbacks)), m_target(std::move(target)), m_options(std::move(options)),
      m_stats(m_options.statsInterval, m_options.statsTimeout)
{}

SshShellSession::~SshShellSession() = default;

void SshShellSession::send(std::string data)
{
    markHop(Hop::Bridge);
    m_queue.push(Send{std::move(data)});
}

void SshShellSession::resize(uint32_t cols, uint32_t rows)
{
    m_queue.push(Resize{cols, rows});
}

void SshShellSession::addStatsListener(HostStatsListener listener)
{
    // After the end the queue refuses it, and the listener is ended here.
    AddStats add{std::move(listener)};
    // Held in a local variable because the listener is still needed after a refused push; this
    // relies on push() leaving the command untouched when it returns false.
    Command command(std::move(add));
    if (!m_queue.push(std::move(command)))
        std::get<AddStats>(command).listener.end();
}

void SshShellSession::close()
{
    // The stop request reaches a connect or channel opening in progress; the queued Close wakes a
    // worker that is polling the queue.
    m_stop.request_stop();
    m_queue.push(Close{});
}

std::function<void()> SshShellSession::closeQueue()
{
    // Listeners still queued at the end never reached m_stats, so the returned function has to end
    // them. std::function needs a copyable target, and the shared pointer lets its copies use one
    // deque.
    auto late = std::make_shared<std::deque<Command>>(m_queue.close());
    return [late] {
        for (auto& command : *late)
            if (auto* add = std::get_if<AddStats>(&command))
                add->listener.end();
    };
}

// Keeps the session alive after an untrusted host key. There is no shell, so sends and resizes are
// dropped, and statistics listeners are ended at once.
void SshShellSession::waitForClose()
{
    for (;;) {
        for (auto& command : m_queue.take()) {
            if (std::holds_alternative<Close>(command))
                return;
            if (auto* add = std::get_if<AddStats>(&command))
                add->listener.end();
        }
        if (m_stop.stop_requested() || listenerGone())
            return;
        // A new command ends the poll early; the one-second limit makes sure listenerGone() is
        // looked at even when nothing is queued.
        pollfd p{m_queue.fd(), POLLIN, 0};
        ::poll(&p, 1, 1000);
    }
}

void SshShellSession::runSession()
{
    setDestination(m_target.host, m_target.port);
    auto connected = SshConnector::connect(m_target, m_options.limits, m_stop.get_token());
    if (!connected) {
        const SshError& e = connected.error();
        if (e.kind == SshErrorKind::HostKey) {
            // The marker is the whole answer: the app asks the user and opens a new session.
            post(e.message);
            waitForClose();
            finish(std::nullopt);
        } else if (e.kind == SshErrorKind::Cancelled) {
            // A cancelled connect is not reported as an error.
            finish(std::nullopt);
        } else {
            setErrorKind(errorKindOf(e.kind));
            finish(e.message);
        }
        return;
    }
    // The secrets are not needed once logged in.
    OPENSSL_cleanse(m_target.auth.data(), m_target.auth.size());
    // Held here, outside runShell(), so that the channel is freed before its session; libssh frees
    // a session's channels with it, which would leave the channel pointer dangling.
    SshSessionHandle handle = std::move(connected.value());
    // From here on calls answer SSH_AGAIN or zero instead of waiting. The shell loop depends on
    // it: a blocked call would hold up input, resizes and close.
    ssh_set_blocking(handle.get(), 0);
    finish(runShell(handle.get()));
}

std::optional<std::string> SshShellSession::runShell(ssh_session s)
{
    std::unique_ptr<ssh_channel_struct, ChannelDeleter> channel(ssh_channel_new(s));
    ssh_channel ch = channel.get();
    if (!ch)
        return "Could not open a shell channel";
    // One time limit for all three requests: if it is 10 s and opening takes 4, the terminal and
    // the shell share the remaining 6.
    const SshWait wait = SshWait::within(m_options.limits.connect, m_stop.get_token());
    auto opened = driveSsh(
        s, wait, SSH_AGAIN, [&] { return ssh_channel_open_session(ch); }, "opening the shell");
    // Each request runs only if the one before gave SSH_OK; otherwise `opened` keeps the first bad
    // result for the checks below. There, an error comes from driveSsh() itself, such as a cancel,
    // while another value is libssh's own answer.
    if (opened && opened.value() == SSH_OK)
        opened = driveSsh(
            s, wait, SSH_AGAIN,
            [&] {
                return ssh_channel_request_pty_size(ch, m_options.term.c_str(),
                                                    static_cast<int>(m_options.cols),
                                                    static_cast<int>(m_options.rows));
            },
            "requesting a terminal");
    if (opened && opened.value() == SSH_OK)
        opened = driveSsh(
            s, wait, SSH_AGAIN, [&] { return ssh_channel_request_shell(ch); }, "starting the shell");
    if (!opened)
        return opened.error().kind == SshErrorKind::Cancelled ? std::nullopt
                                                              : std::optional(opened.error().message);
    if (opened.value() != SSH_OK)
        return "Could not start a shell: " + toValidUtf8Error(s);

    m_stats.start(s);
    // Only differences of this counter are used, so bytes taken during the connect need not be in
    // it.
    ssh_set_counters(s, &m_socketBytes, nullptr);
    std::unique_ptr<ssh_event_struct, EventDeleter> event(ssh_event_new());
    ssh_event_add_session(event.get(), s);
    // Without the queue's descriptor in the event, a key press would wait until the server sent
    // something or the poll timed out.
    ssh_event_add_fd(event.get(), m_queue.fd(), POLLIN, ignoreWake, nullptr);

    Utf8Chunker chunker;
    std::string input;
    std::size_t inputSent = 0;
    std::string output;
    // Reads land here and only what came is appended: resizing the output for every read would
    // zero up to a whole chunk on each wake-up. A chunk fills from several reads, so the buffer
    // need not hold one, and one of a whole chunk would cost every session 256 KiB while it lives.
    std::vector<char> readBuffer(std::clamp<std::size_t>(m_options.maxChunk, 4096, readBufferBytes));
    std::optional<std::string> failure;
    // Socket bytes taken when the worker last went to sleep, while nothing came in since.
    std::optional<std::uint64_t> sleptAt;
    for (;;) {
        bool closing = false;
        for (auto& command : m_queue.take()) {
            if (auto* send = std::get_if<Send>(&command))
                input += send->data;
            else if (auto* size = std::get_if<Resize>(&command))
                ssh_channel_change_pty_size(ch, static_cast<int>(size->cols), static_cast<int>(size->rows));
            else if (auto* add = std::get_if<AddStats>(&command))
                m_stats.add(std::move(add->listener));
            else
                closing = true;
        }
        // Checked before writing, so input taken in the same round as a close is not sent.
        if (closing || listenerGone())
            break;

        while (inputSent < input.size()) {
            const auto n = ssh_channel_write(
                ch, input.data() + inputSent,
                static_cast<uint32_t>(std::min<std::size_t>(input.size() - inputSent, 65536)));
            if (n == SSH_ERROR)
                return "Sending to the shell failed: " + toValidUtf8Error(s);
            // The channel's window is full. The rest stays in `input` from inputSent on and is
            // tried again in the next round.
            if (n == 0)
                break;
            inputSent += static_cast<std::size_t>(n);
            markHop(Hop::WorkerWrite);
        }
        if (inputSent == input.size()) {
            input.clear();
            inputSent = 0;
        }

        // Read until nothing moves. libssh files what it takes off the socket under its channel
        // during any call on the session, so the stderr read or a statistics channel can take the
        // shell's output after its read: a round that took socket bytes is followed by another.
        bool progressed = true;
        while (progressed && output.size() < m_options.maxChunk) {
            const std::uint64_t taken = m_socketBytes.in_bytes;
            progressed = false;
            for (int isStderr = 0; isStderr <= 1; ++isStderr) {
                const std::size_t old = output.size();
                // With maxChunk 262144 and 250000 bytes held, room is 12144; with 262000 held, it
                // is raised from 144 to 4096, so a chunk can run slightly over the limit. The
                // inner min keeps the subtraction from wrapping when the first read has already
                // gone over.
                const std::size_t room = std::min(
                    std::max<std::size_t>(m_options.maxChunk - std::min(old, m_options.maxChunk), 4096),
                    readBuffer.size());
                const int n = ssh_channel_read_nonblocking(ch, readBuffer.data(), static_cast<uint32_t>(room),
                                                           isStderr);
                if (n > 0)
                    output.append(readBuffer.data(), static_cast<std::size_t>(n));
                // If the counter stood at 5000 before the sleep and still does, bytes read now
                // were already inside libssh when the worker went to sleep.
                if (sleptAt && n > 0 && *sleptAt == m_socketBytes.in_bytes)
                    ++m_heldOutputWaits;
                // Cleared by the first read after a sleep, as later reads may return bytes that
                // arrived since.
                sleptAt.reset();
                if (n == SSH_ERROR) {
                    // Kept instead of returned, so that output read before the error is still
                    // delivered below.
                    failure = "Connection lost: " + toValidUtf8Error(s);
                    break;
                }
                progressed |= n > 0;
            }
            if (failure)
                break;
            // Called in each round, even when the shell is silent, so the statistics advance on
            // the same thread and session.
            m_stats.step(progressed);
            progressed |= m_socketBytes.in_bytes != taken;
        }
        // Noted now, because the exchange below empties `output`.
        const bool full = output.size() >= m_options.maxChunk;
        if (!output.empty())
            markHop(Hop::SocketRead);
        if (!output.empty() && !deliver(chunker.take(std::exchange(output, {}))))
            break;
        if (failure)
            return failure;
        if (ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch)) {
            // Hands over what the chunker still holds, such as the start of a character whose
            // remaining bytes never came.
            deliver(chunker.flush());
            return std::nullopt;
        }
        if (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) {
            deliver(chunker.flush());
            return "Connection lost: " + toValidUtf8Error(s);
        }
        // Reading stopped at the size limit, so libssh may hold more output already. Polling would
        // not report those bytes, so the loop goes round without sleeping.
        if (full)
            continue;
        // Unsent input is tried again after at most 50 ms; otherwise the sleep lasts until the
        // statistics are due, unless the socket or the queue ends it sooner.
        const int timeout = inputSent < input.size() ? 50 : m_stats.msUntilDue();
        const std::uint64_t before = m_socketBytes.in_bytes;
        const int polled = ssh_event_dopoll(event.get(), timeout);
        // Set only when the poll itself took nothing off the socket; otherwise the next read could
        // not tell held output from new output.
        if (m_socketBytes.in_bytes == before)
            sleptAt = before;
        // An error from the poll alone does not end the shell; the session must also report itself
        // closed.
        if (polled == SSH_ERROR && (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR))) {
            deliver(chunker.flush());
            return "Connection lost: " + toValidUtf8Error(s);
        }
    }
    // Closed by the app, or nobody listens any more.
    ssh_event_remove_session(event.get(), s);
    return std::nullopt;
}

} // namespace velkor::native
