#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <qcorotask.h>

#include "tunnel/AppTunnelReplies.h"

namespace velkor {

// A subscription to a tunnel's stats stream: samples, then one error or one end. Destroying it stops
// delivery at once.
class AppTunnelStatsFeed
{
public:
    struct Handlers
    {
        std::function<void(const AppTunnelStats&)> onSample;
        std::function<void()> onError;
        std::function<void()> onEnd;
    };

    virtual ~AppTunnelStatsFeed() = default;
    // Only the first call counts. A feed that has already ended may end inside this call.
    virtual void listen(Handlers handlers) = 0;
};

// The native tunnel operations as the service and the page use them. None of them fails: a call
// that cannot be made answers a not-ok result (or an ended feed) whose message says why.
class AppTunnelBackend
{
public:
    virtual ~AppTunnelBackend() = default;
    virtual QCoro::Task<AppTunnelResult> validate(QString configText) = 0;
    virtual QCoro::Task<AppTunnelResult> connect(QString tunnelId, QString tunnelName,
                                                 QString configText) = 0;
    virtual QCoro::Task<AppTunnelResult> disconnect(QString tunnelId) = 0;
    virtual QCoro::Task<AppTunnelStats> fetchStats(QString tunnelId) = 0;
    virtual QCoro::Task<std::unique_ptr<AppTunnelStatsFeed>> openStatsStream(QString tunnelId) = 0;
    // Tells the native side the routing policy that its dials check: the default mode and kill
    // switch, and the mode of a host whose connection was just admitted (none when host is empty).
    // Without a native side there is nothing to tell.
    virtual QCoro::Task<void> setRouting(QString defaultMode, bool killSwitch, QString host, QString hostMode)
    {
        Q_UNUSED(defaultMode);
        Q_UNUSED(killSwitch);
        Q_UNUSED(host);
        Q_UNUSED(hostMode);
        co_return;
    }
};

} // namespace velkor
