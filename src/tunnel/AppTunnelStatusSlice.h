#pragma once

#include <functional>
#include <optional>

#include "tunnel/AppTunnelStatus.h"

namespace velkor {

class LogBook;

// The home state's share of the App Tunnel: the status the service told last, and one log entry
// for each change of state or tunnel. Changes go through the home state's update batch, so the
// pages hear of them with the rest of the batch.
class AppTunnelStatusSlice final
{
public:
    // Runs a change inside the owner's update for this slice's concern.
    using Batch = std::function<void(const std::function<void()>& change)>;

    AppTunnelStatusSlice(LogBook& log, Batch batch);

    const std::optional<AppTunnelStatus>& last() const { return m_last; }
    // The status at start, taken as it is: nothing is logged for it.
    void startWith(const AppTunnelStatus& status) { m_last = status; }
    // A status the service told: kept, and logged when the state or the tunnel changed.
    void take(const AppTunnelStatus& status);

private:
    LogBook& m_log;
    Batch m_batch;
    std::optional<AppTunnelStatus> m_last;
};

} // namespace velkor
