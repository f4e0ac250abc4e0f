#pragma once

#include "net/Dialer.h"

namespace velkor::native {

// Connects from this machine: getaddrinfo, then a non-blocking connect per address, polled
// until it completes, fails, the deadline passes or the request is cancelled.
class DirectDialer final : public Dialer
{
public:
    Dialed dial(const DialRequest& request) override;
    // The address stays as it is.
    Dialed socketFor(const DialRequest& request, sockaddr_storage& address, socklen_t& length) override;
};

} // namespace velkor::native
