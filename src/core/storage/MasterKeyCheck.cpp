/*
 * Tests keys by trial decryption against the encrypted secrets in the stored lists. Each list is
 * loaded raw and flattened to its secrets, and the encrypted ones go to VaultCrypto in one batch,
 * which returns an optional per value, empty where no candidate key fitted. A list that fails to
 * load ends the check with its error, so it is not mistaken for a list without secrets.
 */
#include "core/storage/MasterKeyCheck.h"

#include "core/storage/HostStore.h"
#include "core/storage/SshKeyStore.h"
#include "core/storage/VaultCrypto.h"
#include "core/storage/VaultSecrets.h"
#include "core/storage/VpnTunnelStore.h"

namespace velkor {

namespace {

// The sealed secrets the host and key lists hold, as stored.
QCoro::Task<Result<QStringList>> sealedHostAndKeySecrets(HostStore hosts, SshKeyStore keys)
{
    Result<QList<VaultHost>> storedHosts = co_await hosts.loadHostsRaw();
    if (!storedHosts)
        co_return storedHosts.error();
    Result<QList<SshKey>> storedKeys = co_await keys.loadKeysRaw();
    if (!storedKeys)
        co_return storedKeys.error();
    QStringList sealed;
    // A secret stored in plain text says nothing about a key, so it is left out of the test.
    for (const QString& secret : collectSecrets(storedHosts.value()) + collectSecrets(storedKeys.value())) {
        if (VaultCrypto::isEncryptedSecret(secret))
            sealed.append(secret);
    }
    co_return sealed;
}

} // namespace

QCoro::Task<Result<bool>> masterKeyOpensStoredSecrets(HostStore hosts, SshKeyStore keys, QString key)
{
    const SettingsStore settings = hosts.settings();
    Result<std::optional<QString>> vaultKey = co_await settings.readVaultKey();
    if (!vaultKey)
        co_return vaultKey.error();
    Result<QStringList> sealed = co_await sealedHostAndKeySecrets(hosts, keys);
    if (!sealed)
        co_return sealed.error();
    const QStringList encrypted = sealed.value();
    // All at once across the cores: each value has its own derivation.
    // A named list: GCC 12 cannot keep an initializer list's array across a co_await.
    QStringList candidate;
    // The vault key first: what this machine sealed itself is the common case.
    if (vaultKey->has_value())
        candidate.append(**vaultKey);
    // Tried exactly as passed, while keyOpensAnySecret() trims its key first.
    candidate.append(key);
    const QList<std::optional<QString>> opened = co_await VaultCrypto::decryptSecrets(candidate, encrypted);
    // One value that neither key opens decides it: two secrets under the vault key and a third
    // under some other key give false.
    for (const std::optional<QString>& value : opened) {
        if (!value)
            co_return false;
    }
    co_return true;
}

QCoro::Task<Result<QStringList>> sealedStoredSecrets(HostStore hosts, SshKeyStore keys,
                                                     VpnTunnelStore tunnels, QStringList knownKeys)
{
    Result<QStringList> hostAndKeySecrets = co_await sealedHostAndKeySecrets(hosts, keys);
    if (!hostAndKeySecrets)
        co_return hostAndKeySecrets.error();
    Result<QList<VpnTunnel>> storedTunnels = co_await tunnels.loadTunnelsRaw();
    if (!storedTunnels)
        co_return storedTunnels.error();
    QStringList sealed = hostAndKeySecrets.value();
    for (const QString& secret : collectSecrets(storedTunnels.value())) {
        if (VaultCrypto::isEncryptedSecret(secret))
            sealed.append(secret);
    }
    // With no known keys, everything sealed counts as unopened and needs no decryption.
    if (sealed.isEmpty() || knownKeys.isEmpty())
        co_return sealed;
    const QList<std::optional<QString>> opened = co_await VaultCrypto::decryptSecrets(knownKeys, sealed);
    QStringList closed;
    // Results are matched to stored texts by index: for three sealed values of which only the
    // second stays shut, the list returned is just sealed[1].
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        if (!opened.value(i))
            closed.append(sealed[i]);
    }
    co_return closed;
}

QCoro::Task<bool> keyOpensAnySecret(QString key, QStringList sealed)
{
    // With nothing sealed no key can prove itself, so false then does not mean that the key is
    // wrong.
    if (key.trimmed().isEmpty() || sealed.isEmpty())
        co_return false;
    QStringList keys;
    keys.append(key.trimmed());
    const QList<std::optional<QString>> opened = co_await VaultCrypto::decryptSecrets(keys, sealed);
    for (const std::optional<QString>& value : opened) {
        if (value)
            co_return true;
    }
    co_return false;
}

} // namespace velkor
