/*
 * Keeps the list of open sessions and carries out how they open, close, regroup and receive
 * snippets. Sessions are grouped by id, and one opened in a tab of its own uses its own id as
 * group id, so the same maps serve tabs and split panes. Opening runs through openSession(), which
 * resolves the password, builds the record with its driver, places it in the list and then starts
 * the driver. Changes to the list and maps are made inside update(), so nested steps end in one
 * changed() signal. Coroutines may outlive this object and test a QPointer before they use its
 * members again.
 */
#include "sessions/WorkspaceState.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/terminal/Terminal.h"
#include "sessions/AddToSplitGroupDialog.h"
#include "sessions/ConnectionBlockedDialog.h"
#include "sessions/SessionDriver.h"
#include "sessions/SessionKind.h"
#include "sessions/WorkspaceEnvironment.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/SnackBar.h"

namespace velkor {

namespace {

// A check that fails blocks: it may have been about to refuse a connection the App Tunnel must carry.
TunnelGateBlock policyUncheckedBlock(const QString& error)
{
    QString message =
        QStringLiteral("The App Tunnel policy could not be checked, so the connection was not made.");
    if (!error.isEmpty())
        message += QStringLiteral("\nError: ") + error;
    return TunnelGateBlock{message, QStringLiteral("policyUnchecked")};
}

const QLatin1String kEncryptedPrefix("velkor-enc-v1|");

// Clamps an index into a list of `count` (0 for an empty list).
int clampIndex(int index, qsizetype count)
{
    // An empty list is answered first because std::clamp needs a lower bound no greater than the
    // upper one, and count - 1 would be -1. With three sessions, 5 becomes 2 and -1 becomes 0.
    if (count <= 0)
        return 0;
    return std::clamp(index, 0, static_cast<int>(count - 1));
}

} // namespace

WorkspaceState::WorkspaceState(WorkspaceEnvironment& environment, const SessionKindRegistry& kinds,
                               QObject* parent)
    : QObject(parent), m_env(environment), m_kinds(kinds)
{}

WorkspaceState::~WorkspaceState()
{
    // Streams are cancelled while the members still exist, since the drivers were made with a
    // reference to this state.
    dispose();
}

bool WorkspaceState::isLive() const
{
    return !m_disposed && m_env.isMounted();
}

WorkspaceState::SessionPtr WorkspaceState::activeSession() const
{
    if (m_sessions.isEmpty())
        return nullptr;
    return m_sessions.at(clampIndex(m_activeSessionIndex, m_sessions.size()));
}

WorkspaceState::SessionPtr WorkspaceState::focusedSession() const
{
    const SessionPtr active = activeSession();
    if (!active)
        return nullptr;
    // A stored focus can name a session that has closed or moved away, so it counts only while
    // that session exists and is in the active group.
    if (const std::optional<QString> focus = splitGroupFocus(active->groupId())) {
        const SessionPtr member = sessionById(*focus);
        if (member && member->groupId() == active->groupId())
            return member;
    }
    return active;
}

WorkspaceState::SessionPtr WorkspaceState::sessionById(const QString& id) const
{
    for (const SessionPtr& session : m_sessions) {
        if (session->id() == id)
            return session;
    }
    return nullptr;
}

// Members come in tab order, so first() is the leftmost pane, which the focus and label code falls
// back on.
QList<WorkspaceState::SessionPtr> WorkspaceState::sessionsInGroup(const QString& groupId) const
{
    QList<SessionPtr> members;
    for (const SessionPtr& session : m_sessions) {
        if (session->groupId() == groupId)
            members.append(session);
    }
    return members;
}

std::optional<QString> WorkspaceState::splitGroupFocus(const QString& groupId) const
{
    const auto it = m_splitGroupFocus.constFind(groupId);
    if (it == m_splitGroupFocus.constEnd())
        return std::nullopt;
    return *it;
}

// ---- Opening

QCoro::Task<void> WorkspaceState::connectNewSession(VaultHost host)
{
    QCoro::Task<void> open = openSession(std::move(host), QString());
    co_await std::move(open);
}

QCoro::Task<void> WorkspaceState::connectSessionInGroup(VaultHost host, QString groupId)
{
    QCoro::Task<void> open = openSession(std::move(host), std::move(groupId));
    co_await std::move(open);
}

QCoro::Task<void> WorkspaceState::openSession(VaultHost host, QString groupId)
{
    // The object can be destroyed while the password is being opened. The pointer is then null,
    // and it is tested before isLive(), which reads members.
    const QPointer<WorkspaceState> self(this);
    // A password the master key cannot open is never sent: the driver says why instead.
    bool passwordLocked = false;
    if (!host.password().isEmpty() && host.password().startsWith(kEncryptedPrefix)) {
        const std::optional<QString> opened = co_await m_env.openStoredSecret(host.password());
        if (!self || !isLive())
            co_return;
        if (opened)
            host = host.copyWith({.password = *opened});
        else
            passwordLocked = true;
    }

    const QString id = m_env.nextId();
    // A group that filled up while the password was being opened takes no tenth pane.
    const bool joins = !groupId.isEmpty() && sessionsInGroup(groupId).size() < maxSplitGroupSize;
    // A session that joins takes the group's id, any other its own: session 12 becomes group 12
    // when no group was asked for or the asked one holds nine panes. A group emptied during the
    // await has room, so the session brings it back under the same id.
    auto session = std::make_shared<WorkspaceSession>(
        id, joins ? groupId : id, host, m_kinds.kindFor(host.kind()).makeDriver(*this, m_env, id, host));
    if (joins)
        insertSessionIntoGroup(session);
    else
        addSessionTab(session);
    // Started last, because setSessionStatus() and checkTunnelPolicy() look the session up by id
    // and would not find a record that is not in the list yet. With passwordLocked set, the host
    // still carries the encrypted text.
    session->driver().start(passwordLocked);
}

// Searches from the end for the group's last pane. With groups 3, 3, 8 in the list, group 3 gives
// position 2 and an unknown group gives 3.
int WorkspaceState::insertPositionAfterGroup(const QString& groupId) const
{
    for (qsizetype i = m_sessions.size() - 1; i >= 0; --i) {
        if (m_sessions.at(i)->groupId() == groupId)
            return static_cast<int>(i + 1);
    }
    return static_cast<int>(m_sessions.size());
}

void WorkspaceState::insertSessionIntoGroup(SessionPtr session)
{
    update([&] {
        m_env.showWorkspace();
        // The ids are read and the position is found before the record moves into the list, which
        // leaves `session` null. The label is refreshed last so that it takes the new pane into
        // account.
        const QString groupId = session->groupId();
        initSplitGroupState(groupId, session->id());
        const int at = insertPositionAfterGroup(groupId);
        m_sessions.insert(at, std::move(session));
        m_activeSessionIndex = at;
        refreshSplitGroupLabel(groupId);
    });
}

void WorkspaceState::addSessionTab(SessionPtr session)
{
    update([&] {
        m_env.showWorkspace();
        initSplitGroupState(session->id(), session->id());
        setInitialGroupLabel(session->id(), session->host().title());
        m_sessions.append(std::move(session));
        m_activeSessionIndex = static_cast<int>(m_sessions.size() - 1);
    });
}

void WorkspaceState::setSessionStatus(const QString& sessionId, ConnectionStatus status)
{
    const SessionPtr session = sessionById(sessionId);
    if (!session)
        return;
    update([&] { session->setStatus(status); });
}

bool WorkspaceState::hostKeyPromptInFlight(const QString& sessionId) const
{
    const SessionPtr session = sessionById(sessionId);
    return session && session->driver().promptInFlight();
}

bool WorkspaceState::hasOutputSubscription(const QString& sessionId) const
{
    const SessionPtr session = sessionById(sessionId);
    return session && session->driver().hasOpenStream();
}

// Both handlers turn a failed check into a block, so an empty optional means that the check
// finished and reported none. The await stands inside the try, so exceptions from the running task
// are caught too.
QCoro::Task<std::optional<TunnelGateBlock>> WorkspaceState::tunnelBlockFor(VaultHost host)
{
    try {
        co_return co_await m_env.appTunnelBlock(std::move(host));
    } catch (const std::exception& e) {
        co_return policyUncheckedBlock(QString::fromUtf8(e.what()));
    } catch (...) {
        co_return policyUncheckedBlock({});
    }
}

QCoro::Task<bool> WorkspaceState::checkTunnelPolicy(VaultHost host, QString sessionId)
{
    const QPointer<WorkspaceState> self(this);
    QCoro::Task<std::optional<TunnelGateBlock>> checking = tunnelBlockFor(host);
    const std::optional<TunnelGateBlock> block = co_await std::move(checking);
    // A pass is answered before the pointer is tested, so true does not tell the caller that the
    // state still exists.
    if (!block)
        co_return true;
    if (!self)
        co_return false;
    // The terminal notice needs just a listed session with a terminal, while the dialog also needs
    // a live page. The dialog is awaited, so the caller gets false after it has finished.
    if (const SessionPtr session = sessionById(sessionId); session && session->terminal())
        session->terminal()->write(
            QString(QStringLiteral("\r\n[Blocked] ") + block->message + QStringLiteral("\r\n")));
    if (!isLive())
        co_return false;
    co_await showConnectionBlocked(m_env.dialogParent(), block->message);
    co_return false;
}

QCoro::Task<bool> WorkspaceState::checkBrowserTunnelPolicy(VaultHost host, std::function<void(QString)> tell)
{
    const QPointer<WorkspaceState> self(this);
    QCoro::Task<std::optional<TunnelGateBlock>> checking = tunnelBlockFor(host);
    const std::optional<TunnelGateBlock> block = co_await std::move(checking);
    if (!block)
        co_return true;
    if (!self)
        co_return false;
    // Told where the user is looking, never typed into a terminal that another program may be reading.
    m_env.logInfo(LogKind::SystemMaintenance, QStringLiteral("Blocked by App Tunnel policy (") +
                                                  block->reason + QStringLiteral("): ") + host.title() +
                                                  QLatin1Char(' ') + hostPortText(host.host(), host.port()));
    if (tell && isLive())
        tell(block->message);
    co_return false;
}

// ---- Tabs and closing

void WorkspaceState::selectSessionTab(int index)
{
    // The index is kept as given; activeSession() clamps it on reading.
    update([&] { m_activeSessionIndex = index; });
}

void WorkspaceState::renameSplitGroup(const QString& groupId, const QString& text)
{
    const QString label = text.trimmed();
    if (label.isEmpty())
        return;
    update([&] {
        m_splitGroupLabels.insert(groupId, label);
        // The lock keeps refreshSplitGroupLabel() from replacing the user's name when panes come
        // and go.
        m_splitGroupLabelLocked.insert(groupId, true);
    });
}

void WorkspaceState::closeSessionPane(const QString& sessionId)
{
    const SessionPtr session = sessionById(sessionId);
    if (!session)
        return;
    update([&] {
        // The active session is taken before the removal, because the index may point at another
        // one afterwards. `session` keeps the record alive while its driver closes.
        const SessionPtr active = activeSession();
        const bool wasActive = active == session;
        const QString groupId = session->groupId();
        m_sessions.removeOne(session);
        session->driver().close();
        repairSplitGroupFocus(groupId);
        refreshSplitGroupLabel(groupId);
        if (m_sessions.isEmpty()) {
            m_activeSessionIndex = 0;
            // This leaves the lambda, not update(), so changed() still goes out.
            return;
        }
        // An active pane hands over to the first pane left in its group. If there is none, the old
        // index stays, clamped: among single tabs A, B, C, closing an active B activates C, and
        // closing an active C activates B.
        if (wasActive) {
            for (int i = 0; i < m_sessions.size(); ++i) {
                if (m_sessions.at(i)->groupId() == groupId) {
                    m_activeSessionIndex = i;
                    return;
                }
            }
            m_activeSessionIndex = clampIndex(m_activeSessionIndex, m_sessions.size());
            return;
        }
        // Another pane closed: the active session stays the active one wherever it now stands.
        m_activeSessionIndex = static_cast<int>(m_sessions.indexOf(active));
    });
}

void WorkspaceState::closeSplitGroup(int index)
{
    if (index < 0 || index >= m_sessions.size())
        return;
    update([&] {
        const QString groupId = m_sessions.at(index)->groupId();
        // This copy keeps the records alive once they leave m_sessions, so their drivers can still
        // be closed. A lookup by id during close() no longer finds them.
        const QList<SessionPtr> members = sessionsInGroup(groupId);
        m_sessions.removeIf([&](const SessionPtr& s) { return s->groupId() == groupId; });
        for (const SessionPtr& member : members)
            member->driver().close();
        m_splitGroupSelectAll.remove(groupId);
        m_splitGroupFocus.remove(groupId);
        m_activeSessionIndex = clampIndex(m_activeSessionIndex, m_sessions.size());
    });
}

void WorkspaceState::closeActiveSplitGroup()
{
    // closeSplitGroup() ignores an index out of range, so a stale one is clamped first to the
    // session that activeSession() returns.
    if (!m_sessions.isEmpty())
        closeSplitGroup(clampIndex(m_activeSessionIndex, m_sessions.size()));
}

void WorkspaceState::askToCloseSplitGroup(int index)
{
    if (index < 0 || index >= m_sessions.size())
        return;
    const QString groupId = m_sessions.at(index)->groupId();
    int live = 0;
    for (const SessionPtr& member : sessionsInGroup(groupId)) {
        if (member->status() == ConnectionStatus::Connecting ||
            member->status() == ConnectionStatus::Connected)
            ++live;
    }
    if (live < 2) {
        closeSplitGroup(index);
        return;
    }
    m_env.spawn(confirmCloseSplitGroup(groupId, live));
}

void WorkspaceState::askToCloseActiveSplitGroup()
{
    if (!m_sessions.isEmpty())
        askToCloseSplitGroup(clampIndex(m_activeSessionIndex, m_sessions.size()));
}

QCoro::Task<void> WorkspaceState::confirmCloseSplitGroup(QString groupId, int live)
{
    const QPointer<WorkspaceState> self(this);
    // `live` is the count from when the question was asked and serves the text alone; what closes
    // is the group as it stands at the answer.
    QCoro::Task<bool> question = confirmAction(
        m_env.dialogParent(), QStringLiteral("Close split group?"),
        QStringLiteral("This closes all %1 sessions of the group.").arg(live), QStringLiteral("Close"));
    const bool yes = co_await std::move(question);
    if (!self || !yes || m_disposed)
        co_return;
    // The group may have moved or gone while the question was open.
    for (int i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions.at(i)->groupId() == groupId) {
            closeSplitGroup(i);
            co_return;
        }
    }
}

// ---- Split groups

void WorkspaceState::setSplitGroupFocus(const QString& sessionId)
{
    const SessionPtr active = activeSession();
    if (!active)
        return;
    update([&] {
        m_splitGroupSelectAll.insert(active->groupId(), false);
        // The id is not checked against the group here. focusedSession() passes over one that does
        // not belong, and repairSplitGroupFocus() replaces it when the group next loses a pane.
        m_splitGroupFocus.insert(active->groupId(), sessionId);
    });
}

void WorkspaceState::toggleSplitGroupSelectAll()
{
    const SessionPtr active = activeSession();
    if (!active)
        return;
    const QString groupId = active->groupId();
    const bool on = !splitGroupSelectAll(groupId);
    update([&] {
        m_splitGroupSelectAll.insert(groupId, on);
        // Turning select-all on leaves the stored focus alone, so turning it off returns to the
        // same pane.
        if (on || !m_splitGroupFocus.value(groupId).trimmed().isEmpty())
            return;
        const QList<SessionPtr> members = sessionsInGroup(groupId);
        if (!members.isEmpty())
            m_splitGroupFocus.insert(groupId, members.first()->id());
    });
}

bool WorkspaceState::canSplitActiveSession() const
{
    const SessionPtr active = activeSession();
    if (!active || !active->joinsSplitGroups())
        return false;
    const QList<SessionPtr> members = sessionsInGroup(active->groupId());
    const bool oneKind = std::all_of(members.cbegin(), members.cend(),
                                     [&](const SessionPtr& s) { return s->kind() == active->kind(); });
    return oneKind && members.size() < maxSplitGroupSize;
}

void WorkspaceState::splitActiveSession()
{
    if (!canSplitActiveSession())
        return;
    const SessionPtr active = activeSession();
    // Kind and group id are taken now, so the choice applies to this group even if another tab is
    // active when the dialog closes.
    m_env.spawn(addToSplitGroup(active->kind(), active->groupId()));
}

QCoro::Task<void> WorkspaceState::addToSplitGroup(ConnectionKind kind, QString groupId)
{
    const QPointer<WorkspaceState> self(this);
    QList<SessionPtr> sessions;
    for (const SessionPtr& session : std::as_const(m_sessions)) {
        if (session->kind() == kind && session->groupId() != groupId)
            sessions.append(session);
    }
    QList<VaultHost> hosts;
    for (const VaultHost& host : m_env.vaultHosts()) {
        if (host.kind() == kind)
            hosts.append(host);
    }
    if (!isLive())
        co_return;
    QWidget* parent = m_env.dialogParent();
    QCoro::Task<std::optional<SplitGroupChoice>> asked =
        showAddToSplitGroupDialog(parent, std::move(sessions), std::move(hosts));
    const std::optional<SplitGroupChoice> choice = co_await std::move(asked);
    // Room is checked again because panes may have joined while the dialog was open.
    if (!self || !choice || !isLive() || sessionsInGroup(groupId).size() >= maxSplitGroupSize)
        co_return;
    if (choice->sessionId) {
        moveSessionToGroup(*choice->sessionId, groupId);
        co_return;
    }
    if (!choice->hostId)
        co_return;
    // The choice names the host by id: one deleted meanwhile is not swapped for another.
    const QList<VaultHost> now = m_env.vaultHosts();
    const auto host =
        std::find_if(now.cbegin(), now.cend(), [&](const VaultHost& h) { return h.id() == *choice->hostId; });
    if (host == now.cend()) {
        SnackBar::show(m_env.dialogParent(), QStringLiteral("That host is no longer in the vault."));
        co_return;
    }
    // A host edited meanwhile may be of another kind and is then not opened. It is passed by
    // value, so the spawned task does not depend on the `now` list.
    if (host->kind() == kind)
        m_env.spawn(connectSessionInGroup(*host, groupId));
}

void WorkspaceState::moveSessionToGroup(const QString& sessionId, const QString& groupId)
{
    const SessionPtr session = sessionById(sessionId);
    if (!session || session->groupId() == groupId || sessionsInGroup(groupId).size() >= maxSplitGroupSize)
        return;
    update([&] {
        const QString oldGroupId = session->groupId();
        // The session leaves the list before the position is worked out. Moving A from A, B, C to
        // the group of B and C leaves B, C and gives position 2; worked out earlier it would be 3,
        // past the end of the shortened list.
        m_sessions.removeOne(session);
        session->setGroupId(groupId);
        const int at = insertPositionAfterGroup(groupId);
        m_sessions.insert(at, session);
        m_activeSessionIndex = at;
        initSplitGroupState(groupId, sessionId);
        m_splitGroupSelectAll.insert(groupId, false);
        m_splitGroupFocus.insert(groupId, sessionId);
        refreshSplitGroupLabel(groupId);
        // The old group is tidied once the session has left it: an empty group loses its map
        // entries, and one that lost its focused pane focuses its first remaining one.
        repairSplitGroupFocus(oldGroupId);
        refreshSplitGroupLabel(oldGroupId);
    });
}

// ---- Snippets

bool WorkspaceState::canRunSnippet() const
{
    const SessionPtr active = activeSession();
    return active && active->driver().takesSnippets();
}

void WorkspaceState::runSnippet(const Snippet& snippet)
{
    const SessionPtr active = activeSession();
    if (!active || !active->driver().takesSnippets())
        return;
    const QString groupId = active->groupId();
    QList<SessionPtr> candidates;
    for (const SessionPtr& member : sessionsInGroup(groupId)) {
        if (member->driver().takesSnippets())
            candidates.append(member);
    }
    if (candidates.isEmpty())
        return;
    QList<SessionPtr> targets;
    if (splitGroupSelectAll(groupId)) {
        targets = candidates;
    } else {
        const QString focus = splitGroupFocus(groupId).value_or(active->id());
        const auto it = std::find_if(candidates.cbegin(), candidates.cend(),
                                     [&](const SessionPtr& s) { return s->id() == focus; });
        // A focused pane that takes no snippets is passed over for the first one in the group that
        // does.
        targets.append(it != candidates.cend() ? *it : candidates.first());
    }

    const VaultHost& host = active->host();
    m_env.logInfo(LogKind::SnippetRun, QStringLiteral("Ran snippet: ") + snippet.name() +
                                           QStringLiteral(" on ") + host.title() + QStringLiteral(" (") +
                                           hostAddressText(host) + QStringLiteral(")."));
    QString body = snippet.body();
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Empty lines are kept and sent as a bare carriage return: "ls\n" gives "ls\r" and then "\r".
    // A line goes to all targets before the next one, so the panes get the text in step.
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        const QByteArray bytes = (line + QLatin1Char('\r')).toUtf8();
        for (const SessionPtr& target : std::as_const(targets))
            target->driver().writeInput(bytes);
    }
}

// ---- Group bookkeeping

void WorkspaceState::initSplitGroupState(const QString& groupId, const QString& focusSessionId)
{
    // An existing setting stays, so a host opened into a group with select-all on leaves it on.
    if (!m_splitGroupSelectAll.contains(groupId))
        m_splitGroupSelectAll.insert(groupId, false);
    // A given id takes the focus even from a group that has one. A blank id falls back on the
    // group's own id, and only where no focus is stored.
    if (!focusSessionId.trimmed().isEmpty())
        m_splitGroupFocus.insert(groupId, focusSessionId);
    else if (!m_splitGroupFocus.contains(groupId))
        m_splitGroupFocus.insert(groupId, groupId);
}

void WorkspaceState::setInitialGroupLabel(const QString& groupId, const QString& title)
{
    const QString label = title.trimmed();
    if (!label.isEmpty())
        m_splitGroupLabels.insert(groupId, label);
}

void WorkspaceState::refreshSplitGroupLabel(const QString& groupId)
{
    const QList<SessionPtr> members = sessionsInGroup(groupId);
    // Without members there is no first session to name the group after. Dropping the lock lets a
    // group reopened under this id be named automatically again.
    if (members.isEmpty()) {
        m_splitGroupLabels.remove(groupId);
        m_splitGroupLabelLocked.remove(groupId);
        return;
    }
    if (m_splitGroupLabelLocked.value(groupId, false))
        return;
    // The name follows the membership: a group that isSplitGroup() accepts is named after its
    // first pane's kind, any other after its first pane's host title.
    if (isSplitGroup(members))
        m_splitGroupLabels.insert(groupId, defaultSplitGroupLabel(members.first()->kind()));
    else
        m_splitGroupLabels.insert(groupId, members.first()->host().title());
}

// Call this after a pane has left the list, since it judges by the members still there. A valid
// focus is kept, and a group with none stored stays without one.
void WorkspaceState::repairSplitGroupFocus(const QString& groupId)
{
    const QList<SessionPtr> members = sessionsInGroup(groupId);
    if (members.isEmpty()) {
        m_splitGroupSelectAll.remove(groupId);
        m_splitGroupFocus.remove(groupId);
        m_splitGroupLabels.remove(groupId);
        m_splitGroupLabelLocked.remove(groupId);
        return;
    }
    const auto focus = m_splitGroupFocus.constFind(groupId);
    if (focus == m_splitGroupFocus.constEnd())
        return;
    const bool present =
        std::any_of(members.cbegin(), members.cend(), [&](const SessionPtr& s) { return s->id() == *focus; });
    if (!present)
        m_splitGroupFocus.insert(groupId, members.first()->id());
}

void WorkspaceState::dispose()
{
    if (m_disposed)
        return;
    // Set before the streams are cancelled, so isLive() is already false for anything that
    // cancelling sets off. The records themselves stay in the list.
    m_disposed = true;
    for (const SessionPtr& session : std::as_const(m_sessions))
        session->driver().cancelStreams();
}

} // namespace velkor
