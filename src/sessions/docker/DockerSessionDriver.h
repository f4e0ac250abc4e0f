#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/VaultHost.h"
#include "sessions/ConnectingSessionDriver.h"
#include "sessions/HostKeyTrust.h"
#include "sessions/docker/DockerViewState.h"

namespace velkor {

class Clock;
class ClockTimer;
class WorkspaceEnvironment;
class WorkspaceState;

// A Docker host opened as a session: it connects over SSH behind the App Tunnel gate, then keeps
// the dashboard's listings fresh every 5 seconds until the session closes. Refreshes never run
// side by side: one asked for while another runs follows it once, so answers arrive in order and
// the newest lists always win. The dashboard pane draws `state()` on every `changed()`.
class DockerSessionDriver final : public ConnectingSessionDriver
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DockerSessionDriver)

public:
    static constexpr int refreshIntervalMs = 5000;

    DockerSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment, Clock& clock,
                        QString sessionId, VaultHost host);
    ~DockerSessionDriver() override;

    void start(bool secretLocked) override;
    void close() override;
    void cancelStreams() override;
    bool joinsSplitGroups() const override { return false; }
    bool promptInFlight() const override { return m_hostKeyQuestion.inFlight(); }

    const DockerViewState& state() const { return m_state; }
    // A refresh is running (a request now waits for it).
    bool refreshing() const { return m_refreshing; }

    // Opens the native session (again, for "Retry"); a newer connect makes an older one stop.
    QCoro::Task<void> connectDocker();
    // "Retry" after a failed connect: the host as the vault holds it now, then connectDocker().
    QCoro::Task<void> retryConnect();
    // Shows the section and refreshes at once.
    void setSection(DockerSection section);
    // Loads the lists the section needs; follows a running refresh instead of overlapping it.
    void refreshDocker();
    // The command's output, or the failure.
    QCoro::Task<Result<QString>> execDockerCommand(QString command);
    // One of "start", "stop", "restart", "kill", "rm"; refreshes after it succeeded.
    QCoro::Task<Result<void>> sendDockerContainerCommand(QString containerId, QString action);

Q_SIGNALS:
    void changed();

private:
    bool isOpen() const;
    bool isCurrent(quint64 generation) const;
    void update(const std::function<void(DockerViewState&)>& change);
    void startDockerRefresh();
    void armTimer();
    QCoro::Task<void> runRefreshes();
    QCoro::Task<void> refreshOnce(quint64 generation);
    // The open call with its one host-key retry, once the connect step let this attempt through.
    QCoro::Task<void> openSession(quint64 generation);
    void showConnectFailure(const QString& failure);
    QCoro::Task<bool> trustPresentedKey(QString errorText);

    Clock& m_clock;
    DockerViewState m_state;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_closed = false;
    bool m_nativeOpen = false;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    HostKeyQuestion m_hostKeyQuestion;
};

} // namespace velkor
