/*
 * Joins navigation, account, vault, settings, tunnel status and workspace into one home state. The
 * slices that hold shown data get a callback that wraps their changes in `update` with the
 * concerns they touch, and emitChanged() then sends one signal for each concern marked dirty.
 * start() connects the observers and spawns the loaders, which run side by side; dispose() cuts
 * those connections and closes the workspace and the log. Work that waits keeps a QPointer to the
 * state and checks it before touching members again.
 */
#include "app/HomePageState.h"

#include <QGuiApplication>

#include "app/HomeWorkspaceEnvironment.h"
#include "cloud/AccountService.h"
#include "core/GuardedRun.h"
#include "core/IdGenerator.h"
#include "core/UnhandledError.h"
#include "core/logs/LogBook.h"
#include "core/storage/RunMasterKey.h"
#include "sessions/WorkspaceState.h"
#include "sessions/macros/MacroRecording.h"
#include "tunnel/AppTunnelService.h"

namespace velkor {

namespace {

// Without a default case, a value outside the enumerators falls through to Hosts.
HomePageState::Concern concernOf(HomeVault::List list)
{
    switch (list) {
    case HomeVault::List::Hosts:
        return HomePageState::Concern::Hosts;
    case HomeVault::List::SshKeys:
        return HomePageState::Concern::SshKeys;
    case HomeVault::List::Snippets:
        return HomePageState::Concern::Snippets;
    case HomeVault::List::Macros:
        return HomePageState::Concern::Macros;
    }
    return HomePageState::Concern::Hosts;
}

// One settings change can touch several concerns. Restored marks three, so emitChanged() sends
// shellChanged, settingsChanged and accountChanged, in that order.
HomePageState::Concerns concernsOf(HomeSettingsSlice::Scope scope)
{
    using C = HomePageState::Concern;
    switch (scope) {
    case HomeSettingsSlice::Scope::Settings:
        return C::Settings;
    case HomeSettingsSlice::Scope::Restored:
        return C::Settings | C::Shell | C::Account;
    case HomeSettingsSlice::Scope::MasterKey:
        return C::Hosts | C::SshKeys | C::Settings;
    }
    return C::Settings;
}

} // namespace

// The vault and the settings slice need each other. The slice takes the vault by reference, while
// the vault reaches m_settingsSlice only through lambdas, so it must not call masterKeySettled or
// vaultRewrites while it is being constructed. m_runKey is shared with the settings store, so both
// work with the same key.
HomePageState::HomePageState(Dependencies d, QObject* parent)
    : QObject(parent), m_preferences(d.preferences), m_secureStore(d.secureStore), m_clock(d.clock),
      m_ids(d.ids), m_log(d.log), m_appTunnel(d.appTunnel), m_accountService(d.account), m_native(d.native),
      m_runKey(std::make_shared<RunMasterKey>()), m_settingsStore(d.preferences, d.secureStore, m_runKey),
      m_navigation([this](const std::function<void()>& change) { update(Concern::Shell, change); }),
      m_account([this](const std::function<void()>& change) { update(Concern::Account, change); }),
      m_vault({.preferences = d.preferences,
               .settings = m_settingsStore,
               .log = d.log,
               .owner = *this,
               .mounted = [this] { return isMounted(); },
               .masterKeySettled = [this] { return m_settingsSlice.masterKeySettled(); },
               .vaultRewrites = [this] { return m_settingsSlice.vaultRewrites(); }},
              [this](HomeVault::List list, const std::function<void()>& change) {
                  update(concernOf(list), change);
              }),
      m_settingsSlice({.preferences = d.preferences,
                       .secureStore = d.secureStore,
                       .settings = m_settingsStore,
                       .log = d.log,
                       .navigation = m_navigation,
                       .account = m_account,
                       .vault = m_vault,
                       .owner = *this,
                       .mounted = [this] { return isMounted(); },
                       .tell = [this](const QString& message) { Q_EMIT failureTold(message); }},
                      [this](HomeSettingsSlice::Scope scope, const std::function<void()>& change) {
                          update(concernsOf(scope), change);
                      }),
      m_macroRecording(new MacroRecording(this)),
      m_tunnelStatus(d.log, [this](const std::function<void()>& change) { update(Concern::Tunnel, change); }),
      m_workspace(*this, m_vault, d.native, d.preferences)
{
    // The key may outlive this state in a save still running: what it tells goes nowhere then.
    const QPointer<HomePageState> self(this);
    // The log line and the signal need only a living state, but the settings are written only
    // while it is mounted. The flag is set before the signal, so a listener already finds
    // keychainMissing true.
    m_runKey->setNotice([self](const Error& cause) {
        if (!self)
            return;
        self->m_log.logError(LogKind::SystemMaintenance, HomeSettingsSlice::missingKeychainMessage(cause));
        if (self->isMounted())
            self->m_settingsSlice.updateSettings([](HomeSettings& s) { s.keychainMissing = true; });
        Q_EMIT self->secureStoreMissing();
    });
    // Mirrors the key held for this run into the settings, where pages can read it.
    m_runKey->setHeld([self](const QString& key) {
        if (self && self->isMounted())
            self->m_settingsSlice.updateSettings([&](HomeSettings& s) { s.masterKey = key; });
    });
}

HomePageState::~HomePageState()
{
    // Runs while the members still exist, as dispose() uses the workspace and the log; after an
    // explicit dispose() it does nothing.
    dispose();
}

void HomePageState::start()
{
    if (m_started)
        return;
    m_started = true;

    // Logs are flushed whenever the app leaves the foreground; closing ends in dispose().
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Each connection is kept in m_observers so that dispose() can cut it before this object
        // is destroyed.
        m_observers.append(connect(app, &QGuiApplication::applicationStateChanged, this,
                                   &HomePageState::flushLogsOnLifecycleChange));
    }
    m_observers.append(connect(&m_log, &LogBook::logsChanged, this, &HomePageState::logsChanged));
    m_observers.append(connect(&m_log, &LogBook::verbosityChanged, this, &HomePageState::logsChanged));

    // The current status is taken by hand because the signal tells only later changes.
    m_tunnelStatus.startWith(m_appTunnel.status());
    m_observers.append(connect(&m_appTunnel, &AppTunnelService::statusChanged, this,
                               [this](const AppTunnelStatus& status) { m_tunnelStatus.take(status); }));

    // An interrupted master key change first; it takes its lock before its first wait, so the
    // loaders queue behind it where they come to the secrets or the key.
    spawn(m_settingsSlice.finishMasterKeyChange());
    // Six loaders, none awaiting another: each issues its first read before the next one starts.
    spawn(m_settingsSlice.restoreSettings());
    spawn(restoreAccount());
    spawn(m_vault.restoreHostsAndGroups());
    spawn(m_vault.restoreSshKeys());
    spawn(m_vault.restoreSnippets());
    spawn(m_vault.restoreMacros());
}

void HomePageState::dispose()
{
    if (m_disposed)
        return;
    // Set before the teardown, so a second call made during it returns at once. The observers go
    // first, so closing the log no longer reaches this state's listeners.
    m_disposed = true;
    for (const QMetaObject::Connection& c : std::as_const(m_observers))
        disconnect(c);
    m_observers.clear();
    m_workspace.dispose();
    // A state that was never started leaves the log open, since the log is passed in and not owned
    // here.
    if (m_started)
        m_log.dispose();
}

QList<SidebarSection> HomePageState::sidebarSections() const
{
    QList<SidebarSection> sections = allSidebarSections();
    if (!m_account.state().signedIn)
        sections.removeAll(SidebarSection::Sync);
    return sections;
}

void HomePageState::openCommandPalette()
{
    // The launcher sets this flag while its dialog is open, so a repeated request does not open a
    // second palette.
    if (m_navigation.paletteOpen())
        return;
    Q_EMIT commandPaletteRequested();
}

QCoro::Task<void> HomePageState::restoreAccount()
{
    const QPointer<HomePageState> self(this);
    const SettingsStore store = m_settingsStore;
    AccountService& service = m_accountService;
    // The two reads fail independently: an unreadable address still lets the account load, and the
    // reverse. Until both are done only locals are used, so the state may go meanwhile.
    Result<std::optional<QString>> storedEndpoint = co_await store.loadBackendEndpoint();
    Result<std::optional<AccountSession>> loaded = co_await service.loadAccount();
    if (!mountedAfterWait(self))
        co_return;
    std::optional<QString> endpoint;
    if (storedEndpoint)
        endpoint = storedEndpoint.value();
    else
        logError(LogKind::SystemMaintenance,
                 QStringLiteral("The account server address could not be read, so the default is used (") +
                     storedEndpoint.error().message + QStringLiteral(")."));
    // A token the secure store cannot give (none running, locked, refused) is a state of this
    // machine, not a fault: the app starts signed out and says why in the log.
    if (!loaded)
        logInfo(LogKind::SystemMaintenance,
                QStringLiteral("The account was not restored: the stored sign-in could not be read (") +
                    loaded.error().message + QStringLiteral("). Signed out."));
    // Address and session are applied in one call. A read that succeeds but finds no account also
    // restores as signed out, without a log line.
    m_account.restore(endpoint, loaded ? *loaded : std::nullopt);
}

const QList<LogEntry>& HomePageState::logs() const
{
    return m_log.logs();
}

LogVerbosity HomePageState::logVerbosity() const
{
    return m_log.verbosity();
}

void HomePageState::logInfo(LogKind kind, const QString& message, std::optional<qint64> timestampMs)
{
    m_log.logInfo(kind, message, timestampMs);
}

void HomePageState::logError(LogKind kind, const QString& message)
{
    m_log.logError(kind, message);
}

void HomePageState::tellFailure(LogKind kind, const QString& message)
{
    m_log.logError(kind, message);
    Q_EMIT failureTold(message);
}

QString HomePageState::nextId()
{
    return m_ids.nextId();
}

void HomePageState::flushLogsOnLifecycleChange(Qt::ApplicationState state)
{
    // Of Qt's four states this leaves Inactive and Suspended, so losing the focus is enough to
    // flush.
    if (state == Qt::ApplicationActive || state == Qt::ApplicationHidden)
        return;
    spawn(raisingFailure(m_log.flushLogs()));
}

void HomePageState::emitChanged()
{
    // The marks are copied and cleared before the first signal. A slot that changes the state
    // again sets new marks, which clearing at the end would wipe out.
    const Concerns dirty = m_dirty;
    m_dirty = {};
    if (dirty & Concern::Shell)
        Q_EMIT shellChanged();
    if (dirty & Concern::Settings)
        Q_EMIT settingsChanged();
    if (dirty & Concern::Account)
        Q_EMIT accountChanged();
    if (dirty & Concern::Hosts)
        Q_EMIT hostsChanged();
    if (dirty & Concern::SshKeys)
        Q_EMIT sshKeysChanged();
    if (dirty & Concern::Snippets)
        Q_EMIT snippetsChanged();
    if (dirty & Concern::Macros)
        Q_EMIT macrosChanged();
    if (dirty & Concern::Tunnel)
        Q_EMIT tunnelStatusChanged();
}

} // namespace velkor
