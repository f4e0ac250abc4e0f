#pragma once

#include <string>
#include <string_view>

#include "core/Outcome.h"

namespace velkor::native {

// How a host's connections may leave, as the app's routing policy names it.
enum class RouteMode
{
    System,
    Prefer,
    Require
};

// "system", "prefer" or "require" (trimmed, any case); anything else reads as Prefer.
RouteMode routeModeNamed(std::string_view name);

// The app's routing policy as every dial sees it: the default mode, the kill switch, the mode each
// host had when its connection was last admitted, whether a tunnel is selected, and the hosts the
// tunnel carried. The app's own check admits a connection; this is asked again by each dial, its
// retries and its reconnects, so that nothing admitted for the tunnel goes out beside it.
class TunnelRequirement
{
public:
    static void setPolicy(RouteMode defaultMode, bool killSwitch);
    // An admitted connection to this host: its mode from now on, and it starts again from the policy.
    static void setHostMode(std::string_view host, RouteMode mode);
    // From the start of a connect until a disconnect, a failed connect or the peer's death.
    static void setTunnelSelected(bool selected);
    // A connection to this host went through the tunnel: a later dial of it never goes direct
    // until the host is admitted again or the user takes the tunnel down.
    static void noteCarried(std::string_view host);
    static void forgetCarried();

    // True when a dial of this host must go through the tunnel and must fail while it is down.
    static bool required(std::string_view host);
    // The failure of such a dial while the tunnel is not up.
    static Failure notConnected(const std::string& where);
    // The failure of a connection the tunnel carried when the tunnel went down under it.
    static Failure wentDown(const std::string& where);

    // Back to the start (tests).
    static void reset();
};

} // namespace velkor::native
