#pragma once

#include <functional>

#include <QMap>
#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include "app/HomeSettings.h"
#include "core/AsyncMutex.h"
#include "core/Result.h"
#include "core/logs/LogVerbosity.h"
#include "core/storage/MasterKeyChange.h"
#include "core/storage/SettingsStore.h"
#include "widgets/CustomFonts.h"

class QObject;

namespace velkor {

class AccountSlice;
class HomeNavigation;
class HomeVault;
class LogBook;
class PreferencesStore;
class SecureStore;

// The home state's settings in use and the master key: their loader, the setters that save, the
// font files, the trusted host keys, and the master key change with its finish after a cut-off
// run. Changes go through the home state's update batch; the settings it also hands on (sidebar
// collapse, session length, log verbosity) reach their own slices inside the same batch.
class HomeSettingsSlice final
{
public:
    // What a change reaches besides the settings, so the owner emits the same signals as before.
    enum class Scope
    {
        Settings,
        Restored,  // the settings, the shell and the account
        MasterKey, // the settings, the hosts and the SSH keys
    };
    // Runs a change inside the owner's update for that scope.
    using Batch = std::function<void(Scope scope, const std::function<void()>& change)>;

    struct Dependencies
    {
        PreferencesStore& preferences;
        SecureStore& secureStore;
        const SettingsStore& settings;
        LogBook& log;
        HomeNavigation& navigation;
        AccountSlice& account;
        HomeVault& vault;
        // The home state: while it exists, so does the slice.
        QObject& owner;
        // Loads bring nothing into an owner that is no longer mounted.
        std::function<bool()> mounted;
        // Tells the user of a failure of what they asked for (the window's snack bar); logged here.
        std::function<void(const QString& message)> tell;
    };

    HomeSettingsSlice(Dependencies dependencies, Batch batch);

    const HomeSettings& settings() const { return m_settings; }
    // The stored settings have been applied (the sidebar shows the stored collapse without moving).
    bool restored() const { return m_settingsRestored; }

    // One state update of the settings in use (the settings screens' setters).
    void updateSettings(const std::function<void(HomeSettings&)>& change);
    // A setter's save: a failure is logged and told (the value stays in use for this run).
    void reportSettingSave(const QString& what, const Result<void>& saved);
    QCoro::Task<void> setSidebarCollapsed(bool collapsed);
    QCoro::Task<void> setLogVerbosity(LogVerbosity verbosity);
    // Trims, saves (a blank text removes the key) and logs "Backend endpoint updated.".
    QCoro::Task<void> setBackendEndpoint(QString endpoint);
    QCoro::Task<void> setSessionLengthDays(int days);
    // The terminal tab's preset list and the session toolbar's "Style" menu: the preset's id and its
    // colours in one update, then both saves. An unknown id selects "default".
    QCoro::Task<void> selectTerminalThemePreset(QString id);
    // Replaces the trusted host keys in one update; saves nothing.
    void setKnownHostsInState(QMap<QString, QString> knownHosts);
    // Sets knownHosts and saves it under "known_hosts_v1"; nothing while not mounted.
    QCoro::Task<Result<void>> saveKnownHosts(QMap<QString, QString> knownHosts);

    // The loader, started by the home state; applies what it read in one update, if mounted.
    QCoro::Task<void> restoreSettings();
    // Registers the app and terminal font files and sets their families; never fails.
    QCoro::Task<void> loadCustomFonts();
    // Registers a font file (CustomFonts) and logs a refusal with the file's path.
    CustomFonts::Loaded loadFontFamily(const QString& path, const QString& prefix);

    // Completes a master key change that was cut off (a previous key still stored) and logs the
    // outcome. The secret lists and the master key are read only after it: a list read before would
    // hold secrets under a key that is dropped here, and a later save would write them back.
    QCoro::Task<void> finishMasterKeyChange();
    // Without a keychain: when stored secrets are sealed and no key at hand opens them, asks once
    // for the master key that does; a key given opens them for this run (the SSH keys reload).
    QCoro::Task<void> openSealedSecrets();
    // The user's "Unlock" where the keychain does not answer: asks for the key of the stored secrets
    // (again, after a skip) and opens them for the run; with none stored encrypted, for a key to
    // save new ones under.
    QCoro::Task<void> unlockStoredSecrets();
    // The one log entry of a run whose keychain does not answer.
    static QString missingKeychainMessage(const Error& cause);
    // Sets or changes the master key: every stored secret is sealed under it, then the lists are
    // read back as the loaders hold them and the key is in use; logged. Runs after an interrupted
    // change has been finished, never beside another change.
    QCoro::Task<Result<MasterKeyChangeResult>> changeMasterKey(QString key);
    // Waits until finishMasterKeyChange() (or a change) is done.
    QCoro::Task<void> masterKeySettled();
    // Grows with every master key change that may have rewritten the stored vault: a list read
    // before masterKeySettled() is current if this did not grow meanwhile.
    quint64 vaultRewrites() const { return m_vaultRewrites; }

private:
    bool mountedAfterWait(const QPointer<QObject>& self) const { return self && m_mounted(); }

    PreferencesStore& m_preferences;
    SecureStore& m_secureStore;
    SettingsStore m_settingsStore;
    LogBook& m_log;
    HomeNavigation& m_navigation;
    AccountSlice& m_account;
    HomeVault& m_vault;
    QObject& m_owner;
    std::function<bool()> m_mounted;
    std::function<void(const QString&)> m_tell;
    Batch m_batch;
    // Held by finishMasterKeyChange() and changeMasterKey() while they run.
    AsyncMutex m_masterKeyChange;
    HomeSettings m_settings;
    bool m_settingsRestored = false;
    quint64 m_vaultRewrites = 0;
};

} // namespace velkor
