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

// The three lists opened with the old keys and sealed under the new key: every secret of all three
// in one pass across the cores, so that no core waits at the end of one list for the next.
struct Resealed
{
    Vault plain;                     // opened (what no old key opens stays as stored)
    QList<PreferenceChange> changes; // the one preferences write that replaces all three lists
};

QCoro::Task<Result<Resealed>> resealAll(Vault stored, QStringList oldKeys, QString newKey)
{
    const QStringList hostSecrets = collectSecrets(stored.hosts);
    const QStringList keySecrets = collectSecrets(stored.sshKeys);
    const QStringList tunnelSecrets = collectSecrets(stored.tunnels);
    // Named, not temporaries inside the co_await: GCC 12 destroys those twice.
    const QStringList all = hostSecrets + keySecrets + tunnelSecrets;
    Result<QList<VaultCrypto::Resealed>> resealed = co_await VaultCrypto::resealSecrets(oldKeys, newKey, all);
    if (!resealed)
        co_return resealed.error();
    QStringList opened;
    QStringList sealed;
    for (const VaultCrypto::Resealed& r : resealed.value()) {
        opened.append(r.opened);
        sealed.append(r.sealed);
    }
    const qsizetype h = hostSecrets.size();
    const qsizetype k = keySecrets.size();
    Resealed out;
    out.plain.hosts = replaceSecrets(stored.hosts, opened.mid(0, h));
    out.plain.sshKeys = replaceSecrets(stored.sshKeys, opened.mid(h, k));
    out.plain.tunnels = replaceSecrets(stored.tunnels, opened.mid(h + k));
    const QList<VaultHost> sealedHosts = replaceSecrets(stored.hosts, sealed.mid(0, h));
    const QList<SshKey> sealedKeys = replaceSecrets(stored.sshKeys, sealed.mid(h, k));
    const QList<VpnTunnel> sealedTunnels = replaceSecrets(stored.tunnels, sealed.mid(h + k));
    const QString hostsText = co_await encodeRecordListAsync(sealedHosts);
    const QString sshKeysText = co_await encodeRecordListAsync(sealedKeys);
    const QString tunnelsText = co_await encodeRecordListAsync(sealedTunnels);
    out.changes.append(PreferenceChange::set(keys::vaultHosts(), hostsText));
    out.changes.append(PreferenceChange::set(keys::sshKeys(), sshKeysText));
    out.changes.append(PreferenceChange::set(keys::vpnTunnels(), tunnelsText));
    co_return out;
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
    Result<Resealed> sealed = co_await resealAll(stored.value(), keys.value(), **current);
    if (!sealed)
        co_return sealed.error();
    Result<void> written = co_await prefs->apply(sealed->changes);
    if (!written)
        co_return written.error();
    // Everything is under the current key now; a failure here only leaves a harmless extra key.
    (void)co_await secure->remove(keys::previousMasterKeySecure());
    co_return true;
}

// Sets or changes the master key to newKey, or with none removes it and seals under the vault key.
QCoro::Task<Result<MasterKeyChangeResult>> change(PreferencesStore* prefs, SecureStore* secure,
                                                  std::optional<QString> newKey)
{
    const QString key = newKey ? newKey->trimmed() : QString();
    if (newKey && key.isEmpty())
        co_return makeError(ErrorKind::State, QStringLiteral("The master key cannot be blank."));
    Result<bool> finished = co_await finish(prefs, secure);
    if (!finished)
        co_return finished.error();

    const SettingsStore settings(*prefs, *secure);
    Result<std::optional<QString>> old = co_await settings.readMasterKey();
    if (!old)
        co_return old.error();
    if (!newKey && !old->has_value())
        co_return makeError(ErrorKind::State, QStringLiteral("No master key is set."));
    // Without a master key the secrets are under the vault key, which stays stored for a return
    // to it; a plain secret from an older version is sealed here too.
    // Plain ifs: GCC 12 destroys the temporaries of a co_await inside a conditional twice.
    std::optional<QString> vault;
    if (newKey) {
        Result<std::optional<QString>> stored = co_await settings.readVaultKey();
        if (!stored)
            co_return stored.error();
        vault = stored.value();
    } else {
        Result<QString> made = co_await settings.makeVaultKey();
        if (!made)
            co_return made.error();
        vault = made.value();
    }
    QStringList oldKeys;
    if (old->has_value())
        oldKeys.append(**old);
    if (vault && !oldKeys.contains(*vault))
        oldKeys.append(*vault);
    const QString sealingKey = newKey ? key : *vault;
    Result<Vault> stored = co_await loadStored(prefs, settings);
    if (!stored)
        co_return stored.error();
    Result<Resealed> sealed = co_await resealAll(stored.value(), oldKeys, sealingKey);
    if (!sealed)
        co_return sealed.error();
    const Vault& plain = sealed->plain;

    // Keep the old key until the lists are written under the new one.
    if (old->has_value()) {
        Result<void> kept = co_await secure->write(keys::previousMasterKeySecure(), **old);
        if (!kept)
            co_return kept.error();
    }
    Result<void> written;
    if (newKey) {
        written = co_await settings.writeMasterKey(key);
    } else {
        written = co_await secure->remove(keys::masterKeySecure());
        if (written)
            (void)co_await prefs->remove(keys::masterKeyLegacyPreference());
    }
    if (!written) {
        (void)co_await secure->remove(keys::previousMasterKeySecure());
        co_return written.error();
    }
    Result<void> saved = co_await prefs->apply(sealed->changes);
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
    result.removed = !newKey;
    co_return result;
}

} // namespace

QString MasterKeyChangeResult::logMessage() const
{
    if (removed)
        return QStringLiteral("Master key removed: stored secrets are sealed with this device's own key.");
    return hadMasterKey ? QStringLiteral("Master key updated: stored secrets were re-encrypted.")
                        : QStringLiteral("Master key set: stored secrets will now be encrypted.");
}

MasterKeyChange::MasterKeyChange(PreferencesStore& preferences, SecureStore& secure)
    : m_preferences(&preferences), m_secure(&secure)
{}

QCoro::Task<Result<MasterKeyChangeResult>> MasterKeyChange::run(QString newKey) const
{
    return change(m_preferences, m_secure, std::optional<QString>(std::move(newKey)));
}

QCoro::Task<Result<MasterKeyChangeResult>> MasterKeyChange::remove() const
{
    return change(m_preferences, m_secure, std::nullopt);
}

QCoro::Task<Result<bool>> MasterKeyChange::finishInterrupted() const
{
    return finish(m_preferences, m_secure);
}

} // namespace velkor
