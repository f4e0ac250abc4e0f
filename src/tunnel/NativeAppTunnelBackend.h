#pragma once

#include "tunnel/AppTunnelBackend.h"

namespace velkor {

class NativeApi;

// The tunnel operations of the native library (tunnelValidate ... tunnelStatsStream), their map
// replies read as results and samples.
class NativeAppTunnelBackend final : public AppTunnelBackend
{
public:
    explicit NativeAppTunnelBackend(NativeApi& api) : m_api(api) {}

    QCoro::Task<AppTunnelResult> validate(QString configText) override;
    QCoro::Task<AppTunnelResult> connect(QString tunnelId, QString tunnelName, QString configText) override;
    QCoro::Task<AppTunnelResult> disconnect(QString tunnelId) override;
    QCoro::Task<AppTunnelStats> fetchStats(QString tunnelId) override;
    QCoro::Task<std::unique_ptr<AppTunnelStatsFeed>> openStatsStream(QString tunnelId) override;
    QCoro::Task<void> setRouting(QString defaultMode, bool killSwitch, QString host,
                                 QString hostMode) override;

private:
    NativeApi& m_api;
};

// A feed with nothing in it: it ends as soon as it is listened to.
std::unique_ptr<AppTunnelStatsFeed> endedStatsFeed();

} // namespace velkor
