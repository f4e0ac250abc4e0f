#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "core/model/VaultHost.h"
#include "sessions/ConnectionStatus.h"
#include "sessions/HostStats.h"

namespace velkor {

class SessionDriver;
class Terminal;

// One open session: one connection to one vault host, one pane of the workspace. The workspace
// state owns it from opening to closing and changes status, hostStats and groupId in place; id,
// host and driver never change. The driver (and its terminal, for kinds that have one) lives as
// long as the record.
class WorkspaceSession final
{
public:
    // `groupId` blank: the session starts a group of its own.
    WorkspaceSession(QString id, QString groupId, VaultHost host, std::unique_ptr<SessionDriver> driver);
    ~WorkspaceSession();
    WorkspaceSession(const WorkspaceSession&) = delete;
    WorkspaceSession& operator=(const WorkspaceSession&) = delete;

    const QString& id() const { return m_id; }
    const QString& groupId() const { return m_groupId; }
    // The host as it was opened, its password decrypted.
    const VaultHost& host() const { return m_host; }
    ConnectionKind kind() const { return m_host.kind(); }
    SessionDriver& driver() const { return *m_driver; }
    Terminal* terminal() const;
    bool joinsSplitGroups() const;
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
    std::unique_ptr<SessionDriver> m_driver;
    ConnectionStatus m_status = ConnectionStatus::Connecting;
    std::optional<HostStats> m_hostStats;
};

// username "@" host ":" port.
QString hostAddressText(const VaultHost& host);
// username "@" host ":" port " (" title ")".
QString sessionLogTarget(const VaultHost& host);

// A group whose tab shows as a split group: two or more sessions of a kind that splits.
bool isSplitGroup(const QList<std::shared_ptr<WorkspaceSession>>& members);
// What a split group's tab shows until it is renamed: "Split group (SSH)".
QString defaultSplitGroupLabel(ConnectionKind kind);

} // namespace velkor
