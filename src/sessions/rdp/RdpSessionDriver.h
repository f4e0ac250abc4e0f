#pragma once

#include <optional>

#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"
#include "native/NativeApi.h"
#include "native/NativeStream.h"
#include "native/SshAuth.h"
#include "sessions/ConnectingSessionDriver.h"
#include "sessions/ConnectionStatus.h"
#include "sessions/HostKeyTrust.h"
#include "sessions/rdp/RdpFrame.h"

namespace velkor {

class WorkspaceEnvironment;
class WorkspaceState;

// One RDP session: opens the native RDP stream behind the App Tunnel gate, keeps the newest frame
// and sends keys and pointer events. Frames go to the view through frameChanged() alone: a busy
// desktop sends dozens a second, far too many for a rebuild of the workspace each.
class RdpSessionDriver final : public ConnectingSessionDriver
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RdpSessionDriver)

public:
    // The size asked of the server; the view shows whatever size each frame has.
    static constexpr int requestedWidth = 1024;
    static constexpr int requestedHeight = 576;

    RdpSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment, QString sessionId,
                     VaultHost host);
    ~RdpSessionDriver() override;

    void start(bool secretLocked) override;
    void close() override;
    void cancelStreams() override;
    bool joinsSplitGroups() const override { return true; }
    bool hasOpenStream() const override { return m_stream != nullptr; }
    bool promptInFlight() const override { return m_hostKeyQuestion.inFlight(); }

    // The newest frame; none before the first.
    const std::optional<RdpFrame>& frame() const { return m_frame; }

    // Input for the remote side; failures are dropped. Positions are remote pixels.
    void rdpSendKey(quint16 scanCode, bool isDown, bool isExtended);
    void rdpSendMouseButton(int button, bool isDown, int x, int y);
    void rdpSendMouseMove(int x, int y);
    // Left Control, left Alt, Delete down, then up in reverse, each call awaited before the next.
    void sendCtrlAltDel();
    // After a failure (a refused certificate included): connects again with the host as the
    // vault holds it now.
    void retry();

    // Opens the stream; a newer connect makes this one stop.
    QCoro::Task<void> connect();

    // For tests: a frame event as the stream delivers it.
    void takeFrameEvent(qint64 width, qint64 height, const QByteArray& bytes);

Q_SIGNALS:
    void frameChanged();

private:
    QCoro::Task<void> ctrlAltDelSequence();
    // The open call and the frames, once the connect step let this attempt through.
    QCoro::Task<void> openSession(quint64 generation);
    // The password argument of the open: the password, with this server's trusted certificate.
    QString credentialText() const;
    // Asks whether to trust the certificate of a marker; on yes stores it and connects again.
    QCoro::Task<void> askToTrustCertificate(KnownHostMarker marker);
    QCoro::Task<void> retryWithVaultHost();
    QCoro::Task<void> reconnect(quint64 generation);
    void onStreamError(const Error& error);
    void onStreamDone();
    void setStatus(ConnectionStatus status);
    bool isOpen() const;

    NativeStreamPtr<wire::RdpFrameEvent> m_stream;
    std::optional<RdpFrame> m_frame;
    HostKeyQuestion m_hostKeyQuestion;
};

} // namespace velkor
