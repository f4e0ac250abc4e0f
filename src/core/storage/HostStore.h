#pragma once

#include <optional>

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/HostGroup.h"
#include "core/model/VaultHost.h"
#include "core/storage/SettingsStore.h"

namespace velkor {

class PreferencesStore;

// Hosts ("vault_hosts_v1") and groups ("vault_groups_v1"), with the keys older versions used.
// A list that cannot be read fails; it never comes back empty in its place.
class HostStore
{
public:
    HostStore(PreferencesStore& preferences, SettingsStore settings);

    // Starts decoding both lists as soon as the store has read its file, for the peeks that follow.
    static void decodeAhead(PreferencesStore& preferences);

    const SettingsStore& settings() const { return m_settings; }

    // Passwords as stored (encrypted when a key is set) unless decryptSecrets; a password that
    // no key opens keeps its stored form.
    QCoro::Task<Result<QList<VaultHost>>> loadHosts(bool decryptSecrets = false) const;
    QCoro::Task<Result<QList<VaultHost>>> loadHostsRaw() const;
    QCoro::Task<Result<QList<HostGroup>>> loadGroups() const;
    // The lists as loadHostsRaw() and loadGroups() give them when they are under the current keys;
    // nothing when they would come from an older version's key. Never write.
    QCoro::Task<Result<std::optional<QList<VaultHost>>>> peekHostsRaw() const;
    QCoro::Task<Result<std::optional<QList<HostGroup>>>> peekGroups() const;
    // With a master key set, every non-empty password not yet encrypted is encrypted first.
    QCoro::Task<Result<void>> saveHosts(QList<VaultHost> hosts) const;
    QCoro::Task<Result<void>> saveGroups(QList<HostGroup> groups) const;

private:
    PreferencesStore* m_preferences;
    SettingsStore m_settings;
};

} // namespace velkor
