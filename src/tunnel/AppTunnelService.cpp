/*
 * Keeps one tunnel selected, connects and disconnects it through the backend, and follows its
 * counters by a stream or, when that fails or stays silent, by polling. A connect, a disconnect
 * and a detected drop each raise m_generation, and work begun under an older number then leaves
 * the status alone. Code that touches members after an await first checks a QPointer, because the
 * service may have been destroyed meanwhile. Listeners learn of changes through publishStatus.
 */
#include "tunnel/AppTunnelService.h"

#include <QPointer>

#include "core/Clock.h"
#include "core/GuardedRun.h"

namespace velkor {
namespace {

// What a service made without a native side answers.
class UnavailableBackend final : public AppTunnelBackend
{
public:
    QCoro::Task<AppTunnelResult> validate(QString) override { co_return unavailable(); }
    QCoro::Task<AppTunnelResult> connect(QString, QString, QString) override { co_return unavailable(); }
    QCoro::Task<AppTunnelResult> disconnect(QString) override { co_return unavailable(); }
    QCoro::Task<AppTunnelStats> fetchStats(QString) override
    {
        co_return AppTunnelStats{.ok = false,
                                 .message = unavailable().message,
                                 .rxBytes = 0,
                                 .txBytes = 0,
                                 .lastHandshakeAgeSecs = std::nullopt};
    }
    QCoro::Task<std::unique_ptr<AppTunnelStatsFeed>> openStatsStream(QString) override
    {
        co_return std::unique_ptr<AppTunnelStatsFeed>(new Ended);
    }

private:
    class Ended final : public AppTunnelStatsFeed
    {
    public:
        // Reports the end from within listen itself, so the caller must have everything its onEnd
        // handler uses in place before it calls.
        void listen(Handlers handlers) override
        {
            if (handlers.onEnd)
                handlers.onEnd();
        }
    };
    static AppTunnelResult unavailable()
    {
        return {.ok = false,
                .message = appTunnelBackendUnavailable(QStringLiteral("the native library is not loaded"))};
    }
};

// Connecting counts as running because applyStats must let through the very samples that turn it
// into Connected.
bool isRunning(VpnRuntimeState state)
{
    return state == VpnRuntimeState::Connecting || state == VpnRuntimeState::Connected;
}

// The native side's words for a drop, without the "App Tunnel disconnected" it starts them with.
QString dropReasonOf(const QString& message)
{
    // For example, "App Tunnel disconnected: handshake timed out" loses its lead, then the colon,
    // and comes out as "Handshake timed out."
    QString why = message.trimmed();
    for (const QLatin1String lead :
         {QLatin1String("App Tunnel disconnected"), QLatin1String("disconnected")}) {
        if (why.startsWith(lead, Qt::CaseInsensitive)) {
            why = why.mid(lead.size()).trimmed();
            break;
        }
    }
    while (why.startsWith(u':') || why.startsWith(u'.'))
        why = why.mid(1).trimmed();
    // Nothing but the lead was sent. Leaving here also keeps why[0] below from indexing an empty
    // string.
    if (why.isEmpty())
        return QStringLiteral("The tunnel went down.");
    why[0] = why[0].toUpper();
    if (!why.endsWith(u'.'))
        why += u'.';
    return why;
}

// The answer for a connect that was overtaken while the previous tunnel was still going down; its
// own tunnel was not asked for yet.
AppTunnelResult superseded()
{
    return {.ok = false, .message = QStringLiteral("A later App Tunnel request took over.")};
}

} // namespace

// m_backend and m_clock refer into the two owned objects, so the owners must be declared before
// them in the class: members are initialized in declaration order.
AppTunnelService::AppTunnelService(QObject* parent)
    : QObject(parent), m_ownBackend(std::make_unique<UnavailableBackend>()),
      m_ownClock(std::make_unique<SystemClock>()), m_backend(*m_ownBackend), m_clock(*m_ownClock)
{}

// The backend and the clock are borrowed here and must outlive the service.
AppTunnelService::AppTunnelService(AppTunnelBackend& backend, Clock& clock, QObject* parent)
    : QObject(parent), m_backend(backend), m_clock(clock)
{}

AppTunnelService::~AppTunnelService()
{
    // The timer and feed callbacks hold a plain this, so they are dropped while the members are
    // still there.
    stopMonitoring();
}

void AppTunnelService::publishStatus(const AppTunnelStatus& status)
{
    // Idle after idle is not signalled; any other status is, even one equal to the last.
    if (status.isIdle() && m_status.isIdle())
        return;
    m_status = status;
    Q_EMIT statusChanged(m_status);
}

QCoro::Task<AppTunnelResult> AppTunnelService::validate(QString configText)
{
    auto call = m_backend.validate(std::move(configText));
    co_return co_await std::move(call);
}

QCoro::Task<AppTunnelResult> AppTunnelService::connect(QString configText, QString tunnelId,
                                                       QString tunnelName)
{
    const QPointer<AppTunnelService> self(this);
    // Raised before the first await, so a request still in flight finds itself overtaken at its
    // next check.
    const quint64 generation = ++m_generation;
    stopMonitoring();

    // One tunnel at a time: the one selected now goes first.
    const AppTunnelStatus previous = m_status;
    if (!previous.tunnelId.trimmed().isEmpty()) {
        // m_tunnelMayBeUp tells whether the native side may still run the selected tunnel, which
        // the selection alone does not: a failed or dropped tunnel stays selected too.
        const bool wasUp = m_tunnelMayBeUp;
        publishStatus(previous.withState(VpnRuntimeState::Disconnecting, QStringLiteral("Disconnecting…")));
        auto call = m_backend.disconnect(previous.tunnelId);
        const AppTunnelResult down = co_await std::move(call);
        if (!self || generation != m_generation)
            co_return superseded();
        // If the old tunnel may still be running, the new connect is called off and the old one
        // stays selected in Error. After a drop or a failed connect there was nothing left to
        // stop, so a failure here is ignored.
        if (!down.ok && wasUp) {
            publishStatus(m_status.withState(VpnRuntimeState::Error, down.message));
            co_return down;
        }
        m_tunnelMayBeUp = false;
    }

    AppTunnelStatus connecting;
    connecting.state = VpnRuntimeState::Connecting;
    connecting.tunnelId = tunnelId;
    connecting.tunnelName = tunnelName;
    connecting.message = QStringLiteral("Connecting…");
    publishStatus(connecting);
    // Set before the call and not after its answer: a disconnect that comes while the connect is
    // pending must treat the tunnel as possibly up, or its failure would be reported as success.
    m_tunnelMayBeUp = true;

    auto call = m_backend.connect(tunnelId, tunnelName, configText);
    const AppTunnelResult result = co_await std::move(call);
    // An overtaken request still gives its caller the native answer but no longer touches the
    // status. self is tested first, since m_generation cannot be read once the service is gone.
    if (!self || generation != m_generation)
        co_return result;
    if (!result.ok) {
        // The tunnel stays selected, so that the kill switch goes on blocking.
        m_tunnelMayBeUp = false;
        publishStatus(m_status.withState(VpnRuntimeState::Error, result.message, 0, 0));
        co_return result;
    }
    // Success here is not yet Connected; the first sample with ok set brings that about in
    // applyStats.
    publishStatus(m_status.withState(VpnRuntimeState::Connecting, QStringLiteral("Connecting…"), 0, 0));
    auto monitoring = startMonitoring(generation);
    // Waits only until the stream is open and listened to; the samples arrive later through the
    // callbacks.
    co_await std::move(monitoring);
    co_return result;
}

QCoro::Task<AppTunnelResult> AppTunnelService::disconnect()
{
    const QPointer<AppTunnelService> self(this);
    const quint64 generation = ++m_generation;
    stopMonitoring();
    const QString id = m_status.tunnelId;
    // With nothing selected the backend is not asked, and the answer is success.
    if (id.trimmed().isEmpty()) {
        m_tunnelMayBeUp = false;
        publishStatus(AppTunnelStatus::idle());
        co_return AppTunnelResult{.ok = true, .message = QStringLiteral("Disconnected")};
    }
    const bool wasUp = m_tunnelMayBeUp;
    publishStatus(m_status.withState(VpnRuntimeState::Disconnecting, QStringLiteral("Disconnecting…")));
    auto call = m_backend.disconnect(id);
    const AppTunnelResult result = co_await std::move(call);
    if (!self || generation != m_generation)
        co_return result;
    if (result.ok || !wasUp) {
        // A tunnel that was not up is gone either way; only one that may still run stays selected.
        m_tunnelMayBeUp = false;
        publishStatus(AppTunnelStatus::idle());
        co_return result.ok ? result : AppTunnelResult{.ok = true, .message = QStringLiteral("Disconnected")};
    }
    // m_tunnelMayBeUp stays true, so a further disconnect asks the backend again and a failure is
    // reported again.
    publishStatus(m_status.withState(VpnRuntimeState::Error, result.message));
    co_return result;
}

QCoro::Task<void> AppTunnelService::applyRouting(AppTunnelPolicy policy, QString host,
                                                 std::optional<AppTunnelRoutingMode> hostMode)
{
    const QString mode = enumName(hostMode.value_or(policy.defaultRoutingMode));
    // With a blank host the last argument is empty too, so the call carries only the default mode
    // and the kill switch.
    auto call = m_backend.setRouting(enumName(policy.defaultRoutingMode), policy.killSwitchEnabled,
                                     host.trimmed(), host.trimmed().isEmpty() ? QString() : mode);
    co_await std::move(call);
}

QCoro::Task<void> AppTunnelService::startMonitoring(quint64 generation)
{
    const QPointer<AppTunnelService> self(this);
    stopMonitoring();
    const QString id = m_status.tunnelId;
    if (id.trimmed().isEmpty())
        co_return;
    m_sawSample = false;
    // Started before the stream is opened, so it covers a slow opening as well as a silent stream.
    // The stream is kept when polling starts beside it.
    m_firstSampleCheck = m_clock.startTimer(firstSampleWaitMs, [this, generation] {
        m_firstSampleCheck.reset();
        if (generation == m_generation && !m_sawSample)
            startPolling(generation);
    });
    auto open = m_backend.openStatsStream(id);
    std::unique_ptr<AppTunnelStatsFeed> feed = co_await std::move(open);
    if (!self || generation != m_generation)
        co_return; // the feed goes with this frame
    // Stored before listen, because a feed may call its handlers before listen returns.
    m_feed = std::move(feed);
    m_feed->listen({.onSample =
                        [this, generation](const AppTunnelStats& stats) {
                            if (generation != m_generation)
                                return;
                            // Set only for the current request; a late sample of an older one
                            // would otherwise keep the first-sample check from starting to poll.
                            m_sawSample = true;
                            applyStats(generation, stats);
                        },
                    .onError = [this, generation] { startPolling(generation); },
                    .onEnd =
                        [this, generation] {
                            // An end before any sample means the stream gave nothing, so polling
                            // takes its place.
                            if (!m_sawSample)
                                startPolling(generation);
                        }});
}

void AppTunnelService::stopMonitoring()
{
    m_pollTimer.reset();
    m_firstSampleCheck.reset();
    // Taken out first, so that what its destruction sets off finds nothing to stop.
    std::unique_ptr<AppTunnelStatsFeed> feed = std::move(m_feed);
    feed.reset();
}

void AppTunnelService::startPolling(quint64 generation)
{
    // The first-sample check, a stream error and a stream end can each lead here; the test of
    // m_pollTimer keeps them to one chain of polls. The first poll comes one interval later, not
    // at once.
    if (generation != m_generation || m_pollTimer)
        return;
    schedulePoll(generation);
}

void AppTunnelService::schedulePoll(quint64 generation)
{
    // Each tick sets the timer for the next, until stopMonitoring clears it or the generation
    // moves on.
    m_pollTimer = m_clock.startTimer(pollIntervalMs, [this, generation] {
        if (generation != m_generation)
            return;
        schedulePoll(generation);
        // A tick does not wait for the one before.
        spawn(pollTick(generation));
    });
}

QCoro::Task<void> AppTunnelService::pollTick(quint64 generation)
{
    const QPointer<AppTunnelService> self(this);
    const AppTunnelStatus current = m_status;
    if (current.tunnelId.trimmed().isEmpty() || !isRunning(current.state))
        co_return;
    auto call = m_backend.fetchStats(current.tunnelId);
    const AppTunnelStats stats = co_await std::move(call);
    if (!self)
        co_return;
    // The status may have changed during the fetch, so applyStats checks the generation and the
    // state once more.
    applyStats(generation, stats);
}

void AppTunnelService::applyStats(quint64 generation, const AppTunnelStats& stats)
{
    // Samples of an older request, or of a tunnel that is no longer running, say nothing now.
    if (generation != m_generation || !isRunning(m_status.state) || m_status.tunnelId.trimmed().isEmpty())
        return;
    const QString text = stats.message.trimmed();
    // A failing sample is a drop only if its message has "disconnected" in it, in any case. Any
    // other failure, such as an empty message, just shows as Connecting.
    if (!stats.ok && text.toLower().contains(QLatin1String("disconnected"))) {
        // Dropped: the tunnel stays selected, so that the kill switch goes on blocking.
        m_tunnelMayBeUp = false;
        // Makes polls still in flight count as old, so a late answer cannot change the dropped
        // status.
        ++m_generation;
        stopMonitoring();
        AppTunnelStatus down =
            m_status.withState(VpnRuntimeState::Disconnected, QStringLiteral("Disconnected"));
        down.dropReason = dropReasonOf(text);
        publishStatus(down);
        return;
    }
    const QString message =
        !text.isEmpty() ? text : (stats.ok ? QStringLiteral("Connected") : QStringLiteral("Connecting…"));
    // This also takes a Connected tunnel back to Connecting on a failing sample, and
    // checkAppTunnelPolicy then treats it as not connected until the next good one.
    publishStatus(m_status.withState(stats.ok ? VpnRuntimeState::Connected : VpnRuntimeState::Connecting,
                                     message, stats.rxBytes, stats.txBytes, stats.lastHandshakeAgeSecs));
}

} // namespace velkor
