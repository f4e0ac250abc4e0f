/*
 * Loads and saves the key list through the shared secret-list helpers, giving them its settings so
 * that each call can fetch keys afresh.
 */
#include "core/storage/SshKeyStore.h"

#include "core/storage/StorageKeys.h"
#include "core/storage/VaultListIo.h"

namespace velkor {

SshKeyStore::SshKeyStore(PreferencesStore& preferences, SettingsStore settings)
    : m_preferences(&preferences), m_settings(settings)
{}

QCoro::Task<Result<QList<SshKey>>> SshKeyStore::loadKeys() const
{
    // The empty list means no legacy keys; the last flag alone separates this from loadKeysRaw().
    return loadSecretList<SshKey>(m_preferences, m_settings, keys::sshKeys(), {}, true, true);
}

QCoro::Task<Result<QList<SshKey>>> SshKeyStore::loadKeysRaw() const
{
    return loadSecretList<SshKey>(m_preferences, m_settings, keys::sshKeys(), {}, true, false);
}

QCoro::Task<Result<void>> SshKeyStore::saveKeys(QList<SshKey> keys) const
{
    return saveSecretList(m_preferences, m_settings, keys::sshKeys(), std::move(keys));
}

} // namespace velkor
