#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "core/model/VaultHost.h"
#include "sessions/ConnectionStatus.h"
#include "sessions/HostStats.h"

namespace velkor {

class Terminal;

// One open session: one connection to one vault host, one pane of the workspace. The workspace
// state owns it from opening to closing and changes status, hostStats and groupId in place; id,
// host and terminal never change. The terminal (SSH and Telnet only) lives as long as the record.
class WorkspaceSession final
{
public:
    // `groupId` blank: the session starts a group of its own.
    WorkspaceSession(QString id, QString groupId, VaultHost host, std::unique_ptr<Terminal> terminal);
    ~WorkspaceSession();
    WorkspaceSession(const WorkspaceSession&) = delete;
    WorkspaceSession& operator=(const WorkspaceSession&) = delete;

    const QString& id() const { return m_id; }
    const QString& groupId() const { return m_groupId; }
    // The host as it was opened, its password decrypted.
    const VaultHost& host() const { return m_host; }
    ConnectionKind kind() const { return m_host.kind(); }
    Terminal* terminal() const { return m_terminal.get(); }
    ConnectionStatus status() const { return m_status; }
    const std::optional<HostStats>& hostStats() const { return m_hostStats; }

    void setGroupId(QString groupId) { m_groupId = std::move(groupId); }
    void setStatus(ConnectionStatus status) { m_status = status; }
    void setHostStats(std::optional<HostStats> stats) { m_hostStats = std::move(stats); }

    // username "@" host ":" port " (" title ")": the tail of every log line about the session.
    QString logTarget() const;

private:
    QString m_id;
    QString m_groupId;
    VaultHost m_host;
    std::unique_ptr<Terminal> m_terminal;
    ConnectionStatus m_status = ConnectionStatus::Connecting;
    std::optional<HostStats> m_hostStats;
};

// username "@" host ":" port.
QString hostAddressText(const VaultHost& host);

} // namespace velkor
