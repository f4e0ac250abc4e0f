#include "sessions/WorkspaceState.h"

#include <algorithm>
#include <chrono>

#include <qcorosignal.h>
#include <qcorotimer.h>

#include "app/ConfirmDialog.h"
#include "app/PlainText.h"
#include "native/NativeApi.h"
#include "native/SshAuth.h"
#include "platform/terminal/Terminal.h"
#include "sessions/ConnectionBlockedDialog.h"
#include "sessions/HostKeyPrompt.h"
#include "sessions/HostStatsAttempt.h"
#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

namespace {

using namespace std::chrono_literals;

const QLatin1String kEncryptedPrefix("velkor-enc-v1|");

bool isTerminalKind(ConnectionKind kind) { return kind == ConnectionKind::Ssh || kind == ConnectionKind::Telnet; }

bool isSplittableKind(ConnectionKind kind) { return kind == ConnectionKind::Ssh || kind == ConnectionKind::Rdp; }

QString lockedPasswordText()
{
    return QStringLiteral("The saved password of this host is encrypted and the master key is not set or does not "
                          "open it. Enter the master key in Settings, then open the host again.");
}

QString backendMissingText(const char* protocol, const Error& error)
{
    return QLatin1String(protocol) +
           QStringLiteral(" backend not available yet.\r\nRun: bash scripts/build.sh (it builds libvelkor_native "
                          "next to the app)\r\nError: ") +
           visibleText(error.message) + QStringLiteral("\r\n");
}

// Clamps an index into a list of `count` (0 for an empty list).
int clampIndex(int index, qsizetype count)
{
    if (count <= 0)
        return 0;
    return std::clamp(index, 0, static_cast<int>(count - 1));
}

} // namespace

WorkspaceState::WorkspaceState(WorkspaceEnvironment& environment, QObject* parent)
    : QObject(parent), m_env(environment)
{}

WorkspaceState::~WorkspaceState() { dispose(); }

bool WorkspaceState::alive() const { return !m_disposed && m_env.isMounted(); }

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
    // A password the master key cannot open is never sent: the session says why instead.
    bool passwordLocked = false;
    if (!host.password().isEmpty() && host.password().startsWith(kEncryptedPrefix)) {
        const std::optional<QString> opened = co_await m_env.openStoredSecret(host.password());
        if (!self || !alive())
            co_return;
        if (opened)
            host = host.copyWith({.password = *opened});
        else
            passwordLocked = true;
    }

    const QString id = m_env.nextId();
    std::unique_ptr<Terminal> terminal = isTerminalKind(host.kind()) ? makeTerminal(id) : nullptr;
    Terminal* term = terminal.get();
    addSessionTab(id, host, std::move(terminal));

    const QString target = hostAddressText(host) + QStringLiteral(" (") + host.title() + QStringLiteral(").");
    if (host.kind() == ConnectionKind::Ssh)
        m_env.logInfo(LogKind::SshConnected, QStringLiteral("SSH session opened: ") + target);
    else if (host.kind() == ConnectionKind::Telnet)
        m_env.logInfo(LogKind::SystemMaintenance, QStringLiteral("Telnet session opened: ") + target);
    if (term)
        term->write(QString(QStringLiteral("Connecting: ") + enumLabel(host.kind()) + QLatin1Char(' ') +
                            visibleText(hostAddressText(host)) + QStringLiteral("\r\n")));

    switch (host.kind()) {
    case ConnectionKind::Ssh:
        if (passwordLocked) {
            writeToTerminal(id, QStringLiteral("\r\n[SSH error] ") + lockedPasswordText() + QStringLiteral("\r\n"));
            markSessionFailed(id);
            m_env.logError(LogKind::SshError, QStringLiteral("SSH error for ") + target.chopped(1) +
                                                         QStringLiteral(": ") + lockedPasswordText());
            break;
        }
        m_env.spawn(connectSsh(host, id));
        break;
    case ConnectionKind::Telnet:
        m_env.spawn(connectTelnet(host, id));
        break;
    case ConnectionKind::Sftp:
    case ConnectionKind::Ftp:
        markSessionConnected(id);
        break;
    case ConnectionKind::Rdp:
    case ConnectionKind::Docker:
        // TODO(#12): RDP frames and the Docker dashboard connect here once their views exist.
        break;
    }
}

std::unique_ptr<Terminal> WorkspaceState::makeTerminal(const QString& sessionId)
{
    auto terminal = std::make_unique<Terminal>(terminalScrollbackLines);
    const QPointer<WorkspaceState> self(this);
    terminal->setInputHandler([self, sessionId](const QString& text) {
        if (self)
            self->onTerminalInput(sessionId, text);
    });
    terminal->setResizeHandler([self, sessionId](int columns, int rows, int, int) {
        if (self)
            self->onTerminalResize(sessionId, columns, rows);
    });
    m_lastSentSize.insert(sessionId, QSize(-1, -1));
    return terminal;
}

void WorkspaceState::addSessionTab(const QString& id, const VaultHost& host, std::unique_ptr<Terminal> terminal)
{
    update([&] {
        m_env.showWorkspace();
        auto session = std::make_shared<WorkspaceSession>(id, id, host, std::move(terminal));
        initSplitGroupState(id, id);
        setInitialGroupLabel(id, host.title());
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

void WorkspaceState::markSessionConnected(const QString& sessionId)
{
    setSessionStatus(sessionId, ConnectionStatus::Connected);
}

void WorkspaceState::markSessionFailed(const QString& sessionId) { setSessionStatus(sessionId, ConnectionStatus::Error); }

// Our own notes; the remote texts in them (error messages, names) go through visibleText first,
// or the terminal would act on their escape sequences.
void WorkspaceState::writeToTerminal(const QString& sessionId, const QString& text)
{
    if (const SessionPtr session = sessionById(sessionId); session && session->terminal())
        session->terminal()->write(text);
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
    writeToTerminal(sessionId, QStringLiteral("\r\n[Blocked] ") + *block + QStringLiteral("\r\n"));
    if (!alive())
        co_return false;
    co_await showConnectionBlocked(m_env.dialogParent(), *block);
    co_return false;
}

QCoro::Task<void> WorkspaceState::connectSsh(VaultHost host, QString sessionId)
{
    const QPointer<WorkspaceState> self(this);
    const SessionPtr session = sessionById(sessionId);
    if (!session || !session->terminal())
        co_return;
    const quint64 generation = ++m_nextGeneration;
    m_connectGeneration.insert(sessionId, generation);

    const bool allowed = co_await checkTunnelPolicy(host, sessionId);
    if (!self)
        co_return;
    if (!allowed) {
        if (alive())
            markSessionFailed(sessionId);
        co_return;
    }
    if (!sessionById(sessionId))
        co_return;

    std::optional<SshAuthKey> key;
    const QString keyId = host.sshKeyId().value_or(QString());
    if (!keyId.trimmed().isEmpty()) {
        for (const SshKey& k : m_env.sshKeys()) {
            if (k.id() == keyId) {
                std::optional<QString> pem = co_await m_env.openStoredSecret(k.privateKeyPem());
                std::optional<QString> passphrase = co_await m_env.openStoredSecret(k.passphrase());
                if (!self)
                    co_return;
                if (!pem || !passphrase) {
                    writeToTerminal(sessionId, QStringLiteral("\r\n[SSH error] The SSH key of this host is encrypted "
                                                              "and the master key is not set or does not open it. "
                                                              "Enter the master key in Settings, then open the host "
                                                              "again.\r\n"));
                    markSessionFailed(sessionId);
                    co_return;
                }
                key = SshAuthKey{*pem, *passphrase};
                break;
            }
        }
    }

    KnownHostList known;
    const QMap<QString, QString> trusted = m_env.knownHosts();
    for (auto it = trusted.cbegin(); it != trusted.cend(); ++it)
        known.append({it.key(), it.value()});
    QString auth = packSshAuth(known, host.password(), key, host.sshPreferredKex(), host.sshPreferredCipher());

    // A reconnect replaces the native session of this id: its old stream must not report the end.
    cancelSubscriptions(sessionId);
    auto opened = co_await m_env.nativeApi().sshOpenShell(sessionId, host.host(), host.port(), host.username(), auth,
                                                          host.sshLegacyCompat());
    auth.fill(QChar(0));
    if (!self || m_connectGeneration.value(sessionId) != generation)
        co_return;
    if (!opened) {
        if (!m_env.nativeAvailable())
            writeToTerminal(sessionId, backendMissingText("SSH", opened.error()));
        else
            writeToTerminal(sessionId,
                            QStringLiteral("\r\n[SSH error] ") + visibleText(opened.error().message) + QStringLiteral("\r\n"));
        if (alive())
            markSessionFailed(sessionId);
        co_return;
    }
    if (!sessionById(sessionId)) {
        // Closed while opening: the native side must not keep it.
        sshDisconnect(sessionId);
        co_return;
    }

    const QString hostKeyId = sshHostKeyId(host.host(), host.port());
    NativeStreamPtr<QByteArray> stream = std::move(opened.value());
    stream->listen(
        this, [this, sessionId, hostKeyId](const QByteArray& chunk) { onSshOutput(sessionId, hostKeyId, chunk); },
        [this, sessionId](const Error& error) { onSshStreamError(sessionId, error); },
        [this, sessionId] { onSshStreamDone(sessionId); });
    m_outputSubscriptions[sessionId] = std::move(stream);
    resendTerminalSize(sessionId);
    // The native side answers the open at once and logs in afterwards; statistics exist only once
    // the shell is up, so the attempts start with its first output (onSshOutput).
    m_statsPending.insert(sessionId, generation);
}

QCoro::Task<void> WorkspaceState::runHostStatsAttempts(QString sessionId, quint64 generation)
{
    const QPointer<WorkspaceState> self(this);
    for (int attempt = 0; attempt < hostStatsAttempts; ++attempt) {
        if (attempt > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(hostStatsRetryGapMs));
        if (!self || !alive() || m_connectGeneration.value(sessionId) != generation || !sessionById(sessionId))
            co_return;
        auto opened = co_await m_env.nativeApi().sshHostStats(sessionId);
        if (!self || m_connectGeneration.value(sessionId) != generation || !sessionById(sessionId))
            co_return;
        if (!opened)
            continue;
        NativeStreamPtr<wire::HostStatsEvent> stream = std::move(opened.value());
        auto signal = std::make_shared<HostStatsAttempt>();
        HostStatsAttempt* raw = signal.get();
        stream->listen(
            this,
            [this, sessionId, signal](const wire::HostStatsEvent& event) {
                onHostStatsSample(sessionId, signal.get(), event);
            },
            [signal](const Error&) { signal->fail(); }, [signal] { signal->fail(); });
        if (!raw->isSettled()) {
            raw->failAfter(hostStatsFirstSampleMs);
            co_await qCoro(raw, &HostStatsAttempt::settled);
        }
        if (!self || m_connectGeneration.value(sessionId) != generation || !sessionById(sessionId))
            co_return;
        if (raw->succeeded()) {
            m_statsSubscriptions[sessionId] = std::move(stream);
            co_return;
        }
        stream->cancel();
    }
}

void WorkspaceState::onHostStatsSample(const QString& sessionId, HostStatsAttempt* attempt,
                                       const wire::HostStatsEvent& event)
{
    const std::optional<HostStats> stats = HostStats::fromEvent(event);
    if (!stats || !alive())
        return;
    if (const SessionPtr session = sessionById(sessionId))
        update([&] { session->setHostStats(stats); });
    attempt->succeed();
}

QCoro::Task<void> WorkspaceState::connectTelnet(VaultHost host, QString sessionId)
{
    const QPointer<WorkspaceState> self(this);
    const SessionPtr session = sessionById(sessionId);
    if (!session || !session->terminal())
        co_return;
    const quint64 generation = ++m_nextGeneration;
    m_connectGeneration.insert(sessionId, generation);

    const bool allowed = co_await checkTunnelPolicy(host, sessionId);
    if (!self)
        co_return;
    if (!allowed) {
        if (alive())
            markSessionFailed(sessionId);
        co_return;
    }
    if (!sessionById(sessionId))
        co_return;

    cancelSubscriptions(sessionId);
    auto opened = co_await m_env.nativeApi().telnetOpen(sessionId, host.host(), host.port());
    if (!self || m_connectGeneration.value(sessionId) != generation)
        co_return;
    if (!opened) {
        if (!m_env.nativeAvailable())
            writeToTerminal(sessionId, backendMissingText("TELNET", opened.error()));
        else
            writeToTerminal(sessionId,
                            QStringLiteral("\r\n[TELNET error] ") + visibleText(opened.error().message) + QStringLiteral("\r\n"));
        if (alive())
            markSessionFailed(sessionId);
        co_return;
    }
    if (!sessionById(sessionId)) {
        telnetDisconnect(sessionId);
        co_return;
    }
    NativeStreamPtr<QByteArray> stream = std::move(opened.value());
    stream->listen(
        this, [this, sessionId](const QByteArray& chunk) { onTelnetOutput(sessionId, chunk); },
        [this, sessionId](const Error& error) { onTelnetStreamError(sessionId, error); },
        [this, sessionId] { onTelnetStreamDone(sessionId); });
    m_outputSubscriptions[sessionId] = std::move(stream);
    resendTerminalSize(sessionId);
}

// ---- Stream handlers

void WorkspaceState::onSshOutput(const QString& sessionId, const QString& hostKeyId, const QByteArray& chunk)
{
    const QString text = QString::fromUtf8(chunk);
    if (!alive())
        return;
    const SessionPtr session = sessionById(sessionId);
    if (!session)
        return;
    // The marker counts only before the shell has spoken and only for this session's own key id;
    // anything later is remote output like any other.
    if (session->status() == ConnectionStatus::Connecting && containsKnownHostMarker(text)) {
        const std::optional<KnownHostMarker> marker = parseKnownHostMarker(text);
        if (marker && marker->hostKeyId == hostKeyId) {
            m_env.spawn(retryAfterHostKeyPrompt(session->host(), sessionId, text));
            return;
        }
    }
    if (session->status() == ConnectionStatus::Connecting)
        setSessionStatus(sessionId, ConnectionStatus::Connected);
    if (session->terminal())
        session->terminal()->write(text);
    if (const auto pending = m_statsPending.constFind(sessionId); pending != m_statsPending.constEnd()) {
        const quint64 generation = *pending;
        m_statsPending.erase(pending);
        if (m_connectGeneration.value(sessionId) == generation) {
            if (auto it = m_statsSubscriptions.find(sessionId); it != m_statsSubscriptions.end()) {
                it->second->cancel();
                m_statsSubscriptions.erase(it);
            }
            m_env.spawn(runHostStatsAttempts(sessionId, generation));
        }
    }
}

void WorkspaceState::onSshStreamError(const QString& sessionId, const Error& error)
{
    writeToTerminal(sessionId, QStringLiteral("\r\n[SSH error] ") + visibleText(error.message) + QStringLiteral("\r\n"));
    if (!alive())
        return;
    const SessionPtr session = sessionById(sessionId);
    if (!session)
        return;
    setSessionStatus(sessionId, ConnectionStatus::Error);
    m_env.logError(LogKind::SshError,
                   QStringLiteral("SSH error for ") + session->logTarget() + QStringLiteral(": ") + error.message);
}

void WorkspaceState::onSshStreamDone(const QString& sessionId)
{
    writeToTerminal(sessionId, QStringLiteral("\r\n[Disconnected]\r\n"));
    if (!alive())
        return;
    const SessionPtr session = sessionById(sessionId);
    if (!session)
        return;
    setSessionStatus(sessionId, ConnectionStatus::Disconnected);
    m_env.logInfo(LogKind::SshDisconnected,
                  QStringLiteral("SSH disconnected: ") + session->logTarget() + QLatin1Char('.'));
}

void WorkspaceState::onTelnetOutput(const QString& sessionId, const QByteArray& chunk)
{
    const QString text = QString::fromUtf8(chunk);
    if (!alive())
        return;
    const SessionPtr session = sessionById(sessionId);
    if (!session)
        return;
    if (session->status() == ConnectionStatus::Connecting)
        setSessionStatus(sessionId, ConnectionStatus::Connected);
    if (session->terminal())
        session->terminal()->write(text);
}

void WorkspaceState::onTelnetStreamError(const QString& sessionId, const Error& error)
{
    writeToTerminal(sessionId, QStringLiteral("\r\n[TELNET error] ") + visibleText(error.message) + QStringLiteral("\r\n"));
    if (alive())
        setSessionStatus(sessionId, ConnectionStatus::Error);
}

void WorkspaceState::onTelnetStreamDone(const QString& sessionId)
{
    writeToTerminal(sessionId, QStringLiteral("\r\n[Disconnected]\r\n"));
    if (alive())
        setSessionStatus(sessionId, ConnectionStatus::Disconnected);
}

// ---- Host-key trust

QCoro::Task<bool> WorkspaceState::promptTrustHostKey(QString text, QString sessionId, QString hostKeyId)
{
    const std::optional<KnownHostMarker> marker = parseKnownHostMarker(text);
    if (!marker)
        co_return false;
    if (m_hostKeyPromptsInFlight.contains(sessionId))
        co_return false;
    m_hostKeyPromptsInFlight.insert(sessionId);
    const QPointer<WorkspaceState> self(this);
    if (!alive()) {
        m_hostKeyPromptsInFlight.remove(sessionId);
        co_return false;
    }
    const HostKeyPrompt prompt = HostKeyPrompt::forMarker(*marker);
    bool trusted = false;
    try {
        trusted = co_await confirmAction(m_env.dialogParent(), prompt.title, prompt.message, prompt.acceptLabel);
        if (trusted && self && alive()) {
            QMap<QString, QString> known = m_env.knownHosts();
            known.insert(hostKeyId, marker->presented);
            co_await m_env.saveKnownHosts(known);
        }
    } catch (...) {
        if (self)
            m_hostKeyPromptsInFlight.remove(sessionId);
        throw;
    }
    if (!self)
        co_return false;
    m_hostKeyPromptsInFlight.remove(sessionId);
    co_return trusted && alive();
}

QCoro::Task<void> WorkspaceState::retryAfterHostKeyPrompt(VaultHost host, QString sessionId, QString text)
{
    const QPointer<WorkspaceState> self(this);
    const bool trusted = co_await promptTrustHostKey(text, sessionId, sshHostKeyId(host.host(), host.port()));
    if (!self || !sessionById(sessionId))
        co_return;
    if (trusted) {
        writeToTerminal(sessionId, QStringLiteral("\r\n[Trusted host key] Reconnecting...\r\n"));
        co_await connectSsh(host, sessionId);
        co_return;
    }
    writeToTerminal(sessionId, QStringLiteral("\r\n[SSH aborted] Host key not trusted.\r\n"));
    // The native side waits on the untrusted connection; declining ends it, and its stream's end
    // marks the session disconnected.
    sshDisconnect(sessionId);
}

// ---- Input and size

void WorkspaceState::onTerminalInput(const QString& sessionId, const QString& text)
{
    // TODO(#13): macro capture of the recorded session's input goes here.
    const SessionPtr session = sessionById(sessionId);
    if (!session)
        return;
    const QByteArray bytes = text.toUtf8();
    if (session->kind() == ConnectionKind::Ssh)
        sshWrite(bytes, sessionId);
    else if (session->kind() == ConnectionKind::Telnet)
        telnetWrite(bytes, sessionId);
}

void WorkspaceState::onTerminalResize(const QString& sessionId, int columns, int rows)
{
    const QSize size(columns, rows);
    if (m_lastSentSize.value(sessionId, QSize(-1, -1)) == size)
        return;
    const SessionPtr session = sessionById(sessionId);
    if (!session)
        return;
    m_lastSentSize.insert(sessionId, size);
    if (session->kind() == ConnectionKind::Ssh)
        sshResize(columns, rows, sessionId);
    else if (session->kind() == ConnectionKind::Telnet)
        telnetResize(columns, rows, sessionId);
}

void WorkspaceState::resendTerminalSize(const QString& sessionId)
{
    const SessionPtr session = sessionById(sessionId);
    if (!session || !session->terminal())
        return;
    // A size the view reported before the native session existed went nowhere.
    m_lastSentSize.insert(sessionId, QSize(-1, -1));
    onTerminalResize(sessionId, session->terminal()->columns(), session->terminal()->rows());
}

// ---- Native call wrappers

namespace {

template<typename T> QCoro::Task<void> ignoreResult(QCoro::Task<T> call)
{
    (void)co_await std::move(call);
}

} // namespace

void WorkspaceState::sshWrite(const QByteArray& bytes, const QString& sessionId)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().sshSend(sessionId, bytes)));
}

void WorkspaceState::telnetWrite(const QByteArray& bytes, const QString& sessionId)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().telnetSend(sessionId, bytes)));
}

void WorkspaceState::sshResize(int columns, int rows, const QString& sessionId)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().sshSetSize(sessionId, columns, rows)));
}

void WorkspaceState::telnetResize(int columns, int rows, const QString& sessionId)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().telnetSetSize(sessionId, columns, rows)));
}

void WorkspaceState::sshDisconnect(const QString& sessionId)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().sshClose(sessionId)));
}

void WorkspaceState::telnetDisconnect(const QString& sessionId)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().telnetClose(sessionId)));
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

void WorkspaceState::cancelSubscriptions(const QString& sessionId)
{
    if (auto it = m_outputSubscriptions.find(sessionId); it != m_outputSubscriptions.end()) {
        NativeStreamPtr<QByteArray> stream = std::move(it->second);
        m_outputSubscriptions.erase(it);
        if (stream)
            stream->cancel();
    }
    if (auto it = m_statsSubscriptions.find(sessionId); it != m_statsSubscriptions.end()) {
        NativeStreamPtr<wire::HostStatsEvent> stream = std::move(it->second);
        m_statsSubscriptions.erase(it);
        if (stream)
            stream->cancel();
    }
}

void WorkspaceState::endSession(const WorkspaceSession& session)
{
    const QString id = session.id();
    cancelSubscriptions(id);
    m_connectGeneration.remove(id);
    m_statsPending.remove(id);
    m_lastSentSize.remove(id);
    const QString tail = session.logTarget() + QLatin1Char('.');
    switch (session.kind()) {
    case ConnectionKind::Ssh:
        m_env.logInfo(LogKind::SshDisconnected, QStringLiteral("SSH session closed by user: ") + tail);
        sshDisconnect(id);
        break;
    case ConnectionKind::Telnet:
        m_env.logInfo(LogKind::SystemMaintenance, QStringLiteral("Telnet session closed by user: ") + tail);
        telnetDisconnect(id);
        break;
    case ConnectionKind::Rdp:
        // TODO(#12): rdpClose once RDP sessions connect.
    case ConnectionKind::Sftp:
    case ConnectionKind::Ftp:
    case ConnectionKind::Docker:
        break;
    }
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
        endSession(*session);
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
            endSession(*member);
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
    const ConnectionKind kind = members.first()->kind();
    if (members.size() >= 2 && isSplittableKind(kind))
        m_splitGroupLabels.insert(groupId, QStringLiteral("Split group (") + enumLabel(kind) + QLatin1Char(')'));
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
    for (auto& [id, stream] : m_outputSubscriptions) {
        if (stream)
            stream->cancel();
    }
    for (auto& [id, stream] : m_statsSubscriptions) {
        if (stream)
            stream->cancel();
    }
    m_outputSubscriptions.clear();
    m_statsSubscriptions.clear();
}

} // namespace velkor
