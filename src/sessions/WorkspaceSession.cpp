/*
 * Keeps one session's record, passes terminal and split questions to its driver, which must not be
 * null, and builds the texts that name hosts and groups.
 */
#include "sessions/WorkspaceSession.h"

#include "sessions/SessionDriver.h"

namespace velkor {

// The fallback reads m_id, not the moved-from parameter; this works because m_id is declared
// first. A groupId of two spaces with id "a" gives group "a".
WorkspaceSession::WorkspaceSession(QString id, QString groupId, VaultHost host,
                                   std::unique_ptr<SessionDriver> driver)
    : m_id(std::move(id)), m_groupId(groupId.trimmed().isEmpty() ? m_id : std::move(groupId)),
      m_host(std::move(host)), m_driver(std::move(driver))
{}

// Defined here because unique_ptr needs the complete SessionDriver to delete it.
WorkspaceSession::~WorkspaceSession() = default;

Terminal* WorkspaceSession::terminal() const
{
    return m_driver->terminal();
}

bool WorkspaceSession::joinsSplitGroups() const
{
    return m_driver->joinsSplitGroups();
}

QString WorkspaceSession::logTarget() const
{
    return sessionLogTarget(m_host);
}

QString hostAddressText(const VaultHost& host)
{
    return host.username() + QLatin1Char('@') + hostPortText(host.host(), host.port());
}

QString sessionLogTarget(const VaultHost& host)
{
    return hostAddressText(host) + QStringLiteral(" (") + host.title() + QLatin1Char(')');
}

bool isSplitGroup(const QList<std::shared_ptr<WorkspaceSession>>& members)
{
    // The size test also guards first() against an empty list. Only the first member is asked, so
    // it answers for the whole group.
    return members.size() >= 2 && members.first()->joinsSplitGroups();
}

QString defaultSplitGroupLabel(ConnectionKind kind)
{
    return QStringLiteral("Split group (") + enumLabel(kind) + QLatin1Char(')');
}

} // namespace velkor
