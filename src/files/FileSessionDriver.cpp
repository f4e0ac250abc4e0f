/*
 * Drives a session that consists of a file browser alone: starting it spawns the first listings,
 * local before remote, and the first remoteListed signal sets the session to Connected or Error.
 * Both close() and cancelStreams() come down to closing the browser, and only close() is logged as
 * the user's doing. While host-key prompts are pending in the browser's state, the session reports
 * a prompt in flight.
 */
#include "files/FileSessionDriver.h"

#include <QPointer>

#include "files/FileBrowserSession.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

FileSessionDriver::FileSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                     QString sessionId, VaultHost host)
    : m_workspace(workspace), m_env(environment), m_sessionId(std::move(sessionId)), m_host(std::move(host)),
      m_browser(new FileBrowserSession(workspace, environment, m_sessionId, m_host, this))
{}

FileSessionDriver::~FileSessionDriver() = default;

QString FileSessionDriver::target() const
{
    return enumLabel(m_host.kind()) + QLatin1Char(' ') + sessionLogTarget(m_host);
}

// With a locked secret nothing is listed: the browser is closed, the status goes to Error and the
// reason is logged, so no connection is tried with a password that cannot be read.
void FileSessionDriver::start(bool secretLocked)
{
    m_env.logInfo(LogKind::SystemMaintenance, QStringLiteral("File session opened: ") + target());
    if (secretLocked) {
        m_browser->close();
        m_workspace.setSessionStatus(m_sessionId, ConnectionStatus::Error);
        m_env.logError(LogKind::SshError,
                       QStringLiteral("File session error for ") + target() +
                           QStringLiteral(": the saved password is encrypted and the master key "
                                          "is not set or does not open it."));
        return;
    }
    m_env.spawn(firstListing());
}

QCoro::Task<void> FileSessionDriver::firstListing()
{
    // The driver can be destroyed during a wait, so this guard is checked before m_browser is used
    // again.
    const QPointer<FileSessionDriver> self(this);
    // The first listing shown decides the status: this one, or the one that overtook it (the user
    // opened a folder meanwhile).
    connect(
        m_browser, &FileBrowserSession::remoteListed, this,
        [this](bool clean) {
            m_workspace.setSessionStatus(m_sessionId,
                                         clean ? ConnectionStatus::Connected : ConnectionStatus::Error);
        },
        Qt::SingleShotConnection);
    co_await m_browser->listLocalDirectory();
    if (!self)
        co_return;
    QCoro::Task<bool> listing = m_browser->listRemoteDirectory();
    co_await std::move(listing);
}

void FileSessionDriver::close()
{
    m_browser->close();
    m_env.logInfo(LogKind::SystemMaintenance, QStringLiteral("File session closed by user: ") + target());
}

void FileSessionDriver::cancelStreams()
{
    m_browser->close();
}

bool FileSessionDriver::promptInFlight() const
{
    return !m_browser->state().hostKeyPromptsPending.isEmpty();
}

} // namespace velkor
