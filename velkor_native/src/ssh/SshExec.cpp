/*
 * Drives one remote command through a small state machine: open the channel, request the command,
 * then move input and output until the server signals the end. step() moves it forward, and a
 * libssh call that answers SSH_AGAIN leaves the state as it is, so the next step repeats it.
 * runToEnd() wraps step() in a wait loop with an idle limit and a fixed deadline. A failure ends
 * in State::Failed with a text, after which step() makes no more calls on the channel.
 */
#include "ssh/SshExec.h"

#include <algorithm>

#include "ssh/SshWait.h"

namespace velkor::native {

SshExec::SshExec(ssh_session session, std::string command, std::size_t maxOutput)
    : m_session(session), m_channel(ssh_channel_new(session)), m_command(std::move(command)),
      m_maxOutput(maxOutput)
{
    // Without a channel the object is Failed from the start: step() returns true at once and
    // runToEnd() returns false, so no null channel reaches libssh.
    if (!m_channel)
        fail("could not create a channel");
}

SshExec::~SshExec()
{
    if (m_channel) {
        // A command given up on (time-out, close) is told to stop; closing alone leaves it running.
        if (m_state == State::Running && ssh_channel_is_open(m_channel))
            ssh_channel_request_send_signal(m_channel, "TERM");
        if (ssh_channel_is_open(m_channel))
            ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
    }
}

void SshExec::setInput(std::string input)
{
    m_input = std::move(input);
    // Kept apart from the text itself: an empty input still sends an end of input, while without
    // setInput() none is sent.
    m_hasInput = true;
}

void SshExec::fail(const std::string& what)
{
    m_state = State::Failed;
    // The session's error text is copied now, because a later libssh call on the same session may
    // replace it.
    m_failure = what + ": " + toValidUtf8Error(m_session);
}

void SshExec::giveUp(const std::string& why)
{
    // Told to stop, as the destructor would for a running command.
    if (m_state == State::Running && ssh_channel_is_open(m_channel))
        ssh_channel_request_send_signal(m_channel, "TERM");
    // Set only after the check above, which needs Running. The destructor then sees Failed and
    // sends no second TERM.
    m_state = State::Failed;
    m_failure = why;
}

bool SshExec::readSome(int isStderr)
{
    char buf[32768];
    bool any = false;
    for (;;) {
        const int n = ssh_channel_read_nonblocking(m_channel, buf, sizeof buf, isStderr);
        if (n == SSH_ERROR) {
            fail("reading the command's output failed");
            return any;
        }
        // Zero or another negative code only means nothing to read at this moment; step() decides
        // whether the command has ended.
        if (n <= 0)
            return any;
        any = true;
        std::string& target = isStderr ? m_err : m_out;
        // With m_maxOutput 100, 90 bytes held and 30 read, room is 10: 10 bytes are kept and 20
        // dropped. Reading goes on past the limit, so that the channel's window does not fill up
        // and stall the command.
        const std::size_t room = target.size() < m_maxOutput ? m_maxOutput - target.size() : 0;
        const std::size_t take = std::min<std::size_t>(room, static_cast<std::size_t>(n));
        if (take < static_cast<std::size_t>(n))
            m_truncated = true;
        target.append(buf, take);
        // Limited only through the two streams, so it can grow to twice m_maxOutput.
        m_combined.append(buf, take);
    }
}

bool SshExec::writeInput()
{
    bool any = false;
    while (m_inputSent < m_input.size()) {
        const int n = ssh_channel_write(m_channel, m_input.data() + m_inputSent,
                                        uint32_t(std::min<std::size_t>(m_input.size() - m_inputSent, 32768)));
        if (n == SSH_ERROR) {
            fail("writing the command's input failed");
            return any;
        }
        if (n <= 0)
            return any; // the window is full: the rest at a later step
        m_inputSent += std::size_t(n);
        any = true;
    }
    // Reached only once all input is sent. On SSH_AGAIN m_inputEnded stays false, and the next
    // step skips the loop and tries the end again.
    const int rc = ssh_channel_send_eof(m_channel);
    if (rc == SSH_ERROR) {
        fail("ending the command's input failed");
        return any;
    }
    if (rc == SSH_OK)
        m_inputEnded = true;
    return true;
}

bool SshExec::runToEnd(std::chrono::milliseconds idleLimit, std::stop_token stop,
                       std::chrono::steady_clock::time_point deadline)
{
    SshWait wait = SshWait::within(idleLimit, stop);
    for (;;) {
        bool progressed = false;
        // Stepping comes before the stop and time checks, so a command that ends in this very
        // round still counts as finished.
        if (step(&progressed))
            return !failed();
        if (wait.stop.stop_requested()) {
            giveUp("cancelled");
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            giveUp("the command did not finish in time");
            return false;
        }
        // Progress restarts the idle limit but never moves the overall deadline.
        if (progressed)
            wait = SshWait::within(idleLimit, stop);
        else if (wait.expired()) {
            giveUp("the command did not answer in time");
            return false;
        }
        if (wait.deadline > deadline)
            wait.deadline = deadline;
        // The poll is not woken by the stop token, so it lasts at most 100 ms; with 30 ms left it
        // lasts 30.
        waitOnSshSocket(m_session, std::min(wait.remainingMs(), 100));
    }
}

bool SshExec::step(bool* progressed)
{
    bool moved = false;
    if (m_state == State::Opening) {
        const int rc = ssh_channel_open_session(m_channel);
        if (rc == SSH_OK) {
            m_state = State::Requesting;
            moved = true;
        } else if (rc != SSH_AGAIN) {
            fail("could not open a channel");
        }
    }
    // Not an else branch: when the server's answers are already there, one step can open, request
    // and start reading.
    if (m_state == State::Requesting) {
        const int rc = ssh_channel_request_exec(m_channel, m_command.c_str());
        if (rc == SSH_OK) {
            m_state = State::Running;
            moved = true;
        } else if (rc != SSH_AGAIN) {
            fail("the server refused to run the command");
        }
    }
    if (m_state == State::Running && m_hasInput && !m_inputEnded)
        moved |= writeInput();
    if (m_state == State::Running) {
        moved |= readSome(0);
        // The state is checked again after each read, since readSome() may have switched it to
        // Failed.
        if (m_state == State::Running)
            moved |= readSome(1);
        if (m_state == State::Running && ssh_channel_is_eof(m_channel)) {
            // The exit status comes with EOF or just after it; a closed channel has nothing more.
            const int status = ssh_channel_get_exit_status(m_channel);
            // EOF without a status keeps the command Running until a later step finds the status
            // or a closed channel.
            if (status != -1 || ssh_channel_is_closed(m_channel)) {
                m_exitStatus = status;
                m_state = State::Done;
                moved = true;
            }
        } else if (m_state == State::Running && ssh_channel_is_closed(m_channel)) {
            m_state = State::Done;
            moved = true;
        }
    }
    // Added to the caller's flag, so one flag can gather the progress of several commands; the
    // caller has to clear it before each round.
    if (progressed)
        *progressed = *progressed || moved || done();
    return done();
}

} // namespace velkor::native
