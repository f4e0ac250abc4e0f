/*
 * Connects a terminal to a native session in both directions and keeps the session's status in
 * step with the stream. connect() waits for its gate, openSession() awaits the protocol's open
 * call, and the resulting stream then feeds onOutput(), onStreamError() and onStreamDone(). Typed
 * text and size changes go the other way, from the terminal's handlers to the protocol's send
 * functions. The session can be closed during any wait, so methods look it up by id again before
 * acting on it.
 */
#include "sessions/terminal/TerminalSessionDriver.h"

#include <QPointer>

#include "platform/terminal/Terminal.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/WorkspaceState.h"
#include "widgets/PlainText.h"

namespace velkor {

namespace {

QString backendMissingText(const QString& tag, const Error& error)
{
    return tag +
           QStringLiteral(
               " backend not available yet.\r\nRun: bash scripts/build.sh (it builds libvelkor_native "
               "next to the app)\r\nError: ") +
           visibleText(error.message) + QStringLiteral("\r\n");
}

} // namespace

TerminalSessionDriver::TerminalSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                             QString sessionId, VaultHost host, QString tag)
    : ConnectingSessionDriver(workspace, environment, std::move(sessionId), std::move(host)),
      m_tag(std::move(tag)), m_terminal(std::make_unique<Terminal>(scrollbackLines))
{
    // The handlers hold a guarded pointer, so a call from the terminal after this object is gone
    // does nothing.
    const QPointer<TerminalSessionDriver> self(this);
    m_terminal->setInputHandler([self](const QString& text) {
        if (self)
            self->onTerminalInput(text);
    });
    m_terminal->setResizeHandler([self](int columns, int rows, int, int) {
        if (self)
            self->onTerminalResize(columns, rows);
    });
}

TerminalSessionDriver::~TerminalSessionDriver()
{
    // Virtual dispatch stops at this class during destruction, so a subclass with streams of its
    // own must cancel them in its own destructor.
    cancelStreams();
}

bool TerminalSessionDriver::isOpen() const
{
    return m_workspace.isLive() && m_workspace.sessionById(m_sessionId) != nullptr;
}

// Our own notes; the remote texts in them (error messages, names) go through visibleText first,
// or the terminal would act on their escape sequences.
void TerminalSessionDriver::writeToTerminal(const QString& text)
{
    if (m_workspace.sessionById(m_sessionId))
        m_terminal->write(text);
}

void TerminalSessionDriver::setStatus(ConnectionStatus status)
{
    m_workspace.setSessionStatus(m_sessionId, status);
}

QString TerminalSessionDriver::target() const
{
    // The full stop ends the log sentence; callers that add a reason after it cut it off first.
    return sessionLogTarget(m_host) + QLatin1Char('.');
}

void TerminalSessionDriver::cancelStreams()
{
    if (NativeStreamPtr<QByteArray> stream = std::move(m_output))
        stream->cancel();
    m_output = nullptr;
}

QCoro::Task<void> TerminalSessionDriver::connect()
{
    // The generation handed to the open step identifies this attempt, and openSession() compares
    // it after its wait.
    QCoro::Task<void> step =
        connectThrough({.open = [this](quint64 generation) { return openSession(generation); }});
    co_await std::move(step);
}

QCoro::Task<void> TerminalSessionDriver::openSession(quint64 generation)
{
    const QPointer<TerminalSessionDriver> self(this);
    std::optional<OpenResult> opened = co_await openNative();
    // Ends quietly in three cases: the driver is gone, a newer connect has taken over, or the
    // protocol has already explained itself in the terminal. self is tested first because
    // isCurrent() reads a member.
    if (!self || !isCurrent(generation) || !opened)
        co_return;
    if (!*opened) {
        // Without the native library the text explains how to build it; otherwise the protocol's
        // own error is shown.
        if (!m_env.nativeAvailable())
            writeToTerminal(backendMissingText(m_tag, opened->error()));
        else
            writeToTerminal(QStringLiteral("\r\n[") + m_tag + QStringLiteral(" error] ") +
                            visibleText(opened->error().message) + QStringLiteral("\r\n"));
        if (m_workspace.isLive())
            setStatus(ConnectionStatus::Error);
        co_return;
    }
    if (!m_workspace.sessionById(m_sessionId)) {
        // Closed while opening: the native side must not keep it.
        closeNative();
        co_return;
    }
    NativeStreamPtr<QByteArray> stream = std::move(opened->value());
    stream->listen(
        this, [this](const QByteArray& chunk) { onOutput(chunk); },
        [this](const Error& error) { onStreamError(error); }, [this] { onStreamDone(); });
    // The stream is stored before the size is sent and onOpened() runs, so hasOpenStream() is
    // already true for both.
    m_output = std::move(stream);
    resendTerminalSize();
    onOpened();
}

void TerminalSessionDriver::onOutput(const QByteArray& chunk)
{
    if (!isOpen())
        return;
    const auto session = m_workspace.sessionById(m_sessionId);
    // Only Connecting is promoted, so later chunks neither repeat the change nor overwrite another
    // status such as Error.
    if (session->status() == ConnectionStatus::Connecting)
        setStatus(ConnectionStatus::Connected);
    m_terminal->write(QString::fromUtf8(chunk));
}

void TerminalSessionDriver::onStreamError(const Error& error)
{
    writeToTerminal(QStringLiteral("\r\n[") + m_tag + QStringLiteral(" error] ") +
                    visibleText(error.message) + QStringLiteral("\r\n"));
    if (m_workspace.isLive())
        setStatus(ConnectionStatus::Error);
}

void TerminalSessionDriver::onStreamDone()
{
    // Written whatever ended the stream, including a native close after a declined host key.
    writeToTerminal(QStringLiteral("\r\n[Disconnected]\r\n"));
    if (m_workspace.isLive())
        setStatus(ConnectionStatus::Disconnected);
}

void TerminalSessionDriver::onTerminalInput(const QString& text)
{
    if (!m_workspace.sessionById(m_sessionId))
        return;
    // The text is captured as typed, before it is encoded and sent. Bytes passed straight to
    // writeInput() are not captured.
    m_env.captureTerminalInput(m_sessionId, text);
    writeInput(text.toUtf8());
}

void TerminalSessionDriver::writeInput(const QByteArray& bytes)
{
    if (m_workspace.sessionById(m_sessionId))
        sendInput(bytes);
}

void TerminalSessionDriver::onTerminalResize(int columns, int rows)
{
    const QSize size(columns, rows);
    // Repeated sizes are dropped: after 80 by 24 was sent, another 80 by 24 stops here, while 81
    // by 24 goes out. A size for a missing session is not remembered either.
    if (m_lastSentSize == size || !m_workspace.sessionById(m_sessionId))
        return;
    m_lastSentSize = size;
    sendSize(columns, rows);
}

void TerminalSessionDriver::resendTerminalSize()
{
    // A size the view reported before the native session existed went nowhere.
    m_lastSentSize = QSize(-1, -1);
    // With the remembered size reset to (-1, -1), the comparison in onTerminalResize() lets the
    // current size through even if an earlier connection got the same one.
    onTerminalResize(m_terminal->columns(), m_terminal->rows());
}

} // namespace velkor
