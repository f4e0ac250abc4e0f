#pragma once

#include <map>
#include <memory>

#include <QString>

#include "core/model/ConnectionKind.h"

class QWidget;

namespace velkor {

class SessionDriver;
class SessionPane;
class SessionSidePanel;
class WorkspaceEnvironment;
class WorkspaceState;
class VaultHost;

// The factory of one kind of session: it makes the driver of each session opened for a host of
// its connection kind, and the pane that shows such sessions.
class SessionKind
{
public:
    virtual ~SessionKind() = default;
    virtual std::unique_ptr<SessionDriver> makeDriver(WorkspaceState& workspace,
                                                      WorkspaceEnvironment& environment,
                                                      const QString& sessionId,
                                                      const VaultHost& host) const = 0;
    // The pane of this kind's sessions, owned by `parent`; none for kinds with a terminal (the
    // session view shows their terminal itself) and for kinds without a view yet.
    virtual SessionPane* makePane(QWidget* parent) const
    {
        (void)parent;
        return nullptr;
    }
    // The panel beside the terminal that the toolbar's "Folder" button opens, owned by `parent`;
    // none for kinds without one.
    virtual SessionSidePanel* makeSidePanel(QWidget* parent) const
    {
        (void)parent;
        return nullptr;
    }
};

// The kinds the workspace opens, by connection kind; filled once by the composition root.
class SessionKindRegistry final
{
public:
    SessionKindRegistry() = default;
    SessionKindRegistry(const SessionKindRegistry&) = delete;
    SessionKindRegistry& operator=(const SessionKindRegistry&) = delete;
    SessionKindRegistry(SessionKindRegistry&&) = default;
    SessionKindRegistry& operator=(SessionKindRegistry&&) = default;

    void add(ConnectionKind kind, std::unique_ptr<SessionKind> factory);
    // The factory for the kind; one that only shows the tab when none was added.
    const SessionKind& kindFor(ConnectionKind kind) const;

private:
    std::map<ConnectionKind, std::unique_ptr<SessionKind>> m_kinds;
};

} // namespace velkor
