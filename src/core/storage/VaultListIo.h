#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/AsyncMutex.h"
#include "core/Result.h"
#include "core/storage/RecordList.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/VaultSecrets.h"
#include "platform/PreferencesStore.h"

namespace velkor {

// Turns of the saves of one list key, on the UI thread.
AsyncMutex& saveTurn(const QString& key);

// The text of a list key; with legacy keys, the first of key and legacy keys whose text is not
// blank, copied under key when key itself is absent. Empty when none holds one.
QCoro::Task<Result<QString>> readListText(PreferencesStore* prefs, QString key, QStringList legacyKeys = {});
// The same as UTF-8, as the store holds it.
QCoro::Task<Result<QByteArray>> readListUtf8(PreferencesStore* prefs, QString key,
                                             QStringList legacyKeys = {});

// The text under key itself when it holds a list (not blank); nothing otherwise. Reads only.
QCoro::Task<Result<std::optional<QByteArray>>> readCurrentListUtf8(PreferencesStore* prefs, QString key);

// Reads and decodes a stored list; with dropBlankIds, records whose id is blank are left out.
template<typename Record>
QCoro::Task<Result<QList<Record>>> loadPlainList(PreferencesStore* prefs, QString key,
                                                 QStringList legacyKeys = {}, bool dropBlankIds = false)
{
    Result<QByteArray> text = co_await readListUtf8(prefs, key, legacyKeys);
    if (!text)
        co_return text.error();
    Result<QList<Record>> records = co_await decodeRecordListAsync<Record>(text.value(), key);
    if (records && dropBlankIds)
        records->removeIf([](const Record& r) { return r.id().trimmed().isEmpty(); });
    co_return records;
}

// The list under key itself, decoded, when key holds one; nothing when the list would come from a
// legacy key (whose copy loadPlainList() writes). Reads only, so it may run beside anything.
template<typename Record> struct EarlyDecodedList
{
    QByteArray bytes;
    Result<QList<Record>> records;
};

template<typename Record> using EarlyDecode = QFuture<std::optional<EarlyDecodedList<Record>>>;

// Decodes started ahead of their peek, by store and key, on the UI thread; a peek takes its own.
template<typename Record> QHash<std::pair<PreferencesStore*, QString>, EarlyDecode<Record>>& earlyDecodes()
{
    static QHash<std::pair<PreferencesStore*, QString>, EarlyDecode<Record>> decodes;
    return decodes;
}

// Decoded on a worker as soon as the file is read, so that this thread's own start-up work does
// not hold the decoding up; used only if the store still holds those very bytes.
template<typename Record> EarlyDecode<Record> startEarlyDecode(PreferencesStore* prefs, const QString& key)
{
    return prefs->storedTextUtf8Early(key).then(
        QtFuture::Launch::Async,
        [key](std::optional<QByteArray> bytes) -> std::optional<EarlyDecodedList<Record>> {
            if (!bytes || bytes->size() < 4096)
                return std::nullopt;
            return EarlyDecodedList<Record>{*bytes, decodeRecordList<Record>(*bytes, key)};
        });
}

// Starts the early decode of a list the next peekPlainList() of it takes, for a store that is
// still reading its file: the decoding then runs while the window is built.
template<typename Record> void decodeListAhead(PreferencesStore* prefs, const QString& key)
{
    auto& decodes = earlyDecodes<Record>();
    if (!decodes.contains({prefs, key}))
        decodes.insert({prefs, key}, startEarlyDecode<Record>(prefs, key));
}

template<typename Record>
QCoro::Task<Result<std::optional<QList<Record>>>> peekPlainList(PreferencesStore* prefs, QString key)
{
    EarlyDecode<Record> early = earlyDecodes<Record>().take({prefs, key});
    if (!early.isValid())
        early = startEarlyDecode<Record>(prefs, key);
    Result<std::optional<QByteArray>> text = co_await readCurrentListUtf8(prefs, key);
    if (!text)
        co_return text.error();
    if (!text->has_value())
        co_return std::optional<QList<Record>>();
    std::optional<EarlyDecodedList<Record>> decoded = co_await early;
    if (decoded && sameStoredBytes(decoded->bytes, **text)) {
        if (!decoded->records)
            co_return decoded->records.error();
        co_return std::optional<QList<Record>>(std::move(decoded->records).value());
    }
    Result<QList<Record>> records = co_await decodeRecordListAsync<Record>(**text, key);
    if (!records)
        co_return records.error();
    co_return std::optional<QList<Record>>(std::move(records).value());
}

// The same, and with decrypt the secrets opened with the keys that may open them.
template<typename Record>
QCoro::Task<Result<QList<Record>>> loadSecretList(PreferencesStore* prefs, SettingsStore settings,
                                                  QString key, QStringList legacyKeys, bool dropBlankIds,
                                                  bool decrypt)
{
    Result<QList<Record>> records = co_await loadPlainList<Record>(prefs, key, legacyKeys, dropBlankIds);
    if (!records || !decrypt)
        co_return records;
    // A keychain that cannot answer counts as no key: the secrets stay as stored (encrypted ones
    // encrypted), and the saves, which read the key themselves, refuse rather than write plain text.
    Result<QStringList> keys = co_await settings.readDecryptionKeys();
    if (!keys || keys->isEmpty())
        co_return records;
    co_return co_await decryptRecordSecrets(std::move(records).value(), keys.value());
}

// The key a list's new secrets are sealed under, given what reading the master key gave.
QCoro::Task<Result<QString>> listSealingKey(SettingsStore settings, Result<std::optional<QString>> masterKey);

// Seals new secrets under the master key, or without one under the vault key, and writes the
// whole list. A keychain that cannot answer fails the save, so nothing is written that a key
// should have sealed; in the app it first gives way to the master key typed this run (asked for
// once per run).
template<typename Record>
QCoro::Task<Result<void>> saveSecretList(PreferencesStore* prefs, SettingsStore settings, QString key,
                                         QList<Record> records)
{
    // Saves of one list are written in the order they were asked for: sealing takes a key
    // derivation per new secret, and an earlier save that took longer must not land last.
    AsyncMutex::Guard turn = co_await saveTurn(key).lock();
    Result<std::optional<QString>> masterKey = co_await settings.readMasterKey();
    if (!masterKey && !settings.runMasterKey())
        co_return masterKey.error();
    // Without a keychain the list is written only under the key typed this run, as it always is
    // once one is set. No vault key is made for a list with nothing to seal.
    if (!masterKey || masterKey->has_value() || hasPlainSecrets(records)) {
        Result<QString> sealingKey = co_await listSealingKey(settings, std::move(masterKey));
        if (!sealingKey)
            co_return sealingKey.error();
        Result<QList<Record>> sealed = co_await encryptRecordSecrets(std::move(records), sealingKey.value());
        if (!sealed)
            co_return sealed.error();
        records = std::move(sealed).value();
    }
    const QString text = co_await encodeRecordListAsync(std::move(records));
    // The store takes its place in the queue as the write starts; the next save may then go on.
    QCoro::Task<Result<void>> written = prefs->write(key, text);
    turn.unlock();
    co_return co_await std::move(written);
}

template<typename Record>
QCoro::Task<Result<void>> savePlainList(PreferencesStore* prefs, QString key, QList<Record> records)
{
    const QString text = co_await encodeRecordListAsync(std::move(records));
    co_return co_await prefs->write(key, text);
}

} // namespace velkor
