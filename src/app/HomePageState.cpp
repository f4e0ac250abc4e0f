#include "app/HomePageState.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/AppSessionKinds.h"
#include "app/HomeWorkspaceEnvironment.h"
#include "cloud/AccountService.h"
#include "core/IdGenerator.h"
#include "core/logs/GuardedRun.h"
#include "core/logs/LogBook.h"
#include "core/logs/UnhandledError.h"
#include "core/theme/TerminalThemePreset.h"
#include "sessions/WorkspaceState.h"
#include "sessions/macros/MacroRecording.h"
#include "tunnel/AppTunnelService.h"

namespace velkor {

HomePageState::HomePageState(Dependencies d, QObject* parent)
    : QObject(parent), m_preferences(d.preferences), m_secureStore(d.secureStore), m_clock(d.clock),
      m_ids(d.ids), m_log(d.log), m_appTunnel(d.appTunnel), m_accountService(d.account), m_native(d.native),
      m_settingsStore(d.preferences, d.secureStore), m_hostStore(d.preferences, m_settingsStore),
      m_sshKeyStore(d.preferences, m_settingsStore), m_snippetStore(d.preferences),
      m_macroStore(d.preferences),
      m_navigation([this](const std::function<void()>& change) { update(Concern::Shell, change); }),
      m_account([this](const std::function<void()>& change) { update(Concern::Account, change); }),
      m_macroRecording(new MacroRecording(this)),
      m_tunnelStatus(d.log, [this](const std::function<void()>& change) { update(Concern::Tunnel, change); }),
      m_workspaceEnvironment(std::make_unique<HomeWorkspaceEnvironment>(*this, d.native, d.preferences)),
      m_workspace(std::make_unique<WorkspaceState>(*m_workspaceEnvironment, appSessionKinds()))
{}

HomePageState::~HomePageState()
{
    dispose();
}

void HomePageState::start()
{
    if (m_started)
        return;
    m_started = true;

    // Logs are flushed whenever the app leaves the foreground; closing ends in dispose().
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_observers.append(connect(app, &QGuiApplication::applicationStateChanged, this,
                                   &HomePageState::flushLogsOnLifecycleChange));
    }
    m_observers.append(connect(&m_log, &LogBook::logsChanged, this, &HomePageState::logsChanged));
    m_observers.append(connect(&m_log, &LogBook::verbosityChanged, this, &HomePageState::logsChanged));

    m_tunnelStatus.startWith(m_appTunnel.status());
    m_observers.append(connect(&m_appTunnel, &AppTunnelService::statusChanged, this,
                               [this](const AppTunnelStatus& status) { m_tunnelStatus.take(status); }));

    // An interrupted master key change first; it takes its lock before its first wait, so the
    // loaders queue behind it where they come to the secrets or the key.
    spawn(finishMasterKeyChange());
    // Six loaders, none awaiting another: each issues its first read before the next one starts.
    spawn(restoreSettings());
    spawn(restoreAccount());
    spawn(restoreHostsAndGroups());
    spawn(restoreSshKeys());
    spawn(restoreSnippets());
    spawn(restoreMacros());
}

void HomePageState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    for (const QMetaObject::Connection& c : std::as_const(m_observers))
        disconnect(c);
    m_observers.clear();
    m_workspace->dispose();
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

void HomePageState::selectSection(SidebarSection section)
{
    m_navigation.selectSection(section);
}

void HomePageState::showWorkspaceTab()
{
    selectTab(HomeTab::Workspace);
}

void HomePageState::selectTab(HomeTab tab)
{
    m_navigation.selectTab(tab);
}

QCoro::Task<void> HomePageState::setSidebarCollapsed(bool collapsed)
{
    m_navigation.setSidebarCollapsed(collapsed);
    const SettingsStore settings = m_settingsStore;
    raiseOnError(co_await settings.saveSidebarCollapsed(collapsed));
}

QCoro::Task<void> HomePageState::setLogVerbosity(LogVerbosity verbosity)
{
    m_log.setVerbosity(verbosity);
    const SettingsStore settings = m_settingsStore;
    raiseOnError(co_await settings.saveLogVerbosity(enumName(verbosity)));
}

void HomePageState::updateSettings(const std::function<void(HomeSettings&)>& change)
{
    update(Concern::Settings, [&] {
        HomeSettings settings = m_settings;
        change(settings);
        m_settings = std::move(settings);
    });
}

QCoro::Task<void> HomePageState::setBackendEndpoint(QString endpoint)
{
    const QString trimmed = endpoint.trimmed();
    m_account.setBackendEndpoint(trimmed);
    const SettingsStore settings = m_settingsStore;
    raiseOnError(co_await settings.saveBackendEndpoint(trimmed));
    logInfo(LogKind::SystemMaintenance, QStringLiteral("Backend endpoint updated."));
}

QCoro::Task<void> HomePageState::setSessionLengthDays(int days)
{
    const QPointer<HomePageState> self(this);
    m_account.setSessionLengthDays(days);
    const SettingsStore settings = m_settingsStore;
    raiseOnError(co_await settings.saveJwtSessionDays(days));
    if (self)
        logInfo(LogKind::SystemMaintenance,
                QStringLiteral("Session length preference set to %1d.").arg(days));
}

QCoro::Task<void> HomePageState::selectTerminalThemePreset(QString id)
{
    const QPointer<HomePageState> self(this);
    const TerminalThemePreset& preset = terminalThemePresetById(id);
    updateSettings([&preset](HomeSettings& settings) {
        settings.terminalThemeId = preset.idText();
        settings.terminalColorScheme = preset.scheme;
    });
    const SettingsStore store = m_settingsStore;
    const QString presetId = preset.idText();
    raiseOnError(co_await store.saveTerminalThemeId(presetId));
    // A colour edited while the id was being written is newer than the preset; writing the preset's
    // colours now would put back what the user just changed.
    const QString schemeText =
        terminalColorSchemeText(self ? self->m_settings.terminalColorScheme : preset.scheme);
    raiseOnError(co_await store.saveTerminalThemeJson(schemeText));
}

void HomePageState::openCommandPalette()
{
    if (m_navigation.paletteOpen())
        return;
    Q_EMIT commandPaletteRequested();
}

QCoro::Task<void> HomePageState::restoreSettings()
{
    const QPointer<HomePageState> self(this);
    const SettingsStore store = m_settingsStore;
    const std::optional<QString> themeId = valueOrRaise(co_await store.loadTerminalThemeId());
    const std::optional<QString> verbosity = valueOrRaise(co_await store.loadLogVerbosity());
    const std::optional<bool> collapsed = valueOrRaise(co_await store.loadSidebarCollapsed());
    if (!self)
        co_return;
    co_await masterKeySettled();
    // A keychain that cannot answer is no reason to drop every other setting: the app goes on as
    // without a master key (encrypted values stay encrypted, and the stores, which read the key
    // themselves, refuse to save) and says so in the log.
    Result<std::optional<QString>> masterKey = co_await store.readMasterKey();
    const QMap<QString, QString> knownHosts = valueOrRaise(co_await store.loadKnownHosts());
    const int sessionLengthDays = valueOrRaise(co_await store.loadJwtSessionDays());
    const std::optional<QString> editorPath = valueOrRaise(co_await store.loadExternalEditorPath());
    const int transferConcurrency = valueOrRaise(co_await store.loadTransferConcurrency());
    const std::optional<QString> appFontPath = valueOrRaise(co_await store.loadCustomFontPath());
    const std::optional<double> appFontSize = valueOrRaise(co_await store.loadFontSize());
    const std::optional<QString> terminalFontPath = valueOrRaise(co_await store.loadTerminalFont());
    const std::optional<double> terminalFontSize = valueOrRaise(co_await store.loadTerminalFontSize());
    const std::optional<QString> themeJson = valueOrRaise(co_await store.loadTerminalThemeJson());
    const bool smartTerminal = valueOrRaise(co_await store.loadSmartTerminalEnabled());
    const qint64 delayMs = valueOrRaise(co_await store.loadAutocompleteDelayMs());
    const QString acceptKey = valueOrRaise(co_await store.loadAutocompleteAcceptKey());
    if (!mountedAfterWait(self))
        co_return;

    update(Concern::Settings | Concern::Shell | Concern::Account, [&] {
        HomeSettings s = m_settings;
        const TerminalThemePreset& preset = terminalThemePresetById(themeId);
        s.terminalThemeId = preset.idText();
        s.terminalColorScheme = preset.scheme;
        s.appFontPath = appFontPath.value_or(s.appFontPath);
        s.appFontSize = appFontSize.value_or(s.appFontSize);
        s.terminalFontPath = terminalFontPath.value_or(s.terminalFontPath);
        s.terminalFontSize = terminalFontSize.value_or(s.terminalFontSize);
        if (themeJson) {
            const nlohmann::ordered_json json =
                nlohmann::ordered_json::parse(themeJson->toStdString(), nullptr, false);
            if (!json.is_discarded() && json.is_object())
                s.terminalColorScheme = terminalColorSchemeFromJson(json);
        }
        m_log.setVerbosity(parseLogVerbosity(verbosity.value_or(QString())));
        if (collapsed)
            m_navigation.setSidebarCollapsed(*collapsed);
        s.masterKey = masterKey ? masterKey->value_or(QString()).trimmed() : QString();
        s.knownHosts = knownHosts;
        m_account.setSessionLengthDays(sessionLengthDays);
        s.externalEditorPath = editorPath.value_or(QString()).trimmed();
        s.transferConcurrency = transferConcurrency;
        s.smartTerminalEnabled = smartTerminal;
        s.autocompleteDelayMs = int(delayMs);
        s.autocompleteAcceptKey = acceptKey;
        m_settings = std::move(s);
        m_settingsRestored = true;
    });
    if (!masterKey)
        logError(LogKind::SystemMaintenance,
                 QStringLiteral("Master key could not be read, so the app runs as without one: stored "
                                "passwords, keys and tunnel configs stay encrypted, and saving them fails "
                                "until the system keychain answers. (") +
                     masterKey.error().message + QLatin1Char(')'));

    co_await loadCustomFonts();
    if (!mountedAfterWait(self))
        co_return;
    raiseOnError(co_await m_log.runLogMaintenance());
}

QCoro::Task<void> HomePageState::finishMasterKeyChange()
{
    const QPointer<HomePageState> self(this);
    const AsyncMutex::Guard running = co_await m_masterKeyChange.lock();
    const MasterKeyChange change(m_preferences, m_secureStore);
    const Result<bool> finished = co_await change.finishInterrupted();
    if (!self)
        co_return;
    // Not finished, every secret still opens with one of the two stored keys: the app goes on.
    if (!finished)
        logError(LogKind::SystemMaintenance,
                 QStringLiteral("Failed to finish the master key change: ") + finished.error().message);
    else if (finished.value())
        logInfo(LogKind::SystemMaintenance,
                QStringLiteral("Master key updated: stored secrets were re-encrypted."));
}

QCoro::Task<Result<MasterKeyChangeResult>> HomePageState::changeMasterKey(QString key)
{
    const QPointer<HomePageState> self(this);
    const AsyncMutex::Guard running = co_await m_masterKeyChange.lock();
    const MasterKeyChange change(m_preferences, m_secureStore);
    Result<MasterKeyChangeResult> changed = co_await change.run(std::move(key));
    if (!changed)
        co_return changed;
    // Hosts in their stored form and keys opened, as the loaders hold them.
    const HostStore hostStore = m_hostStore;
    const SshKeyStore keyStore = m_sshKeyStore;
    Result<QList<VaultHost>> hosts = co_await hostStore.loadHostsRaw();
    if (!hosts)
        co_return hosts.error();
    Result<QList<SshKey>> keys = co_await keyStore.loadKeys();
    if (!keys)
        co_return keys.error();
    if (!mountedAfterWait(self))
        co_return changed;
    update(Concern::Hosts | Concern::SshKeys | Concern::Settings, [&] {
        setHostsAndGroups(m_groups, std::move(hosts).value());
        setSshKeys(std::move(keys).value());
        updateSettings([&](HomeSettings& s) { s.masterKey = changed.value().masterKey; });
    });
    logInfo(LogKind::SystemMaintenance, changed.value().logMessage());
    co_return changed;
}

QCoro::Task<void> HomePageState::masterKeySettled()
{
    const AsyncMutex::Guard turn = co_await m_masterKeyChange.lock();
}

QCoro::Task<void> HomePageState::loadCustomFonts()
{
    const QPointer<HomePageState> self(this);
    const CustomFonts::Loaded app = loadFontFamily(m_settings.appFontPath, QStringLiteral("VelkorAppFont"));
    const CustomFonts::Loaded terminal =
        loadFontFamily(m_settings.terminalFontPath, QStringLiteral("VelkorTerminalFont"));
    if (!mountedAfterWait(self))
        co_return;
    updateSettings([&](HomeSettings& s) {
        s.appFontFamily = app.family;
        s.appFontProblem = app.problem;
        s.terminalFontFamily = terminal.family;
        s.terminalFontProblem = terminal.problem;
    });
}

CustomFonts::Loaded HomePageState::loadFontFamily(const QString& path, const QString& prefix)
{
    CustomFonts::Loaded loaded = CustomFonts::loadFontFamily(path, prefix);
    // The path stays saved, so the next start tries the file again.
    if (!loaded.problem.isEmpty())
        logError(LogKind::SystemMaintenance, QStringLiteral("Font file not used (") + path.trimmed() +
                                                 QStringLiteral("): ") + loaded.problem);
    return loaded;
}

QCoro::Task<void> HomePageState::restoreAccount()
{
    const QPointer<HomePageState> self(this);
    const SettingsStore store = m_settingsStore;
    AccountService& service = m_accountService;
    const std::optional<QString> endpoint = valueOrRaise(co_await store.loadBackendEndpoint());
    const std::optional<AccountSession> session = valueOrRaise(co_await service.loadAccount());
    if (!mountedAfterWait(self))
        co_return;
    m_account.restore(endpoint, session);
}

QCoro::Task<void> HomePageState::restoreHostsAndGroups()
{
    const QPointer<HomePageState> self(this);
    const HostStore store = m_hostStore;
    update(Concern::Hosts, [&] {
        m_hostsState.loading = true;
        m_hostsState.error.reset();
    });
    std::optional<Error> failure;
    co_await masterKeySettled();
    Result<QList<HostGroup>> groups = co_await store.loadGroups();
    Result<QList<VaultHost>> hosts = QList<VaultHost>();
    // No co_await inside a conditional expression: GCC 12 destroys its temporaries twice.
    if (!groups)
        failure = groups.error();
    else
        hosts = co_await store.loadHosts();
    if (!failure && !hosts)
        failure = hosts.error();
    if (failure) {
        const QString message = QStringLiteral("Failed to load hosts/groups: ") + failure->message;
        if (self)
            logError(LogKind::SystemMaintenance, message);
        if (!mountedAfterWait(self))
            co_return;
        update(Concern::Hosts, [&] {
            m_hostsState.loading = false;
            m_hostsState.error = message;
        });
        co_return;
    }
    if (!mountedAfterWait(self))
        co_return;
    update(Concern::Hosts, [&] {
        m_groups = std::move(groups).value();
        m_hosts = std::move(hosts).value();
        m_hostsState = {.loading = false, .loaded = true, .error = std::nullopt};
        if (m_selectedGroupId) {
            const bool known = std::any_of(m_groups.cbegin(), m_groups.cend(),
                                           [&](const HostGroup& g) { return g.id() == *m_selectedGroupId; });
            if (!known)
                m_selectedGroupId.reset();
        }
    });
}

template<typename T>
QCoro::Task<void> HomePageState::restoreList(VaultListState HomePageState::*state, Concern concern,
                                             QCoro::Task<Result<QList<T>>> load,
                                             void (HomePageState::*apply)(QList<T>))
{
    const QPointer<HomePageState> self(this);
    update(concern, [&] { (this->*state).loading = true; });
    Result<QList<T>> loaded = co_await std::move(load);
    if (!mountedAfterWait(self))
        co_return;
    if (!loaded) {
        // Shown with its error, and never saved over; the failure itself goes to the guarded run.
        update(concern,
               [&] { this->*state = {.loading = false, .loaded = false, .error = loaded.error().message}; });
        raiseUnhandled(loaded.error());
    }
    update(concern, [&] {
        (this->*apply)(std::move(loaded).value());
        this->*state = {.loading = false, .loaded = true, .error = std::nullopt};
    });
}

// The stores live in these frames while their loads run.
QCoro::Task<void> HomePageState::restoreSshKeys()
{
    const SshKeyStore store = m_sshKeyStore;
    const QPointer<HomePageState> self(this);
    co_await masterKeySettled();
    if (!mountedAfterWait(self))
        co_return;
    co_await restoreList(&HomePageState::m_sshKeysState, Concern::SshKeys, store.loadKeys(),
                         &HomePageState::setSshKeys);
}

QCoro::Task<void> HomePageState::restoreSnippets()
{
    const SnippetStore store = m_snippetStore;
    co_await restoreList(&HomePageState::m_snippetsState, Concern::Snippets, store.loadSnippets(),
                         &HomePageState::setSnippets);
}

QCoro::Task<void> HomePageState::restoreMacros()
{
    const MacroStore store = m_macroStore;
    co_await restoreList(&HomePageState::m_macrosState, Concern::Macros, store.loadMacros(),
                         &HomePageState::setMacros);
}

void HomePageState::selectGroup(std::optional<QString> groupId)
{
    update(Concern::Hosts, [&] { m_selectedGroupId = std::move(groupId); });
}

void HomePageState::setHostsAndGroups(QList<HostGroup> groups, QList<VaultHost> hosts)
{
    update(Concern::Hosts, [&] {
        m_groups = std::move(groups);
        m_hosts = std::move(hosts);
    });
}

void HomePageState::setSshKeys(QList<SshKey> keys)
{
    update(Concern::SshKeys, [&] { m_sshKeys = std::move(keys); });
}

void HomePageState::setSnippets(QList<Snippet> snippets)
{
    update(Concern::Snippets, [&] { m_snippets = std::move(snippets); });
}

void HomePageState::setMacros(QList<Macro> macros)
{
    update(Concern::Macros, [&] { m_macros = std::move(macros); });
}

void HomePageState::selectMacro(const QString& macroId)
{
    update(Concern::Macros, [&] { m_selectedMacroId = macroId; });
}

void HomePageState::setKnownHostsInState(QMap<QString, QString> knownHosts)
{
    updateSettings([&](HomeSettings& s) { s.knownHosts = std::move(knownHosts); });
}

Error HomePageState::notLoaded(const char* what, const VaultListState& state)
{
    QString message = QStringLiteral("%1 are not loaded").arg(QLatin1String(what));
    if (state.error)
        message += QStringLiteral(" (") + *state.error + QLatin1Char(')');
    return makeError(ErrorKind::State,
                     message + QStringLiteral("; nothing was saved, so the stored ones stay."));
}

QCoro::Task<Result<void>> HomePageState::saveHostsAndGroups()
{
    if (!m_hostsState.loaded)
        co_return notLoaded("Hosts and groups", m_hostsState);
    const QPointer<HomePageState> self(this);
    const AsyncMutex::Guard afterSync = co_await m_syncRun.lock();
    if (!self)
        co_return makeError(ErrorKind::State, QStringLiteral("The vault went away before its save."));
    const HostStore store = m_hostStore;
    const Result<void> groups = co_await store.saveGroups(m_groups);
    if (!groups || !self)
        co_return groups;
    // The hosts as they are now, after the groups were written: a later save holds the later lists.
    co_return co_await store.saveHosts(self->m_hosts);
}

QCoro::Task<Result<void>> HomePageState::saveSshKeys()
{
    if (!m_sshKeysState.loaded)
        co_return notLoaded("SSH keys", m_sshKeysState);
    const QPointer<HomePageState> self(this);
    const AsyncMutex::Guard afterSync = co_await m_syncRun.lock();
    if (!self)
        co_return makeError(ErrorKind::State, QStringLiteral("The vault went away before its save."));
    const SshKeyStore store = m_sshKeyStore;
    co_return co_await store.saveKeys(self->m_sshKeys);
}

QCoro::Task<Result<void>> HomePageState::saveSnippets()
{
    if (!m_snippetsState.loaded)
        co_return notLoaded("Snippets", m_snippetsState);
    const SnippetStore store = m_snippetStore;
    co_return co_await store.saveSnippets(m_snippets);
}

QCoro::Task<Result<void>> HomePageState::persistMacros()
{
    if (!m_macrosState.loaded)
        co_return notLoaded("Macros", m_macrosState);
    const MacroStore store = m_macroStore;
    co_return co_await store.saveMacros(m_macros);
}

QCoro::Task<Result<void>> HomePageState::saveKnownHosts(QMap<QString, QString> knownHosts)
{
    if (!isMounted())
        co_return {};
    setKnownHostsInState(knownHosts);
    const SettingsStore store = m_settingsStore;
    co_return co_await store.saveKnownHosts(std::move(knownHosts));
}

void HomePageState::openSession(const VaultHost& shown)
{
    // A copy first: the caller's host may be an entry of the list this update replaces.
    const VaultHost host = shown;
    update(Concern::Hosts, [&] {
        QList<VaultHost> hosts = m_hosts;
        for (VaultHost& h : hosts) {
            if (h.id() == host.id())
                h = h.copyWith({.popularity = h.popularity() + 1});
        }
        m_hosts = std::move(hosts);
    });
    // The save and the connection run side by side; a failed save does not stop the session.
    spawn(raisingFailure(saveHostsAndGroups()));
    // The host as passed in: its password is opened by the connection, not taken from the list.
    spawn(m_workspace->connectNewSession(host));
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

QString HomePageState::nextId()
{
    return m_ids.nextId();
}

void HomePageState::flushLogsOnLifecycleChange(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive || state == Qt::ApplicationHidden)
        return;
    spawn(raisingFailure(m_log.flushLogs()));
}

void HomePageState::emitChanged()
{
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
