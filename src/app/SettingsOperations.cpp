/*
 * Carries out what the settings pages ask for: it hands them the current values and a table of
 * callbacks, and runs the exports and imports behind those. A plain setter puts the value in use
 * first and saves afterwards, so a failed save is reported while the new value stays. The file
 * tasks ask for a path first, then gather or check their data, and report at the end. Because a
 * task can outlive this object or the widget that started it, both are held in QPointers across
 * waits. Failures told through tell reach the log even when no widget is left to show them.
 */
#include "app/SettingsOperations.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <qcorotimer.h>

#include "app/HomePageState.h"
#include "app/RootAppState.h"
#include "cloud/BackendClient.h"
#include "cloud/UpdateCheck.h"
#include "cloud/UpdateSettings.h"
#include "core/Clock.h"
#include "core/GuardedRun.h"
#include "core/UnhandledError.h"
#include "core/logs/CrashStore.h"
#include "core/storage/BackupFile.h"
#include "core/storage/DiagnosticsReport.h"
#include "core/storage/HostsFile.h"
#include "core/storage/MasterKeyCheck.h"
#include "core/storage/SettingsFile.h"
#include "core/storage/VaultCrypto.h"
#include "core/storage/VaultSecrets.h"
#include "core/theme/TerminalThemePreset.h"
#include "platform/DialogAwait.h"
#include "platform/FileDialogs.h"
#include "sessions/WorkspaceState.h"
#include "vault/VaultEdits.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/DialogChrome.h"
#include "widgets/SnackBar.h"

namespace velkor {

namespace {

// The one path of the plain setters: the value goes into the settings in use in one update, then
// through the settings table's saver for its row.
template<typename Field, typename Stored>
QCoro::Task<void> changeSetting(HomePageState& state, const char* what, Field HomeSettings::*field,
                                Field value, QCoro::Task<Result<void>> (SettingsStore::*save)(Stored) const)
{
    // The home state may be destroyed while the save is pending. Without this guard the report
    // would go through a reference to a dead object.
    const QPointer<HomePageState> self(&state);
    state.settingsSlice().updateSettings([field, &value](HomeSettings& s) { s.*field = value; });
    // Field is deduced from both the member pointer and the value, so an int passed for a double
    // member does not compile. The saver's parameter may still have another type, and the
    // conversion to Stored bridges that. The task is a named local that is moved into the
    // co_await, in line with the rule about GCC 12 temporaries further down; the setters that call
    // changeSetting do the same.
    QCoro::Task<Result<void>> saving = (state.settingsStore().*save)(Stored(value));
    const Result<void> saved = co_await std::move(saving);
    if (self)
        self->settingsSlice().reportSettingSave(QString::fromUtf8(what), saved);
}

// The dialogs' requests, made before the co_await (GCC 12 cannot keep an initializer list's
// array across one).
FileDialogs::Request jsonRequest(const char* title, const QString& suggestedName = {})
{
    return {.title = QString::fromUtf8(title),
            .suggestedName = suggestedName,
            .extensions = {QStringLiteral("json")}};
}

// Drops the message when the widget is gone. Unlike tell it writes nothing to the log, so it suits
// results that need no record, or that the caller has logged already.
void showMessage(const QPointer<QWidget>& context, const QString& message,
                 int durationMs = SnackBar::standardDurationMs)
{
    if (context)
        SnackBar::show(context, message, durationMs);
}

// Adds no separator, so the text passed in must end with its own, as "Export failed: " does.
QString failed(const char* what, const Error& error)
{
    return QString::fromUtf8(what) + error.message;
}

// "Import master key?": true imports it, false skips it, none (dismissed) counts as skip.
QCoro::Task<bool> askImportMasterKey(QWidget* context)
{
    // Held in a QPointer because the dialog can be destroyed while the question is open. It is
    // then not there to delete when the wait ends.
    const QPointer<ConfirmDialog> dialog = new ConfirmDialog(
        QStringLiteral("Import master key?"),
        QStringLiteral(
            "This file contains a master key. Importing it will allow decrypting encrypted passwords and SSH "
            "keys from this backup. Only continue if you trust the file source."),
        QStringLiteral("Import master key"), context);
    dialog->cancelButton()->setText(QStringLiteral("Skip"));
    const int code = co_await openAndWait(dialog);
    if (dialog)
        dialog->deleteLater();
    co_return ConfirmDialog::answerOf(code).value_or(false);
}

// The part about differing keys appears only when there are some. With 3 added and 0 changed the
// text begins "This file holds trusted host keys: 3 new." and with 3 and 2 it reads "3 new and 2
// that differ from the keys you trust now."
QString knownHostsQuestion(int added, int changed)
{
    QString text = QStringLiteral("This file holds trusted host keys: %1 new").arg(added);
    if (changed > 0)
        text += QStringLiteral(" and %1 that differ from the keys you trust now").arg(changed);
    return text +
           QStringLiteral(
               ". Hosts whose keys you trust connect without asking you to check their key. Only merge "
               "them if you trust the file source.");
}

} // namespace

// The home state and the root state are QObjects and cannot be copied. They are referred to here
// without being owned, so both must outlive this object.
SettingsOperations::SettingsOperations(HomePageState& state, RootAppState& root, FileDialogs& dialogs,
                                       QObject* parent)
    : QObject(parent), m_state(state), m_root(root), m_dialogs(dialogs)
{}

// Logs first and shows second, so the failure is on record even if the widget has been closed. It
// goes through m_state, so a task has to know that this object still exists before it calls.
void SettingsOperations::tell(const QPointer<QWidget>& context, const QString& message)
{
    m_state.logError(LogKind::SystemMaintenance, message);
    if (context)
        SnackBar::showError(context, message, SnackBar::readingTimeMs(message));
}

// Gathers one snapshot from the settings slice, the account, the navigation and the root state. It
// starts no task and reads nothing from the store, so the page can call it whenever it redraws.
SettingsValues SettingsOperations::values() const
{
    const HomeSettings& s = m_state.settingsSlice().settings();
    const AccountState& account = m_state.accountSlice().state();
    SettingsValues v;
    v.backendEndpoint = account.backendEndpoint;
    v.sessionLengthDays = account.sessionLengthDays;
    v.signedIn = account.signedIn;
    v.accountEmail = account.accountEmail;
    v.isAdmin = account.isAdmin();
    v.sidebarCollapsed = m_state.navigation().sidebarCollapsed();
    v.externalEditorPath = s.externalEditorPath;
    v.appThemeStyle = m_root.appThemeStyle();
    v.customDarkTheme = m_root.customDarkTheme();
    v.customLightTheme = m_root.customLightTheme();
    v.appFontPath = s.appFontPath;
    v.appFontSize = s.appFontSize;
    v.appFontProblem = s.appFontProblem;
    v.terminalThemeId = s.terminalThemeId;
    v.terminalFontPath = s.terminalFontPath;
    v.terminalFontSize = s.terminalFontSize;
    v.terminalFontProblem = s.terminalFontProblem;
    v.terminalColorScheme = s.terminalColorScheme;
    v.smartTerminalEnabled = s.smartTerminalEnabled;
    v.autocompleteDelayMs = s.autocompleteDelayMs;
    v.autocompleteAcceptKey = s.autocompleteAcceptKey;
    v.logVerbosity = enumName(m_state.logVerbosity());
    v.transferConcurrency = s.transferConcurrency;
    // The page learns only whether a master key exists; the key itself is not part of the
    // snapshot.
    v.hasMasterKey = s.hasMasterKey();
    v.keychainMissing = s.keychainMissing;
    v.knownHosts = s.knownHosts;
    return v;
}

// Two kinds of callback go into the table. Those that spawn their task return at once and leave
// the reporting to the task, while those that return the task, such as the imports and
// setMasterKey, let the page wait for the end. The callbacks made with bind do nothing once this
// object is gone; the ones that capture this directly may be called only while it exists.
SettingsActions SettingsOperations::actions()
{
    SettingsActions a;
    const QPointer<SettingsOperations> self(this);
    // Each setter starts its task and returns; the page never waits for a save.
    auto bind = [self](auto member) {
        // Makes a callback out of a member function: bind with setAppFontSize gives one that takes
        // the size and spawns that setter. The parameter is auto because the setters take
        // different types.
        return [self, member](auto value) {
            if (self)
                spawn((self->*member)(std::move(value)));
        };
    };
    a.setBackendEndpoint = bind(&SettingsOperations::setBackendEndpoint);
    a.setSessionLengthDays = bind(&SettingsOperations::setSessionLengthDays);
    a.signIn = [this](QWidget* context) { return m_state.signIn(context); };
    a.signUp = [this](QWidget* context) { return m_state.signUp(context); };
    a.signOut = [this](QWidget* context) { return m_state.signOut(context); };
    a.editProfile = [this](QWidget* context) { return m_state.editProfile(context); };
    a.changePassword = [this](QWidget* context) { return m_state.changePassword(context); };
    a.adminResetUserPassword = [this](QWidget* context) { return m_state.adminResetUserPassword(context); };
    a.adminSetUserRole = [this](QWidget* context) { return m_state.adminSetUserRole(context); };
    a.setSidebarCollapsed = [this](bool collapsed) {
        spawn(m_state.settingsSlice().setSidebarCollapsed(collapsed));
    };
    a.setExternalEditorPath = bind(&SettingsOperations::setExternalEditorPath);
    a.setAppThemeStyle = [this](AppThemeStyle style) { spawn(m_root.setAppThemeStyle(style)); };
    a.setCustomDarkTheme = [this](CustomAppTheme theme) {
        spawn(m_root.setCustomDarkTheme(std::move(theme)));
    };
    a.setCustomLightTheme = [this](CustomAppTheme theme) {
        spawn(m_root.setCustomLightTheme(std::move(theme)));
    };
    a.setAppFont = bind(&SettingsOperations::setAppFont);
    a.setAppFontSize = bind(&SettingsOperations::setAppFontSize);
    a.selectTerminalThemePreset = bind(&SettingsOperations::selectTerminalThemePreset);
    a.setTerminalFont = bind(&SettingsOperations::setTerminalFont);
    a.setTerminalFontSize = bind(&SettingsOperations::setTerminalFontSize);
    a.setTerminalColorScheme = bind(&SettingsOperations::setTerminalColorScheme);
    a.setSmartTerminalEnabled = bind(&SettingsOperations::setSmartTerminalEnabled);
    a.setSmartAutocompleteDelay = bind(&SettingsOperations::setSmartAutocompleteDelay);
    a.setSmartAutocompleteAcceptKey = bind(&SettingsOperations::setSmartAutocompleteAcceptKey);
    // The page deals in names here: values() hands out the verbosity through enumName, and
    // parseLogVerbosity turns the chosen name back into a value.
    a.setLogVerbosity = [this](QString name) {
        spawn(m_state.settingsSlice().setLogVerbosity(parseLogVerbosity(name)));
    };
    a.setTransferConcurrency = bind(&SettingsOperations::setTransferConcurrency);
    a.setMasterKey = [this](QString key) { return setMasterKey(std::move(key)); };
    a.masterKeyOpensStoredSecrets = [this](QString key) {
        return masterKeyOpensStoredSecrets(std::move(key));
    };
    a.unlockStoredSecrets = [this] { return m_state.settingsSlice().unlockStoredSecrets(); };
    a.saveKnownHosts = [this](QMap<QString, QString> map) { spawn(saveKnownHosts(std::move(map))); };
    a.exportSettings = [this](QWidget* context, bool include) { return exportSettings(context, include); };
    a.importSettings = [this](QWidget* context) { return importSettings(context); };
    a.exportHostsPlaintext = [this](QWidget* context) { return exportHostsPlaintext(context); };
    a.importHosts = [this](QWidget* context) { return importHosts(context); };
    a.exportDiagnosticsReport = [this](QWidget* context) { return exportDiagnosticsReport(context); };
    a.checkForUpdates = [this](QWidget* context) {
        // The run's one network client; every request carries its own settings.
        return checkForUpdates(context, {.network = BackendClient::network(),
                                         .preferences = m_state.preferences(),
                                         .manifestUrl = configuredUpdateUrl(),
                                         .installedVersion = installedVersion(),
                                         .installedBuild = installedBuild(),
                                         .downloadFolder = updateDownloadDirectory(),
                                         .log = [state = QPointer<HomePageState>(&m_state)](
                                                    LogLevel level, const QString& message) {
                                             // The update check may still log after the home state
                                             // is gone, and such a line is dropped. Levels other
                                             // than Error are logged as information.
                                             if (!state)
                                                 return;
                                             if (level == LogLevel::Error)
                                                 state->logError(LogKind::SystemMaintenance, message);
                                             else
                                                 state->logInfo(LogKind::SystemMaintenance, message);
                                         }});
    };
    a.fileDialogs = &m_dialogs;
    return a;
}

// Surrounding spaces are removed before the path is used or saved, so input of spaces alone
// becomes an empty path.
QCoro::Task<void> SettingsOperations::setExternalEditorPath(QString path)
{
    QCoro::Task<void> changing =
        changeSetting(m_state, "The external editor", &HomeSettings::externalEditorPath, path.trimmed(),
                      &SettingsStore::saveExternalEditorPath);
    co_await std::move(changing);
}

// Works in two updates. The first puts the path in use and saves it; the second, after the font
// has been loaded, sets the family and the problem. In between, the settings hold the new path
// with the family of the font before it. A font that does not load keeps its path and has its
// problem stored next to it.
QCoro::Task<void> SettingsOperations::setAppFont(QString path)
{
    // Only the home state is needed after the wait, so only the home state is guarded; this object
    // may be gone by then.
    const QPointer<HomePageState> state(&m_state);
    const QString p = path.trimmed();
    QCoro::Task<void> changing = changeSetting(m_state, "The app font", &HomeSettings::appFontPath, p,
                                               &SettingsStore::saveCustomFontPath);
    co_await std::move(changing);
    if (!state)
        co_return;
    const CustomFonts::Loaded font =
        state->settingsSlice().loadFontFamily(p, QStringLiteral("VelkorAppFont"));
    if (state->isMounted())
        state->settingsSlice().updateSettings([&font](HomeSettings& s) {
            s.appFontFamily = font.family;
            s.appFontProblem = font.problem;
        });
}

// Limits the size to 12 to 24 before it is used or saved, so 9 becomes 12 and 30 becomes 24. The
// terminal font size has the same limits.
QCoro::Task<void> SettingsOperations::setAppFontSize(double size)
{
    QCoro::Task<void> changing = changeSetting(m_state, "The app font size", &HomeSettings::appFontSize,
                                               std::clamp(size, 12.0, 24.0), &SettingsStore::saveFontSize);
    co_await std::move(changing);
}

// Limits the count to 1 to 32, so that 0 becomes 1 and 100 becomes 32. A count of zero would leave
// no transfer allowed to run.
QCoro::Task<void> SettingsOperations::setTransferConcurrency(int count)
{
    QCoro::Task<void> changing =
        changeSetting(m_state, "The number of concurrent transfers", &HomeSettings::transferConcurrency,
                      std::clamp(count, 1, 32), &SettingsStore::saveTransferConcurrency);
    co_await std::move(changing);
}

// Leaves the work to the settings slice. It is a member only so that actions() can pass it to bind
// like the other setters, and the same goes for setBackendEndpoint and setSessionLengthDays.
QCoro::Task<void> SettingsOperations::selectTerminalThemePreset(QString id)
{
    co_await m_state.settingsSlice().selectTerminalThemePreset(std::move(id));
}

// Follows setAppFont step by step, with the terminal's own fields and its own name for
// loadFontFamily. A change to the order or the guards of one belongs in the other as well.
QCoro::Task<void> SettingsOperations::setTerminalFont(QString path)
{
    const QPointer<HomePageState> state(&m_state);
    const QString p = path.trimmed();
    QCoro::Task<void> changing = changeSetting(m_state, "The terminal font", &HomeSettings::terminalFontPath,
                                               p, &SettingsStore::saveTerminalFont);
    co_await std::move(changing);
    if (!state)
        co_return;
    const CustomFonts::Loaded font =
        state->settingsSlice().loadFontFamily(p, QStringLiteral("VelkorTerminalFont"));
    if (state->isMounted())
        state->settingsSlice().updateSettings([&font](HomeSettings& s) {
            s.terminalFontFamily = font.family;
            s.terminalFontProblem = font.problem;
        });
}

QCoro::Task<void> SettingsOperations::setTerminalFontSize(double size)
{
    QCoro::Task<void> changing =
        changeSetting(m_state, "The terminal font size", &HomeSettings::terminalFontSize,
                      std::clamp(size, 12.0, 24.0), &SettingsStore::saveTerminalFontSize);
    co_await std::move(changing);
}

// Takes the steps of changeSetting by hand: the settings hold the scheme as a value, but the store
// wants it as the text that terminalColorSchemeText makes, and changeSetting can only convert the
// value to the saver's type.
QCoro::Task<void> SettingsOperations::setTerminalColorScheme(TerminalColorScheme scheme)
{
    const QPointer<HomePageState> state(&m_state);
    m_state.settingsSlice().updateSettings([&scheme](HomeSettings& s) { s.terminalColorScheme = scheme; });
    const Result<void> saved =
        co_await m_state.settingsStore().saveTerminalThemeJson(terminalColorSchemeText(scheme));
    if (state)
        state->settingsSlice().reportSettingSave(QStringLiteral("The terminal colours"), saved);
}

QCoro::Task<void> SettingsOperations::setSmartTerminalEnabled(bool enabled)
{
    QCoro::Task<void> changing =
        changeSetting(m_state, "The smart terminal switch", &HomeSettings::smartTerminalEnabled, enabled,
                      &SettingsStore::saveSmartTerminalEnabled);
    co_await std::move(changing);
}

QCoro::Task<void> SettingsOperations::setSmartAutocompleteDelay(int ms)
{
    QCoro::Task<void> changing =
        changeSetting(m_state, "The suggestion delay", &HomeSettings::autocompleteDelayMs, ms,
                      &SettingsStore::saveAutocompleteDelayMs);
    co_await std::move(changing);
}

QCoro::Task<void> SettingsOperations::setSmartAutocompleteAcceptKey(QString key)
{
    QCoro::Task<void> changing =
        changeSetting(m_state, "The suggestion accept key", &HomeSettings::autocompleteAcceptKey,
                      std::move(key), &SettingsStore::saveAutocompleteAcceptKey);
    co_await std::move(changing);
}

QCoro::Task<void> SettingsOperations::setBackendEndpoint(QString endpoint)
{
    co_await m_state.settingsSlice().setBackendEndpoint(std::move(endpoint));
}

QCoro::Task<void> SettingsOperations::setSessionLengthDays(int days)
{
    co_await m_state.settingsSlice().setSessionLengthDays(days);
}

// Only a failure is told here; a success passes without a message from this method. The error text
// is trimmed because another sentence, which brings its own leading space, follows it.
QCoro::Task<void> SettingsOperations::setMasterKey(QString key)
{
    const QPointer<HomePageState> state(&m_state);
    const Result<MasterKeyChangeResult> changed =
        co_await m_state.settingsSlice().changeMasterKey(std::move(key));
    if (!changed && state)
        state->tellFailure(LogKind::SystemMaintenance,
                           QStringLiteral("The master key was not set: ") +
                               changed.error().message.trimmed() +
                               QStringLiteral(" Stored passwords and keys stay as they were."));
}

QCoro::Task<void> SettingsOperations::saveKnownHosts(QMap<QString, QString> knownHosts)
{
    const QPointer<HomePageState> state(&m_state);
    const Result<void> saved = co_await m_state.settingsSlice().saveKnownHosts(std::move(knownHosts));
    if (state)
        state->settingsSlice().reportSettingSave(QStringLiteral("The list of trusted host keys"), saved);
}

// Tries the key against the stores of hosts and SSH keys, not against the lists in memory. The
// answer is true only when the check could be made and the key passed it.
QCoro::Task<bool> SettingsOperations::masterKeyOpensStoredSecrets(QString key)
{
    // The velkor qualifier is needed: without it the name would find this member function, which
    // takes only the key, and the call would not compile.
    const Result<bool> opens = co_await velkor::masterKeyOpensStoredSecrets(
        m_state.vault().hostStore(), m_state.vault().sshKeyStore(), std::move(key));
    // A list that cannot be read proves nothing: the key is not taken.
    co_return opens.ok() && opens.value();
}

// Collects the keys and the records first and opens the file last, so a failure on the way leaves
// nothing written. If there is a master key, the secrets are sealed with it and a failure to do so
// ends the export. A key that the keychain cannot give does not end it, but changes the closing
// message and is logged.
QCoro::Task<void> SettingsOperations::exportSettings(QWidget* contextWidget, bool includeMasterKey)
{
    const QPointer<QWidget> context(contextWidget);
    const QPointer<SettingsOperations> self(this);
    FileDialogs::Request request = jsonRequest("Export settings", SettingsFile::defaultFileName());
    const std::optional<QString> path = co_await m_dialogs.saveFile(contextWidget, std::move(request));
    // A blank path is treated like a cancelled dialog: nothing is written and nothing is said.
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    // A copy, so the reads below do not depend on this object, which may be destroyed while they
    // wait.
    const SettingsStore store = m_state.settingsStore();
    // A key the keychain cannot give counts as none and the export goes on (the file says so in
    // what it holds, and the message says why).
    QStringList unread;
    Result<std::optional<QString>> masterKey = co_await store.readMasterKey();
    if (!masterKey)
        unread.append(QStringLiteral("the master key (") + masterKey.error().message + QLatin1Char(')'));
    SettingsStore::KnownHosts storedKnownHosts = co_await store.loadKnownHosts();
    if (!self)
        co_return;
    // A stored value that cannot be read was logged at start-up; the keys in use go in the file.
    const QMap<QString, QString> knownHosts = storedKnownHosts.unreadable
                                                  ? m_state.settingsSlice().settings().knownHosts
                                                  : std::move(storedKnownHosts.hosts);
    // A failed read, an absent key and a key of spaces alone all end up as an empty string, which
    // selects the branch without a master key below.
    const QString key = masterKey ? masterKey->value_or(QString()).trimmed() : QString();
    // Secrets typed during this run are plain in memory until saved: seal them for the file too.
    QList<VaultHost> hosts = m_state.vault().hosts();
    QList<SshKey> keys = m_state.vault().sshKeys();
    // The two lists are copies, so what happens to them below affects only the file and not the
    // vault in use.
    if (!key.isEmpty()) {
        Result<QList<VaultHost>> sealedHosts = co_await encryptRecordSecrets(hosts, key);
        Result<QList<SshKey>> sealedKeys = co_await encryptRecordSecrets(keys, key);
        if (!self)
            co_return;
        if (!sealedHosts || !sealedKeys) {
            // Picks the error of whichever list failed. If the hosts were sealed, the failure must
            // be that of the SSH keys; if both failed, the error of the hosts is shown.
            const Error& error = sealedHosts ? sealedKeys.error() : sealedHosts.error();
            tell(context,
                 QStringLiteral("Export failed: the passwords and keys could not be encrypted for the "
                                "file (") +
                     error.message + QStringLiteral("). Nothing was written."));
            co_return;
        }
        hosts = std::move(sealedHosts).value();
        keys = std::move(sealedKeys).value();
    } else {
        // Without a master key the file holds the secrets as typed, as it always has: the vault key
        // that seals them at rest never leaves this machine, so nothing else could open them.
        Result<std::optional<QString>> readVault = co_await store.readVaultKey();
        if (!self)
            co_return;
        // Listed only when the master key could be read. If that failed too, unread already has an
        // entry for the keychain and a second one would add nothing.
        if (!readVault && masterKey)
            unread.append(QStringLiteral("the vault key (") + readVault.error().message + QLatin1Char(')'));
        const std::optional<QString> vaultKey = readVault ? readVault.value() : std::nullopt;
        if (vaultKey) {
            QStringList vaultKeys;
            vaultKeys.append(*vaultKey);
            hosts = co_await decryptRecordSecrets(hosts, vaultKeys);
        }
    }
    if (!self)
        co_return;
    // Taken after the last co_await. Nothing waits between here and the write, so the reference
    // stays valid and the settings, groups and snippets in the file are those of one moment.
    const HomeSettings& s = m_state.settingsSlice().settings();
    SettingsFile::Contents contents;
    // The master key itself is included only if the caller asked for it, but the secrets are
    // sealed with it either way. A file without the key can therefore be opened fully only where
    // that key is known.
    contents.settings = {.appThemeStyle = m_root.appThemeStyle(),
                         .customThemeDark = m_root.customDarkTheme(),
                         .customThemeLight = m_root.customLightTheme(),
                         .terminalThemeId = s.terminalThemeId,
                         .logVerbosity = enumName(m_state.logVerbosity()),
                         .transferConcurrency = s.transferConcurrency,
                         .sidebarCollapsed = m_state.navigation().sidebarCollapsed(),
                         .masterKey = includeMasterKey ? key : QString(),
                         .knownHosts = knownHosts,
                         .customFontPath = s.appFontPath,
                         .fontSize = s.appFontSize,
                         .terminalFont = s.terminalFontPath,
                         .terminalFontSize = s.terminalFontSize,
                         .terminalTheme = s.terminalColorScheme};
    contents.groups = m_state.vault().groups();
    contents.hosts = hosts;
    contents.sshKeys = keys;
    contents.snippets = m_state.vault().snippets();
    // Readable by its owner only, because the file can hold the master key and passwords.
    const Result<void> written = BackupFile::write(
        *path, SettingsFile::write(contents, m_state.clock().nowMs()), BackupFile::Access::OwnerOnly);
    if (!written) {
        tell(context, failed("Export failed: ", written.error()));
        co_return;
    }
    if (unread.isEmpty()) {
        showMessage(context, QStringLiteral("Exported settings to ") + *path);
        co_return;
    }
    // Never a plain success when the file lacks what could not be read.
    const QString partly =
        QStringLiteral("Exported settings to ") + *path +
        QStringLiteral(", but the system keychain did not answer: the file holds no master "
                       "key, and passwords and keys that no key at hand opens are in it "
                       "encrypted.");
    // The log entry also names each key that was not read and the error it gave; the message on
    // screen leaves those details out.
    m_state.logError(LogKind::SystemMaintenance,
                     partly + QStringLiteral(" Not read: ") + unread.join(QStringLiteral("; ")));
    showMessage(context, partly, SnackBar::readingTimeMs(partly));
}

// Goes through four stages: read and check the file, ask the questions, set the master key, then
// apply and save the rest. Up to the end of the questions nothing has been changed, so any return
// before that point leaves the app as it was. After the values are applied there is no way back: a
// failed save is told, and the imported values stay in use.
QCoro::Task<void> SettingsOperations::importSettings(QWidget* contextWidget)
{
    const QPointer<QWidget> context(contextWidget);
    const QPointer<SettingsOperations> self(this);
    FileDialogs::Request request = jsonRequest("Import settings");
    const std::optional<QString> path = co_await m_dialogs.openFile(contextWidget, std::move(request));
    if (!self || !path)
        co_return;
    // Read and check the whole file first: a file that fails changes nothing.
    Result<QByteArray> bytes = BackupFile::read(*path);
    // Carries a read error over into the second result, so the one check below covers both a file
    // that cannot be read and content that is not valid.
    Result<SettingsFile::Import> read =
        bytes ? SettingsFile::read(bytes.value()) : Result<SettingsFile::Import>(bytes.error());
    if (!read) {
        tell(context, failed("Import failed: ", read.error()) + QStringLiteral(" Nothing was changed."));
        co_return;
    }
    const SettingsFile::Import in = std::move(read).value();
    const bool replacesHosts = in.hasVault;
    // A list that the file replaces must have been loaded first, because the save at the end would
    // otherwise write over stored entries that never reached memory. Only the lists present in the
    // file count: one that holds just theme values can be imported even when the vault did not
    // load.
    if ((replacesHosts && !m_state.vault().hostsState().loaded) ||
        (in.sshKeys && !m_state.vault().sshKeysState().loaded) ||
        (in.snippets && !m_state.vault().snippetsState().loaded)) {
        tell(context,
             QStringLiteral("Import failed: the vault has not finished loading, or could not be loaded; "
                            "nothing was changed."));
        co_return;
    }

    // The questions come before anything is applied.
    bool importKey = false;
    if (!in.masterKey.trimmed().isEmpty()) {
        // The question needs a widget to appear over. If that is gone, the import stops instead of
        // assuming an answer.
        if (!context)
            co_return;
        importKey = co_await askImportMasterKey(context);
        if (!self || !context)
            co_return;
    }
    // Stays empty unless the user agrees to a merge that would add or change something. While it
    // is empty, neither the list in use nor the stored one is touched below.
    std::optional<QMap<QString, QString>> knownHosts;
    if (in.knownHosts) {
        const QMap<QString, QString>& current = m_state.settingsSlice().settings().knownHosts;
        int added = 0;
        int changed = 0;
        for (auto it = in.knownHosts->cbegin(); it != in.knownHosts->cend(); ++it) {
            // Example: host a is trusted with key 1 and host b with key 2, and the file has a with
            // 1, b with 3 and c with 4. Then c counts as added, b as changed and a as neither. If
            // both counts stay at 0, no question is asked.
            if (!current.contains(it.key()))
                ++added;
            else if (current.value(it.key()) != it.value())
                ++changed;
        }
        if (added + changed > 0) {
            QString title = QStringLiteral("Merge trusted host keys?");
            QString message = knownHostsQuestion(added, changed);
            QString action = QStringLiteral("Merge");
            const bool merge =
                co_await confirmAction(context, std::move(title), std::move(message), std::move(action));
            if (!self || !context)
                co_return;
            if (merge) {
                // The list is read again because it may have changed while the question was open.
                // insert replaces the value of an existing key, so the file wins for hosts in both
                // lists, and trusted hosts that the file does not mention are kept.
                QMap<QString, QString> merged = m_state.settingsSlice().settings().knownHosts;
                for (auto it = in.knownHosts->cbegin(); it != in.knownHosts->cend(); ++it)
                    merged.insert(it.key(), it.value());
                knownHosts = std::move(merged);
            }
        }
    }

    // Comes before every other change, so that a key that cannot be set ends the import with
    // nothing else altered. When the user skipped the key, the import goes on with the key in use
    // unchanged.
    if (importKey) {
        const Result<MasterKeyChangeResult> changed =
            co_await m_state.settingsSlice().changeMasterKey(in.masterKey);
        if (!self)
            co_return;
        if (!changed) {
            tell(context, failed("Import failed: the master key could not be set: ", changed.error()) +
                              QStringLiteral(" Nothing else was changed."));
            co_return;
        }
    }

    // One state update for every value, then the saves.
    const TerminalThemePreset* preset =
        in.terminalThemeId ? &terminalThemePresetById(in.terminalThemeId) : nullptr;
    // The file's own colours win over its preset's.
    std::optional<TerminalColorScheme> scheme = in.terminalTheme;
    // If the file has neither colours nor a preset, scheme stays empty and the colours in use are
    // kept.
    if (!scheme && preset)
        scheme = preset->scheme;
    m_state.settingsSlice().updateSettings([&](HomeSettings& s) {
        if (preset)
            s.terminalThemeId = preset->idText();
        if (scheme)
            s.terminalColorScheme = *scheme;
        if (knownHosts)
            s.knownHosts = *knownHosts;
        // A value that the file lacks falls back to the one in use, so a file with only some of
        // these settings changes only those.
        s.appFontPath = in.customFontPath.value_or(s.appFontPath);
        s.appFontSize = in.fontSize.value_or(s.appFontSize);
        s.terminalFontPath = in.terminalFont.value_or(s.terminalFontPath);
        s.terminalFontSize = in.terminalFontSize.value_or(s.terminalFontSize);
        s.transferConcurrency = in.transferConcurrency.value_or(s.transferConcurrency);
    });
    // Groups and hosts go in together. If the file has only one of the two lists, the other is
    // passed back as it is now.
    if (replacesHosts)
        m_state.vault().setHostsAndGroups(in.groups.value_or(m_state.vault().groups()),
                                          in.hosts.value_or(m_state.vault().hosts()));
    if (in.sshKeys)
        m_state.vault().setSshKeys(*in.sshKeys);
    if (in.snippets)
        m_state.vault().setSnippets(*in.snippets);
    // The style is not optional in the import, so it is set every time. The theme setters save on
    // their own and report their own failures, so their results are not among the saves collected
    // below.
    spawn(m_root.setAppThemeStyle(in.appThemeStyle));
    if (in.customThemeDark)
        spawn(m_root.setCustomDarkTheme(*in.customThemeDark));
    if (in.customThemeLight)
        spawn(m_root.setCustomLightTheme(*in.customThemeLight));
    if (in.logVerbosity)
        spawn(m_state.settingsSlice().setLogVerbosity(parseLogVerbosity(*in.logVerbosity)));
    if (in.sidebarCollapsed)
        spawn(m_state.settingsSlice().setSidebarCollapsed(*in.sidebarCollapsed));

    const SettingsStore store = m_state.settingsStore();
    // Collects the results instead of stopping at the first failure, so one value that cannot be
    // saved does not keep the others from the store. Of several failures, only the first in this
    // order is told. The saves up to the check of self need just the copied store and local
    // values; those of the vault go through m_state and so need this object.
    QList<Result<void>> saves;
    if (preset)
        saves.append(co_await store.saveTerminalThemeId(preset->idText()));
    if (scheme)
        saves.append(co_await store.saveTerminalThemeJson(terminalColorSchemeText(*scheme)));
    if (knownHosts)
        saves.append(co_await store.saveKnownHosts(*knownHosts));
    if (in.customFontPath)
        saves.append(co_await store.saveCustomFontPath(*in.customFontPath));
    if (in.fontSize)
        saves.append(co_await store.saveFontSize(*in.fontSize));
    if (in.terminalFont)
        saves.append(co_await store.saveTerminalFont(*in.terminalFont));
    if (in.terminalFontSize)
        saves.append(co_await store.saveTerminalFontSize(*in.terminalFontSize));
    if (in.transferConcurrency)
        saves.append(co_await store.saveTransferConcurrency(*in.transferConcurrency));
    if (!self)
        co_return;
    if (replacesHosts)
        saves.append(co_await m_state.vault().saveHostsAndGroups());
    if (self && in.sshKeys)
        saves.append(co_await m_state.vault().saveSshKeys());
    if (self && in.snippets)
        saves.append(co_await m_state.vault().saveSnippets());
    for (const Result<void>& save : saves) {
        if (!save) {
            tell(context, failed("Import applied, but saving failed: ", save.error()) +
                              QStringLiteral(" What was imported is in use until Velkor closes."));
            co_return;
        }
    }
    showMessage(context, QStringLiteral("Imported settings from ") + *path);
}

// Opens the stored passwords with the keys at hand and writes them to the file in the clear. There
// are three endings once a path is chosen: openPasswords or the write fails and the user is told,
// some passwords could not be opened and the message counts them, or all of them are in the file.
QCoro::Task<void> SettingsOperations::exportHostsPlaintext(QWidget* contextWidget)
{
    const QPointer<QWidget> context(contextWidget);
    const QPointer<SettingsOperations> self(this);
    FileDialogs::Request request =
        jsonRequest("Export hosts (plaintext passwords)", HostsFile::defaultFileName());
    const std::optional<QString> path = co_await m_dialogs.saveFile(contextWidget, std::move(request));
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    // Keys the keychain cannot give count as none (a key typed this run still counts): passwords
    // only they open stop the export below.
    Result<QStringList> readKeys = co_await m_state.settingsStore().readDecryptionKeys();
    if (!self)
        co_return;
    // Remembered because openPasswords sees only an empty list of keys and cannot tell why it is
    // empty. The hint about the keychain is added to its refusal further down.
    const bool keychainMissing = !readKeys;
    if (keychainMissing)
        m_state.logError(
            LogKind::SystemMaintenance,
            QStringLiteral("Hosts export: the keys of the stored passwords could not be read (") +
                readKeys.error().message + QStringLiteral("); going on as without a master key."));
    QStringList keys;
    if (readKeys)
        keys = readKeys.value();

    // Groups and hosts are copied together before the long wait, so edits made while the passwords
    // are being opened do not reach the file and the two lists fit each other.
    const QList<HostGroup> groups = m_state.vault().groups();
    const QList<VaultHost> hosts = m_state.vault().hosts();
    const int total = int(hosts.size());

    // The dialog is a child of the asking widget and is destroyed along with it, so its pointer is
    // checked each time it is used after a wait.
    const QPointer<QProgressDialog> progress = new QProgressDialog(context);
    progress->setWindowTitle(QStringLiteral("Exporting…"));
    useDialogTitleBar(progress);
    // There is no way to stop openPasswords part way, so no button offers it. With a range from 0
    // to 0 Qt shows a busy bar, and the count is given in the label instead.
    progress->setCancelButton(nullptr);
    progress->setRange(0, 0);
    progress->setMinimumDuration(0);
    progress->setWindowModality(Qt::WindowModal);
    auto label = [total](int done) {
        // With 12 hosts and 5 done this gives "Decrypting 5 / 12". Without hosts there is nothing
        // to count, and the text stays at "Preparing…".
        return total > 0 ? QStringLiteral("Decrypting %1 / %2").arg(done).arg(total)
                         : QStringLiteral("Preparing…");
    };
    progress->setLabelText(label(0));
    progress->open();
    // Let the dialog draw before the first derivation.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    // A named callback: GCC 12 destroys a temporary made inside a co_await twice, and this one holds
    // a guarded pointer to the dialog.
    std::function<void(int)> onProgress = [progress, label](int done) {
        if (progress)
            progress->setLabelText(label(done));
    };
    const Result<HostsFile::OpenedPasswords> opened =
        co_await HostsFile::openPasswords(hosts, keys, std::move(onProgress));
    // Closed before any result is looked at, and before the check of self, so none of the returns
    // below leaves the dialog on screen.
    if (progress) {
        progress->close();
        progress->deleteLater();
    }
    if (!self)
        co_return;
    if (!opened) {
        QString refusal = opened.error().message;
        if (keychainMissing)
            refusal +=
                QStringLiteral(" The system keychain does not answer, so the key of the stored passwords "
                               "cannot be read; unlock them in Settings \u203a Advanced, then export again.");
        tell(context, refusal);
        co_return;
    }
    const Result<void> written =
        BackupFile::write(*path, HostsFile::write(groups, opened->hosts, m_state.clock().nowMs()),
                          BackupFile::Access::OwnerOnly);
    if (!written) {
        tell(context, failed("Export failed: ", written.error()));
        co_return;
    }
    if (opened->undecryptable > 0) {
        // Never a plain success when passwords are missing from the file.
        const int n = opened->undecryptable;
        // The plural endings depend on n: 1 gives "1 password could not be decrypted and was left
        // empty", and 3 gives "3 passwords could not be decrypted and were left empty".
        showMessage(context,
                    QStringLiteral(
                        "Exported hosts to %1, but %2 password%3 could not be decrypted and %4 left empty.")
                        .arg(*path)
                        .arg(n)
                        .arg(n == 1 ? QString() : QStringLiteral("s"))
                        .arg(n == 1 ? QStringLiteral("was") : QStringLiteral("were")),
                    SnackBar::longDurationMs);
    } else {
        showMessage(context, QStringLiteral("Exported hosts to ") + *path);
    }
}

// Merges the hosts of the file into those in the vault. The merged lists are put in use before the
// save, as in importSettings, but here a failed save takes them back out, so the message that
// nothing was changed holds.
QCoro::Task<void> SettingsOperations::importHosts(QWidget* contextWidget)
{
    const QPointer<QWidget> context(contextWidget);
    const QPointer<SettingsOperations> self(this);
    FileDialogs::Request request = jsonRequest("Import hosts");
    const std::optional<QString> path = co_await m_dialogs.openFile(contextWidget, std::move(request));
    if (!self || !path)
        co_return;
    Result<QByteArray> bytes = BackupFile::read(*path);
    Result<HostsFile::Content> read =
        bytes ? HostsFile::read(bytes.value()) : Result<HostsFile::Content>(bytes.error());
    if (!read) {
        tell(context, failed("Import failed: ", read.error()) + QStringLiteral(" Nothing was changed."));
        co_return;
    }
    // The merge compares the file with the hosts in memory. Against a list that is not loaded it
    // could take hosts that are already stored for new ones.
    if (!m_state.vault().hostsState().loaded) {
        tell(context, QStringLiteral("Import failed: the hosts have not finished loading, or could not be "
                                     "loaded; nothing was changed."));
        co_return;
    }
    const HostsFile::Merge merge =
        HostsFile::merge(m_state.vault().groups(), m_state.vault().hosts(), read.value());
    if (!merge.changed()) {
        showMessage(context, QStringLiteral("No new hosts to import."));
        co_return;
    }
    // Kept for the undo below, which needs the lists from before the merge to tell what the import
    // brought in.
    const QList<HostGroup> groupsBefore = m_state.vault().groups();
    const QList<VaultHost> hostsBefore = m_state.vault().hosts();
    m_state.vault().setHostsAndGroups(merge.groups, merge.hosts);
    const Result<void> saved = co_await m_state.vault().saveHostsAndGroups();
    if (!self)
        co_return;
    // The undo gets the present lists as well as those from before and after the merge. Simply
    // putting the old lists back would also drop any edit made while the save was pending.
    if (!saved) {
        // Nothing looks imported that was not saved.
        m_state.vault().setHostsAndGroups(
            vaultEdits::undone(m_state.vault().groups(), groupsBefore, merge.groups),
            vaultEdits::undone(m_state.vault().hosts(), hostsBefore, merge.hosts));
        tell(context, failed("Import failed: the imported hosts could not be saved: ", saved.error()) +
                          QStringLiteral(" Nothing was changed."));
        co_return;
    }
    showMessage(context, merge.message(*path));
}

// Gathers the input and leaves the text of the report to DiagnosticsReport::write. Vault hosts and
// SSH keys go in as numbers only, apart from the list of secrets; logs, crash records and trusted
// host keys go in as they are held.
QCoro::Task<void> SettingsOperations::exportDiagnosticsReport(QWidget* contextWidget)
{
    const QPointer<QWidget> context(contextWidget);
    const QPointer<SettingsOperations> self(this);
    FileDialogs::Request request =
        jsonRequest("Export diagnostics report", DiagnosticsReport::defaultFileName());
    const std::optional<QString> path = co_await m_dialogs.saveFile(contextWidget, std::move(request));
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    // Crash records that cannot be read do not stop the report; the log says why.
    Result<QList<CrashRecord>> storedCrashes = co_await CrashStore(m_state.preferences()).loadCrashes();
    if (!self)
        co_return;
    QList<CrashRecord> crashes;
    if (storedCrashes)
        crashes = storedCrashes.value();
    else
        m_state.logError(LogKind::SystemMaintenance,
                         QStringLiteral("Diagnostics report: the crash records could "
                                        "not be read (") +
                             storedCrashes.error().message + QStringLiteral(")."));
    // Nothing waits from here to the write, so the counts, logs and secrets all belong to the same
    // moment.
    DiagnosticsReport::Input input;
    input.exportedAtMs = m_state.clock().nowMs();
    input.hosts = int(m_state.vault().hosts().size());
    input.sshKeys = int(m_state.vault().sshKeys().size());
    input.sessions = int(m_state.workspaceSlice().workspace().sessions().size()); // each one is a pane
    input.knownHosts = m_state.settingsSlice().settings().knownHosts;
    input.logs = m_state.logs();
    input.crashes = crashes;
    input.panicLog =
        DiagnosticsReport::readNativeLog(DiagnosticsReport::nativeLogPath(DiagnosticsReport::panicLogName()));
    input.vpnLog =
        DiagnosticsReport::readNativeLog(DiagnosticsReport::nativeLogPath(DiagnosticsReport::vpnLogName()));
    // Whatever secret the app holds in the clear, in case some text picked one up.
    input.secrets.append(m_state.settingsSlice().settings().masterKey);
    // The writer of the report knows only the secrets in this list. When the app starts to hold a
    // new kind of secret in memory, it has to be added here too.
    for (const VaultHost& host : m_state.vault().hosts())
        input.secrets.append(host.password());
    for (const SshKey& key : m_state.vault().sshKeys())
        input.secrets.append(key.passphrase());
    if (const std::optional<AccountSession>& session = m_state.accountSlice().state().accountSession) {
        input.secrets.append(session->accessToken);
        input.secrets.append(session->refreshToken);
    }
    // Owner-only like the other exports: it holds the logs, host names and trusted keys.
    const Result<void> written =
        BackupFile::write(*path, DiagnosticsReport::write(input), BackupFile::Access::OwnerOnly);
    if (!written)
        tell(context, failed("Export failed: ", written.error()));
    else
        showMessage(context, QStringLiteral("Exported diagnostics report to ") + *path);
}

} // namespace velkor
