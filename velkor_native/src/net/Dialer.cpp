#include "net/Dialer.h"

#include <mutex>

#include "net/DirectDialer.h"

namespace velkor::native {
namespace {

std::mutex installMutex;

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

Dialed dial(const DialRequest& request)
{
    return Dialer::installed()->dial(request);
}

Dialed socketFor(const DialRequest& request, sockaddr_storage& address, socklen_t& length)
{
    return Dialer::installed()->socketFor(request, address, length);
}

} // namespace velkor::native
