#include "telnet/TelnetProtocol.h"

#include <algorithm>
#include <cstddef>

// libtelnet.h uses size_t without including its header.
#include <libtelnet.h>

#include "common/Utf8.h"

namespace velkor::native {
namespace {

// What we agree to: window size and terminal type on our side; echo and suppress-go-ahead
// on the server's; binary both ways so that UTF-8 passes unchanged. Nothing else, compression
// included, which libtelnet would otherwise switch on for any server that announces it.
const telnet_telopt_t telnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {-1, 0, 0},
};

// libtelnet drops a subnegotiation longer than its largest buffer and reads on as data.
constexpr std::size_t kLibtelnetSubLimit = 16384;

const char* const kCompressionRefused =
    "Telnet protocol error: the server turned on compression, which was not agreed";

} // namespace

// Mirrors libtelnet's parser state (0.21) just far enough to see where subnegotiations end and
// "IAC SB COMPRESS2" comes, so that libtelnet never gets the byte that would make it inflate.
std::size_t TelnetProtocol::PieceCutter::next(const unsigned char* bytes, std::size_t size, bool& compression)
{
    compression = false;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        switch (m_state) {
        case State::Data:
            if (b == TELNET_IAC)
                m_state = State::Iac;
            break;
        case State::Iac:
            afterIac(b);
            break;
        case State::Negotiation:
            m_state = State::Data;
            break;
        case State::SubOption:
            if (b == TELNET_TELOPT_COMPRESS2) {
                compression = true;
                return i;
            }
            m_option = b;
            m_subBytes = 0;
            m_state = State::SubData;
            break;
        case State::SubData:
            if (b == TELNET_IAC)
                m_state = State::SubIac;
            else if (!buffered(b))
                m_state = State::Data;
            break;
        case State::SubIac:
            if (b == TELNET_IAC) {
                m_state = buffered(b) ? State::SubData : State::Data;
                break;
            }
            // The subnegotiation ends here. After any other byte than SE libtelnet reads that
            // byte as a command, unless it took the subnegotiation as one that makes it read on
            // afresh: then it skips the byte and reads the next one as a command.
            if (b == TELNET_SE)
                m_state = State::Data;
            else if (readsOnAfresh())
                m_state = State::Iac;
            else
                afterIac(b);
            return i + 1;
        }
    }
    return size;
}

bool TelnetProtocol::PieceCutter::buffered(unsigned char byte)
{
    if (m_subBytes == kLibtelnetSubLimit)
        return false;
    if (m_subBytes == 0)
        m_first = byte;
    else if (m_subBytes == 1)
        m_second = byte;
    m_last = byte;
    ++m_subBytes;
    return true;
}

// libtelnet 0.21's _subnegotiate answers "read on afresh" (non-zero) for COMPRESS2, which never
// gets this far, and for an ENVIRON or NEW-ENVIRON subnegotiation its _environ_telnet takes as
// well formed: a command (IS, SEND, INFO) alone, or followed by VAR or USERVAR and not ending
// with ESC.
bool TelnetProtocol::PieceCutter::readsOnAfresh() const
{
    if (m_option != TELNET_TELOPT_ENVIRON && m_option != TELNET_TELOPT_NEW_ENVIRON)
        return false;
    if (m_subBytes == 0 ||
        (m_first != TELNET_ENVIRON_IS && m_first != TELNET_ENVIRON_SEND && m_first != TELNET_ENVIRON_INFO))
        return false;
    if (m_subBytes == 1)
        return true;
    return (m_second == TELNET_ENVIRON_VAR || m_second == TELNET_ENVIRON_USERVAR) &&
           m_last != TELNET_ENVIRON_ESC;
}

void TelnetProtocol::PieceCutter::afterIac(unsigned char byte)
{
    switch (byte) {
    case TELNET_SB:
        m_state = State::SubOption;
        break;
    case TELNET_WILL:
    case TELNET_WONT:
    case TELNET_DO:
    case TELNET_DONT:
        m_state = State::Negotiation;
        break;
    default:
        m_state = State::Data;
        break;
    }
}

TelnetProtocol::TelnetProtocol(std::string term, uint32_t cols, uint32_t rows)
    : m_term(std::move(term)), m_cols(cols), m_rows(rows),
      m_telnet(telnet_init(telnetOptions, &TelnetProtocol::onEvent, 0, this))
{}

TelnetProtocol::~TelnetProtocol()
{
    if (m_telnet)
        telnet_free(m_telnet);
}

void TelnetProtocol::receive(const char* bytes, std::size_t size)
{
    if (!m_telnet || m_error)
        return;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes);
    while (size > 0 && !m_error) {
        bool compression = false;
        const std::size_t piece = m_cutter.next(at, size, compression);
        telnet_recv(m_telnet, reinterpret_cast<const char*>(at), piece);
        if (compression)
            fail(kCompressionRefused);
        at += piece;
        size -= piece;
    }
}

void TelnetProtocol::fail(std::string why)
{
    if (!m_error)
        m_error = std::move(why);
}

void TelnetProtocol::onEvent(telnet_t*, telnet_event_t* event, void* self)
{
    static_cast<TelnetProtocol*>(self)->handle(event);
}

void TelnetProtocol::handle(telnet_event_t* event)
{
    if ((event->type == TELNET_EV_SUBNEGOTIATION && event->sub.telopt == TELNET_TELOPT_COMPRESS2) ||
        (event->type == TELNET_EV_COMPRESS && event->compress.state))
        m_compressionReachedLibtelnet = true;
    // After an error libtelnet may still be in the middle of a buffer: nothing more counts.
    if (m_error)
        return;
    switch (event->type) {
    case TELNET_EV_DATA:
        m_data.append(event->data.buffer, event->data.size);
        break;
    case TELNET_EV_SEND:
        m_toServer.append(event->data.buffer, event->data.size);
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
            telnet_ttype_is(m_telnet, m_term.c_str());
        break;
    case TELNET_EV_SUBNEGOTIATION:
        // The cutter keeps this from libtelnet; should it ever miss one, the inflated rest is
        // dropped here rather than shown.
        if (event->sub.telopt == TELNET_TELOPT_COMPRESS2)
            fail(kCompressionRefused);
        break;
    case TELNET_EV_COMPRESS:
        if (event->compress.state)
            fail(kCompressionRefused);
        break;
    case TELNET_EV_ERROR:
        fail("Telnet protocol error: " + toValidUtf8(event->error.msg ? event->error.msg : "unknown"));
        break;
    default:
        break;
    }
}

void TelnetProtocol::resize(uint32_t cols, uint32_t rows)
{
    m_cols = cols;
    m_rows = rows;
    sendWindowSize();
}

void TelnetProtocol::sendWindowSize()
{
    if (!m_windowSizeOn || !m_telnet || m_error)
        return;
    const auto clamp16 = [](uint32_t v) { return static_cast<unsigned>(std::min<uint32_t>(v, 0xFFFF)); };
    const unsigned cols = clamp16(m_cols), rows = clamp16(m_rows);
    const char size[4] = {static_cast<char>(cols >> 8), static_cast<char>(cols & 0xFF),
                          static_cast<char>(rows >> 8), static_cast<char>(rows & 0xFF)};
    // telnet_subnegotiation doubles any IAC byte inside the sizes.
    telnet_subnegotiation(m_telnet, TELNET_TELOPT_NAWS, size, sizeof size);
}

void TelnetProtocol::sendInput(std::string_view input)
{
    if (!m_telnet || m_error)
        return;
    if (m_binaryOut) {
        telnet_send(m_telnet, input.data(), input.size());
        return;
    }
    // A network virtual terminal takes a bare CR as CR NUL.
    std::string nvt;
    nvt.reserve(input.size() + 8);
    for (std::size_t i = 0; i < input.size(); ++i) {
        nvt += input[i];
        if (input[i] == '\r' && (i + 1 >= input.size() || input[i + 1] != '\n'))
            nvt += '\0';
    }
    telnet_send(m_telnet, nvt.data(), nvt.size());
}

} // namespace velkor::native
