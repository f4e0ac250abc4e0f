/*
 * Runs a remote desktop connection as coroutines around one native stream. connect() passes the
 * shared connect step, openSession() opens the stream and listens, and takeFrameEvent() turns each
 * event into the stored frame, a status and a signal. An untrusted certificate arrives as an error
 * frame and leads to a question, and a yes leads through reconnect() back to connect(). Since the
 * driver can be destroyed or a newer attempt begun during an await, the coroutines check a
 * QPointer and the connect generation before they go on.
 */
#include "sessions/rdp/RdpSessionDriver.h"

#include <algorithm>

#include <QPointer>

#include "native/NativeApi.h"
#include "native/SshAuth.h"
#include "sessions/HostCredentials.h"
#include "sessions/HostKeyPrompt.h"
#include "sessions/HostKeyTrust.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/WorkspaceState.h"
#include "sessions/terminal/TerminalSessionDriver.h"

namespace velkor {

namespace {

// Brings a coordinate into the unsigned 16-bit range: -5 becomes 0 and 70000 becomes 65535, where
// a plain narrowing cast would wrap round to a far-off position.
qint64 toU16(int value)
{
    return std::clamp(value, 0, 65535);
}

} // namespace

RdpSessionDriver::RdpSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                   QString sessionId, VaultHost host)
    : ConnectingSessionDriver(workspace, environment, std::move(sessionId), std::move(host))
{}

RdpSessionDriver::~RdpSessionDriver()
{
    // The stream's handlers capture this driver, so the stream is cancelled before the members go.
    // Called from a destructor, the virtual method resolves to this class's own version.
    cancelStreams();
}

bool RdpSessionDriver::isOpen() const
{
    return m_workspace.isLive() && m_workspace.sessionById(m_sessionId) != nullptr;
}

void RdpSessionDriver::setStatus(ConnectionStatus status)
{
    const auto session = m_workspace.sessionById(m_sessionId);
    // Frames report Connected again and again; comparing first keeps the workspace from being
    // changed for each of them.
    if (session && session->status() != status)
        m_workspace.setSessionStatus(m_sessionId, status);
}

void RdpSessionDriver::start(bool secretLocked)
{
    m_env.logInfo(LogKind::SystemMaintenance,
                  QStringLiteral("RDP session opened: ") + sessionLogTarget(m_host) + QLatin1Char('.'));
    if (secretLocked) {
        // A password the master key cannot open is never sent: the pane says why instead.
        takeFrameEvent(0, 0, lockedPasswordText().toUtf8());
        return;
    }
    m_env.spawn(connect());
}

QString RdpSessionDriver::credentialText() const
{
    // Only this server's pin travels: the password argument carries the credential text.
    KnownHostList pins;
    const QString id = sshHostKeyId(m_host.host(), m_host.port());
    if (const QMap<QString, QString> known = m_env.knownHosts(); known.contains(id))
        pins.append({id, known.value(id)});
    return packSshAuth(pins, m_host.password(), std::nullopt);
}

void RdpSessionDriver::close()
{
    // The stream is given up before the native close is sent. That call is not awaited and its
    // result is dropped.
    cancelStreams();
    m_env.logInfo(LogKind::SystemMaintenance, QStringLiteral("RDP session closed by user: ") +
                                                  sessionLogTarget(m_host) + QLatin1Char('.'));
    m_env.spawn(ignoreResult(m_env.nativeApi().rdpClose(m_sessionId)));
}

void RdpSessionDriver::cancelStreams()
{
    // The stream moves into a local first, so the member no longer holds it while cancel() runs.
    if (NativeStreamPtr<wire::RdpFrameEvent> stream = std::move(m_stream))
        stream->cancel();
    m_stream = nullptr;
}

QCoro::Task<void> RdpSessionDriver::connect()
{
    QCoro::Task<void> step =
        connectThrough({.open = [this](quint64 generation) { return openSession(generation); }});
    co_await std::move(step);
}

QCoro::Task<void> RdpSessionDriver::openSession(quint64 generation)
{
    // Taken before the await, because afterwards even reading a member needs proof that the driver
    // still exists.
    const QPointer<RdpSessionDriver> self(this);
    QString auth = credentialText();
    auto opened = co_await m_env.nativeApi().rdpOpen(
        m_sessionId, m_host.host(), m_host.port(), m_host.username(), auth, requestedWidth, requestedHeight);
    // Overwrites this coroutine's credential text, which holds the password, as soon as the call
    // has returned and ahead of all the early exits below.
    auth.fill(QChar(0));
    if (!self || !m_connect.isCurrent(generation))
        co_return;
    if (!opened) {
        // Refused or no library: an empty stream, which ends at once.
        onStreamDone();
        co_return;
    }
    // The session was removed while the open call ran: nothing would show the stream, so it is
    // cancelled and the native side is told to close as well.
    if (!m_workspace.sessionById(m_sessionId)) {
        (*opened)->cancel();
        m_env.spawn(ignoreResult(m_env.nativeApi().rdpClose(m_sessionId)));
        co_return;
    }
    m_stream = std::move(opened.value());
    m_stream->listen(
        this,
        [this](const wire::RdpFrameEvent& event) { takeFrameEvent(event.width, event.height, event.rgba); },
        [this](const Error& error) { onStreamError(error); }, [this] { onStreamDone(); });
}

void RdpSessionDriver::takeFrameEvent(qint64 width, qint64 height, const QByteArray& bytes)
{
    // Events that come in after the session has left the workspace are ignored.
    if (!isOpen())
        return;
    // A picture whose byte count does not fit its size is skipped, and the previous frame and
    // status stay as they are.
    std::optional<RdpFrame> frame = RdpFrame::fromEvent(width, height, bytes);
    if (!frame)
        return;
    if (frame->isError() && containsKnownHostMarker(frame->errorText())) {
        // The server's certificate is not trusted yet, or changed: ask, as for an SSH host key.
        const std::optional<KnownHostMarker> marker = parseKnownHostMarker(frame->errorText());
        // The question is asked just for a marker that names this host and port. The early return
        // leaves the frame and status untouched while the user decides.
        if (marker && marker->hostKeyId == sshHostKeyId(m_host.host(), m_host.port())) {
            m_env.spawn(askToTrustCertificate(*marker));
            return;
        }
        // An unreadable marker, or one for another server, is replaced by a plain sentence, so the
        // marker's raw text does not reach the pane.
        frame = RdpFrame{
            0, 0, QStringLiteral("The RDP server presented a certificate that is not trusted.").toUtf8()};
    }
    // Stored before the status changes, so whatever reacts to the status already finds the new
    // frame.
    m_frame = std::move(frame);
    if (m_frame->isError()) {
        setStatus(ConnectionStatus::Error);
        const QString text = m_frame->errorText();
        if (!text.isEmpty())
            m_env.logError(LogKind::SystemMaintenance, QStringLiteral("RDP error for ") +
                                                           hostAddressText(m_host) + QStringLiteral(" (") +
                                                           m_host.title() + QStringLiteral("): ") + text);
    } else {
        setStatus(ConnectionStatus::Connected);
    }
    Q_EMIT frameChanged();
}

void RdpSessionDriver::onStreamError(const Error&)
{
    if (isOpen())
        setStatus(ConnectionStatus::Error);
}

void RdpSessionDriver::onStreamDone()
{
    m_stream = nullptr;
    // A refused certificate ends the stream; the session goes on once the user answers.
    if (isOpen() && !m_hostKeyQuestion.inFlight())
        setStatus(ConnectionStatus::Disconnected);
}

QCoro::Task<void> RdpSessionDriver::askToTrustCertificate(KnownHostMarker marker)
{
    const QPointer<RdpSessionDriver> self(this);
    // Remembered before the question, so that an answer given after a newer connect began is
    // dropped.
    const quint64 generation = m_connect.generation();
    QCoro::Task<std::optional<bool>> asked = m_hostKeyQuestion.ask(
        m_env, this, marker, marker.hostKeyId, [self, this] { return self && isOpen(); },
        HostKeyPrompt::Of::Certificate);
    const std::optional<bool> answer = co_await std::move(asked);
    // No answer at all is not a refusal: the coroutine ends without an error frame.
    if (!self || !answer)
        co_return;
    const bool trusted = *answer;
    if (!isOpen() || !m_connect.isCurrent(generation))
        co_return;
    if (!trusted) {
        // The refusal takes the same path as a server error, so it is stored, logged and shown,
        // and retry() accepts it.
        takeFrameEvent(0, 0, QByteArrayLiteral("Certificate not trusted."));
        co_return;
    }
    co_await reconnect(generation);
}

void RdpSessionDriver::retry()
{
    // Does nothing while the question is open or a picture is shown. A session whose stream ended
    // before its first frame has no frame, and may retry.
    if (!isOpen() || m_hostKeyQuestion.inFlight() || (m_frame && !m_frame->isError()))
        return;
    m_env.spawn(retryWithVaultHost());
}

QCoro::Task<void> RdpSessionDriver::retryWithVaultHost()
{
    const QPointer<RdpSessionDriver> self(this);
    const quint64 generation = m_connect.generation();
    // The host as the vault holds it now: the user may have mended it meanwhile.
    QCoro::Task<bool> taking = takeHostFromVault();
    const bool taken = co_await std::move(taking);
    if (!self || !taken || !isOpen() || !m_connect.isCurrent(generation))
        co_return;
    co_await reconnect(generation);
}

QCoro::Task<void> RdpSessionDriver::reconnect(quint64 generation)
{
    const QPointer<RdpSessionDriver> self(this);
    // The refused connection may still hold the id on the native side until its end arrives.
    cancelStreams();
    (void)co_await m_env.nativeApi().rdpClose(m_sessionId);
    // Checked again, as the session may have closed or a newer connect begun during the native
    // close.
    if (!self || !isOpen() || !m_connect.isCurrent(generation))
        co_return;
    // Dropping the old error before the signal lets the view go back to its connecting text.
    m_frame.reset();
    setStatus(ConnectionStatus::Connecting);
    Q_EMIT frameChanged();
    co_await connect();
}

void RdpSessionDriver::rdpSendKey(quint16 scanCode, bool isDown, bool isExtended)
{
    // Zero stands for no key here and is not sent.
    if (scanCode == 0)
        return;
    m_env.spawn(ignoreResult(m_env.nativeApi().rdpKey(m_sessionId, scanCode, isDown, isExtended)));
}

void RdpSessionDriver::rdpSendMouseButton(int button, bool isDown, int x, int y)
{
    if (button < 1 || button > 3)
        return;
    m_env.spawn(
        ignoreResult(m_env.nativeApi().rdpMouseButton(m_sessionId, button, isDown, toU16(x), toU16(y))));
}

void RdpSessionDriver::rdpSendMouseMove(int x, int y)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().rdpMouseMove(m_sessionId, toU16(x), toU16(y))));
}

void RdpSessionDriver::sendCtrlAltDel()
{
    m_env.spawn(ctrlAltDelSequence());
}

QCoro::Task<void> RdpSessionDriver::ctrlAltDelSequence()
{
    const QPointer<RdpSessionDriver> self(this);
    struct Step
    {
        quint16 code;
        bool down;
        bool extended;
    };
    // The last three rows release what the first three pressed, in reverse order and with the same
    // extended flags, so each key that goes down comes up again.
    static constexpr Step steps[] = {{29, true, false}, {56, true, false},  {83, true, true},
                                     {83, false, true}, {56, false, false}, {29, false, false}};
    for (const Step& step : steps) {
        // Looked at on every turn, since the next call goes through a member and the driver may
        // have gone during the previous await.
        if (!self)
            co_return;
        (void)co_await m_env.nativeApi().rdpKey(m_sessionId, step.code, step.down, step.extended);
    }
}

} // namespace velkor
