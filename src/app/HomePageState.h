#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <qcorotask.h>

#include "app/HomeNavigation.h"
#include "app/HomeSettings.h"
#include "app/HomeTab.h"
#include "app/SidebarSection.h"
#include "app/VaultListState.h"
#include "cloud/AccountService.h"
#include "cloud/AccountSlice.h"
#include "cloud/AccountState.h"
#include "cloud/SyncService.h"
#include "core/AsyncMutex.h"
#include "core/Result.h"
#include "core/logs/LogEntry.h"
#include "core/logs/LogVerbosity.h"
#include "core/model/HostGroup.h"
#include "core/model/Macro.h"
#include "core/model/Snippet.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "core/storage/HostStore.h"
#include "core/storage/MacroStore.h"
#include "core/storage/MasterKeyChange.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/SnippetStore.h"
#include "core/storage/SshKeyStore.h"
#include "tunnel/AppTunnelStatusSlice.h"
#include "widgets/CustomFonts.h"

class QWidget;

namespace velkor {

class AppTunnelService;
class Clock;
class HomeWorkspaceEnvironment;
class IdGenerator;
class LogBook;
class MacroRecording;
class NativeLib;
class PreferencesStore;
class RootAppState;
class SecureStore;
class WorkspaceState;

// The hub of the program: it owns the settings in use, the vault lists, the trusted host keys, the
// log, the account state and the App Tunnel status, loads them at start and hands them to the pages.
//
// Everything it holds is an immutable snapshot (implicitly shared lists and plain values) that is
// replaced, never changed in place. One state update replaces what it changes and then emits the
// signal of each concern it touched, once. Pages read the getters when a signal tells them their
// concern changed; they keep no copies of vault data and change it only through the operations here.
class HomePageState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomePageState)

public:
    // What the home state works with; every reference outlives it.
    struct Dependencies
    {
        PreferencesStore& preferences;
        SecureStore& secureStore;
        Clock& clock;
        IdGenerator& ids;
        LogBook& log;
        AppTunnelService& appTunnel;
        AccountService& account;
        NativeLib& native;
    };

    // The concerns a state update can touch; each has its signal.
    enum class Concern
    {
        Shell = 1 << 0,    // shellChanged
        Settings = 1 << 1, // settingsChanged
        Account = 1 << 2,  // accountChanged
        Hosts = 1 << 3,    // hostsChanged: groups, hosts, selected group, their load state
        SshKeys = 1 << 4,  // sshKeysChanged
        Snippets = 1 << 5, // snippetsChanged
        Macros = 1 << 6,   // macrosChanged
        Tunnel = 1 << 7,   // tunnelStatusChanged
    };
    Q_DECLARE_FLAGS(Concerns, Concern)

    explicit HomePageState(Dependencies dependencies, QObject* parent = nullptr);
    // Disposes when that has not happened yet.
    ~HomePageState() override;

    // Registers the observers and starts the six loaders without awaiting them, in this order:
    // settings (then fonts, then the log maintenance), account, hosts and groups, SSH keys,
    // snippets, macros.
    void start();
    // The end of the run: observers go, one last log save starts. Afterwards the state counts as
    // gone: tasks still running drop what they bring.
    void dispose();
    bool isMounted() const { return m_started && !m_disposed; }
    // The native library the state was given, for the pages' own native work.
    NativeLib& native() const { return m_native; }

    // ---- Shell
    SidebarSection selectedSection() const { return m_navigation.selectedSection(); }
    HomeTab currentTab() const { return m_navigation.currentTab(); }
    bool sidebarCollapsed() const { return m_navigation.sidebarCollapsed(); }
    bool paletteOpen() const { return m_navigation.paletteOpen(); }
    // The stored settings have been applied (the sidebar shows the stored collapse without moving).
    bool settingsRestored() const { return m_settingsRestored; }
    // All eight while signed in; without sync while signed out.
    QList<SidebarSection> sidebarSections() const;

    // Shows the section, switching to the "Hosts" tab when another one shows.
    void selectSection(SidebarSection section);
    void showWorkspaceTab();
    void selectTab(HomeTab tab);
    QCoro::Task<void> setSidebarCollapsed(bool collapsed);
    // Ctrl+K and the search button.
    void openCommandPalette();
    // The palette's launcher tells while its dialog is open (a plain assignment; nothing redraws).
    void setPaletteOpen(bool open) { m_navigation.setPaletteOpen(open); }

    // ---- Settings in use
    const HomeSettings& settings() const { return m_settings; }
    // One state update of the settings in use (the settings screens' setters).
    void updateSettings(const std::function<void(HomeSettings&)>& change);
    // Trims, saves (a blank text removes the key) and logs "Backend endpoint updated.".
    QCoro::Task<void> setBackendEndpoint(QString endpoint);
    QCoro::Task<void> setSessionLengthDays(int days);
    // Sets or changes the master key: every stored secret is sealed under it, then the lists are
    // read back as the loaders hold them and the key is in use; logged. Runs after an interrupted
    // change has been finished, never beside another change.
    QCoro::Task<Result<MasterKeyChangeResult>> changeMasterKey(QString key);
    // The terminal tab's preset list and the session toolbar's "Style" menu: the preset's id and its
    // colours in one update, then both saves. An unknown id selects "default".
    QCoro::Task<void> selectTerminalThemePreset(QString id);

    // ---- What the settings screens work with.
    PreferencesStore& preferences() const { return m_preferences; }
    SecureStore& secureStore() const { return m_secureStore; }
    Clock& clock() const { return m_clock; }
    const SettingsStore& settingsStore() const { return m_settingsStore; }
    const HostStore& hostStore() const { return m_hostStore; }
    const SshKeyStore& sshKeyStore() const { return m_sshKeyStore; }
    // The root's theme state, which the settings page shows and changes; set by the root window.
    void setRootState(RootAppState* root) { m_rootState = root; }
    RootAppState* rootState() const { return m_rootState; }

    // ---- Account
    const AccountState& account() const { return m_account.state(); }
    // The account actions. Each opens its own dialog over the context and shows its message while
    // the context is still shown; failures no action handles reach the guarded run.
    QCoro::Task<void> signIn(QWidget* context);
    QCoro::Task<void> signUp(QWidget* context);
    // Local only: the backend is not told.
    QCoro::Task<void> signOut(QWidget* context);
    QCoro::Task<void> editProfile(QWidget* context);
    QCoro::Task<void> changePassword(QWidget* context);
    QCoro::Task<void> adminResetUserPassword(QWidget* context);
    QCoro::Task<void> adminSetUserRole(QWidget* context);
    // The local sign-out after the backend refused the token; the message goes over context.
    QCoro::Task<void> handleSessionExpired(QWidget* context);
    // Reads the profile from the backend into the session; every failure is ignored.
    QCoro::Task<void> refreshProfile();
    // One sync run over the stores. Vault saves wait while it runs; at its end the hosts and keys
    // it pulled join the lists here (the copies here win, as in the run's own merge), so a later
    // save keeps them.
    QCoro::Task<Result<SyncCounts>> runSync();

    // ---- Vault (stored secrets stay encrypted in these lists)
    const QList<HostGroup>& groups() const { return m_groups; }
    const QList<VaultHost>& hosts() const { return m_hosts; }
    const std::optional<QString>& selectedGroupId() const { return m_selectedGroupId; }
    bool hostsLoading() const { return m_hostsState.loading; }
    const std::optional<QString>& hostsLoadError() const { return m_hostsState.error; }
    const VaultListState& hostsState() const { return m_hostsState; }
    // The hosts page's group filter; none shows all hosts.
    void selectGroup(std::optional<QString> groupId);
    const QList<SshKey>& sshKeys() const { return m_sshKeys; }
    const VaultListState& sshKeysState() const { return m_sshKeysState; }
    const QList<Snippet>& snippets() const { return m_snippets; }
    const VaultListState& snippetsState() const { return m_snippetsState; }
    const QList<Macro>& macros() const { return m_macros; }
    const VaultListState& macrosState() const { return m_macrosState; }
    const std::optional<QString>& selectedMacroId() const { return m_selectedMacroId; }
    // The macro chosen on the macros page (and the one a recording goes into); one update.
    void selectMacro(const QString& macroId);
    // The one macro recording; it tells of its own changes.
    MacroRecording& macroRecording() const { return *m_macroRecording; }

    // ---- Sessions
    // The open sessions of the workspace.
    WorkspaceState& workspace() const { return *m_workspace; }
    HomeWorkspaceEnvironment& workspaceEnvironment() const { return *m_workspaceEnvironment; }
    // A tap on a host card or the palette: one update raises the host's popularity, the save of the
    // hosts and the connection then start side by side, neither awaited.
    void openSession(const VaultHost& host);

    // ---- Log
    const QList<LogEntry>& logs() const;
    LogVerbosity logVerbosity() const;
    void logInfo(LogKind kind, const QString& message, std::optional<qint64> timestampMs = std::nullopt);
    void logError(LogKind kind, const QString& message);
    LogBook& logBook() { return m_log; }

    // ---- App Tunnel
    const std::optional<AppTunnelStatus>& lastTunnelStatus() const { return m_tunnelStatus.last(); }
    AppTunnelService& appTunnel() { return m_appTunnel; }

    // ---- Ids: "<microseconds since the epoch>-<running number from 0>".
    QString nextId();

    // ---- The state updates that the vault changes, the imports and the trust prompt use. Each
    // replaces its list whole, in one update; none saves.
    void setHostsAndGroups(QList<HostGroup> groups, QList<VaultHost> hosts);
    void setSshKeys(QList<SshKey> keys);
    void setSnippets(QList<Snippet> snippets);
    void setMacros(QList<Macro> macros);
    void setKnownHostsInState(QMap<QString, QString> knownHosts);

    // ---- Saves of whole lists through their stores. A list that has not loaded (still loading,
    // or its load failed) is never saved: that would replace the stored list with what little is in
    // memory. Such a save fails with a State error and writes nothing.
    QCoro::Task<Result<void>> saveHostsAndGroups();
    QCoro::Task<Result<void>> saveSshKeys();
    QCoro::Task<Result<void>> saveSnippets();
    QCoro::Task<Result<void>> persistMacros();
    // Sets knownHosts and saves it under "known_hosts_v1"; nothing while not mounted.
    QCoro::Task<Result<void>> saveKnownHosts(QMap<QString, QString> knownHosts);

    // ---- Settings setters of the shell.
    QCoro::Task<void> setLogVerbosity(LogVerbosity verbosity);

    // ---- The loaders, started by start(); each applies what it read in one update, if mounted.
    QCoro::Task<void> restoreSettings();
    QCoro::Task<void> restoreAccount();
    QCoro::Task<void> restoreHostsAndGroups();
    QCoro::Task<void> restoreSshKeys();
    QCoro::Task<void> restoreSnippets();
    QCoro::Task<void> restoreMacros();
    // Completes a master key change that was cut off (a previous key still stored) and logs the
    // outcome. The secret lists and the master key are read only after it: a list read before would
    // hold secrets under a key that is dropped here, and a later save would write them back.
    QCoro::Task<void> finishMasterKeyChange();
    // Registers the app and terminal font files and sets their families; never fails.
    QCoro::Task<void> loadCustomFonts();
    // Registers a font file (CustomFonts) and logs a refusal with the file's path.
    CustomFonts::Loaded loadFontFamily(const QString& path, const QString& prefix);

    // Runs a state update: apply changes members, then the signal of every concern touched goes out
    // once. Updates started inside apply join the outer one.
    template<typename Apply> void update(Concerns concerns, Apply&& apply)
    {
        ++m_updateDepth;
        apply();
        --m_updateDepth;
        m_dirty |= concerns;
        if (m_updateDepth == 0)
            emitChanged();
    }

Q_SIGNALS:
    void shellChanged();
    void settingsChanged();
    void accountChanged();
    void hostsChanged();
    void sshKeysChanged();
    void snippetsChanged();
    void macrosChanged();
    // The log's entries or its verbosity.
    void logsChanged();
    void tunnelStatusChanged();
    // Ctrl+K or the search button, while no palette is open.
    void commandPaletteRequested();

private:
    void emitChanged();
    // What an account action says over its page: the snack bar's text (empty: nothing) and the
    // info log entry's (empty: none).
    struct AccountMessage
    {
        QString shown;
        QString logged;
    };
    // Signing in or up: the dialog and the service's call in step, then signed in with done's
    // message. Without an account side, only the unavailable text shows (if any).
    struct OpeningAction
    {
        QString unavailable;
        std::function<QCoro::Task<std::optional<AccountSession>>(QWidget* page)> step;
        bool readProfile = false;
        std::function<AccountMessage(const AccountSession&)> done;
    };
    // An action on the stored session: the service finds the session first (none signs out, a
    // missing role opens nothing), then step opens the dialog and makes the call.
    struct SessionAction
    {
        bool administrator = false;
        std::function<QCoro::Task<AccountActionResult>(QWidget* page, AccountSession session)> step;
        std::function<AccountMessage(const AccountActionResult&)> done;
        AccountMessage noRows;
    };
    QCoro::Task<void> openAccount(QWidget* context, OpeningAction action);
    QCoro::Task<void> actOnSession(QWidget* context, SessionAction action);
    // Forgets the stored account, then signed out in the state with the message.
    QCoro::Task<void> signOutLocally(QWidget* context, AccountMessage message);
    // Signed out in one update; the Sync page gives way to Hosts.
    void markSignedOutInState();
    AccountTarget accountTarget() const;
    // The snack bar and the info log entry of an account action, while its page is shown.
    void reportAccount(const QPointer<QWidget>& context, const AccountMessage& message);
    void flushLogsOnLifecycleChange(Qt::ApplicationState state);
    bool mountedAfterWait(const QPointer<HomePageState>& self) const { return self && self->isMounted(); }
    template<typename T>
    QCoro::Task<void> restoreList(VaultListState HomePageState::*state, Concern concern,
                                  QCoro::Task<Result<QList<T>>> load, void (HomePageState::*apply)(QList<T>));
    static Error notLoaded(const char* what, const VaultListState& state);
    // Waits until finishMasterKeyChange() is done.
    QCoro::Task<void> masterKeySettled();

    PreferencesStore& m_preferences;
    SecureStore& m_secureStore;
    Clock& m_clock;
    IdGenerator& m_ids;
    LogBook& m_log;
    AppTunnelService& m_appTunnel;
    AccountService& m_accountService;
    NativeLib& m_native;
    SettingsStore m_settingsStore;
    HostStore m_hostStore;
    SshKeyStore m_sshKeyStore;
    SnippetStore m_snippetStore;
    MacroStore m_macroStore;

    bool m_started = false;
    // Held by finishMasterKeyChange() and changeMasterKey() while they run.
    AsyncMutex m_masterKeyChange;
    // Held by a sync run; vault saves take their turn after it.
    AsyncMutex m_syncRun;
    bool m_disposed = false;
    int m_updateDepth = 0;
    Concerns m_dirty;

    HomeNavigation m_navigation;
    bool m_settingsRestored = false;

    HomeSettings m_settings;
    AccountSlice m_account;

    QList<HostGroup> m_groups;
    QList<VaultHost> m_hosts;
    std::optional<QString> m_selectedGroupId;
    VaultListState m_hostsState;
    QList<SshKey> m_sshKeys;
    VaultListState m_sshKeysState;
    QList<Snippet> m_snippets;
    VaultListState m_snippetsState;
    QList<Macro> m_macros;
    VaultListState m_macrosState;
    std::optional<QString> m_selectedMacroId;
    MacroRecording* m_macroRecording;

    AppTunnelStatusSlice m_tunnelStatus;
    RootAppState* m_rootState = nullptr;
    QList<QMetaObject::Connection> m_observers;

    // The workspace goes before its environment.
    std::unique_ptr<HomeWorkspaceEnvironment> m_workspaceEnvironment;
    std::unique_ptr<WorkspaceState> m_workspace;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(HomePageState::Concerns)

} // namespace velkor
