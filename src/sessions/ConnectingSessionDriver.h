#pragma once

#include <QString>
#include <qcorotask.h>

#include "core/model/VaultHost.h"
#include "sessions/SessionConnect.h"
#include "sessions/SessionDriver.h"

namespace velkor {

class WorkspaceEnvironment;
class WorkspaceState;

// A driver whose session opens through the connect step: it holds what every attempt names (the
// workspace, the host, the session id, its own streams), so a kind gives only its open call.
class ConnectingSessionDriver : public SessionDriver
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectingSessionDriver)

public:
    ~ConnectingSessionDriver() override;

    const QString& sessionId() const { return m_sessionId; }

protected:
    ConnectingSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment, QString sessionId,
                            VaultHost host);

    // One attempt of this session's connect step; the old streams stop before its open call.
    QCoro::Task<void> connectThrough(SessionConnect::Attempt attempt);
    // The vault's entry of this host as it is now, its password opened: false when the master key
    // does not open that password (the host is then left as it was). A host no longer in the
    // vault stays as the session opened it.
    QCoro::Task<bool> takeHostFromVault();

    WorkspaceState& m_workspace;
    WorkspaceEnvironment& m_env;
    const QString m_sessionId;
    // The host as the session opened it; a kind that reconnects on the user's word takes the
    // vault's current entry through replaceHost().
    VaultHost m_host;
    // The connect in progress: a reconnect makes older attempts stop.
    SessionConnect m_connect;
};

} // namespace velkor
