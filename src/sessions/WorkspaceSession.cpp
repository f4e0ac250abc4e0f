#include "sessions/WorkspaceSession.h"

#include "platform/terminal/Terminal.h"

namespace velkor {

WorkspaceSession::WorkspaceSession(QString id, QString groupId, VaultHost host, std::unique_ptr<Terminal> terminal)
    : m_id(std::move(id)), m_groupId(groupId.trimmed().isEmpty() ? m_id : std::move(groupId)),
      m_host(std::move(host)), m_terminal(std::move(terminal))
{}

WorkspaceSession::~WorkspaceSession() = default;

QString WorkspaceSession::logTarget() const
{
    return hostAddressText(m_host) + QStringLiteral(" (") + m_host.title() + QLatin1Char(')');
}

QString hostAddressText(const VaultHost& host)
{
    return host.username() + QLatin1Char('@') + host.host() + QLatin1Char(':') + QString::number(host.port());
}

} // namespace velkor
