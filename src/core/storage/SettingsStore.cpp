#include "core/storage/SettingsStore.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/model/Json.h"
#include "core/model/JsonFieldReader.h"
#include "core/storage/StorageKeys.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

namespace velkor {
namespace {

// The loaders and savers take the stores by pointer, not the SettingsStore: a task may outlive
// the SettingsStore value it was started from.

QCoro::Task<Result<std::optional<QString>>> nonBlankText(PreferencesStore* prefs, QString key, bool trim)
{
    Result<std::optional<QString>> text = co_await prefs->readText(key);
    if (!text)
        co_return text.error();
    if (!text->has_value() || (*text)->trimmed().isEmpty())
        co_return std::optional<QString>();
    co_return std::optional<QString>(trim ? (*text)->trimmed() : **text);
}

template<typename T, typename Read> QCoro::Task<Result<T>> valueOr(Read read, T fallback)
{
    Result<std::optional<T>> value = co_await read;
    if (!value)
        co_return value.error();
    co_return value->value_or(fallback);
}

// Trimmed text, or the key removed when it is blank.
QCoro::Task<Result<void>> saveTrimmedOrRemove(PreferencesStore* prefs, QString key, QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return co_await prefs->remove(key);
    co_return co_await prefs->write(key, trimmed);
}

bool isSessionLength(qint64 days)
{
    const qint64 allowed[] = {1, 7, 30, 90, 365};
    return std::find(std::begin(allowed), std::end(allowed), days) != std::end(allowed);
}

QCoro::Task<Result<int>> transferConcurrency(PreferencesStore* prefs)
{
    Result<std::optional<qint64>> stored = co_await prefs->readInt(keys::transferConcurrency());
    if (!stored)
        co_return stored.error();
    const qint64 value = stored->value_or(4);
    co_return (value >= 1 && value <= 32) ? int(value) : 4;
}

QCoro::Task<Result<int>> jwtSessionDays(PreferencesStore* prefs)
{
    Result<std::optional<qint64>> stored = co_await prefs->readInt(keys::jwtSessionDays());
    if (!stored)
        co_return stored.error();
    const qint64 value = stored->value_or(30);
    co_return isSessionLength(value) ? int(value) : 30;
}

QCoro::Task<Result<QMap<QString, QString>>> knownHosts(PreferencesStore* prefs)
{
    Result<std::optional<QString>> text = co_await prefs->readText(keys::knownHosts());
    if (!text)
        co_return text.error();
    QMap<QString, QString> map;
    if (!text->has_value() || (*text)->trimmed().isEmpty())
        co_return map;
    const QByteArray utf8 = (*text)->toUtf8();
    // Values are written back as text below, which recurses once a level.
    if (jsonNestsDeeperThan(utf8, 64))
        co_return map;
    const Json json = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        co_return map;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString value = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                              : QString::fromStdString(it->dump());
        map.insert(QString::fromStdString(it.key()), value);
    }
    co_return map;
}

QCoro::Task<Result<void>> writeKnownHosts(PreferencesStore* prefs, QMap<QString, QString> map)
{
    Json json = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        json[it.key().toStdString()] = it.value().toStdString();
    co_return co_await prefs->write(keys::knownHosts(), QString::fromStdString(json.dump()));
}

QCoro::Task<Result<std::optional<QString>>> masterKey(PreferencesStore* prefs, SecureStore* secure)
{
    Result<std::optional<QString>> stored = co_await secure->read(keys::masterKeySecure());
    if (!stored)
        co_return stored.error();
    if (stored->has_value() && !(*stored)->trimmed().isEmpty())
        co_return std::optional<QString>((*stored)->trimmed());

    Result<std::optional<QString>> legacy = co_await prefs->readText(keys::masterKeyLegacyPreference());
    if (!legacy)
        co_return legacy.error();
    if (!legacy->has_value() || (*legacy)->trimmed().isEmpty())
        co_return std::optional<QString>();
    // Trimmed like every key the user sets, so the stores and the session opener agree on it.
    const QString key = (*legacy)->trimmed();
    // Move it into the secure store; when that fails the preference stays and the next read tries again.
    Result<void> moved = co_await secure->write(keys::masterKeySecure(), key);
    if (moved)
        (void)co_await prefs->remove(keys::masterKeyLegacyPreference());
    co_return std::optional<QString>(key);
}

QCoro::Task<Result<void>> storeMasterKey(PreferencesStore* prefs, SecureStore* secure, QString key)
{
    Result<void> written = co_await secure->write(keys::masterKeySecure(), key.trimmed());
    if (!written)
        co_return written;
    (void)co_await prefs->remove(keys::masterKeyLegacyPreference());
    co_return {};
}

QCoro::Task<Result<QStringList>> decryptionKeys(PreferencesStore* prefs, SecureStore* secure)
{
    Result<std::optional<QString>> current = co_await masterKey(prefs, secure);
    if (!current)
        co_return current.error();
    QStringList keys;
    if (current->has_value())
        keys.append(**current);
    Result<std::optional<QString>> previous = co_await secure->read(keys::previousMasterKeySecure());
    if (!previous)
        co_return previous.error();
    if (previous->has_value() && !(*previous)->trimmed().isEmpty() && !keys.contains((*previous)->trimmed()))
        keys.append((*previous)->trimmed());
    co_return keys;
}

} // namespace

SettingsStore::SettingsStore(PreferencesStore& preferences, SecureStore& secure)
    : m_preferences(&preferences), m_secure(&secure)
{}

QCoro::Task<Result<QString>> SettingsStore::loadAutocompleteAcceptKey() const
{
    return valueOr(m_preferences->readText(keys::autocompleteAcceptKey()), QStringLiteral("ArrowRight"));
}

QCoro::Task<Result<void>> SettingsStore::saveAutocompleteAcceptKey(QString key) const
{
    return m_preferences->write(keys::autocompleteAcceptKey(), std::move(key));
}

QCoro::Task<Result<qint64>> SettingsStore::loadAutocompleteDelayMs() const
{
    return valueOr(m_preferences->readInt(keys::autocompleteDelayMs()), qint64(200));
}

QCoro::Task<Result<void>> SettingsStore::saveAutocompleteDelayMs(qint64 ms) const
{
    return m_preferences->write(keys::autocompleteDelayMs(), ms);
}

QCoro::Task<Result<bool>> SettingsStore::loadSmartTerminalEnabled() const
{
    return valueOr(m_preferences->readBool(keys::smartTerminalEnabled()), true);
}

QCoro::Task<Result<void>> SettingsStore::saveSmartTerminalEnabled(bool enabled) const
{
    return m_preferences->write(keys::smartTerminalEnabled(), enabled);
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadTerminalThemeId() const
{
    return nonBlankText(m_preferences, keys::terminalThemeId(), false);
}

QCoro::Task<Result<void>> SettingsStore::saveTerminalThemeId(QString id) const
{
    return m_preferences->write(keys::terminalThemeId(), std::move(id));
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadTerminalThemeJson() const
{
    return nonBlankText(m_preferences, keys::terminalThemeJson(), false);
}

QCoro::Task<Result<void>> SettingsStore::saveTerminalThemeJson(QString json) const
{
    return m_preferences->write(keys::terminalThemeJson(), std::move(json));
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadTerminalFont() const
{
    return nonBlankText(m_preferences, keys::terminalFont(), false);
}

QCoro::Task<Result<void>> SettingsStore::saveTerminalFont(QString path) const
{
    return m_preferences->write(keys::terminalFont(), std::move(path));
}

QCoro::Task<Result<std::optional<double>>> SettingsStore::loadTerminalFontSize() const
{
    return m_preferences->readReal(keys::terminalFontSize());
}

QCoro::Task<Result<void>> SettingsStore::saveTerminalFontSize(double size) const
{
    return m_preferences->write(keys::terminalFontSize(), size);
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadCustomFontPath() const
{
    return nonBlankText(m_preferences, keys::customFontPath(), false);
}

QCoro::Task<Result<void>> SettingsStore::saveCustomFontPath(QString path) const
{
    return m_preferences->write(keys::customFontPath(), std::move(path));
}

QCoro::Task<Result<std::optional<double>>> SettingsStore::loadFontSize() const
{
    return m_preferences->readReal(keys::fontSize());
}

QCoro::Task<Result<void>> SettingsStore::saveFontSize(double size) const
{
    return m_preferences->write(keys::fontSize(), size);
}

QCoro::Task<Result<int>> SettingsStore::loadTransferConcurrency() const
{
    return transferConcurrency(m_preferences);
}

QCoro::Task<Result<void>> SettingsStore::saveTransferConcurrency(qint64 count) const
{
    return m_preferences->write(keys::transferConcurrency(), std::clamp<qint64>(count, 1, 32));
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadExternalEditorPath() const
{
    return nonBlankText(m_preferences, keys::externalEditorPath(), true);
}

QCoro::Task<Result<void>> SettingsStore::saveExternalEditorPath(QString path) const
{
    return saveTrimmedOrRemove(m_preferences, keys::externalEditorPath(), std::move(path));
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadBackendEndpoint() const
{
    return nonBlankText(m_preferences, keys::backendEndpoint(), true);
}

QCoro::Task<Result<void>> SettingsStore::saveBackendEndpoint(QString endpoint) const
{
    return saveTrimmedOrRemove(m_preferences, keys::backendEndpoint(), std::move(endpoint));
}

QCoro::Task<Result<int>> SettingsStore::loadJwtSessionDays() const
{
    return jwtSessionDays(m_preferences);
}

QCoro::Task<Result<void>> SettingsStore::saveJwtSessionDays(qint64 days) const
{
    return m_preferences->write(keys::jwtSessionDays(), isSessionLength(days) ? days : qint64(30));
}

QCoro::Task<Result<std::optional<bool>>> SettingsStore::loadSidebarCollapsed() const
{
    return m_preferences->readBool(keys::sidebarCollapsed());
}

QCoro::Task<Result<void>> SettingsStore::saveSidebarCollapsed(bool collapsed) const
{
    return m_preferences->write(keys::sidebarCollapsed(), collapsed);
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadLogVerbosity() const
{
    return nonBlankText(m_preferences, keys::logVerbosity(), false);
}

QCoro::Task<Result<void>> SettingsStore::saveLogVerbosity(QString name) const
{
    return m_preferences->write(keys::logVerbosity(), std::move(name));
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadAppThemeStyle() const
{
    return nonBlankText(m_preferences, keys::appThemeStyle(), false);
}

QCoro::Task<Result<void>> SettingsStore::saveAppThemeStyle(QString name) const
{
    return m_preferences->write(keys::appThemeStyle(), std::move(name));
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadAppThemeScheme() const
{
    return nonBlankText(m_preferences, keys::appThemeScheme(), false);
}

QCoro::Task<Result<void>> SettingsStore::saveAppThemeScheme(QString name) const
{
    return m_preferences->write(keys::appThemeScheme(), std::move(name));
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadCustomThemeDark() const
{
    return nonBlankText(m_preferences, keys::customThemeDark(), false);
}

QCoro::Task<Result<void>> SettingsStore::saveCustomThemeDark(QString json) const
{
    return m_preferences->write(keys::customThemeDark(), std::move(json));
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::loadCustomThemeLight() const
{
    return nonBlankText(m_preferences, keys::customThemeLight(), false);
}

QCoro::Task<Result<void>> SettingsStore::saveCustomThemeLight(QString json) const
{
    return m_preferences->write(keys::customThemeLight(), std::move(json));
}

QCoro::Task<Result<QMap<QString, QString>>> SettingsStore::loadKnownHosts() const
{
    return knownHosts(m_preferences);
}

QCoro::Task<Result<void>> SettingsStore::saveKnownHosts(QMap<QString, QString> map) const
{
    return writeKnownHosts(m_preferences, std::move(map));
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::readMasterKey() const
{
    return masterKey(m_preferences, m_secure);
}

QCoro::Task<Result<void>> SettingsStore::writeMasterKey(QString key) const
{
    return storeMasterKey(m_preferences, m_secure, std::move(key));
}

QCoro::Task<Result<QStringList>> SettingsStore::readDecryptionKeys() const
{
    return decryptionKeys(m_preferences, m_secure);
}

} // namespace velkor
