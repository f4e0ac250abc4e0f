#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <qcorotask.h>

#include "core/model/Snippet.h"
#include "core/model/VaultHost.h"
#include "sessions/WorkspaceSession.h"

namespace velkor {

class SessionKindRegistry;
class WorkspaceEnvironment;
struct TunnelGateBlock;

// The open sessions of the workspace and everything about them that the home state owns: the
// records in tab order, the active index and the split-group maps by group id. What a session does
// for its protocol is its driver's, made by the session kind of its host; the workspace never asks
// which protocol a session speaks. Every change is one state update that ends with one changed()
// signal; the views redraw from the getters and keep no copies.
class WorkspaceState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceState)

public:
    using SessionPtr = std::shared_ptr<WorkspaceSession>;
    static constexpr int maxSplitGroupSize = 9;

    // `kinds` outlives the state.
    WorkspaceState(WorkspaceEnvironment& environment, const SessionKindRegistry& kinds,
                   QObject* parent = nullptr);
    ~WorkspaceState() override;

    // ---- What the views read
    const SessionKindRegistry& sessionKinds() const { return m_kinds; }
    const QList<SessionPtr>& sessions() const { return m_sessions; }
    int activeSessionIndex() const { return m_activeSessionIndex; }
    // The session at the active index clamped to the list; none when there is none.
    SessionPtr activeSession() const;
    // The pane the user works in: the active group's focused member, else the active session.
    SessionPtr focusedSession() const;
    SessionPtr sessionById(const QString& id) const;
    QList<SessionPtr> sessionsInGroup(const QString& groupId) const;
    const QMap<QString, QString>& splitGroupLabels() const { return m_splitGroupLabels; }
    bool splitGroupSelectAll(const QString& groupId) const
    {
        return m_splitGroupSelectAll.value(groupId, false);
    }
    std::optional<QString> splitGroupFocus(const QString& groupId) const;
    bool splitGroupLabelLocked(const QString& groupId) const
    {
        return m_splitGroupLabelLocked.value(groupId, false);
    }
    // A question to the user about the session (such as trusting its host key) is open.
    bool hostKeyPromptInFlight(const QString& sessionId) const;
    // The session's native stream is being listened to.
    bool hasOutputSubscription(const QString& sessionId) const;

    // ---- Opening
    // Opens the host in a new tab: decrypts its password, makes the session's driver for the
    // host's kind, adds the tab and lets the driver start the connection without awaiting it.
    QCoro::Task<void> connectNewSession(VaultHost host);
    // The same, as a new pane of the group: after its last pane, focused and active. A group that
    // filled up meanwhile leaves the session a tab of its own.
    QCoro::Task<void> connectSessionInGroup(VaultHost host, QString groupId);
    // The App Tunnel gate: false when it blocks (after the "[Blocked]" line and the dialog); a
    // failure of the check itself lets the connection go ahead.
    QCoro::Task<bool> checkTunnelPolicy(VaultHost host, QString sessionId);
    // The file browser's gate: false when it blocks, after an info log entry naming the reason and
    // the host, and `tell` with the block's message; nothing is written into a terminal and no
    // dialog opens. A failure of the check itself lets the action go ahead.
    QCoro::Task<bool> checkBrowserTunnelPolicy(VaultHost host, std::function<void(QString)> tell);
    // One state update of the session's status; nothing when it is gone.
    void setSessionStatus(const QString& sessionId, ConnectionStatus status);
    // Not disposed, and the home page still shows.
    bool isLive() const;

    // ---- Tabs and closing; each is one state update
    void selectSessionTab(int index);
    void renameSplitGroup(const QString& groupId, const QString& text);
    void closeSessionPane(const QString& sessionId);
    void closeSplitGroup(int index);
    void closeActiveSplitGroup();
    // As the user asks it: a group of two or more sessions that are connecting or connected closes
    // only after "Close split group?" is confirmed; anything else closes at once.
    void askToCloseSplitGroup(int index);
    void askToCloseActiveSplitGroup();

    // ---- Split groups; each change is one state update
    // Focuses the pane in the active group and turns the group's select-all off.
    void setSplitGroupFocus(const QString& sessionId);
    // Flips the active group's select-all; turned off, a group without focus focuses its first pane.
    void toggleSplitGroupSelectAll();
    // The active session's group can take another pane: its kind splits, every member is of that
    // kind and the group has room.
    bool canSplitActiveSession() const;
    // The Split action: asks which session or host joins the active group, without awaiting it.
    void splitActiveSession();
    // Offers the open sessions of the kind outside the group and the vault hosts of the kind, then
    // moves the chosen session into the group or opens the chosen host in it.
    QCoro::Task<void> addToSplitGroup(ConnectionKind kind, QString groupId);
    QCoro::Task<void> confirmCloseSplitGroup(QString groupId, int live);
    // Moves an open session (terminal, streams and native session kept) to after the group's last
    // pane; it becomes active and focused and the group's select-all goes off.
    void moveSessionToGroup(const QString& sessionId, const QString& groupId);

    // ---- Snippets
    // The active session takes snippets.
    bool canRunSnippet() const;
    // Types the body line by line (each line ended by a carriage return) into the active group's
    // focused pane, or into every pane that takes snippets while the group's select-all is on.
    void runSnippet(const Snippet& snippet);

    // ---- Split-group bookkeeping (inside state updates)
    void initSplitGroupState(const QString& groupId, const QString& focusSessionId);
    void setInitialGroupLabel(const QString& groupId, const QString& title);
    void refreshSplitGroupLabel(const QString& groupId);
    void repairSplitGroupFocus(const QString& groupId);

    // The home page goes: every subscription is cancelled, later events are dropped.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // Runs a state update: apply changes members, then changed() goes out once. Updates started
    // inside apply join the outer one.
    template<typename Apply> void update(Apply&& apply)
    {
        ++m_updateDepth;
        apply();
        --m_updateDepth;
        if (m_updateDepth == 0)
            Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    // The environment's App Tunnel check; a check that fails answers with a block.
    QCoro::Task<std::optional<TunnelGateBlock>> tunnelBlockFor(VaultHost host);
    QCoro::Task<void> openSession(VaultHost host, QString groupId);
    void addSessionTab(SessionPtr session);
    void insertSessionIntoGroup(SessionPtr session);
    // Where a new pane of the group goes: after its last pane, or at the end.
    int insertPositionAfterGroup(const QString& groupId) const;

    WorkspaceEnvironment& m_env;
    const SessionKindRegistry& m_kinds;
    QList<SessionPtr> m_sessions;
    int m_activeSessionIndex = 0;
    QMap<QString, bool> m_splitGroupSelectAll;
    QMap<QString, QString> m_splitGroupFocus;
    QMap<QString, QString> m_splitGroupLabels;
    QMap<QString, bool> m_splitGroupLabelLocked;
    int m_updateDepth = 0;
    bool m_disposed = false;
};

} // namespace velkor
