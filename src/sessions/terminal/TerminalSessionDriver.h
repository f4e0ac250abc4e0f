#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QSize>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"
#include "native/NativeStream.h"
#include "sessions/ConnectingSessionDriver.h"
#include "sessions/ConnectionStatus.h"

namespace velkor {

class Terminal;
class WorkspaceEnvironment;
class WorkspaceState;

// The part every terminal session shares: its terminal, the keys and sizes it sends, the opening
// of the native session behind the App Tunnel gate and the output stream. The protocol's own steps
// are the virtual functions.
class TerminalSessionDriver : public ConnectingSessionDriver
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalSessionDriver)

public:
    static constexpr int scrollbackLines = 10000;

    ~TerminalSessionDriver() override;

    Terminal* terminal() const override { return m_terminal.get(); }
    void cancelStreams() override;
    bool hasOpenStream() const override { return m_output != nullptr; }
    void writeInput(const QByteArray& bytes) override;

    // Opens the native session, or opens it again after a trusted host key: the gate, the
    // protocol's open call, then its output. A newer connect makes this one stop.
    QCoro::Task<void> connect();

protected:
    // `tag` names the protocol in the terminal's error lines ("[SSH error] ...").
    TerminalSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment, QString sessionId,
                          VaultHost host, QString tag);

    using OpenResult = Result<NativeStreamPtr<QByteArray>>;
    // The protocol's open call; none when it has already said in the terminal why it did not open.
    virtual QCoro::Task<std::optional<OpenResult>> openNative() = 0;
    virtual void sendInput(const QByteArray& bytes) = 0;
    virtual void sendSize(int columns, int rows) = 0;
    virtual void closeNative() = 0;

    // Remote output: the session counts as connected and the terminal shows it.
    virtual void onOutput(const QByteArray& chunk);
    virtual void onStreamError(const Error& error);
    virtual void onStreamDone();
    // The native session is open and its output is being listened to.
    virtual void onOpened() {}

    // The terminal shows the text; nothing when the session is gone.
    void writeToTerminal(const QString& text);
    void setStatus(ConnectionStatus status);
    // The workspace is shown and still lists this session.
    bool isOpen() const;
    bool isCurrent(quint64 generation) const { return m_connect.isCurrent(generation); }
    quint64 generation() const { return m_connect.generation(); }
    // "username@host:port (title)", the tail of the opening line.
    QString target() const;

private:
    void onTerminalInput(const QString& text);
    void onTerminalResize(int columns, int rows);
    // Sends the terminal's size to a newly opened native session, whatever was sent before.
    void resendTerminalSize();
    // The protocol's open call and its output, once the connect step let this attempt through.
    QCoro::Task<void> openSession(quint64 generation);

    const QString m_tag;
    std::unique_ptr<Terminal> m_terminal;
    NativeStreamPtr<QByteArray> m_output;
    // The last size sent; (-1, -1) until the first.
    QSize m_lastSentSize{-1, -1};
};

// Runs a native call nobody waits for; its failure is dropped.
template<typename T> QCoro::Task<void> ignoreResult(QCoro::Task<T> call)
{
    (void)co_await std::move(call);
}

} // namespace velkor
