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

// A list decoded ahead, with the bytes it came of.
template<typename Record> struct EarlyDecodedList
{
    QByteArray bytes;
    Result<QList<Record>> records;
};

template<typename Record> using EarlyDecode = QFuture<std::optional<EarlyDecodedList<Record>>>;

// Lists shorter than this decode in no time and are not kept.
inline constexpr qsizetype kKeptDecodingFrom = 4096;

inline quint64& earlyDecodeSerial()
{
    static quint64 serial = 0;
    return serial;
}

template<typename Record> struct EarlyDecodeEntry
{
    EarlyDecode<Record> decode;
    quint64 serial = 0;
};

// The last decoding of each long list, by store and key, on the UI thread: started ahead at
// start-up, or a load's own. It serves every load of the bytes it came of (at start-up the hosts
// page's and the sealed-secrets check's) and gives way to the next decoding once they are replaced.
template<typename Record>
QHash<std::pair<PreferencesStore*, QString>, EarlyDecodeEntry<Record>>& earlyDecodes()
{
    static QHash<std::pair<PreferencesStore*, QString>, EarlyDecodeEntry<Record>> decodes;
    return decodes;
}

// Decoded on a worker as soon as the file is read, so that this thread's own start-up work does
// not hold the decoding up; used only if the store still holds those very bytes.
template<typename Record> EarlyDecode<Record> startEarlyDecode(PreferencesStore* prefs, const QString& key)
{
    return prefs->storedTextUtf8Early(key).then(
        QtFuture::Launch::Async,
        [key](std::optional<QByteArray> bytes) -> std::optional<EarlyDecodedList<Record>> {
            if (!bytes || bytes->size() < kKeptDecodingFrom)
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
        decodes.insert({prefs, key}, {startEarlyDecode<Record>(prefs, key), ++earlyDecodeSerial()});
}

// A list that is about to be written keeps no decode of the bytes it replaces.
template<typename Record> void forgetDecodedAhead(PreferencesStore* prefs, const QString& key)
{
    earlyDecodes<Record>().remove({prefs, key});
}

// The records of the stored bytes under key: what an earlier decoding made of those very bytes,
// else decoded now, and then kept for the next load of them in the place of the older decoding.
template<typename Record>
QCoro::Task<Result<QList<Record>>> decodeStoredList(PreferencesStore* prefs, QString key, QByteArray utf8)
{
    const EarlyDecodeEntry<Record> early = earlyDecodes<Record>().value({prefs, key});
    if (early.decode.isValid()) {
        std::optional<EarlyDecodedList<Record>> decoded = co_await early.decode;
        if (decoded && sameStoredBytes(decoded->bytes, utf8))
            co_return std::move(decoded->records);
    }
    Result<QList<Record>> records = co_await decodeRecordListAsync<Record>(utf8, key);
    auto& decodes = earlyDecodes<Record>();
    const auto it = decodes.find({prefs, key});
    // Unless a newer decoding took the place while this one ran.
    if (it != decodes.end() && (!early.decode.isValid() || it->serial != early.serial))
        co_return records;
    if (utf8.size() < kKeptDecodingFrom) {
        if (it != decodes.end())
            decodes.erase(it);
        co_return records;
    }
    decodes.insert({prefs, key},
                   {QtFuture::makeReadyFuture(std::optional(EarlyDecodedList<Record>{utf8, records})),
                    ++earlyDecodeSerial()});
    co_return records;
}

// Reads and decodes a stored list; with dropBlankIds, records whose id is blank are left out.
template<typename Record>
QCoro::Task<Result<QList<Record>>> loadPlainList(PreferencesStore* prefs, QString key,
                                                 QStringList legacyKeys = {}, bool dropBlankIds = false)
{
    Result<QByteArray> text = co_await readListUtf8(prefs, key, legacyKeys);
    if (!text)
        co_return text.error();
    Result<QList<Record>> records = co_await decodeStoredList<Record>(prefs, key, text.value());
    if (records && dropBlankIds)
        records->removeIf([](const Record& r) { return r.id().trimmed().isEmpty(); });
    co_return records;
}

// The list under key itself, decoded, when key holds one; nothing when the list would come from a
// legacy key (whose copy loadPlainList() writes). Reads only, so it may run beside anything.
template<typename Record>
QCoro::Task<Result<std::optional<QList<Record>>>> peekPlainList(PreferencesStore* prefs, QString key)
{
    decodeListAhead<Record>(prefs, key);
    Result<std::optional<QByteArray>> text = co_await readCurrentListUtf8(prefs, key);
    if (!text)
        co_return text.error();
    if (!text->has_value())
        co_return std::optional<QList<Record>>();
    Result<QList<Record>> records = co_await decodeStoredList<Record>(prefs, key, **text);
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
    forgetDecodedAhead<Record>(prefs, key);
    // The store takes its place in the queue as the write starts; the next save may then go on.
    QCoro::Task<Result<void>> written = prefs->write(key, text);
    turn.unlock();
    co_return co_await std::move(written);
}

template<typename Record>
QCoro::Task<Result<void>> savePlainList(PreferencesStore* prefs, QString key, QList<Record> records)
{
    const QString text = co_await encodeRecordListAsync(std::move(records));
    forgetDecodedAhead<Record>(prefs, key);
    co_return co_await prefs->write(key, text);
}

} // namespace velkor
