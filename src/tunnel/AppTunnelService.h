#pragma once

#include <memory>

#include <QObject>
#include <qcorotask.h>

#include "tunnel/AppTunnelBackend.h"
#include "tunnel/AppTunnelPolicy.h"
#include "tunnel/AppTunnelStatus.h"

namespace velkor {

class Clock;
class ClockTimer;

// The one App Tunnel service of the run: it connects and disconnects tunnels through the native
// side, watches the running tunnel's counters (its stats stream, with a 1 s poll when the stream
// gives nothing within 1.5 s, fails or ends empty) and publishes one status that the page, the top
// bar, the home state's logger and the connection gate read.
//
// Every connect and disconnect starts a new generation; answers and samples of an older one are
// dropped, so a slow reply never overwrites what a later request set. A tunnel stays selected (its
// id in the status, so that the kill switch keeps blocking) after a failed connect, a failed
// disconnect or a drop; only a disconnect that worked, or one of a tunnel that is not up, clears it.
class AppTunnelService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppTunnelService)

public:
    static constexpr int firstSampleWaitMs = 1500;
    static constexpr int pollIntervalMs = 1000;

    // Without a native side: every request answers that the backend is not available.
    explicit AppTunnelService(QObject* parent = nullptr);
    AppTunnelService(AppTunnelBackend& backend, Clock& clock, QObject* parent = nullptr);
    ~AppTunnelService() override;

    const AppTunnelStatus& status() const { return m_status; }

    // Tells the listeners of every new value except idle after idle.
    void publishStatus(const AppTunnelStatus& status);

    // Disconnects a tunnel that is selected first; the result of the native connect, or of that
    // disconnect when it failed while the old tunnel was up.
    QCoro::Task<AppTunnelResult> connect(QString configText, QString tunnelId, QString tunnelName);
    QCoro::Task<AppTunnelResult> disconnect();
    QCoro::Task<AppTunnelResult> validate(QString configText);
    // The policy the native side's dials check from now on: every dial, retry and reconnect fails
    // while the tunnel is required and not up. With a host, that host's mode at its admission.
    QCoro::Task<void> applyRouting(AppTunnelPolicy policy, QString host = {},
                                   std::optional<AppTunnelRoutingMode> hostMode = std::nullopt);

    bool isStreaming() const { return m_feed != nullptr; }
    bool isPolling() const { return m_pollTimer != nullptr; }
    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    void statusChanged(const velkor::AppTunnelStatus& status);

private:
    QCoro::Task<void> startMonitoring(quint64 generation);
    void stopMonitoring();
    void startPolling(quint64 generation);
    void schedulePoll(quint64 generation);
    QCoro::Task<void> pollTick(quint64 generation);
    void applyStats(quint64 generation, const AppTunnelStats& stats);

    std::unique_ptr<AppTunnelBackend> m_ownBackend;
    std::unique_ptr<Clock> m_ownClock;
    AppTunnelBackend& m_backend;
    Clock& m_clock;
    AppTunnelStatus m_status;
    quint64 m_generation = 0;
    // The native side may hold the tunnel up: from a connect until it failed, dropped or was
    // disconnected.
    bool m_tunnelMayBeUp = false;
    std::unique_ptr<AppTunnelStatsFeed> m_feed;
    std::unique_ptr<ClockTimer> m_firstSampleCheck;
    std::unique_ptr<ClockTimer> m_pollTimer;
    bool m_sawSample = false;
};

} // namespace velkor
