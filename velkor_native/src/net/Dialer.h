#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Outcome.h"

namespace velkor::native {

// One TCP connection to make: where to, by when, and who may call it off.
struct DialRequest
{
    std::string host{};
    uint16_t port = 0;
    std::chrono::steady_clock::time_point deadline{};
    // Asked between waits; true ends the dial as cancelled.
    std::function<bool()> cancelled{};
    // When set, the wait also ends as soon as this descriptor is readable (a worker's command
    // queue) and cancelled is asked at once; cancelled then takes what made it readable.
    int wakeFd = -1;
    // The socket comes back in blocking mode (FreeRDP reads and writes it so).
    bool blocking = false;

    // "host:port", as every connection text names the destination.
    std::string where() const;
};

// Why a dial failed. kind is Network or Cancelled; code is the getaddrinfo code for Resolve and
// the errno of the last attempt for Connect; message is the text the connecting code shows.
struct DialError
{
    enum class Stage
    {
        Resolve,
        Connect,
        Timeout,
        Cancelled
    };
    Stage stage = Stage::Connect;
    int code = 0;
    Failure failure;
};

// A socket (close-on-exec, TCP_NODELAY, owned by the caller) or why there is none.
struct Dialed
{
    int fd = -1;
    DialError error;

    bool ok() const { return fd >= 0; }
};

// The one way the library makes TCP connections. The direct dialer is installed by default; a
// tunnel installs its own, which answers destinations inside it with one end of a socket pair
// and hands the rest on to the direct one.
class Dialer
{
public:
    virtual ~Dialer() = default;

    // Resolves the host and tries each address in turn until one connects or the deadline passes.
    virtual Dialed dial(const DialRequest& request) = 0;
    // For a library that connects the socket itself (libcurl 7.88 calls connect() on every socket
    // it is given, CURL_SOCKOPT_ALREADY_CONNECTED notwithstanding): a socket, not yet connected,
    // for the address it resolved. The dialer may point the address elsewhere (a tunnel's own
    // end); the library then connects to what the address holds. request names it for texts.
    virtual Dialed socketFor(const DialRequest& request, sockaddr_storage& address, socklen_t& length) = 0;

    // The installed dialer; never null.
    static std::shared_ptr<Dialer> installed();
    // Installs a dialer for the connections made from now on; null restores the direct one.
    static void install(std::shared_ptr<Dialer> dialer);
};

// Shorthands through the installed dialer.
Dialed dial(const DialRequest& request);
Dialed socketFor(const DialRequest& request, sockaddr_storage& address, socklen_t& length);

} // namespace velkor::native
