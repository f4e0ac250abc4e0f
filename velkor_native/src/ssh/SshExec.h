#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include <libssh/libssh.h>

namespace velkor::native {

// One command on an exec channel of a non-blocking session, advanced step by step so that a
// worker can run it beside a shell or beside other commands on the same connection.
class SshExec
{
public:
    // Output beyond maxOutput bytes (stdout and stderr each) is dropped and marked truncated.
    SshExec(ssh_session session, std::string command, std::size_t maxOutput = 16u << 20);
    ~SshExec();
    SshExec(const SshExec&) = delete;
    SshExec& operator=(const SshExec&) = delete;

    // What the command reads on its standard input, followed by its end; set before the first step.
    void setInput(std::string input);

    // Advances without blocking. Returns true once the command has finished or failed.
    // Sets *progressed when it moved any bytes or changed state.
    bool step(bool* progressed = nullptr);
    // Steps to the end, waiting on the session's socket in between, for callers with nothing
    // else to serve (blocking or non-blocking session). Fails after idleLimit without progress
    // or on a stop request, and at `deadline` however much it moves. Returns true when the
    // command finished.
    bool
    runToEnd(std::chrono::milliseconds idleLimit, std::stop_token stop = {},
             std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    bool done() const { return m_state == State::Done || m_state == State::Failed; }
    bool failed() const { return m_state == State::Failed; }

    const std::string& out() const { return m_out; }
    const std::string& err() const { return m_err; }
    // Output in arrival order, stdout and stderr interleaved.
    const std::string& combined() const { return m_combined; }
    int exitStatus() const { return m_exitStatus; } // -1 when the server sent none
    bool truncated() const { return m_truncated; }
    const std::string& failure() const { return m_failure; }
    const std::string& command() const { return m_command; }

private:
    enum class State
    {
        Opening,
        Requesting,
        Running,
        Done,
        Failed
    };
    void fail(const std::string& what);
    void giveUp(const std::string& why);
    bool readSome(int isStderr);
    bool writeInput();

    ssh_session m_session;
    ssh_channel m_channel = nullptr;
    std::string m_command;
    std::size_t m_maxOutput;
    State m_state = State::Opening;
    std::string m_out;
    std::string m_err;
    std::string m_combined;
    std::string m_failure;
    std::string m_input;
    std::size_t m_inputSent = 0;
    bool m_hasInput = false;
    bool m_inputEnded = false;
    int m_exitStatus = -1;
    bool m_truncated = false;
};

} // namespace velkor::native
