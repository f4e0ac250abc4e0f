// The FTP dialogue over any reply bytes a server could send, in any pieces, between the commands
// the session sends (the login with its secret among them). The secret never reaches a sent line
// of the log, every line is valid UTF-8, the log stays bounded, and what the session reads out of
// the replies (the last reply line, the feature and MLST lines, the size a transfer reply or a
// SIZE reply gives) is read without fault, and a size read is never negative.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Utf8.h"
#include "ftp/FtpDialogue.h"
#include "ftp/FtpListParser.h"
#include "ssh/KnownHostPrefixGuard.h"

namespace {

constexpr std::string_view kSecret = "s3cr3t-Pw";

// What the session sends, picked by one byte; the secret rides only on the login's lines.
const std::string_view kSent[] = {
    "USER velkortest\r\n",
    "PASS s3cr3t-Pw\r\n",
    "ACCT s3cr3t-Pw\r\n",
    "NOOP\r\n",
    "FEAT\r\n",
    "PWD\r\n",
    "EPSV\r\n",
    "MLST /a b\r\n",
    "STOR x\r\n",
    "QUIT\r\n",
    "pass s3cr3t-Pw",
    "user x\r\nPASS s3cr3t-Pw\r\n",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velkor::native;
    FtpDialogue dialogue;
    std::size_t at = 0;
    // Records: a control byte, then for replies a length byte and that many bytes.
    while (at < size) {
        const std::uint8_t control = data[at++];
        switch (control % 6) {
        case 0: {
            const std::string_view line = kSent[(control / 6) % std::size(kSent)];
            dialogue.add('>', line.data(), line.size());
            break;
        }
        case 1:
            dialogue.beginStep();
            break;
        case 2:
            dialogue.endStep();
            break;
        case 3:
            dialogue.startCapture();
            break;
        case 4: {
            const std::vector<std::string> captured = dialogue.stopCapture();
            for (const std::string& line : captured) {
                if (!line.empty() && line[0] == ' ')
                    (void)FtpListParser::parseMlsdLine(line.substr(1));
            }
            if (const std::optional<std::int64_t> named = namedTransferSize(captured); named && *named < 0)
                __builtin_trap();
            break;
        }
        default: {
            if (at >= size)
                break;
            const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
            ++at;
            dialogue.add('<', reinterpret_cast<const char*>(data + at), length);
            at += length;
            break;
        }
        }
    }
    dialogue.endStep();
    if (dialogue.log().size() > FtpDialogue::maxLines)
        __builtin_trap();
    for (const std::string& line : dialogue.lines()) {
        if (toValidUtf8(line) != line)
            __builtin_trap();
        if (line.rfind("> ", 0) == 0 && line.find(kSecret) != std::string::npos)
            __builtin_trap();
    }
    // A failure's text carries the last reply line; it never reads as a marker.
    const std::string reply = dialogue.lastReply();
    if (const std::optional<std::int64_t> size = sizeInReply(reply); size && *size < 0)
        __builtin_trap();
    if (escapeKnownHostPrefix(toValidUtf8(reply)).find(kKnownHostMarkerPrefix) != std::string::npos)
        __builtin_trap();
    return 0;
}
