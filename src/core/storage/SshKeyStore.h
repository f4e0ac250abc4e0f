#pragma once

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/SshKey.h"
#include "core/storage/SettingsStore.h"

namespace velkor {

class PreferencesStore;

// The keychain ("keychain_ssh_keys_v1"). Keys with a blank id are dropped on load.
class SshKeyStore
{
public:
    SshKeyStore(PreferencesStore& preferences, SettingsStore settings);

    // Private keys and passphrases decrypted; those no key opens keep their stored form.
    QCoro::Task<Result<QList<SshKey>>> loadKeys() const;
    // As stored, nothing decrypted.
    QCoro::Task<Result<QList<SshKey>>> loadKeysRaw() const;
    // With a master key set, non-empty private keys and passphrases are encrypted first.
    QCoro::Task<Result<void>> saveKeys(QList<SshKey> keys) const;

private:
    PreferencesStore* m_preferences;
    SettingsStore m_settings;
};

} // namespace velkor
