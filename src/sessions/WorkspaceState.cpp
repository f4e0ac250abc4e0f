#include "sessions/WorkspaceState.h"

#include <algorithm>
#include <chrono>

#include "platform/terminal/Terminal.h"
#include "sessions/ConnectionBlockedDialog.h"
#include "sessions/SessionDriver.h"
#include "sessions/SessionKind.h"
#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

namespace {

const QLatin1String kEncryptedPrefix("velkor-enc-v1|");

// Clamps an index into a list of `count` (0 for an empty list).
int clampIndex(int index, qsizetype count)
{
    if (count <= 0)
        return 0;
    return std::clamp(index, 0, static_cast<int>(count - 1));
}

} // namespace

WorkspaceState::WorkspaceState(WorkspaceEnvironment& environment, const SessionKindRegistry& kinds, QObject* parent)
    : QObject(parent), m_env(environment), m_kinds(kinds)
{}

WorkspaceState::~WorkspaceState() { dispose(); }

bool WorkspaceState::isLive() const { return !m_disposed && m_env.isMounted(); }

WorkspaceState::SessionPtr WorkspaceState::activeSession() const
{
    if (m_sessions.isEmpty())
        return nullptr;
    return m_sessions.at(clampIndex(m_activeSessionIndex, m_sessions.size()));
}

WorkspaceState::SessionPtr WorkspaceState::sessionById(const QString& id) const
{
    for (const SessionPtr& session : m_sessions) {
        if (session->id() == id)
            return session;
    }
    return nullptr;
}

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
    auto session = std::make_shared<WorkspaceSession>(
        id, id, host, m_kinds.kindFor(host.kind()).makeDriver(*this, m_env, id, host));
    addSessionTab(session);
    session->driver().start(passwordLocked);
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

QCoro::Task<bool> WorkspaceState::checkTunnelPolicy(VaultHost host, QString sessionId)
{
    const QPointer<WorkspaceState> self(this);
    std::optional<QString> block;
    try {
        block = co_await m_env.appTunnelBlock(host);
    } catch (...) {
        // A failing check never stops a connection.
        co_return true;
    }
    if (!block)
        co_return true;
    if (!self)
        co_return false;
    if (const SessionPtr session = sessionById(sessionId); session && session->terminal())
        session->terminal()->write(QString(QStringLiteral("\r\n[Blocked] ") + *block + QStringLiteral("\r\n")));
    if (!isLive())
        co_return false;
    co_await showConnectionBlocked(m_env.dialogParent(), *block);
    co_return false;
}

// ---- Tabs and closing

void WorkspaceState::selectSessionTab(int index)
{
    update([&] { m_activeSessionIndex = index; });
}

void WorkspaceState::renameSplitGroup(const QString& groupId, const QString& text)
{
    const QString label = text.trimmed();
    if (label.isEmpty())
        return;
    update([&] {
        m_splitGroupLabels.insert(groupId, label);
        m_splitGroupLabelLocked.insert(groupId, true);
    });
}

void WorkspaceState::closeSessionPane(const QString& sessionId)
{
    const SessionPtr session = sessionById(sessionId);
    if (!session)
        return;
    update([&] {
        const SessionPtr active = activeSession();
        const bool wasActive = active == session;
        const QString groupId = session->groupId();
        m_sessions.removeOne(session);
        session->driver().close();
        repairSplitGroupFocus(groupId);
        refreshSplitGroupLabel(groupId);
        if (m_sessions.isEmpty()) {
            m_activeSessionIndex = 0;
            return;
        }
        if (wasActive) {
            for (int i = 0; i < m_sessions.size(); ++i) {
                if (m_sessions.at(i)->groupId() == groupId) {
                    m_activeSessionIndex = i;
                    return;
                }
            }
        }
        m_activeSessionIndex = clampIndex(m_activeSessionIndex, m_sessions.size());
    });
}

void WorkspaceState::closeSplitGroup(int index)
{
    if (index < 0 || index >= m_sessions.size())
        return;
    update([&] {
        const QString groupId = m_sessions.at(index)->groupId();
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
    if (!m_sessions.isEmpty())
        closeSplitGroup(clampIndex(m_activeSessionIndex, m_sessions.size()));
}

// ---- Group bookkeeping

void WorkspaceState::initSplitGroupState(const QString& groupId, const QString& focusSessionId)
{
    if (!m_splitGroupSelectAll.contains(groupId))
        m_splitGroupSelectAll.insert(groupId, false);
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
    if (members.isEmpty()) {
        m_splitGroupLabels.remove(groupId);
        m_splitGroupLabelLocked.remove(groupId);
        return;
    }
    if (m_splitGroupLabelLocked.value(groupId, false))
        return;
    if (isSplitGroup(members))
        m_splitGroupLabels.insert(groupId, defaultSplitGroupLabel(members.first()->kind()));
    else
        m_splitGroupLabels.insert(groupId, members.first()->host().title());
}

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
    m_disposed = true;
    for (const SessionPtr& session : std::as_const(m_sessions))
        session->driver().cancelStreams();
}

} // namespace velkor
