#include "core/storage/MasterKeyChange.h"

#include "core/storage/HostStore.h"
#include "core/storage/RecordList.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/SshKeyStore.h"
#include "core/storage/StorageKeys.h"
#include "core/storage/VaultSecrets.h"
#include "core/storage/VpnTunnelStore.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

namespace velkor {
namespace {

struct Vault
{
    QList<VaultHost> hosts;
    QList<SshKey> sshKeys;
    QList<VpnTunnel> tunnels;
};

// The three secret lists as stored.
QCoro::Task<Result<Vault>> loadStored(PreferencesStore* prefs, SettingsStore settings)
{
    Result<QList<VaultHost>> hosts = co_await HostStore(*prefs, settings).loadHostsRaw();
    if (!hosts)
        co_return hosts.error();
    Result<QList<SshKey>> sshKeys = co_await SshKeyStore(*prefs, settings).loadKeysRaw();
    if (!sshKeys)
        co_return sshKeys.error();
    Result<QList<VpnTunnel>> tunnels = co_await VpnTunnelStore(*prefs, settings).loadTunnelsRaw();
    if (!tunnels)
        co_return tunnels.error();
    co_return Vault{hosts.value(), sshKeys.value(), tunnels.value()};
}

QCoro::Task<Vault> decryptAll(Vault stored, QStringList keys)
{
    if (keys.isEmpty())
        co_return stored;
    Vault plain;
    plain.hosts = co_await decryptRecordSecrets(stored.hosts, keys);
    plain.sshKeys = co_await decryptRecordSecrets(stored.sshKeys, keys);
    plain.tunnels = co_await decryptRecordSecrets(stored.tunnels, keys);
    co_return plain;
}

// The one preferences write that replaces all three lists, sealed under key.
QCoro::Task<Result<QList<PreferenceChange>>> sealAll(Vault plain, QString key)
{
    Result<QList<VaultHost>> hosts = co_await encryptRecordSecrets(plain.hosts, key);
    if (!hosts)
        co_return hosts.error();
    Result<QList<SshKey>> sshKeys = co_await encryptRecordSecrets(plain.sshKeys, key);
    if (!sshKeys)
        co_return sshKeys.error();
    Result<QList<VpnTunnel>> tunnels = co_await encryptRecordSecrets(plain.tunnels, key);
    if (!tunnels)
        co_return tunnels.error();
    const QString hostsText = co_await encodeRecordListAsync(hosts.value());
    const QString sshKeysText = co_await encodeRecordListAsync(sshKeys.value());
    const QString tunnelsText = co_await encodeRecordListAsync(tunnels.value());
    QList<PreferenceChange> changes;
    changes.append(PreferenceChange::set(keys::vaultHosts(), hostsText));
    changes.append(PreferenceChange::set(keys::sshKeys(), sshKeysText));
    changes.append(PreferenceChange::set(keys::vpnTunnels(), tunnelsText));
    co_return changes;
}

QCoro::Task<Result<bool>> finish(PreferencesStore* prefs, SecureStore* secure)
{
    const SettingsStore settings(*prefs, *secure);
    // A keychain that cannot answer holds nothing to finish for now; every secret still opens
    // with one of the two stored keys, and the next start looks again.
    Result<std::optional<QString>> previous = co_await secure->read(keys::previousMasterKeySecure());
    if (!previous || !previous->has_value() || (*previous)->trimmed().isEmpty())
        co_return false;
    Result<std::optional<QString>> current = co_await settings.readMasterKey();
    if (!current)
        co_return current.error();
    if (!current->has_value()) {
        // Only the previous key is left: it becomes the key again.
        Result<void> restored = co_await settings.writeMasterKey(**previous);
        if (!restored)
            co_return restored.error();
        current = std::optional<QString>((*previous)->trimmed());
    }
    Result<QStringList> keys = co_await settings.readDecryptionKeys();
    if (!keys)
        co_return keys.error();
    Result<Vault> stored = co_await loadStored(prefs, settings);
    if (!stored)
        co_return stored.error();
    const Vault plain = co_await decryptAll(stored.value(), keys.value());
    Result<QList<PreferenceChange>> sealed = co_await sealAll(plain, **current);
    if (!sealed)
        co_return sealed.error();
    Result<void> written = co_await prefs->apply(sealed.value());
    if (!written)
        co_return written.error();
    // Everything is under the current key now; a failure here only leaves a harmless extra key.
    (void)co_await secure->remove(keys::previousMasterKeySecure());
    co_return true;
}

QCoro::Task<Result<MasterKeyChangeResult>> change(PreferencesStore* prefs, SecureStore* secure,
                                                  QString newKey)
{
    const QString key = newKey.trimmed();
    if (key.isEmpty())
        co_return makeError(ErrorKind::State, QStringLiteral("The master key cannot be blank."));
    Result<bool> finished = co_await finish(prefs, secure);
    if (!finished)
        co_return finished.error();

    const SettingsStore settings(*prefs, *secure);
    Result<std::optional<QString>> old = co_await settings.readMasterKey();
    if (!old)
        co_return old.error();
    const QStringList oldKeys = old->has_value() ? QStringList{**old} : QStringList();
    Result<Vault> stored = co_await loadStored(prefs, settings);
    if (!stored)
        co_return stored.error();
    const Vault plain = co_await decryptAll(stored.value(), oldKeys);
    Result<QList<PreferenceChange>> sealed = co_await sealAll(plain, key);
    if (!sealed)
        co_return sealed.error();

    // Keep the old key until the lists are written under the new one.
    if (old->has_value()) {
        Result<void> kept = co_await secure->write(keys::previousMasterKeySecure(), **old);
        if (!kept)
            co_return kept.error();
    }
    Result<void> written = co_await settings.writeMasterKey(key);
    if (!written) {
        (void)co_await secure->remove(keys::previousMasterKeySecure());
        co_return written.error();
    }
    Result<void> saved = co_await prefs->apply(sealed.value());
    if (!saved) {
        // The lists are still under the old key: put it back. Should that fail too, the previous
        // key still opens them and the next change or finishInterrupted() completes the work.
        Result<void> restored;
        if (old->has_value())
            restored = co_await settings.writeMasterKey(**old);
        else
            restored = co_await secure->remove(keys::masterKeySecure());
        if (restored)
            (void)co_await secure->remove(keys::previousMasterKeySecure());
        co_return saved.error();
    }
    (void)co_await secure->remove(keys::previousMasterKeySecure());

    MasterKeyChangeResult result;
    result.hosts = plain.hosts;
    result.sshKeys = plain.sshKeys;
    result.tunnels = plain.tunnels;
    result.masterKey = key;
    result.hadMasterKey = old->has_value();
    co_return result;
}

} // namespace

QString MasterKeyChangeResult::logMessage() const
{
    return hadMasterKey ? QStringLiteral("Master key updated: stored secrets were re-encrypted.")
                        : QStringLiteral("Master key set: stored secrets will now be encrypted.");
}

MasterKeyChange::MasterKeyChange(PreferencesStore& preferences, SecureStore& secure)
    : m_preferences(&preferences), m_secure(&secure)
{}

QCoro::Task<Result<MasterKeyChangeResult>> MasterKeyChange::run(QString newKey) const
{
    return change(m_preferences, m_secure, std::move(newKey));
}

QCoro::Task<Result<bool>> MasterKeyChange::finishInterrupted() const
{
    return finish(m_preferences, m_secure);
}

} // namespace velkor
