/*
 * Runs one Docker session as coroutines: connect, ask about an unknown host key if needed, then
 * reload the lists on a timer, on a section change and after a container command. Each connect
 * attempt carries a generation number, and work that resumes under an outdated number stops
 * without touching the state. Because the driver can be destroyed during any wait, coroutines that
 * use it afterwards hold a QPointer and test it before reading a member. View state changes go
 * through update, which emits changed().
 */
#include "sessions/docker/DockerSessionDriver.h"

#include <QPointer>

#include "core/Clock.h"
#include "native/NativeApi.h"
#include "native/SshAuth.h"
#include "sessions/HostCredentials.h"
#include "sessions/HostKeyPrompt.h"
#include "sessions/HostKeyTrust.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

namespace {

// Takes the API and the id rather than the driver, so it can finish after the driver is gone. The
// result is dropped, as nobody is left to show it to.
QCoro::Task<void> closeQuietly(NativeApi& api, QString sessionId)
{
    (void)co_await api.dockerClose(sessionId);
}

} // namespace

DockerSessionDriver::DockerSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                         Clock& clock, QString sessionId, VaultHost host)
    : ConnectingSessionDriver(workspace, environment, std::move(sessionId), std::move(host)), m_clock(clock)
{}

// Defined here because destroying m_timer needs the full ClockTimer type, which the header only
// forward declares.
DockerSessionDriver::~DockerSessionDriver() = default;

// Closing the driver, ending the workspace or removing the session from it each makes this false.
bool DockerSessionDriver::isOpen() const
{
    return !m_closed && m_workspace.isLive() && m_workspace.sessionById(m_sessionId) != nullptr;
}

bool DockerSessionDriver::isCurrent(quint64 generation) const
{
    return m_connect.isCurrent(generation) && isOpen();
}

// Emits once per call, so fields that belong together, such as connecting and connected, should
// change in one call; listeners then see no state in between.
void DockerSessionDriver::update(const std::function<void(DockerViewState&)>& change)
{
    change(m_state);
    Q_EMIT changed();
}

void DockerSessionDriver::start(bool secretLocked)
{
    if (secretLocked) {
        // A password the master key cannot open is never sent.
        update([](DockerViewState& s) { s.connectError = lockedPasswordText(); });
        return;
    }
    m_env.spawn(connectDocker());
}

// Later calls do nothing. The closed flag is also what openSession checks when its open call
// returns late, so that a native session opened after this point is closed too.
void DockerSessionDriver::close()
{
    if (m_closed)
        return;
    cancelStreams();
    m_closed = true;
    m_connect.invalidate();
    m_env.spawn(closeQuietly(m_env.nativeApi(), m_sessionId));
}

void DockerSessionDriver::cancelStreams()
{
    m_timer.reset();
}

QCoro::Task<void> DockerSessionDriver::connectDocker()
{
    QCoro::Task<void> step = connectThrough({
        .open = [this](quint64 generation) { return openSession(generation); },
        .stillOpen = [this] { return isOpen(); },
        .starting =
            [this] {
                // Drops the ticking of an earlier connection; openSession starts it again once the
                // new one is open.
                m_timer.reset();
                update([](DockerViewState& s) { s.connecting = true; });
            },
        .blocked = [this] { showConnectFailure(QStringLiteral("Blocked by App Tunnel.")); },
    });
    co_await std::move(step);
}

QCoro::Task<void> DockerSessionDriver::retryConnect()
{
    const QPointer<DockerSessionDriver> self(this);
    // The user may have fixed the host (its key, password, address) since the last attempt.
    const bool opened = co_await takeHostFromVault();
    // Checks isOpen rather than isCurrent, because this step runs before connectDocker and has no
    // generation yet.
    if (!self || !isOpen())
        co_return;
    if (!opened) {
        showConnectFailure(lockedPasswordText());
        co_return;
    }
    co_await connectDocker();
}

void DockerSessionDriver::showConnectFailure(const QString& failure)
{
    m_env.logError(LogKind::SshError, QStringLiteral("Docker connection to ") + m_host.title() +
                                          QStringLiteral(" (") + m_host.host() + QLatin1Char(':') +
                                          QString::number(m_host.port()) + QStringLiteral(") failed: ") +
                                          failure);
    update([&](DockerViewState& s) {
        s.connectError = failure;
        s.connecting = false;
    });
}

QCoro::Task<void> DockerSessionDriver::openSession(quint64 generation)
{
    const QPointer<DockerSessionDriver> self(this);
    HostSshKey key = co_await openHostSshKey(m_env, m_host);
    // The order of the test matters: isCurrent reads members, so the pointer must be checked
    // first. The same holds after every wait below.
    if (!self || !isCurrent(generation))
        co_return;
    if (key.locked) {
        showConnectFailure(lockedHostKeyText());
        co_return;
    }
    std::optional<QString> failure;
    // At most two opens. Unknown key, then trusted: the second pass opens with the key known.
    // Declined: failure is set and the continue ends the loop. A key error on the second pass is
    // reported like other failures, without asking again.
    for (int attempt = 0; attempt < 2 && !failure.has_value(); ++attempt) {
        // Packed again for the second try: it carries the key the user just trusted.
        QString auth = packHostAuth(m_env.knownHosts(), m_host, key.key);
        const Result<void> opened = co_await m_env.nativeApi().dockerOpen(
            m_sessionId, m_host.host(), m_host.port(), m_host.username(), auth, m_host.sshLegacyCompat());
        // Done ahead of the returns below, so every way out after the call has overwritten this
        // string.
        auth.fill(QChar(0));
        if (!self)
            co_return;
        if (!isCurrent(generation)) {
            // Only a closed driver closes the late session. An attempt that was merely replaced
            // leaves it alone, because the newer attempt uses the same session id.
            if (opened && m_closed)
                m_env.spawn(closeQuietly(m_env.nativeApi(), m_sessionId));
            co_return;
        }
        if (opened) {
            m_nativeOpen = true;
            break;
        }
        // An unknown or changed host key: ask once, then try again with the key trusted.
        const std::optional<KnownHostMarker> marker = parseKnownHostMarkerError(opened.error().message);
        // The marker must be for this very host and port; a key error naming another id ends the
        // attempt as a plain failure.
        if (attempt == 0 && marker && marker->hostKeyId == sshHostKeyId(m_host.host(), m_host.port())) {
            const bool trusted = co_await trustPresentedKey(opened.error().message);
            if (!self || !isCurrent(generation))
                co_return;
            if (!trusted)
                failure = QStringLiteral("Host key not trusted.");
            continue;
        }
        failure = opened.error().message;
    }
    if (failure) {
        showConnectFailure(*failure);
        co_return;
    }
    update([](DockerViewState& s) {
        s.connecting = false;
        s.connected = true;
    });
    startDockerRefresh();
}

// The text is taken by value because a coroutine's reference parameter could dangle across the
// wait. A question that ends without an answer counts as not trusted.
QCoro::Task<bool> DockerSessionDriver::trustPresentedKey(QString errorText)
{
    const std::optional<KnownHostMarker> marker = parseKnownHostMarkerError(errorText);
    if (!marker)
        co_return false;
    const QPointer<DockerSessionDriver> self(this);
    QCoro::Task<std::optional<bool>> asked = m_hostKeyQuestion.ask(
        m_env, this, *marker, marker->hostKeyId, [self, this] { return self && m_workspace.isLive(); });
    const std::optional<bool> trusted = co_await std::move(asked);
    co_return trusted.value_or(false);
}

void DockerSessionDriver::startDockerRefresh()
{
    // Loads at once, so the first lists do not wait 5 seconds for the timer.
    refreshDocker();
    armTimer();
}

void DockerSessionDriver::armTimer()
{
    const QPointer<DockerSessionDriver> self(this);
    m_timer = m_clock.startTimer(refreshIntervalMs, [self] {
        // A tick on a closed session returns before arming again, which ends the chain.
        if (!self || !self->isOpen())
            return;
        // Armed again first: a refresh that throws must not end the ticking.
        self->armTimer();
        self->refreshDocker();
    });
}

void DockerSessionDriver::setSection(DockerSection section)
{
    update([section](DockerViewState& s) { s.section = section; });
    refreshDocker();
}

// Requests during a run only set a flag, so three of them lead to one further run, not three. A
// form section or an unopened native session loads nothing.
void DockerSessionDriver::refreshDocker()
{
    if (!isOpen() || !m_nativeOpen || isDockerFormSection(m_state.section))
        return;
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_env.spawn(runRefreshes());
}

QCoro::Task<void> DockerSessionDriver::runRefreshes()
{
    const QPointer<DockerSessionDriver> self(this);
    m_refreshing = true;
    do {
        // Cleared before the pass, not after, so that a request arriving during its waits is kept
        // and causes another pass. The generation is read anew each time, so a pass after a
        // reconnect counts as current.
        m_refreshAgain = false;
        co_await refreshOnce(m_connect.generation());
        if (!self)
            co_return;
    } while (m_refreshAgain && isOpen() && !isDockerFormSection(m_state.section));
    m_refreshing = false;
    // The loop can end with a request still noted, when the session closed or a form section was
    // chosen; it must not carry over to the next run.
    m_refreshAgain = false;
}

// Containers load for every listing section, the others as needed, and each list is published as
// it arrives. The first failure sets refreshError and skips the rest, leaving the older lists on
// screen.
QCoro::Task<void> DockerSessionDriver::refreshOnce(quint64 generation)
{
    const QPointer<DockerSessionDriver> self(this);
    if (!isCurrent(generation) || isDockerFormSection(m_state.section))
        co_return;
    NativeApi& api = m_env.nativeApi();
    const auto fail = [&](const Error& error) {
        if (self && isCurrent(generation))
            update([&](DockerViewState& s) { s.refreshError = error.message; });
    };

    auto containers = co_await api.dockerContainers(m_sessionId);
    if (!self || !isCurrent(generation))
        co_return;
    if (!containers)
        co_return fail(containers.error());
    update([&](DockerViewState& s) { s.containers = std::move(containers).value(); });

    // The section may have changed while the containers came.
    const DockerSection section = m_state.section;
    const bool dashboard = section == DockerSection::Dashboard;
    if (dashboard || section == DockerSection::Images) {
        auto images = co_await api.dockerImages(m_sessionId);
        if (!self || !isCurrent(generation))
            co_return;
        if (!images)
            co_return fail(images.error());
        update([&](DockerViewState& s) { s.images = std::move(images).value(); });
    }
    if (dashboard || section == DockerSection::Volumes) {
        auto volumes = co_await api.dockerVolumes(m_sessionId);
        if (!self || !isCurrent(generation))
            co_return;
        if (!volumes)
            co_return fail(volumes.error());
        update([&](DockerViewState& s) { s.volumes = std::move(volumes).value(); });
    }
    if (dashboard || section == DockerSection::Networks) {
        auto networks = co_await api.dockerNetworks(m_sessionId);
        if (!self || !isCurrent(generation))
            co_return;
        if (!networks)
            co_return fail(networks.error());
        update([&](DockerViewState& s) { s.networks = std::move(networks).value(); });
    }
    // Reached only when every list of the pass loaded, so an earlier error stays visible until a
    // full success.
    update([](DockerViewState& s) {
        s.connectError.reset();
        s.refreshError.reset();
    });
}

// Touches no member after the wait, so it needs no QPointer.
QCoro::Task<Result<QString>> DockerSessionDriver::execDockerCommand(QString command)
{
    if (!isOpen() || !m_nativeOpen)
        co_return makeError(ErrorKind::State, QStringLiteral("The Docker session is not connected."));
    co_return co_await m_env.nativeApi().dockerExec(m_sessionId, command);
}

QCoro::Task<Result<void>> DockerSessionDriver::sendDockerContainerCommand(QString containerId, QString action)
{
    const QPointer<DockerSessionDriver> self(this);
    if (!isOpen() || !m_nativeOpen)
        co_return makeError(ErrorKind::State, QStringLiteral("The Docker session is not connected."));
    Result<void> sent = co_await m_env.nativeApi().dockerContainerCommand(m_sessionId, containerId, action);
    // A failed command does not refresh; the caller gets the error. The result is returned even if
    // the driver has gone meanwhile.
    if (self && sent)
        refreshDocker();
    co_return sent;
}

} // namespace velkor
