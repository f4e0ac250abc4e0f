/*
 * Runs a Telnet session on the shared terminal driver, supplying the native open, send, resize and
 * close calls. start() spawns the base class's connect(), which calls openNative() and then
 * listens to the output. Output, errors and the end of the stream are left to the base class.
 */
#include "sessions/terminal/TelnetSessionDriver.h"

#include "native/NativeApi.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "widgets/PlainText.h"

namespace velkor {

TelnetSessionDriver::TelnetSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                         QString sessionId, VaultHost host)
    : TerminalSessionDriver(workspace, environment, std::move(sessionId), std::move(host),
                            QStringLiteral("TELNET"))
{}

// The locked-secret flag is ignored, since openNative() sends only host and port and no password.
void TelnetSessionDriver::start(bool)
{
    m_env.logInfo(LogKind::SystemMaintenance, QStringLiteral("Telnet session opened: ") + target());
    writeToTerminal(QStringLiteral("Connecting: ") + enumLabel(m_host.kind()) + QLatin1Char(' ') +
                    visibleText(hostAddressText(m_host)) + QStringLiteral("\r\n"));
    m_env.spawn(connect());
}

void TelnetSessionDriver::close()
{
    cancelStreams();
    m_env.logInfo(LogKind::SystemMaintenance, QStringLiteral("Telnet session closed by user: ") + target());
    closeNative();
}

QCoro::Task<std::optional<TelnetSessionDriver::OpenResult>> TelnetSessionDriver::openNative()
{
    auto opened = co_await m_env.nativeApi().telnetOpen(m_sessionId, m_host.host(), m_host.port());
    // A value is returned even on failure, so openSession() writes the error line and sets the
    // status.
    co_return std::optional<OpenResult>(std::move(opened));
}

// Spawned without waiting, so typing is not held up; ignoreResult() drops a failure.
void TelnetSessionDriver::sendInput(const QByteArray& bytes)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().telnetSend(m_sessionId, bytes)));
}

void TelnetSessionDriver::sendSize(int columns, int rows)
{
    m_env.spawn(ignoreResult(m_env.nativeApi().telnetSetSize(m_sessionId, columns, rows)));
}

void TelnetSessionDriver::closeNative()
{
    m_env.spawn(ignoreResult(m_env.nativeApi().telnetClose(m_sessionId)));
}

} // namespace velkor
