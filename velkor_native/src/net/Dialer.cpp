/*
 * Holds the process-wide dialer and puts the routing check in front of it. The free functions
 * dial, socketFor and resolveFor fetch the dialer through one shared check, and answer with a
 * tunnel failure when the host must use a tunnel that the dialer does not carry.
 */
#include "net/Dialer.h"

#include <cerrno>
#include <mutex>

#include "net/DirectDialer.h"
#include "net/TunnelRequirement.h"

namespace velkor::native {
namespace {

std::mutex installMutex;

// Returns a reference to the shared pointer itself, so callers must hold installMutex while they
// read or replace it.
std::shared_ptr<Dialer>& slot()
{
    static std::shared_ptr<Dialer> current = std::make_shared<DirectDialer>();
    return current;
}

} // namespace

std::string DialRequest::where() const
{
    return host + ':' + std::to_string(port);
}

// Hands out a shared copy: a dialer replaced during a dial lives on until that dial lets go of it,
// and the lock is not held while connecting.
std::shared_ptr<Dialer> Dialer::installed()
{
    std::lock_guard lock(installMutex);
    return slot();
}

void Dialer::install(std::shared_ptr<Dialer> dialer)
{
    std::lock_guard lock(installMutex);
    slot() = dialer ? std::move(dialer) : std::make_shared<DirectDialer>();
}

namespace {

// The installed dialer, or none when the destination must go through a tunnel that is not up.
std::shared_ptr<Dialer> checked(const DialRequest& request)
{
    // Fetched once, so the dialer that passes the check is the same one that is then used, even if
    // another is installed in between.
    std::shared_ptr<Dialer> d = Dialer::installed();
    if (TunnelRequirement::required(request.routedName()) && !d->carriesTunnel())
        return nullptr;
    return d;
}

std::string whereOf(const DialRequest& request)
{
    return request.routedName() + ':' + std::to_string(request.port);
}

} // namespace

Dialed tunnelRefused(const Failure& failure)
{
    return Dialed{-1, DialError{DialError::Stage::Tunnel, ENETDOWN, failure}};
}

Failure tunnelAware(const std::string& host, std::uint16_t port, Failure failure)
{
    // A lost connection reads as Network or, where the library says no more, Protocol.
    const bool lost = failure.kind == ErrorKind::Network || failure.kind == ErrorKind::Protocol;
    // Other kinds, such as a cancel, pass through unchanged. The failure is replaced only if the
    // host needs the tunnel now and the installed dialer no longer carries one.
    if (!lost || !TunnelRequirement::required(host) || Dialer::installed()->carriesTunnel())
        return failure;
    return TunnelRequirement::wentDown(host + ':' + std::to_string(port));
}

Dialed dial(const DialRequest& request)
{
    const std::shared_ptr<Dialer> d = checked(request);
    if (!d)
        return tunnelRefused(TunnelRequirement::notConnected(whereOf(request)));
    return d->dial(request);
}

Dialed socketFor(const DialRequest& request, sockaddr_storage& address, socklen_t& length)
{
    const std::shared_ptr<Dialer> d = checked(request);
    if (!d)
        return tunnelRefused(TunnelRequirement::notConnected(whereOf(request)));
    return d->socketFor(request, address, length);
}

Resolved resolveFor(const DialRequest& request)
{
    const std::shared_ptr<Dialer> d = checked(request);
    if (!d)
        return Resolved{.address = std::nullopt,
                        .failure = TunnelRequirement::notConnected(whereOf(request)),
                        .throughTunnel = false};
    return d->resolveFor(request);
}

} // namespace velkor::native
