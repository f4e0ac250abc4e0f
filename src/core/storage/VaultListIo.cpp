#include "core/storage/VaultListIo.h"

#include <map>

namespace velkor {

AsyncMutex& saveTurn(const QString& key)
{
    static std::map<QString, AsyncMutex> turns;
    return turns[key];
}

QCoro::Task<Result<QString>> readListText(PreferencesStore* prefs, QString key, QStringList legacyKeys)
{
    const QStringList candidates = QStringList{key} + legacyKeys;
    for (const QString& candidate : candidates) {
        Result<std::optional<QString>> text = co_await prefs->readText(candidate);
        if (!text)
            co_return text.error();
        if (!text->has_value() || (*text)->trimmed().isEmpty())
            continue;
        if (candidate != key) {
            // Copy an older version's list under the current key, once; the legacy keys stay.
            // A failed copy is tried again by the next load; the list itself was read.
            Result<bool> present = co_await prefs->contains(key);
            if (present && !present.value())
                (void)co_await prefs->write(key, **text);
        }
        co_return **text;
    }
    co_return QString();
}

QCoro::Task<Result<std::optional<QByteArray>>> readCurrentListUtf8(PreferencesStore* prefs, QString key)
{
    Result<std::optional<QByteArray>> current = co_await prefs->readTextUtf8(key);
    if (!current)
        co_return current.error();
    if (current->has_value()) {
        const QByteArrayView ascii = QByteArrayView(**current).trimmed();
        // ASCII blanks are QString's too; only a non-ASCII start needs the full check.
        if (!ascii.isEmpty() &&
            (uchar(ascii.front()) < 0x80 || !QString::fromUtf8(ascii).trimmed().isEmpty()))
            co_return current;
    }
    co_return std::optional<QByteArray>();
}

QCoro::Task<Result<QByteArray>> readListUtf8(PreferencesStore* prefs, QString key, QStringList legacyKeys)
{
    // The current key first, as bytes; blank or absent goes the long way over the legacy keys.
    Result<std::optional<QByteArray>> current = co_await readCurrentListUtf8(prefs, key);
    if (!current)
        co_return current.error();
    if (current->has_value())
        co_return **current;
    Result<QString> text = co_await readListText(prefs, key, legacyKeys);
    if (!text)
        co_return text.error();
    co_return text->toUtf8();
}

// Each branch returns what it awaits: no result is kept across a suspension and assigned again.
QCoro::Task<Result<QString>> listSealingKey(SettingsStore settings, Result<std::optional<QString>> masterKey)
{
    if (!masterKey)
        co_return co_await settings.readRunSealingKey(SettingsStore::noSecureStore(masterKey.error()));
    if (masterKey->has_value())
        co_return **masterKey;
    Result<QString> made = co_await settings.makeVaultKey();
    // A secure store that reads but does not keep the vault key: the same as none.
    if (!made && made.error().kind == ErrorKind::State)
        co_return co_await settings.readRunSealingKey(made.error());
    co_return made;
}

} // namespace velkor
