/*
 * Runs an SSH shell on top of the shared terminal driver, adding login credentials, the host key
 * question and host statistics. start() spawns the base class's connect(), which comes back into
 * openNative() here and then into onOpened() once the output is listened to. The first output
 * chunk decides the path: a host key marker leads to a question and perhaps a second connect,
 * other output marks the shell as up and starts the statistics attempts. Those attempts run as a
 * coroutine beside the shell, and each resumption compares the connect generation and the
 * statistics epoch before it touches the workspace.
 */
#include "sessions/terminal/SshSessionDriver.h"

#include <chrono>

#include <QPointer>
#include <qcorosignal.h>
#include <qcorotimer.h>

#include "native/NativeApi.h"
#include "native/SshAuth.h"
#include "sessions/HostCredentials.h"
#include "sessions/HostKeyPrompt.h"
#include "sessions/HostKeyTrust.h"
#include "sessions/HostStatsAttempt.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/WorkspaceState.h"
#include "widgets/PlainText.h"

namespace velkor {

// The host is copied into the base class, not moved, because m_hostKeyId still reads the parameter
// after the base is constructed.
SshSessionDriver::SshSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                   QString sessionId, VaultHost host)
    : TerminalSessionDriver(workspace, environment, std::move(sessionId), host, QStringLiteral("SSH")),
      m_hostKeyId(sshHostKeyId(host.host(), host.port()))
{}

SshSessionDriver::~SshSessionDriver()
{
    // The base destructor also calls cancelStreams(), but by then the call reaches only the base
    // version, so the statistics have to be cancelled here.
    cancelStats();
}

void SshSessionDriver::start(bool secretLocked)
{
    m_env.logInfo(LogKind::SshConnected, QStringLiteral("SSH session opened: ") + target());
    writeToTerminal(QStringLiteral("Connecting: ") + enumLabel(m_host.kind()) + QLatin1Char(' ') +
                    visibleText(hostAddressText(m_host)) + QStringLiteral("\r\n"));
    if (secretLocked) {
        // A password the master key cannot open is never sent: the session says why instead.
        writeToTerminal(QStringLiteral("\r\n[SSH error] ") + lockedPasswordText() + QStringLiteral("\r\n"));
        setStatus(ConnectionStatus::Error);
        // target() ends in a full stop, which chopped(1) removes so the reason can follow:
        // "ann@box:22 (Box)." becomes "ann@box:22 (Box): ...".
        m_env.logError(LogKind::SshError, QStringLiteral("SSH error for ") + target().chopped(1) +
                                              QStringLiteral(": ") + lockedPasswordText());
        return;
    }
    m_env.spawn(connect());
}

void SshSessionDriver::close()
{
    cancelStreams();
    m_env.logInfo(LogKind::SshDisconnected, QStringLiteral("SSH session closed by user: ") + target());
    closeNative();
}

void SshSessionDriver::cancelStats()
{
    // An attempt still on its way finds itself out of date and touches nothing: the workspace may
    // be gone by then.
    ++m_statsEpoch;
    // Clearing the pending generation also stops attempts that have not started yet; without this,
    // a later output chunk could still launch them.
    m_statsPending.reset();
    if (NativeStreamPtr<wire::HostStatsEvent> stream = std::move(m_stats))
        stream->cancel();
    m_stats = nullptr;
}

void SshSessionDriver::cancelStreams()
{
    TerminalSessionDriver::cancelStreams();
    cancelStats();
}

// Returns no value when the driver is gone or when the reason is already in the terminal, and
// openSession() then stops without writing a second error. A failed native call is returned as a
// result, for openSession() to report.
QCoro::Task<std::optional<SshSessionDriver::OpenResult>> SshSessionDriver::openNative()
{
    const QPointer<SshSessionDriver> self(this);
    HostSshKey key = co_await openHostSshKey(m_env, m_host);
    if (!self)
        co_return std::nullopt;
    if (key.locked) {
        writeToTerminal(QStringLiteral("\r\n[SSH error] ") + lockedHostKeyText() + QStringLiteral("\r\n"));
        setStatus(ConnectionStatus::Error);
        co_return std::nullopt;
    }
    QString auth = packHostAuth(m_env.knownHosts(), m_host, key.key);
    auto opened = co_await m_env.nativeApi().sshOpenShell(m_sessionId, m_host.host(), m_host.port(),
                                                          m_host.username(), auth, m_host.sshLegacyCompat());
    // From here on only locals are used, so the driver may have been destroyed during the call;
    // openSession() makes its own check on resuming.
    auth.fill(QChar(0));
    co_return std::optional<OpenResult>(std::move(opened));
}

void SshSessionDriver::onOpened()
{
    // The native side answers the open at once and logs in afterwards; statistics exist only once
    // the shell is up, so the attempts start with its first output.
    m_statsPending = generation();
}

void SshSessionDriver::onOutput(const QByteArray& chunk)
{
    if (!isOpen())
        return;
    const auto session = m_workspace.sessionById(m_sessionId);
    // The marker counts only as the session's first chunk, only when that chunk is exactly one
    // marker, as the library posts it, and only for this session's own key id. Anything else,
    // a login script's first words too, is remote output like any other.
    if (session->status() == ConnectionStatus::Connecting) {
        const QString text = QString::fromUtf8(chunk);
        const std::optional<KnownHostMarker> marker = parseKnownHostMarker(text);
        if (marker && marker->hostKeyId == m_hostKeyId) {
            m_env.spawn(retryAfterHostKeyPrompt(text));
            return;
        }
    }
    // The base call turns Connecting into Connected, so the marker test has to come before it. A
    // marker returns early: it is not printed, the status stays Connecting and the statistics keep
    // waiting.
    TerminalSessionDriver::onOutput(chunk);
    if (m_statsPending) {
        // Taken and cleared before use, so one connect starts its attempts once, however many
        // chunks follow. A value left from generation 3 is dropped when generation 4 is current.
        const quint64 wanted = *m_statsPending;
        m_statsPending.reset();
        if (isCurrent(wanted)) {
            if (NativeStreamPtr<wire::HostStatsEvent> stream = std::move(m_stats))
                stream->cancel();
            m_stats = nullptr;
            m_env.spawn(runHostStatsAttempts(wanted));
        }
    }
}

void SshSessionDriver::dropHostStats()
{
    // Figures of a host that is no longer connected would read as current.
    cancelStats();
    if (!m_workspace.isLive())
        return;
    // The workspace is updated only when there are figures to remove.
    if (const auto session = m_workspace.sessionById(m_sessionId); session && session->hostStats())
        m_workspace.update([&] { session->setHostStats(std::nullopt); });
}

void SshSessionDriver::onStreamError(const Error& error)
{
    TerminalSessionDriver::onStreamError(error);
    if (!isOpen())
        return;
    dropHostStats();
    m_env.logError(LogKind::SshError, QStringLiteral("SSH error for ") + target().chopped(1) +
                                          QStringLiteral(": ") + error.message);
}

void SshSessionDriver::onStreamDone()
{
    TerminalSessionDriver::onStreamDone();
    if (!isOpen())
        return;
    dropHostStats();
    m_env.logInfo(LogKind::SshDisconnected, QStringLiteral("SSH disconnected: ") + target());
}

// The epoch is compared first, so a cancelled attempt gets its answer without reaching the
// workspace. Both numbers are needed: cancelStats() moves the epoch but does not itself touch the
// generation.
bool SshSessionDriver::statsStillWanted(quint64 generation, quint64 epoch) const
{
    return m_statsEpoch == epoch && isCurrent(generation) && m_workspace.sessionById(m_sessionId) != nullptr;
}

// Tries up to five times to get a statistics stream that delivers a first usable sample. With 300
// ms allowed for each sample and 80 ms between tries, the waits add up to at most 5 * 300 + 4 * 80
// = 1820 ms, besides the time the open calls take. When the tries run out the coroutine just ends,
// and the shell goes on without statistics.
QCoro::Task<void> SshSessionDriver::runHostStatsAttempts(quint64 generation)
{
    const QPointer<SshSessionDriver> self(this);
    const quint64 epoch = m_statsEpoch;
    for (int attempt = 0; attempt < hostStatsAttempts; ++attempt) {
        if (attempt > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(hostStatsRetryGapMs));
        // The order matters: self guards the members, and the epoch guards the workspace, which
        // may no longer exist after a cancel.
        if (!self || m_statsEpoch != epoch || !m_workspace.isLive() || !statsStillWanted(generation, epoch))
            co_return;
        auto opened = co_await m_env.nativeApi().sshHostStats(m_sessionId);
        if (!self || !statsStillWanted(generation, epoch))
            co_return;
        if (!opened)
            continue;
        NativeStreamPtr<wire::HostStatsEvent> stream = std::move(opened.value());
        // Shared with the listeners, because the stream goes on calling them after this coroutine
        // has returned. Later samples arrive through the same listener, which ignores them once
        // the epoch has moved.
        auto signal = std::make_shared<HostStatsAttempt>();
        HostStatsAttempt* raw = signal.get();
        stream->listen(
            this,
            [this, signal, epoch](const wire::HostStatsEvent& event) {
                if (m_statsEpoch == epoch)
                    onHostStatsSample(signal.get(), event);
            },
            [signal](const Error&) { signal->fail(); }, [signal] { signal->fail(); });
        // The listeners may already have settled the attempt inside listen(). Waiting then would
        // be for a signal that has already been emitted.
        if (!raw->isSettled()) {
            raw->failAfter(hostStatsFirstSampleMs);
            co_await qCoro(raw, &HostStatsAttempt::settled);
        }
        if (!self || !statsStillWanted(generation, epoch))
            co_return;
        if (raw->succeeded()) {
            // Kept only after a sample has arrived, so hasStatsStream() stays false while attempts
            // are still being made.
            m_stats = std::move(stream);
            co_return;
        }
        stream->cancel();
    }
}

// An event that yields no figures leaves the attempt unsettled, so the wait goes on for a later
// one. The session gets its figures before succeed() wakes the waiting coroutine.
void SshSessionDriver::onHostStatsSample(HostStatsAttempt* attempt, const wire::HostStatsEvent& event)
{
    const std::optional<HostStats> stats = HostStats::fromEvent(event);
    if (!stats || !m_workspace.isLive())
        return;
    if (const auto session = m_workspace.sessionById(m_sessionId))
        m_workspace.update([&] { session->setHostStats(stats); });
    attempt->succeed();
}

QCoro::Task<bool> SshSessionDriver::promptTrustHostKey(QString text)
{
    const std::optional<KnownHostMarker> marker = parseKnownHostMarker(text);
    if (!marker)
        co_return false;
    const QPointer<SshSessionDriver> self(this);
    QCoro::Task<std::optional<bool>> asked = m_hostKeyQuestion.ask(
        m_env, this, *marker, m_hostKeyId, [self, this] { return self && m_workspace.isLive(); });
    const std::optional<bool> trusted = co_await std::move(asked);
    // A question that ends without an answer counts as no.
    co_return trusted.value_or(false);
}

QCoro::Task<void> SshSessionDriver::retryAfterHostKeyPrompt(QString text)
{
    const QPointer<SshSessionDriver> self(this);
    const bool trusted = co_await promptTrustHostKey(text);
    // The user may close the session while the question is open; then there is nothing to
    // reconnect or to write to.
    if (!self || !m_workspace.sessionById(m_sessionId))
        co_return;
    if (trusted) {
        writeToTerminal(QStringLiteral("\r\n[Trusted host key] Reconnecting...\r\n"));
        co_await connect();
        co_return;
    }
    writeToTerminal(QStringLiteral("\r\n[SSH aborted] Host key not trusted.\r\n"));
    // The native side waits on the untrusted connection; declining ends it, and its stream's end
    // marks the session disconnected.
    closeNative();
}

void SshSessionDriver::sendInput(const QByteArray& bytes)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().sshSend(m_sessionId, bytes)));
}

void SshSessionDriver::sendSize(int columns, int rows)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().sshSetSize(m_sessionId, columns, rows)));
}

void SshSessionDriver::closeNative()
{
    m_env.spawn(ignoreResult(m_env.nativeApi().sshClose(m_sessionId)));
}

} // namespace velkor
