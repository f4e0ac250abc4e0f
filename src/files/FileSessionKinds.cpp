/*
 * Builds the drivers and panes for sessions that work with remote files. One kind gives a session
 * a file browser; the other wraps an existing SSH kind, leaves driver and pane to it and adds a
 * file panel. Both attach an ExternalEditing to each driver they make, with a callback that lists
 * the remote folder again. The clock is held by reference in both kinds, so it must outlive them.
 */
#include "files/FileSessionKinds.h"

#include "files/ExternalEditing.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/RemoteProtocol.h"
#include "files/SshFilePanel.h"
#include "files/SshFilePanelSession.h"
#include "sessions/SessionDriver.h"
#include "sessions/SessionKind.h"

namespace velkor {

namespace {

class FileSessionKind final : public SessionKind
{
public:
    explicit FileSessionKind(Clock& clock) : m_clock(clock) {}

    std::unique_ptr<SessionDriver> makeDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                              const QString& sessionId, const VaultHost& host) const override
    {
        auto driver = std::make_unique<FileSessionDriver>(workspace, environment, sessionId, host);
        FileBrowserSession* browser = &driver->browser();
        // The callback may run after the browser is gone, so it holds a guarded pointer and then
        // does nothing.
        const QPointer<FileBrowserSession> guard(browser);
        new ExternalEditing(
            workspace, environment, sessionId, host, m_clock,
            [guard]() -> QCoro::Task<void> {
                if (guard) {
                    QCoro::Task<bool> listing = guard->listRemoteDirectory();
                    co_await std::move(listing);
                }
            },
            browser);
        return driver;
    }
    SessionPane* makePane(QWidget* parent) const override { return new FileBrowserPane(parent); }

private:
    Clock& m_clock;
};

class SshWithFilePanelKind final : public SessionKind
{
public:
    SshWithFilePanelKind(std::unique_ptr<SessionKind> inner, Clock& clock)
        : m_inner(std::move(inner)), m_clock(clock)
    {}

    std::unique_ptr<SessionDriver> makeDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                              const QString& sessionId, const VaultHost& host) const override
    {
        // The inner driver must exist first, because the panel is tied to it; its concrete type
        // stays unknown here, so another kind could be wrapped in the same way.
        std::unique_ptr<SessionDriver> driver = m_inner->makeDriver(workspace, environment, sessionId, host);
        // A child of the driver: the panel state lives exactly as long as the session.
        auto* panel = new SshFilePanelSession(workspace, environment, sessionId, host, driver.get());
        // Covers the case that the panel has gone with its driver while an edit still calls back.
        const QPointer<SshFilePanelSession> guard(panel);
        new ExternalEditing(
            workspace, environment, sessionId, host, m_clock,
            [guard]() -> QCoro::Task<void> {
                if (guard) {
                    QCoro::Task<bool> listing = guard->listDirectory();
                    co_await std::move(listing);
                }
            },
            panel);
        return driver;
    }
    SessionPane* makePane(QWidget* parent) const override { return m_inner->makePane(parent); }
    SessionSidePanel* makeSidePanel(QWidget* parent) const override { return new SshFilePanel(parent); }

private:
    std::unique_ptr<SessionKind> m_inner;
    Clock& m_clock;
};

} // namespace

std::unique_ptr<SessionKind> withSshFilePanel(std::unique_ptr<SessionKind> sshKind, Clock& clock)
{
    return std::make_unique<SshWithFilePanelKind>(std::move(sshKind), clock);
}

void addFileSessionKinds(SessionKindRegistry& registry, Clock& clock)
{
    // Each connection kind gets an object of its own, since the registry takes ownership; all
    // share the one clock.
    for (const ConnectionKind kind : fileBrowserKinds())
        registry.add(kind, std::make_unique<FileSessionKind>(clock));
}

} // namespace velkor
