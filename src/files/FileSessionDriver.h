#pragma once

#include <qcorotask.h>

#include "core/model/VaultHost.h"
#include "sessions/SessionDriver.h"

namespace velkor {

class FileBrowserSession;
class WorkspaceEnvironment;
class WorkspaceState;

// An SFTP or FTP session: no stream of its own, only the file browser, whose first remote listing
// (through the App Tunnel gate and, for SFTP, the host-key prompt) decides the session's status.
class FileSessionDriver final : public SessionDriver
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileSessionDriver)

public:
    FileSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment, QString sessionId,
                      VaultHost host);
    ~FileSessionDriver() override;

    void start(bool secretLocked) override;
    void close() override;
    void cancelStreams() override;
    bool joinsSplitGroups() const override { return false; }
    bool promptInFlight() const override;

    FileBrowserSession& browser() const { return *m_browser; }

private:
    QCoro::Task<void> firstListing();
    QString target() const;

    WorkspaceState& m_workspace;
    WorkspaceEnvironment& m_env;
    const QString m_sessionId;
    const VaultHost m_host;
    FileBrowserSession* m_browser;
};

} // namespace velkor
