#pragma once

#include <QObject>

#include "tunnel/AppTunnelStatus.h"

namespace velkor {

// The one App Tunnel service of the run, as the shell sees it: a status that tells its listeners on
// every new value. This base never leaves the disconnected state; the tunnel itself (connecting,
// stats, polling) derives from it and publishes what it learns.
class AppTunnelService : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppTunnelService)

public:
    explicit AppTunnelService(QObject* parent = nullptr) : QObject(parent) {}
    ~AppTunnelService() override = default;

    const AppTunnelStatus& status() const { return m_status; }

    // The service's own code publishes every new value, equal or not; listeners decide what changed.
    void publishStatus(const AppTunnelStatus& status);

Q_SIGNALS:
    void statusChanged(const velkor::AppTunnelStatus& status);

private:
    AppTunnelStatus m_status;
};

} // namespace velkor
