#include "ftp/FtpDialogue.h"

#include <cctype>
#include <charconv>
#include <string_view>
#include <utility>

#include "common/Utf8.h"

namespace velkor::native {
namespace {

std::string lowerPrefix(std::string_view s, std::size_t n)
{
    std::string out(s.substr(0, n));
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The decimal number s starts with and where it ends; none without a digit first or beyond int64.
std::optional<std::pair<std::int64_t, size_t>> leadingNumber(std::string_view s)
{
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc())
        return std::nullopt;
    return std::pair{value, static_cast<size_t>(end - s.data())};
}

} // namespace

void FtpDialogue::add(char direction, const char* data, std::size_t size)
{
    std::string buffer;
    if (direction == '<') {
        m_partialIn.append(data, size);
        buffer.swap(m_partialIn);
    } else
        buffer.assign(data, size);
    std::string_view rest(buffer);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            if (direction == '<')
                m_partialIn.assign(rest);
            else
                push(direction, std::string(rest));
            break;
        }
        std::string line(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        push(direction, std::move(line));
    }
}

void FtpDialogue::beginStep()
{
    m_lastReply.clear();
    m_partialIn.clear();
}

void FtpDialogue::endStep()
{
    if (!m_partialIn.empty())
        add('<', "\n", 1);
}

void FtpDialogue::note(const std::string& text)
{
    m_log.push_back(toValidUtf8("* " + text));
    if (m_log.size() > maxLines)
        m_log.pop_front();
}

void FtpDialogue::startCapture()
{
    m_captured.clear();
    m_capture = true;
}

std::vector<std::string> FtpDialogue::stopCapture()
{
    m_capture = false;
    return std::exchange(m_captured, {});
}

void FtpDialogue::push(char direction, std::string line)
{
    if (direction == '>') {
        const std::string verb = lowerPrefix(line, 5);
        if (m_inLogin) {
            // From USER until the server answers the login, every line we send is masked, so
            // nothing that rode along with the password reaches the log or an error text.
            line = verb == "pass " || verb == "acct " ? line.substr(0, 4) + " ****" : "****";
        } else if (verb == "user ") {
            m_inLogin = true;
        } else if (verb == "pass " || verb == "acct ") {
            line = line.substr(0, 4) + " ****";
            m_inLogin = true;
        }
    } else {
        if (m_capture)
            m_captured.push_back(line);
        // The last line of a reply carries its code and a blank; it explains failures.
        if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ') {
            m_lastReply = line;
            // 331 and 332 ask for the password or the account: the login goes on.
            if (m_inLogin && line.compare(0, 3, "331") != 0 && line.compare(0, 3, "332") != 0)
                m_inLogin = false;
        }
    }
    m_log.push_back(toValidUtf8(std::string(1, direction) + " " + line));
    if (m_log.size() > maxLines)
        m_log.pop_front();
}

// The size the reply that opens a transfer names, as in "150 ... for a (5 bytes).txt (1024
// bytes).": the last "(n bytes)", which follows the file's name.
std::optional<std::int64_t> namedTransferSize(const std::vector<std::string>& replies)
{
    for (const std::string& line : replies) {
        if (line.rfind("150 ", 0) != 0 && line.rfind("125 ", 0) != 0)
            continue;
        const size_t bytes = line.rfind(" bytes)");
        const size_t open = bytes == std::string::npos ? std::string::npos : line.rfind('(', bytes);
        if (open == std::string::npos)
            return std::nullopt;
        const std::string_view digits = std::string_view(line).substr(open + 1, bytes - open - 1);
        const auto number = leadingNumber(digits);
        if (!number || number->second != digits.size())
            return std::nullopt;
        return number->first;
    }
    return std::nullopt;
}

std::optional<std::int64_t> sizeInReply(const std::string& reply)
{
    if (reply.rfind("213 ", 0) != 0)
        return std::nullopt;
    const auto number = leadingNumber(std::string_view(reply).substr(4));
    return number ? std::optional(number->first) : std::nullopt;
}

} // namespace velkor::native
