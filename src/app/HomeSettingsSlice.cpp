/*
 * Changes the settings in use and keeps them in step with what is stored. The simple setters
 * change memory first and then await the write, so a failed write is reported while the new value
 * stays in use for the run. At start the stored values are gathered into locals and applied in one
 * batch, and the fonts and log maintenance follow because they depend on that result. Work on the
 * master key shares one mutex, so changes to it run one at a time and the restore waits for them.
 * Secrets that no known key opens lead to a question for a key kept for the run.
 */
#include "app/HomeSettingsSlice.h"

#include <QObject>

#include <nlohmann/json.hpp>

#include "app/HomeNavigation.h"
#include "app/HomeVault.h"
#include "app/NotSaved.h"
#include "cloud/AccountSlice.h"
#include "core/GuardedRun.h"
#include "core/UnhandledError.h"
#include "core/logs/LogBook.h"
#include "core/storage/MasterKeyCheck.h"
#include "core/storage/RunMasterKey.h"
#include "core/storage/VpnTunnelStore.h"
#include "core/theme/TerminalThemePreset.h"

namespace velkor {

// The tell callback may be empty and is tested before use; the mounted and batch callbacks are
// called untested, so the owner must supply them.
HomeSettingsSlice::HomeSettingsSlice(Dependencies d, Batch batch)
    : m_preferences(d.preferences), m_secureStore(d.secureStore), m_settingsStore(d.settings), m_log(d.log),
      m_navigation(d.navigation), m_account(d.account), m_vault(d.vault), m_owner(d.owner),
      m_mounted(std::move(d.mounted)), m_tell(std::move(d.tell)), m_batch(std::move(batch))
{}

// Does nothing for a successful save, so callers can pass each result on without looking at it
// first.
void HomeSettingsSlice::reportSettingSave(const QString& what, const Result<void>& saved)
{
    if (saved)
        return;
    const QString message = settingNotSavedMessage(what, saved.error());
    m_log.logError(LogKind::SystemMaintenance, message);
    if (m_tell)
        m_tell(message);
}

QCoro::Task<void> HomeSettingsSlice::setSidebarCollapsed(bool collapsed)
{
    // Turns null once the owner is destroyed, so after a wait it tells whether this slice's
    // members may still be touched.
    const QPointer<QObject> self(&m_owner);
    m_navigation.setSidebarCollapsed(collapsed);
    // The copy lives in the coroutine's frame, so the store object the write runs on stays alive
    // even if this slice goes during the wait.
    const SettingsStore settings = m_settingsStore;
    const Result<void> saved = co_await settings.saveSidebarCollapsed(collapsed);
    // Asks only whether the owner exists, not whether it is mounted, so a failed write is still
    // logged between dispose and destruction.
    if (self)
        reportSettingSave(QStringLiteral("The sidebar's width"), saved);
}

QCoro::Task<void> HomeSettingsSlice::setLogVerbosity(LogVerbosity verbosity)
{
    const QPointer<QObject> self(&m_owner);
    m_log.setVerbosity(verbosity);
    const SettingsStore settings = m_settingsStore;
    // The level is stored by name, and restoreSettings turns that text back into a level with
    // parseLogVerbosity.
    const Result<void> saved = co_await settings.saveLogVerbosity(enumName(verbosity));
    if (self)
        reportSettingSave(QStringLiteral("The log verbosity"), saved);
}

// Works on a copy and puts it in place whole, so a change that throws leaves the settings as they
// were. Called inside a running batch, it joins that batch instead of announcing itself
// separately.
void HomeSettingsSlice::updateSettings(const std::function<void(HomeSettings&)>& change)
{
    m_batch(Scope::Settings, [&] {
        HomeSettings settings = m_settings;
        change(settings);
        m_settings = std::move(settings);
    });
}

QCoro::Task<void> HomeSettingsSlice::setBackendEndpoint(QString endpoint)
{
    const QPointer<QObject> self(&m_owner);
    // Memory and store get the same trimmed text, so the next start reads back exactly what this
    // run uses.
    const QString trimmed = endpoint.trimmed();
    m_account.setBackendEndpoint(trimmed);
    const SettingsStore settings = m_settingsStore;
    const Result<void> saved = co_await settings.saveBackendEndpoint(trimmed);
    if (!self)
        co_return;
    // The success entry below is written only once the address is stored; on failure the address
    // still holds for this run.
    if (!saved) {
        reportSettingSave(QStringLiteral("The account server address"), saved);
        co_return;
    }
    m_log.logInfo(LogKind::SystemMaintenance, QStringLiteral("Backend endpoint updated."));
}

QCoro::Task<void> HomeSettingsSlice::setSessionLengthDays(int days)
{
    const QPointer<QObject> self(&m_owner);
    // The account slice holds this value, not HomeSettings, so no updateSettings call is needed. A
    // length of 7 is logged as "7d" once it is stored.
    m_account.setSessionLengthDays(days);
    const SettingsStore settings = m_settingsStore;
    const Result<void> saved = co_await settings.saveJwtSessionDays(days);
    if (!self)
        co_return;
    if (!saved) {
        reportSettingSave(QStringLiteral("The sign-in length"), saved);
        co_return;
    }
    m_log.logInfo(LogKind::SystemMaintenance,
                  QStringLiteral("Session length preference set to %1d.").arg(days));
}

QCoro::Task<void> HomeSettingsSlice::selectTerminalThemePreset(QString id)
{
    const QPointer<QObject> self(&m_owner);
    const TerminalThemePreset& preset = terminalThemePresetById(id);
    // Id and colours change in one update, so no page is drawn with the new theme's name and the
    // old theme's colours.
    updateSettings([&preset](HomeSettings& settings) {
        // Takes the id from the preset found, not from the argument, so the id kept is the one
        // whose colours are in use.
        settings.terminalThemeId = preset.idText();
        settings.terminalColorScheme = preset.scheme;
    });
    const SettingsStore store = m_settingsStore;
    const QString presetId = preset.idText();
    // The id is written before the colours. When it fails, the colours are not written either, and
    // the stored pair stays the previous one.
    const Result<void> savedId = co_await store.saveTerminalThemeId(presetId);
    if (!savedId) {
        if (self)
            reportSettingSave(QStringLiteral("The terminal theme"), savedId);
        co_return;
    }
    // A colour edited while the id was being written is newer than the preset; writing the preset's
    // colours now would put back what the user just changed.
    const QString schemeText = terminalColorSchemeText(self ? m_settings.terminalColorScheme : preset.scheme);
    // Runs even when the owner has gone during the first write, so the id just stored still gets
    // its colours; the preset's own colours serve in that case.
    const Result<void> savedColours = co_await store.saveTerminalThemeJson(schemeText);
    if (self)
        reportSettingSave(QStringLiteral("The terminal theme"), savedColours);
}

// Reads everything into locals first and touches the state only in the batch near the end, so
// pages never see settings that are half restored.
QCoro::Task<void> HomeSettingsSlice::restoreSettings()
{
    const QPointer<QObject> self(&m_owner);
    const SettingsStore store = m_settingsStore;
    // A stored value that cannot be read (of another kind, or in a file that cannot be read) is
    // logged and read as its default; the other settings are restored all the same.
    QStringList unread;
    // Unwraps a loaded value or notes the failure and gives the fallback. A sidebar value that
    // fails with the message "wrong kind" adds "sidebar (wrong kind)" to the list, and the sidebar
    // is then treated as never stored.
    auto orDefault = [&unread](auto&& loaded, const char* name, auto fallback) {
        if (loaded)
            return std::move(loaded).value();
        unread.append(QLatin1String(name) + QStringLiteral(" (") + loaded.error().message + QLatin1Char(')'));
        // The fallback is converted to the loaded value's type because both returns of a lambda
        // with a deduced return type must agree.
        return decltype(std::move(loaded).value())(std::move(fallback));
    };
    const std::optional<QString> themeId =
        orDefault(co_await store.loadTerminalThemeId(), "terminal theme", std::optional<QString>());
    const std::optional<QString> verbosity =
        orDefault(co_await store.loadLogVerbosity(), "log verbosity", std::optional<QString>());
    const std::optional<bool> collapsed =
        orDefault(co_await store.loadSidebarCollapsed(), "sidebar", std::optional<bool>());
    // The next step locks a mutex that belongs to this slice, so the owner has to be alive before
    // it.
    if (!self)
        co_return;
    // A key read in the middle of a master key change could be the one being replaced, so a change
    // already under way is waited out first.
    co_await masterKeySettled();
    // A keychain that cannot answer is no reason to drop every other setting: the app goes on as
    // without a master key (encrypted values stay encrypted, and the stores, which read the key
    // themselves, refuse to save until a key is typed for the run) and says so once.
    Result<std::optional<QString>> masterKey = co_await store.readMasterKey();
    // This load reports its problem beside the hosts instead of as a failed result, so it bypasses
    // orDefault, and the hosts it delivers are used either way.
    SettingsStore::KnownHosts storedKnownHosts = co_await store.loadKnownHosts();
    if (storedKnownHosts.unreadable)
        unread.append(QStringLiteral("trusted host keys (") + *storedKnownHosts.unreadable +
                      QLatin1Char(')'));
    const QMap<QString, QString> knownHosts = std::move(storedKnownHosts.hosts);
    const int sessionLengthDays = orDefault(co_await store.loadJwtSessionDays(), "sign-in length", 30);
    const std::optional<QString> editorPath =
        orDefault(co_await store.loadExternalEditorPath(), "external editor", std::optional<QString>());
    const int transferConcurrency =
        orDefault(co_await store.loadTransferConcurrency(), "concurrent transfers", 4);
    const std::optional<QString> appFontPath =
        orDefault(co_await store.loadCustomFontPath(), "app font", std::optional<QString>());
    const std::optional<double> appFontSize =
        orDefault(co_await store.loadFontSize(), "app font size", std::optional<double>());
    const std::optional<QString> terminalFontPath =
        orDefault(co_await store.loadTerminalFont(), "terminal font", std::optional<QString>());
    const std::optional<double> terminalFontSize =
        orDefault(co_await store.loadTerminalFontSize(), "terminal font size", std::optional<double>());
    const std::optional<QString> themeJson =
        orDefault(co_await store.loadTerminalThemeJson(), "terminal colours", std::optional<QString>());
    const bool smartTerminal = orDefault(co_await store.loadSmartTerminalEnabled(), "smart terminal", true);
    const qint64 delayMs =
        orDefault(co_await store.loadAutocompleteDelayMs(), "suggestion delay", qint64(200));
    const QString acceptKey = orDefault(co_await store.loadAutocompleteAcceptKey(), "suggestion accept key",
                                        QStringLiteral("ArrowRight"));
    // All failures go into one log entry, joined by semicolons, and it is written even if the
    // state has been disposed. Applying the values below needs a mounted state.
    if (!unread.isEmpty() && self)
        m_log.logError(LogKind::SystemMaintenance,
                       QStringLiteral("Settings that could not be read are at their defaults: ") +
                           unread.join(QStringLiteral("; ")));
    if (!mountedAfterWait(self))
        co_return;

    // One batch covers settings, navigation, verbosity and account, so the whole restore is
    // announced together.
    m_batch(Scope::Restored, [&] {
        // Starts from the current settings so that fields with no stored form, such as the font
        // families, keep their values.
        HomeSettings s = m_settings;
        const TerminalThemePreset& preset = terminalThemePresetById(themeId);
        s.terminalThemeId = preset.idText();
        s.terminalColorScheme = preset.scheme;
        // Where nothing is stored the value in use stays, which on a fresh state means no font
        // path and a size of 14.
        s.appFontPath = appFontPath.value_or(s.appFontPath);
        s.appFontSize = appFontSize.value_or(s.appFontSize);
        s.terminalFontPath = terminalFontPath.value_or(s.terminalFontPath);
        s.terminalFontSize = terminalFontSize.value_or(s.terminalFontSize);
        if (themeJson) {
            // Exceptions are turned off, so broken text gives a discarded value instead of
            // throwing. That, or JSON such as a bare array, leaves the preset's colours from
            // above; a readable object overrides them, which keeps the user's own edits.
            const nlohmann::ordered_json json =
                nlohmann::ordered_json::parse(themeJson->toStdString(), nullptr, false);
            if (!json.is_discarded() && json.is_object())
                s.terminalColorScheme = terminalColorSchemeFromJson(json);
        }
        m_log.setVerbosity(parseLogVerbosity(verbosity.value_or(QString())));
        // With nothing stored the sidebar is left as it is, not forced open.
        if (collapsed)
            m_navigation.setSidebarCollapsed(*collapsed);
        // A keychain that does not answer and one that holds no key both give an empty key here;
        // keychainMissing tells the two apart.
        s.masterKey = masterKey ? masterKey->value_or(QString()).trimmed() : QString();
        // Once set, the flag stays set for the run, even if a later restore reads the keychain
        // successfully.
        s.keychainMissing = s.keychainMissing || !masterKey;
        s.knownHosts = knownHosts;
        m_account.setSessionLengthDays(sessionLengthDays);
        s.externalEditorPath = editorPath.value_or(QString()).trimmed();
        s.transferConcurrency = transferConcurrency;
        s.smartTerminalEnabled = smartTerminal;
        s.autocompleteDelayMs = int(delayMs);
        s.autocompleteAcceptKey = acceptKey;
        m_settings = std::move(s);
        // Set inside the batch, so a listener called at its end finds the flag and the restored
        // values together.
        m_settingsRestored = true;
    });
    if (!masterKey) {
        if (const std::shared_ptr<RunMasterKey>& run = store.runMasterKey()) {
            run->noticeMissingSecureStore(masterKey.error());
            // Not awaited: the question waits for the user, the fonts and the log do not.
            spawn(openSealedSecrets());
        } else {
            // Without a run key there is nobody to ask for one, so the problem is only logged.
            m_log.logError(LogKind::SystemMaintenance, missingKeychainMessage(masterKey.error()));
        }
    }

    // Has to follow the batch, because the font paths are read from the settings it has just put
    // in place.
    co_await loadCustomFonts();
    if (!mountedAfterWait(self))
        co_return;
    // A stored log that cannot be read stays as it is (nothing saves over it unread) and is told in
    // the log that the run keeps.
    const Result<void> maintained = co_await m_log.runLogMaintenance();
    if (!maintained && mountedAfterWait(self))
        m_log.logError(LogKind::SystemMaintenance,
                       QStringLiteral("The stored log could not be read: ") + maintained.error().message);
}

QString HomeSettingsSlice::missingKeychainMessage(const Error& cause)
{
    return QStringLiteral("Master key could not be read, so the app runs as without one: the system "
                          "keychain does not answer. Stored passwords, keys and tunnel configs stay "
                          "encrypted until their master key is entered, and saving them asks for a "
                          "master key that is kept for this run only. (") +
           cause.message + QLatin1Char(')');
}

namespace {

// The stored secrets that no key known now opens. Results stay inside this step: GCC 12 has
// destroyed a result kept across later suspensions of a longer coroutine twice.
QCoro::Task<QStringList> unopenedSecrets(SettingsStore store, HostStore hosts, SshKeyStore keys,
                                         VpnTunnelStore tunnels)
{
    // When the known keys cannot be read, the search below runs with none.
    Result<QStringList> known = co_await store.readDecryptionKeys();
    QStringList knownKeys;
    if (known.ok())
        knownKeys = known.value();
    // A list that cannot be read says so where it loads; nothing is asked for it here.
    Result<QStringList> sealed = co_await sealedStoredSecrets(hosts, keys, tunnels, knownKeys);
    // Stays empty when the search fails, which callers cannot tell from having no sealed secrets.
    QStringList closed;
    if (sealed.ok())
        closed = sealed.value();
    co_return closed;
}

} // namespace

// Asks for a key at start, but only if something stored needs one. It ends quietly when there is
// no run key object, a key was already entered, or every secret found opens with a known key.
QCoro::Task<void> HomeSettingsSlice::openSealedSecrets()
{
    const QPointer<QObject> self(&m_owner);
    const SettingsStore store = m_settingsStore;
    const std::shared_ptr<RunMasterKey> run = store.runMasterKey();
    if (!run || run->key())
        co_return;
    const HostStore hosts = m_vault.hostStore();
    const SshKeyStore keys = m_vault.sshKeyStore();
    const VpnTunnelStore tunnels(m_preferences, store);
    const QStringList closed = co_await unopenedSecrets(store, hosts, keys, tunnels);
    if (!mountedAfterWait(self) || closed.isEmpty())
        co_return;
    // The predicate owns its copy of the sealed secrets, so it stays valid wherever it is moved
    // while the user is typing.
    RunMasterKey::Opens opens = [closed](QString typed) { return keyOpensAnySecret(typed, closed); };
    const std::optional<QString> key = co_await run->askForOpeningKey(std::move(opens));
    if (!key || !mountedAfterWait(self))
        co_return;
    m_log.logInfo(LogKind::SystemMaintenance,
                  QStringLiteral("Master key entered: stored secrets are open for this run."));
    // SSH keys are held opened in the lists, so they are loaded again now that the key is known.
    // Hosts are held in their stored form and need no reload.
    co_await m_vault.restoreSshKeys();
}

// Differs from openSealedSecrets in going on when nothing is sealed: the key entered then serves
// for what is saved later in the run.
QCoro::Task<void> HomeSettingsSlice::unlockStoredSecrets()
{
    const QPointer<QObject> self(&m_owner);
    const SettingsStore store = m_settingsStore;
    const std::shared_ptr<RunMasterKey> run = store.runMasterKey();
    if (!run || run->key())
        co_return;
    const HostStore hosts = m_vault.hostStore();
    const SshKeyStore keys = m_vault.sshKeyStore();
    const VpnTunnelStore tunnels(m_preferences, store);
    const QStringList closed = co_await unopenedSecrets(store, hosts, keys, tunnels);
    if (!mountedAfterWait(self))
        co_return;
    RunMasterKey::Opens opens = [closed](QString typed) { return keyOpensAnySecret(typed, closed); };
    // The second argument says whether there is anything to test a typed key against: with two
    // sealed secrets it is true, with none it is false.
    const std::optional<QString> key = co_await run->unlock(std::move(opens), !closed.isEmpty());
    if (!key || !mountedAfterWait(self))
        co_return;
    // No conditional expression in a coroutine: GCC 12 may destroy its temporary twice.
    QString entered = QStringLiteral("Master key entered: stored secrets are open for this run.");
    if (closed.isEmpty())
        entered =
            QStringLiteral("Master key entered: passwords and keys saved this run are encrypted with it.");
    m_log.logInfo(LogKind::SystemMaintenance, entered);
    co_await m_vault.restoreSshKeys();
}

// Completes a key change that an earlier run left halfway. The result has three outcomes: an
// error, true when there was something to finish, and false when there was not, which is neither
// logged nor counted.
QCoro::Task<void> HomeSettingsSlice::finishMasterKeyChange()
{
    const QPointer<QObject> self(&m_owner);
    // Held until this coroutine ends, so a restore waiting in masterKeySettled reads the key only
    // after the change is finished.
    const AsyncMutex::Guard running = co_await m_masterKeyChange.lock();
    const MasterKeyChange change(m_preferences, m_secureStore);
    const Result<bool> finished = co_await change.finishInterrupted();
    if (!self)
        co_return;
    // A failed attempt counts too, since it may have rewritten some of the secrets before it
    // stopped.
    if (!finished || finished.value())
        ++m_vaultRewrites;
    // Not finished, every secret still opens with one of the two stored keys: the app goes on.
    if (!finished)
        m_log.logError(LogKind::SystemMaintenance,
                       QStringLiteral("Failed to finish the master key change: ") + finished.error().message);
    else if (finished.value())
        m_log.logInfo(LogKind::SystemMaintenance,
                      QStringLiteral("Master key updated: stored secrets were re-encrypted."));
}

// Re-encrypts what is stored, then reads hosts and SSH keys back so that the lists in memory match
// it. The lock is kept through both parts, so a second change cannot start between them.
QCoro::Task<Result<MasterKeyChangeResult>> HomeSettingsSlice::changeMasterKey(QString key)
{
    const QPointer<QObject> self(&m_owner);
    const AsyncMutex::Guard running = co_await m_masterKeyChange.lock();
    // Raised before the work begins, so the count covers the whole time of the rewrite and also a
    // change that fails.
    ++m_vaultRewrites;
    const MasterKeyChange change(m_preferences, m_secureStore);
    Result<MasterKeyChangeResult> changed = co_await change.run(std::move(key));
    // Nothing in memory has been replaced yet, so after a failure the old key and lists simply
    // stay in use.
    if (!changed)
        co_return changed;
    // Hosts in their stored form and keys opened, as the loaders hold them.
    const HostStore hostStore = m_vault.hostStore();
    const SshKeyStore keyStore = m_vault.sshKeyStore();
    Result<QList<VaultHost>> hosts = co_await hostStore.loadHostsRaw();
    if (!hosts)
        co_return hosts.error();
    Result<QList<SshKey>> keys = co_await keyStore.loadKeys();
    if (!keys)
        co_return keys.error();
    // The change is already stored at this point, so the caller still gets its result; only the
    // update of the lists is dropped.
    if (!mountedAfterWait(self))
        co_return changed;
    // Lists and key are replaced together, so nobody sees the new key beside hosts still encrypted
    // with the old one.
    m_batch(Scope::MasterKey, [&] {
        // The groups are passed back unchanged because the setter takes both lists.
        m_vault.setHostsAndGroups(m_vault.groups(), std::move(hosts).value());
        m_vault.setSshKeys(std::move(keys).value());
        // Uses the key from the result, since the parameter was moved into the run above.
        updateSettings([&](HomeSettings& s) { s.masterKey = changed.value().masterKey; });
    });
    m_log.logInfo(LogKind::SystemMaintenance, changed.value().logMessage());
    co_return changed;
}

// Takes the lock and releases it on return. That waits for the holders ahead but reserves nothing:
// a new change may start right afterwards.
QCoro::Task<void> HomeSettingsSlice::masterKeySettled()
{
    const AsyncMutex::Guard turn = co_await m_masterKeyChange.lock();
}

// Contains no wait of its own, so both fonts are loaded in one go on the caller's thread.
QCoro::Task<void> HomeSettingsSlice::loadCustomFonts()
{
    const QPointer<QObject> self(&m_owner);
    const CustomFonts::Loaded app = loadFontFamily(m_settings.appFontPath, QStringLiteral("VelkorAppFont"));
    const CustomFonts::Loaded terminal =
        loadFontFamily(m_settings.terminalFontPath, QStringLiteral("VelkorTerminalFont"));
    if (!mountedAfterWait(self))
        co_return;
    // Family and problem are replaced together for both fonts, so the reason for an earlier
    // refusal disappears once the file loads.
    updateSettings([&](HomeSettings& s) {
        s.appFontFamily = app.family;
        s.appFontProblem = app.problem;
        s.terminalFontFamily = terminal.family;
        s.terminalFontProblem = terminal.problem;
    });
}

// The prefix also selects the rules: only the terminal's prefix brings the extra check for equal
// cells.
CustomFonts::Loaded HomeSettingsSlice::loadFontFamily(const QString& path, const QString& prefix)
{
    CustomFonts::Loaded loaded = CustomFonts::loadFontFamily(path, prefix);
    // A terminal draws a grid of equal cells with the font: one that cannot is not used.
    if (loaded.family && prefix == QLatin1String("VelkorTerminalFont")) {
        // A font that loaded but does not suit the terminal is returned like one that failed: no
        // family, and the reason as its problem.
        if (QString problem = CustomFonts::terminalFontProblem(*loaded.family); !problem.isEmpty())
            loaded = {std::nullopt, std::move(problem)};
    }
    // The path stays saved, so the next start tries the file again.
    if (!loaded.problem.isEmpty())
        m_log.logError(LogKind::SystemMaintenance, QStringLiteral("Font file not used (") + path.trimmed() +
                                                       QStringLiteral("): ") + loaded.problem);
    return loaded;
}

// Changes memory only; saveKnownHosts is the one that also writes.
void HomeSettingsSlice::setKnownHostsInState(QMap<QString, QString> knownHosts)
{
    updateSettings([&](HomeSettings& s) { s.knownHosts = std::move(knownHosts); });
}

QCoro::Task<Result<void>> HomeSettingsSlice::saveKnownHosts(QMap<QString, QString> knownHosts)
{
    // After dispose, or before the start, neither memory nor store is touched, and the caller gets
    // a result without an error.
    if (!m_mounted())
        co_return {};
    // Memory gets a copy first, because the list is moved into the store call below.
    setKnownHostsInState(knownHosts);
    const SettingsStore store = m_settingsStore;
    // A failed write goes back to the caller and is not reported here, unlike in the setters
    // above; the hosts stay trusted in memory for this run.
    co_return co_await store.saveKnownHosts(std::move(knownHosts));
}

} // namespace velkor
