#include "tunnel/AppTunnelService.h"

namespace velkor {

void AppTunnelService::publishStatus(const AppTunnelStatus& status)
{
    m_status = status;
    Q_EMIT statusChanged(m_status);
}

} // namespace velkor
