// What a Telnet server sends, negotiations and subnegotiations among its data, in pieces as the
// socket gives them, with the user's input and resizes in between. Data for the terminal is never
// more than what came (no compression is ever let in), the answers grow at most a few bytes for
// each byte received, and after an error nothing more comes out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFail.h"
#include "telnet/TelnetProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using velkor::native::TelnetProtocol;
    TelnetProtocol protocol("xterm-256color", 80, 24);
    if (!protocol.ok())
        return 0;
    std::size_t received = 0;
    std::size_t data_out = 0;
    std::size_t typed = 0;
    std::size_t i = 0;
    // Each step: a control byte, then that many bytes (low six bits, plus one) from the server
    // (once, or many times over), or a resize or some typed input.
    while (i < size) {
        const std::uint8_t control = data[i++];
        const std::size_t n = std::min<std::size_t>((control & 0x3F) + 1, size - i);
        const bool hadError = protocol.error().has_value();
        const std::size_t answersBefore = protocol.toServer().size();
        switch (control >> 6) {
        case 0:
            protocol.receive(reinterpret_cast<const char*>(data + i), n);
            received += n;
            break;
        case 1: {
            // The bytes over and over in one read, past libtelnet's 16 KiB subnegotiation limit.
            if (n == 0)
                break;
            std::string many;
            const std::size_t times = 1 + (std::size_t(data[i]) << 8) / n;
            for (std::size_t k = 0; k < times; ++k)
                many.append(reinterpret_cast<const char*>(data + i), n);
            protocol.receive(many.data(), many.size());
            received += many.size();
            break;
        }
        case 2:
            protocol.resize(n > 1 ? data[i] * 300u : 0xFFFFFFFFu, n > 2 ? data[i + 1] * 300u : 255u);
            break;
        case 3:
            protocol.sendInput(std::string(reinterpret_cast<const char*>(data + i), n));
            typed += n;
            break;
        }
        i += n;
        if (protocol.compressionReachedLibtelnet())
            velkor::fuzz::fail(__LINE__);
        if (hadError && protocol.toServer().size() != answersBefore)
            velkor::fuzz::fail(__LINE__);
        data_out += protocol.data().size();
        protocol.data().clear();
        if (data_out > received)
            velkor::fuzz::fail(__LINE__);
        // A window-size report is at most 13 bytes, a terminal-type answer 20, a refusal 3; typed
        // bytes at most double; so the answers stay within a small multiple of what came in.
        if (protocol.toServer().size() > 8 * received + 2 * typed + 64 * (i + 1))
            velkor::fuzz::fail(__LINE__);
        // The answers are sent on; what is left need not grow without end.
        if (protocol.toServer().size() > 1 << 20)
            protocol.toServer().clear();
    }
    return 0;
}
