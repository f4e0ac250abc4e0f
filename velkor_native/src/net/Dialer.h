#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    // The host as the app named it, when `host` is an address a library resolved (libcurl): the
    // routing policy is kept by that name.
    std::string policyHost{};

    // The name the routing policy knows the destination by.
    const std::string& routedName() const { return policyHost.empty() ? host : policyHost; }

    // "host:port", as every connection text names the destination.
    std::string where() const;
};

// Why a dial failed. kind is Network, Cancelled or Tunnel; code is the getaddrinfo code for
// Resolve and the errno of the last attempt for Connect; message is the text the connecting code
// shows. Tunnel: the destination must go through the App Tunnel, which is not up (or went down).
struct DialError
{
    enum class Stage
    {
        Resolve,
        Connect,
        Timeout,
        Cancelled,
        Tunnel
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

// What a library that resolves names itself (libcurl) is to use: nothing (it resolves the name
// as it likes), the address the dialer found for it, or why the destination is refused.
struct Resolved
{
    std::optional<std::string> address;
    std::optional<Failure> failure;
    // The destination goes through the App Tunnel.
    bool throughTunnel = false;
};

// The one way the library makes TCP connections. The direct dialer is installed by default; a
// tunnel installs its own, which answers destinations inside it with one end of a socket pair
// and hands the rest on to the direct one. Before either is asked, every dial is checked against
// the routing policy (net/TunnelRequirement.h): a destination that must go through the tunnel
// fails while no tunnel is up to carry it.
class Dialer
{
public:
    virtual ~Dialer() = default;

    // True while this dialer carries connections through a tunnel that is up.
    virtual bool carriesTunnel() const { return false; }
    // For a library that resolves the name itself; by default it may.
    virtual Resolved resolveFor(const DialRequest&) { return {}; }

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

// Through the installed dialer, after the routing policy's check.
Dialed dial(const DialRequest& request);
Dialed socketFor(const DialRequest& request, sockaddr_storage& address, socklen_t& length);
Resolved resolveFor(const DialRequest& request);

// A dial failure of the Tunnel stage with this failure's text.
Dialed tunnelRefused(const Failure& failure);

// A connection to host that was lost (a Network or Protocol failure) while it had to go through the
// App Tunnel and the tunnel is not up any more: the tunnel's failure instead, which is what the
// user must act on.
Failure tunnelAware(const std::string& host, std::uint16_t port, Failure failure);

} // namespace velkor::native
