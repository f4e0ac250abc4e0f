#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"
#include "native/NativeStream.h"
#include "native/WireCodec.h"
#include "sessions/WorkspaceSession.h"

namespace velkor {

class HostStatsAttempt;
class Terminal;
class WorkspaceEnvironment;

// The open sessions of the workspace and everything about them that the home state owns: the
// records in tab order, the active index, the stream subscriptions by session id, the split-group
// maps by group id and the host-key prompts in flight. Every change is one state update that ends
// with one changed() signal; the views redraw from the getters and keep no copies.
class WorkspaceState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceState)

public:
    using SessionPtr = std::shared_ptr<WorkspaceSession>;
    static constexpr int terminalScrollbackLines = 10000;
    static constexpr int hostStatsAttempts = 5;
    static constexpr int hostStatsFirstSampleMs = 300;
    static constexpr int hostStatsRetryGapMs = 80;

    explicit WorkspaceState(WorkspaceEnvironment& environment, QObject* parent = nullptr);
    ~WorkspaceState() override;

    // ---- What the views read
    const QList<SessionPtr>& sessions() const { return m_sessions; }
    int activeSessionIndex() const { return m_activeSessionIndex; }
    // The session at the active index clamped to the list; none when there is none.
    SessionPtr activeSession() const;
    SessionPtr sessionById(const QString& id) const;
    QList<SessionPtr> sessionsInGroup(const QString& groupId) const;
    const QMap<QString, QString>& splitGroupLabels() const { return m_splitGroupLabels; }
    bool splitGroupSelectAll(const QString& groupId) const { return m_splitGroupSelectAll.value(groupId, false); }
    std::optional<QString> splitGroupFocus(const QString& groupId) const;
    bool splitGroupLabelLocked(const QString& groupId) const { return m_splitGroupLabelLocked.value(groupId, false); }
    bool hostKeyPromptInFlight(const QString& sessionId) const { return m_hostKeyPromptsInFlight.contains(sessionId); }
    bool hasOutputSubscription(const QString& sessionId) const { return m_outputSubscriptions.count(sessionId) > 0; }
    bool hasStatsSubscription(const QString& sessionId) const { return m_statsSubscriptions.count(sessionId) > 0; }

    // ---- Opening
    // Opens the host in a new tab: decrypts its password, makes the terminal (SSH and Telnet),
    // adds the tab, logs, writes "Connecting: ..." and starts the connection without awaiting it.
    QCoro::Task<void> connectNewSession(VaultHost host);
    QCoro::Task<void> connectSsh(VaultHost host, QString sessionId);
    QCoro::Task<void> connectTelnet(VaultHost host, QString sessionId);
    // The App Tunnel gate: false when it blocks (after the "[Blocked]" line and the dialog); a
    // failure of the check itself lets the connection go ahead.
    QCoro::Task<bool> checkTunnelPolicy(VaultHost host, QString sessionId);
    // Asks whether to trust the key of a known-host marker; on yes stores it under `hostKeyId`.
    QCoro::Task<bool> promptTrustHostKey(QString text, QString sessionId, QString hostKeyId);
    QCoro::Task<void> retryAfterHostKeyPrompt(VaultHost host, QString sessionId, QString text);
    void markSessionConnected(const QString& sessionId);
    void markSessionFailed(const QString& sessionId);

    // ---- Terminal input and size, as the session's terminal reports them
    void onTerminalInput(const QString& sessionId, const QString& text);
    void onTerminalResize(const QString& sessionId, int columns, int rows);

    // ---- Tabs and closing; each is one state update
    void selectSessionTab(int index);
    void renameSplitGroup(const QString& groupId, const QString& text);
    void closeSessionPane(const QString& sessionId);
    void closeSplitGroup(int index);
    void closeActiveSplitGroup();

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
    template<typename Apply>
    void update(Apply&& apply)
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
    bool alive() const;
    void addSessionTab(const QString& id, const VaultHost& host, std::unique_ptr<Terminal> terminal);
    std::unique_ptr<Terminal> makeTerminal(const QString& sessionId);
    void setSessionStatus(const QString& sessionId, ConnectionStatus status);
    void writeToTerminal(const QString& sessionId, const QString& text);
    // Sends the terminal's size to a newly opened native session, whatever was sent before.
    void resendTerminalSize(const QString& sessionId);
    void cancelSubscriptions(const QString& sessionId);
    void endSession(const WorkspaceSession& session);
    QCoro::Task<void> runHostStatsAttempts(QString sessionId, quint64 generation);

    void onSshOutput(const QString& sessionId, const QString& hostKeyId, const QByteArray& chunk);
    void onSshStreamError(const QString& sessionId, const Error& error);
    void onSshStreamDone(const QString& sessionId);
    void onTelnetOutput(const QString& sessionId, const QByteArray& chunk);
    void onTelnetStreamError(const QString& sessionId, const Error& error);
    void onTelnetStreamDone(const QString& sessionId);
    void onHostStatsSample(const QString& sessionId, HostStatsAttempt* attempt, const wire::HostStatsEvent& event);

    // Fire-and-forget native calls; their failures are swallowed.
    void sshWrite(const QByteArray& bytes, const QString& sessionId);
    void telnetWrite(const QByteArray& bytes, const QString& sessionId);
    void sshResize(int columns, int rows, const QString& sessionId);
    void telnetResize(int columns, int rows, const QString& sessionId);
    void sshDisconnect(const QString& sessionId);
    void telnetDisconnect(const QString& sessionId);

    WorkspaceEnvironment& m_env;
    QList<SessionPtr> m_sessions;
    int m_activeSessionIndex = 0;
    std::map<QString, NativeStreamPtr<QByteArray>> m_outputSubscriptions;
    std::map<QString, NativeStreamPtr<wire::HostStatsEvent>> m_statsSubscriptions;
    QMap<QString, bool> m_splitGroupSelectAll;
    QMap<QString, QString> m_splitGroupFocus;
    QMap<QString, QString> m_splitGroupLabels;
    QMap<QString, bool> m_splitGroupLabelLocked;
    QSet<QString> m_hostKeyPromptsInFlight;
    // The last size sent per session; (-1, -1) until the first.
    QHash<QString, QSize> m_lastSentSize;
    // Per session, the number of the connect in progress: a reconnect makes older attempts stop.
    QHash<QString, quint64> m_connectGeneration;
    // Sessions whose statistics attempts wait for the shell's first output, by connect number.
    QHash<QString, quint64> m_statsPending;
    quint64 m_nextGeneration = 0;
    int m_updateDepth = 0;
    bool m_disposed = false;
};

} // namespace velkor
