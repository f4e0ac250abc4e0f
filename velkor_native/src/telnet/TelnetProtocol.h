#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace velkor::native {

// The Telnet protocol between the server's bytes and the terminal, without a socket: libtelnet
// parses what the server sends and answers its option requests (window size, terminal type,
// echo, binary); the terminal's data and the bytes for the server come out. A request for a state
// already in force gets no answer (libtelnet's RFC 1143 state), so two well-behaved ends never
// loop. Compression is never agreed to: a server that starts it anyway is a protocol error, and
// nothing it sends after that is parsed.
class TelnetProtocol
{
public:
    TelnetProtocol(std::string term, uint32_t cols, uint32_t rows);
    ~TelnetProtocol();
    TelnetProtocol(const TelnetProtocol&) = delete;
    TelnetProtocol& operator=(const TelnetProtocol&) = delete;

    bool ok() const { return m_telnet != nullptr; }
    // Bytes from the server. Data for the terminal gathers in data(), answers in toServer().
    // Nothing more is taken once error() is set.
    void receive(const char* bytes, std::size_t size);
    // The user's input, escaped for the wire (a bare CR as CR NUL unless binary is agreed).
    void sendInput(std::string_view input);
    // A new window size, reported when the server asked for it.
    void resize(uint32_t cols, uint32_t rows);

    std::string& data() { return m_data; }
    std::string& toServer() { return m_toServer; }
    const std::optional<std::string>& error() const { return m_error; }
    // Whether libtelnet itself met a compression start, which the cutter is there to prevent
    // (the fuzz target checks that it never does).
    bool compressionReachedLibtelnet() const { return m_compressionReachedLibtelnet; }

private:
    // Follows libtelnet's reading of the stream to cut it into the pieces it is given: each
    // ends where a subnegotiation ends (libtelnet reads on after some of those by calling
    // itself, one level deeper for each in the same piece), or just before the option byte of
    // a subnegotiation that starts compression.
    class PieceCutter
    {
    public:
        // The length of the next piece; `compression` says whether it stops before compression.
        std::size_t next(const unsigned char* bytes, std::size_t size, bool& compression);

    private:
        enum class State : uint8_t
        {
            Data,
            Iac,
            Negotiation,
            SubOption,
            SubData,
            SubIac
        };
        void afterIac(unsigned char byte);
        // Takes a byte into the subnegotiation as libtelnet buffers it; false past its limit.
        bool buffered(unsigned char byte);
        // Whether libtelnet, ending this subnegotiation by mistake, skips the byte that ended it.
        bool readsOnAfresh() const;
        State m_state = State::Data;
        unsigned char m_option = 0;
        // What libtelnet's reading of ENVIRON depends on: the first two bytes and the last.
        unsigned char m_first = 0;
        unsigned char m_second = 0;
        unsigned char m_last = 0;
        std::size_t m_subBytes = 0;
    };

    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(telnet_event_t* event);
    void sendWindowSize();
    void fail(std::string why);

    std::string m_term;
    uint32_t m_cols;
    uint32_t m_rows;
    telnet_t* m_telnet = nullptr;
    PieceCutter m_cutter;
    std::string m_data;
    std::string m_toServer;
    std::optional<std::string> m_error;
    bool m_compressionReachedLibtelnet = false;
    bool m_windowSizeOn = false;
    bool m_binaryOut = false;
};

} // namespace velkor::native
