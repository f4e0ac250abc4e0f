#include "files/FileSessionKinds.h"

#include "files/FileBrowserPane.h"
#include "files/FileSessionDriver.h"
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

} // namespace

void addFileSessionKinds(SessionKindRegistry& registry)
{
    registry.add(ConnectionKind::Sftp, std::make_unique<FileSessionKind>());
    registry.add(ConnectionKind::Ftp, std::make_unique<FileSessionKind>());
}

} // namespace velkor
