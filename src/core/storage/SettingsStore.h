#pragma once

#include <optional>

#include <QMap>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"

namespace velkor {

class PreferencesStore;
class SecureStore;

// The settings, the trusted host keys and the master key. Holds nothing but its two platform
// stores; every call reads or writes them afresh. A store that cannot be read fails the call:
// a failed read is never passed off as "absent" or "no master key".
class SettingsStore
{
public:
    SettingsStore(PreferencesStore& preferences, SecureStore& secure);

    PreferencesStore& preferences() const { return *m_preferences; }
    SecureStore& secure() const { return *m_secure; }

    // "ArrowRight" when absent; a stored empty text stays empty.
    QCoro::Task<Result<QString>> loadAutocompleteAcceptKey() const;
    QCoro::Task<Result<void>> saveAutocompleteAcceptKey(QString key) const;
    // 200 when absent; not clamped.
    QCoro::Task<Result<qint64>> loadAutocompleteDelayMs() const;
    QCoro::Task<Result<void>> saveAutocompleteDelayMs(qint64 ms) const;
    // true when absent.
    QCoro::Task<Result<bool>> loadSmartTerminalEnabled() const;
    QCoro::Task<Result<void>> saveSmartTerminalEnabled(bool enabled) const;

    // Texts below: none when absent or blank; otherwise as stored.
    QCoro::Task<Result<std::optional<QString>>> loadTerminalThemeId() const;
    QCoro::Task<Result<void>> saveTerminalThemeId(QString id) const;
    QCoro::Task<Result<std::optional<QString>>> loadTerminalThemeJson() const;
    QCoro::Task<Result<void>> saveTerminalThemeJson(QString json) const;
    QCoro::Task<Result<std::optional<QString>>> loadTerminalFont() const;
    QCoro::Task<Result<void>> saveTerminalFont(QString path) const;
    QCoro::Task<Result<std::optional<double>>> loadTerminalFontSize() const;
    QCoro::Task<Result<void>> saveTerminalFontSize(double size) const;
    QCoro::Task<Result<std::optional<QString>>> loadCustomFontPath() const;
    QCoro::Task<Result<void>> saveCustomFontPath(QString path) const;
    QCoro::Task<Result<std::optional<double>>> loadFontSize() const;
    QCoro::Task<Result<void>> saveFontSize(double size) const;

    // 1..32; 4 when absent or outside. The saver clamps to 1..32.
    QCoro::Task<Result<int>> loadTransferConcurrency() const;
    QCoro::Task<Result<void>> saveTransferConcurrency(qint64 count) const;
    // Trimmed; a blank text removes the key (none: the system's default opener).
    QCoro::Task<Result<std::optional<QString>>> loadExternalEditorPath() const;
    QCoro::Task<Result<void>> saveExternalEditorPath(QString path) const;
    // Trimmed; a blank text removes the key (none: the built-in endpoint).
    QCoro::Task<Result<std::optional<QString>>> loadBackendEndpoint() const;
    QCoro::Task<Result<void>> saveBackendEndpoint(QString endpoint) const;
    // One of 1, 7, 30, 90, 365; anything else is 30, loading and saving.
    QCoro::Task<Result<int>> loadJwtSessionDays() const;
    QCoro::Task<Result<void>> saveJwtSessionDays(qint64 days) const;
    // None when absent (not false).
    QCoro::Task<Result<std::optional<bool>>> loadSidebarCollapsed() const;
    QCoro::Task<Result<void>> saveSidebarCollapsed(bool collapsed) const;
    QCoro::Task<Result<std::optional<QString>>> loadLogVerbosity() const;
    QCoro::Task<Result<void>> saveLogVerbosity(QString name) const;
    QCoro::Task<Result<std::optional<QString>>> loadAppThemeStyle() const;
    QCoro::Task<Result<void>> saveAppThemeStyle(QString name) const;
    QCoro::Task<Result<std::optional<QString>>> loadAppThemeScheme() const;
    QCoro::Task<Result<void>> saveAppThemeScheme(QString name) const;
    QCoro::Task<Result<std::optional<QString>>> loadCustomThemeDark() const;
    QCoro::Task<Result<void>> saveCustomThemeDark(QString json) const;
    QCoro::Task<Result<std::optional<QString>>> loadCustomThemeLight() const;
    QCoro::Task<Result<void>> saveCustomThemeLight(QString json) const;

    // Host-key id to fingerprint. Absent, blank or unreadable text gives an empty map; only a
    // preferences store that cannot be read fails.
    QCoro::Task<Result<QMap<QString, QString>>> loadKnownHosts() const;
    QCoro::Task<Result<void>> saveKnownHosts(QMap<QString, QString> knownHosts) const;

    // The master key, trimmed; none when no key is set. A key still in the old preference is
    // moved into the secure store on the way (failures of the move are ignored).
    QCoro::Task<Result<std::optional<QString>>> readMasterKey() const;
    // Stores the trimmed key in the secure store only; a refusal goes to the caller.
    QCoro::Task<Result<void>> writeMasterKey(QString key) const;
    // Every key that may open stored secrets: the master key, then the key of a change that did
    // not finish (see MasterKeyChange). Empty when no key is set.
    QCoro::Task<Result<QStringList>> readDecryptionKeys() const;

private:
    PreferencesStore* m_preferences;
    SecureStore* m_secure;
};

} // namespace velkor
