/*
 * Ties the hosts and groups lists to their storage keys and leaves the reading and writing to the
 * shared list functions. Hosts are loaded and saved through the variants that take the settings,
 * since they hold passwords; groups use the plain ones. The store keeps a bare pointer to the
 * preferences, which must outlive it and its running tasks.
 */
#include "core/storage/HostStore.h"

#include "core/storage/StorageKeys.h"
#include "core/storage/VaultListIo.h"

namespace velkor {

HostStore::HostStore(PreferencesStore& preferences, SettingsStore settings)
    : m_preferences(&preferences), m_settings(settings)
{}

QCoro::Task<Result<QList<VaultHost>>> HostStore::loadHosts(bool decryptSecrets) const
{
    return loadSecretList<VaultHost>(m_preferences, m_settings, keys::vaultHosts(), keys::vaultHostsLegacy(),
                                     false, decryptSecrets);
}

QCoro::Task<Result<QList<VaultHost>>> HostStore::loadHostsRaw() const
{
    return loadHosts(false);
}

QCoro::Task<Result<QList<HostGroup>>> HostStore::loadGroups() const
{
    return loadPlainList<HostGroup>(m_preferences, keys::vaultGroups(), keys::vaultGroupsLegacy());
}

void HostStore::decodeAhead(PreferencesStore& preferences)
{
    // Types and keys have to be those the two peeks use, or the peeks would not find the work done
    // here.
    decodeListAhead<VaultHost>(&preferences, keys::vaultHosts());
    decodeListAhead<HostGroup>(&preferences, keys::vaultGroups());
}

QCoro::Task<Result<std::optional<QList<VaultHost>>>> HostStore::peekHostsRaw() const
{
    // The plain variant is enough for hosts here: passwords stay in their stored form, so no
    // settings are needed.
    return peekPlainList<VaultHost>(m_preferences, keys::vaultHosts());
}

QCoro::Task<Result<std::optional<QList<HostGroup>>>> HostStore::peekGroups() const
{
    return peekPlainList<HostGroup>(m_preferences, keys::vaultGroups());
}

QCoro::Task<Result<void>> HostStore::saveHosts(QList<VaultHost> hosts) const
{
    return saveSecretList(m_preferences, m_settings, keys::vaultHosts(), std::move(hosts));
}

QCoro::Task<Result<void>> HostStore::saveGroups(QList<HostGroup> groups) const
{
    return savePlainList(m_preferences, keys::vaultGroups(), std::move(groups));
}

} // namespace velkor
