/*
 * Reads and writes the preferences, the known hosts and the keys that protect stored secrets. The
 * methods pass the store pointers and the shared run key to free coroutines, so the two stores
 * must outlive the tasks while the SettingsStore need not. Sealing and opening take different
 * routes: sealingKey settles on one key, first the master key, then a vault key made on first
 * need, and turns to the run key when the secure store fails. decryptionKeys instead gathers the
 * candidates, since older data may be sealed under a key that is no longer the current one.
 */
#include "core/storage/SettingsStore.h"

#include <nlohmann/json.hpp>

#include "core/AsyncMutex.h"
#include "core/model/Json.h"
#include "core/model/JsonFieldReader.h"
#include "core/storage/RunMasterKey.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VaultCrypto.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

namespace velkor {
namespace {

// The loaders and savers take the stores by pointer, not the SettingsStore: a task may outlive
// the SettingsStore value it was started from.

QCoro::Task<SettingsStore::KnownHosts> knownHosts(PreferencesStore* prefs)
{
    SettingsStore::KnownHosts read;
    Result<std::optional<QString>> text = co_await prefs->readText(keys::knownHosts());
    // Failures are reported inside the result, not as a Result error: unreadable is set and hosts
    // stays empty. This keeps a damaged list distinct from an empty one, which is what absent or
    // blank text gives.
    if (!text) {
        read.unreadable = text.error().message;
        co_return read;
    }
    if (!text->has_value() || (*text)->trimmed().isEmpty())
        co_return read;
    const QByteArray utf8 = (*text)->toUtf8();
    // Values are written back as text below, which recurses once a level.
    if (jsonNestsDeeperThan(utf8, 64)) {
        read.unreadable = QStringLiteral("the stored value nests too deeply");
        co_return read;
    }
    // The last argument turns exceptions off, so malformed text yields a discarded value that the
    // next test catches.
    const Json json = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        read.unreadable = QStringLiteral("the stored value is not a JSON object");
        co_return read;
    }
    for (auto it = json.begin(); it != json.end(); ++it) {
        // Values that are not strings survive as their JSON text, for instance true as "true".
        // writeKnownHosts then stores them as strings.
        const QString value = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                              : QString::fromStdString(it->dump());
        read.hosts.insert(QString::fromStdString(it.key()), value);
    }
    co_return read;
}

// Replaces the whole stored object, so hosts left out of the map are gone afterwards.
QCoro::Task<Result<void>> writeKnownHosts(PreferencesStore* prefs, QMap<QString, QString> map)
{
    Json json = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        json[it.key().toStdString()] = it.value().toStdString();
    co_return co_await prefs->write(keys::knownHosts(), QString::fromStdString(json.dump()));
}

QCoro::Task<Result<std::optional<QString>>> masterKey(PreferencesStore* prefs, SecureStore* secure,
                                                      std::shared_ptr<RunMasterKey> runKey)
{
    Result<std::optional<QString>> stored = co_await secure->read(keys::masterKeySecure());
    // The run key stands in only when the secure store fails to answer; a store that answers with
    // no key leads on to the legacy preference instead. runKey may be null, as it is when
    // storedKeys calls.
    if (!stored && runKey && runKey->key())
        co_return runKey->key();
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
    // Removed only after the secure write succeeded, so the key is in at least one store at each
    // moment. A failed removal can be ignored because the next read finds the secure copy first.
    if (moved)
        (void)co_await prefs->remove(keys::masterKeyLegacyPreference());
    co_return std::optional<QString>(key);
}

QCoro::Task<Result<void>> storeMasterKey(PreferencesStore* prefs, SecureStore* secure, QString key)
{
    // A blank key is written as empty text, which masterKey counts as no key. The legacy
    // preference has to go as well, or the next read would take it up again as the master key.
    Result<void> written = co_await secure->write(keys::masterKeySecure(), key.trimmed());
    if (!written)
        co_return written;
    (void)co_await prefs->remove(keys::masterKeyLegacyPreference());
    co_return {};
}

// Lists the master key, the previous one and the vault key in that order, without duplicates. One
// failed read fails the whole list, so a caller never takes a partial list for a full one. The
// null run key lets a secure store failure show as an error here.
QCoro::Task<Result<QStringList>> storedKeys(PreferencesStore* prefs, SecureStore* secure)
{
    Result<std::optional<QString>> current = co_await masterKey(prefs, secure, nullptr);
    if (!current)
        co_return current.error();
    QStringList keys;
    if (current->has_value())
        keys.append(**current);
    Result<std::optional<QString>> previous = co_await secure->read(keys::previousMasterKeySecure());
    if (!previous)
        co_return previous.error();
    // Compared after trimming: with a master key "abc", a previous key " abc " adds nothing.
    if (previous->has_value() && !(*previous)->trimmed().isEmpty() && !keys.contains((*previous)->trimmed()))
        keys.append((*previous)->trimmed());
    Result<std::optional<QString>> vault = co_await secure->read(keys::vaultKeySecure());
    if (!vault)
        co_return vault.error();
    if (vault->has_value() && !(*vault)->trimmed().isEmpty() && !keys.contains((*vault)->trimmed()))
        keys.append((*vault)->trimmed());
    co_return keys;
}

QCoro::Task<Result<QStringList>> decryptionKeys(PreferencesStore* prefs, SecureStore* secure,
                                                std::shared_ptr<RunMasterKey> runKey)
{
    Result<QStringList> keys = co_await storedKeys(prefs, secure);
    // No conditional expressions in a coroutine: GCC 12 may destroy their temporaries twice.
    std::optional<QString> typed;
    if (runKey)
        typed = runKey->key();
    if (!typed)
        co_return keys;
    // Once there is a run key, a failed read of the stored keys is dropped and the list holds that
    // key alone. Otherwise the run key goes last, after the stored ones.
    QStringList out;
    if (keys.ok())
        out = keys.value();
    if (!out.contains(*typed))
        out.append(*typed);
    co_return out;
}

// Only reads; an absent or blank entry gives none and no key is made.
QCoro::Task<Result<std::optional<QString>>> vaultKey(SecureStore* secure)
{
    Result<std::optional<QString>> stored = co_await secure->read(keys::vaultKeySecure());
    if (!stored)
        co_return stored.error();
    if (!stored->has_value() || (*stored)->trimmed().isEmpty())
        co_return std::optional<QString>();
    co_return std::optional<QString>((*stored)->trimmed());
}

} // namespace

// The State kind is more than a label: sealingKey takes it from madeVaultKey as the sign to try
// the run key.
Error SettingsStore::noSecureStore(const Error& cause)
{
    return makeError(
        ErrorKind::State,
        QStringLiteral("Passwords and keys cannot be saved: the system keychain does not answer, "
                       "and without it there is no key to seal them with; they are never written "
                       "in the clear. (") +
            cause.message + QLatin1Char(')'));
}

Error SettingsStore::noRunKeyGiven()
{
    return makeError(ErrorKind::State,
                     QStringLiteral("The system keychain does not answer and no master key was entered for "
                                    "this run, so passwords and keys cannot be encrypted, and they are never "
                                    "written in the clear. The next save asks for a key again."));
}

namespace {

QCoro::Task<Result<QString>> madeVaultKey(SecureStore* secure)
{
    // One maker at a time: two saves that each made a key would seal under one that is then lost.
    static AsyncMutex making;
    const AsyncMutex::Guard turn = co_await making.lock();
    // Has to be read after the lock is taken: a second caller that waited finds the key the first
    // one wrote and returns it instead of making another.
    Result<std::optional<QString>> stored = co_await vaultKey(secure);
    if (!stored)
        co_return SettingsStore::noSecureStore(stored.error());
    if (stored->has_value())
        co_return **stored;
    const QByteArray random = VaultCrypto::secureRandomBytes(VaultCrypto::keySize);
    // A wrong length is refused before anything is stored. Its Crypto kind makes sealingKey return
    // the error rather than turn to the run key.
    if (random.size() != VaultCrypto::keySize)
        co_return makeError(ErrorKind::Crypto, QStringLiteral("No random bytes for the vault key"));
    // This alphabet has no whitespace, so the trimming done by the readers leaves the key
    // unchanged.
    const QString key =
        QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    Result<void> written = co_await secure->write(keys::vaultKeySecure(), key);
    // The key is handed out only once it is stored; data sealed under an unsaved key could not be
    // opened later.
    if (!written)
        co_return SettingsStore::noSecureStore(written.error());
    co_return key;
}

QCoro::Task<Result<QString>> runSealingKey(std::shared_ptr<RunMasterKey> runKey, Error refusal)
{
    if (!runKey)
        co_return refusal;
    // Taken before the wait, because the run key object is shared and may change meanwhile. It
    // picks the error when no key comes back: noRunKeyGiven if it was true, the caller's refusal
    // if not.
    const bool asks = runKey->asksForNewKeys();
    const std::optional<QString> typed = co_await runKey->keyForSealing(refusal);
    if (typed)
        co_return *typed;
    if (asks)
        co_return SettingsStore::noRunKeyGiven();
    co_return refusal;
}

// May write to the secure store or wait on the run key, so it is meant for saving a secret and not
// for a mere look at the keys.
QCoro::Task<Result<QString>> sealingKey(PreferencesStore* prefs, SecureStore* secure,
                                        std::shared_ptr<RunMasterKey> runKey)
{
    Result<std::optional<QString>> master = co_await masterKey(prefs, secure, runKey);
    if (!master)
        co_return co_await runSealingKey(runKey, SettingsStore::noSecureStore(master.error()));
    if (master->has_value())
        co_return **master;
    // Reached only when the stores answered and hold no master key.
    Result<QString> made = co_await madeVaultKey(secure);
    if (!made && made.error().kind == ErrorKind::State)
        co_return co_await runSealingKey(runKey, made.error());
    co_return made;
}

} // namespace

// Keeps the addresses of both stores without owning them, and a share of the run key, which may be
// null.
SettingsStore::SettingsStore(PreferencesStore& preferences, SecureStore& secure,
                             std::shared_ptr<RunMasterKey> runKey)
    : m_preferences(&preferences), m_secure(&secure), m_runKey(std::move(runKey))
{}

using settingkinds::IntChoices;
using settingkinds::IntRange;

// Each row of the table expands to one load and one save method. Both build the kind's parameter
// from the same text, so a range or default cannot differ between the two directions. The using
// lines above let rows name IntRange and IntChoices without their namespace.
#define VELKOR_SETTING(Name, keyName, storedKey, Kind, parameter)                                            \
    QCoro::Task<Result<settingkinds::Kind::Load>> SettingsStore::load##Name() const                          \
    {                                                                                                        \
        return settingkinds::Kind::load(m_preferences, keys::keyName(),                                      \
                                        settingkinds::Kind::Parameter(parameter));                           \
    }                                                                                                        \
    QCoro::Task<Result<void>> SettingsStore::save##Name(settingkinds::Kind::Save value) const                \
    {                                                                                                        \
        return settingkinds::Kind::save(m_preferences, keys::keyName(), std::move(value),                    \
                                        settingkinds::Kind::Parameter(parameter));                           \
    }
#include "core/storage/SettingsTable.def"
#undef VELKOR_SETTING

QCoro::Task<SettingsStore::KnownHosts> SettingsStore::loadKnownHosts() const
{
    return knownHosts(m_preferences);
}

QCoro::Task<Result<void>> SettingsStore::saveKnownHosts(QMap<QString, QString> map) const
{
    return writeKnownHosts(m_preferences, std::move(map));
}

// Although const, this can change both stores, since it moves a legacy key into the secure one.
QCoro::Task<Result<std::optional<QString>>> SettingsStore::readMasterKey() const
{
    return masterKey(m_preferences, m_secure, m_runKey);
}

QCoro::Task<Result<void>> SettingsStore::writeMasterKey(QString key) const
{
    return storeMasterKey(m_preferences, m_secure, std::move(key));
}

QCoro::Task<Result<QStringList>> SettingsStore::readDecryptionKeys() const
{
    return decryptionKeys(m_preferences, m_secure, m_runKey);
}

QCoro::Task<Result<std::optional<QString>>> SettingsStore::readVaultKey() const
{
    return vaultKey(m_secure);
}

QCoro::Task<Result<QString>> SettingsStore::readSealingKey() const
{
    return sealingKey(m_preferences, m_secure, m_runKey);
}

// Does not look for a master key, unlike readSealingKey, and returns the existing vault key if
// there is one.
QCoro::Task<Result<QString>> SettingsStore::makeVaultKey() const
{
    return madeVaultKey(m_secure);
}

QCoro::Task<Result<QString>> SettingsStore::readRunSealingKey(Error refusal) const
{
    return runSealingKey(m_runKey, std::move(refusal));
}

} // namespace velkor
