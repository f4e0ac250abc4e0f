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
#include "app/HomeSettingsSlice.h"
#include "app/HomeTab.h"
#include "app/HomeVault.h"
#include "app/HomeWorkspaceSlice.h"
#include "app/SidebarSection.h"
#include "cloud/AccountService.h"
#include "cloud/AccountSlice.h"
#include "cloud/AccountState.h"
#include "cloud/SyncService.h"
#include "core/AsyncMutex.h"
#include "core/Result.h"
#include "core/logs/LogEntry.h"
#include "core/logs/LogVerbosity.h"
#include "core/storage/MasterKeyChange.h"
#include "core/storage/SettingsStore.h"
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
class RunMasterKey;
class SecureStore;
class WorkspaceState;

// The hub of the program: it owns the settings in use, the vault lists, the trusted host keys, the
// log, the account state and the App Tunnel status, loads them at start and hands them to the pages.
//
// Everything it holds is an immutable snapshot (implicitly shared lists and plain values) that is
// replaced, never changed in place. One state update replaces what it changes and then emits the
// signal of each concern it touched, once. Pages read the getters when a signal tells them their
// concern changed; they keep no copies of vault data and change it only through the operations here.
//
// The concerns live in slices (navigation, settings and master key, account, vault lists, App Tunnel
// status, workspace) that change only through this state's update batch. Pages read and change a
// slice directly; what stays here is what composes them: the start and end of the run, the update
// batch and its signals, and the operations that span several slices and services.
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

    // ---- The slices. Each changes only through this state's update batch, so pages read and
    // change them directly and still hear of it through the signals here.
    // The sidebar's section, the top bar's tab, the sidebar's collapse, whether the palette is open.
    HomeNavigation& navigation() { return m_navigation; }
    const HomeNavigation& navigation() const { return m_navigation; }
    // The vault lists with their loaders, saves and stores.
    HomeVault& vault() { return m_vault; }
    const HomeVault& vault() const { return m_vault; }
    // The settings in use with their savers, the fonts, the trusted host keys and the master key.
    HomeSettingsSlice& settingsSlice() { return m_settingsSlice; }
    const HomeSettingsSlice& settingsSlice() const { return m_settingsSlice; }
    // Who is signed in; changed only by the account actions here.
    const AccountSlice& accountSlice() const { return m_account; }
    // The App Tunnel status told last; changed only by the service's signal.
    const AppTunnelStatusSlice& tunnelStatus() const { return m_tunnelStatus; }
    // The open sessions and the connection a tap on a host starts.
    HomeWorkspaceSlice& workspaceSlice() { return m_workspace; }
    const HomeWorkspaceSlice& workspaceSlice() const { return m_workspace; }

    // ---- Shell
    // All eight while signed in; without sync while signed out.
    QList<SidebarSection> sidebarSections() const;
    // Ctrl+K and the search button.
    void openCommandPalette();

    // ---- What the settings screens work with.
    PreferencesStore& preferences() const { return m_preferences; }
    SecureStore& secureStore() const { return m_secureStore; }
    Clock& clock() const { return m_clock; }
    const SettingsStore& settingsStore() const { return m_settingsStore; }
    // The master key typed this run where the secure store does not answer; the window sets its questions.
    RunMasterKey& runMasterKey() const { return *m_runKey; }
    // The root's theme state, which the settings page shows and changes; set by the root window.
    void setRootState(RootAppState* root) { m_rootState = root; }
    RootAppState* rootState() const { return m_rootState; }

    // ---- Account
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
    // One sync run over the stores. Vault saves wait while it runs; at its end what it saved
    // reaches the lists here (items changed here meanwhile stay), so a later save keeps it.
    // approve is asked before a pulled change that lowers a host's security is taken.
    QCoro::Task<Result<SyncCounts>> runSync(SyncApproval approve = {});

    // ---- Macros
    // The one macro recording; it tells of its own changes.
    MacroRecording& macroRecording() const { return *m_macroRecording; }

    // ---- Log
    const QList<LogEntry>& logs() const;
    LogVerbosity logVerbosity() const;
    void logInfo(LogKind kind, const QString& message, std::optional<qint64> timestampMs = std::nullopt);
    void logError(LogKind kind, const QString& message);
    // Logs the failure of something the user asked for and has the window tell it (failureTold).
    void tellFailure(LogKind kind, const QString& message);
    LogBook& logBook() { return m_log; }

    // ---- App Tunnel
    AppTunnelService& appTunnel() { return m_appTunnel; }

    // ---- Ids: "<microseconds since the epoch>-<running number from 0>".
    QString nextId();

    // ---- The account's loader, started by start(); applies what it read in one update, if mounted.
    QCoro::Task<void> restoreAccount();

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
    // Once a run: the secure store does not answer (the window says so).
    void secureStoreMissing();
    // A failure of something the user asked for, already logged: the window shows it.
    void failureTold(const QString& message);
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
    // Writes a note of the account actions to the log while the state lives.
    std::function<void(const QString&)> accountNote();
    // The snack bar and the info log entry of an account action, while its page is shown.
    void reportAccount(const QPointer<QWidget>& context, const AccountMessage& message);
    void flushLogsOnLifecycleChange(Qt::ApplicationState state);
    bool mountedAfterWait(const QPointer<HomePageState>& self) const { return self && self->isMounted(); }

    PreferencesStore& m_preferences;
    SecureStore& m_secureStore;
    Clock& m_clock;
    IdGenerator& m_ids;
    LogBook& m_log;
    AppTunnelService& m_appTunnel;
    AccountService& m_accountService;
    NativeLib& m_native;
    std::shared_ptr<RunMasterKey> m_runKey;
    SettingsStore m_settingsStore;

    bool m_started = false;
    bool m_disposed = false;
    int m_updateDepth = 0;
    Concerns m_dirty;

    HomeNavigation m_navigation;

    AccountSlice m_account;

    HomeVault m_vault;
    HomeSettingsSlice m_settingsSlice;
    MacroRecording* m_macroRecording;

    AppTunnelStatusSlice m_tunnelStatus;
    RootAppState* m_rootState = nullptr;
    QList<QMetaObject::Connection> m_observers;

    HomeWorkspaceSlice m_workspace;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(HomePageState::Concerns)

} // namespace velkor
