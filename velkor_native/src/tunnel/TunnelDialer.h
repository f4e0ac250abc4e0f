#pragma once

#include <memory>

#include "net/DirectDialer.h"

namespace velkor::native::wg {

class WgDevice;
class TunnelStack;

// Installed while the App Tunnel is up: a destination inside the AllowedIPs is reached through
// the tunnel's stack (one end of a socket pair), anything else directly. Names are resolved by
// the config's DNS servers through the tunnel when it gives some; a name that must go through the
// tunnel is never given to the system resolver.
class TunnelDialer final : public Dialer
{
public:
    TunnelDialer(std::shared_ptr<WgDevice> device, std::shared_ptr<TunnelStack> stack);

    bool carriesTunnel() const override;
    Dialed dial(const DialRequest& request) override;
    Dialed socketFor(const DialRequest& request, sockaddr_storage& address, socklen_t& length) override;
    // A name is resolved here through the tunnel's DNS servers, so that libcurl asks no other.
    Resolved resolveFor(const DialRequest& request) override;

private:
    // The IPv4 address for the host (numeric, through the tunnel's DNS, or the system resolver);
    // nullopt with the failure when there is none.
    std::optional<std::uint32_t> resolve(const DialRequest& request, Dialed& failure) const;
    Dialed dialThrough(const DialRequest& request, std::uint32_t address) const;

    std::shared_ptr<WgDevice> m_device;
    std::shared_ptr<TunnelStack> m_stack;
    DirectDialer m_direct;
};

} // namespace velkor::native::wg
