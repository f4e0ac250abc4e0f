#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkor::native {

// The FTP conversation as libcurl reports it, kept as dialogue lines ("> " sent, "< " received,
// "* " our own notes). Everything we send from USER until the server answers the login shows
// masked. Replies may arrive in pieces; a line is kept once it is complete.
class FtpDialogue
{
public:
    static constexpr std::size_t maxLines = 1000;

    // Bytes sent ('>') or received ('<').
    void add(char direction, const char* data, std::size_t size);
    // A new step: its replies explain its failure, not an earlier one's.
    void beginStep();
    // The step is over: a reply line left without its line break counts as complete.
    void endStep();
    void note(const std::string& text);

    // The last line of the last reply (code and blank), empty when none came in this step.
    const std::string& lastReply() const { return m_lastReply; }
    std::vector<std::string> lines() const { return {m_log.begin(), m_log.end()}; }
    const std::deque<std::string>& log() const { return m_log; }
    void setLog(std::deque<std::string> log) { m_log = std::move(log); }

    // The received lines from here to stopCapture(), as they came.
    void startCapture();
    std::vector<std::string> stopCapture();

private:
    void push(char direction, std::string line);

    std::deque<std::string> m_log;
    std::string m_partialIn;
    std::string m_lastReply;
    std::vector<std::string> m_captured;
    bool m_capture = false;
    bool m_inLogin = false; // USER sent, the login not answered yet
};

// The size the reply that opens a transfer names, as in "150 ... for a (5 bytes).txt (1024
// bytes).": the last "(n bytes)", which follows the file's name.
std::optional<std::int64_t> namedTransferSize(const std::vector<std::string>& replies);
// The size a reply to SIZE ("213 1024") gives.
std::optional<std::int64_t> sizeInReply(const std::string& reply);

} // namespace velkor::native
