#include "files/FileSessionKinds.h"

#include "files/FileBrowserPane.h"
#include "files/FileSessionDriver.h"
#include "files/SshFilePanel.h"
#include "files/SshFilePanelSession.h"
#include "sessions/SessionDriver.h"
#include "sessions/SessionKind.h"

namespace velkor {

namespace {

class FileSessionKind final : public SessionKind
{
public:
    std::unique_ptr<SessionDriver> makeDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                              const QString& sessionId, const VaultHost& host) const override
    {
        return std::make_unique<FileSessionDriver>(workspace, environment, sessionId, host);
    }
    SessionPane* makePane(QWidget* parent) const override { return new FileBrowserPane(parent); }
};

class SshWithFilePanelKind final : public SessionKind
{
public:
    explicit SshWithFilePanelKind(std::unique_ptr<SessionKind> inner) : m_inner(std::move(inner)) {}

    std::unique_ptr<SessionDriver> makeDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                              const QString& sessionId, const VaultHost& host) const override
    {
        std::unique_ptr<SessionDriver> driver = m_inner->makeDriver(workspace, environment, sessionId, host);
        // A child of the driver: the panel state lives exactly as long as the session.
        new SshFilePanelSession(workspace, environment, sessionId, host, driver.get());
        return driver;
    }
    SessionPane* makePane(QWidget* parent) const override { return m_inner->makePane(parent); }
    SessionSidePanel* makeSidePanel(QWidget* parent) const override { return new SshFilePanel(parent); }

private:
    std::unique_ptr<SessionKind> m_inner;
};

} // namespace

std::unique_ptr<SessionKind> withSshFilePanel(std::unique_ptr<SessionKind> sshKind)
{
    return std::make_unique<SshWithFilePanelKind>(std::move(sshKind));
}

void addFileSessionKinds(SessionKindRegistry& registry)
{
    registry.add(ConnectionKind::Sftp, std::make_unique<FileSessionKind>());
    registry.add(ConnectionKind::Ftp, std::make_unique<FileSessionKind>());
}

} // namespace velkor
