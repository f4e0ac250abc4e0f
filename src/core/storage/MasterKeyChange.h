#pragma once

#include <QList>
#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "core/model/VpnTunnel.h"

namespace velkor {

class PreferencesStore;
class SecureStore;

// What a master key change leaves for the home state's one state update.
struct MasterKeyChangeResult
{
    QList<VaultHost> hosts;    // passwords opened with the old key (those it could not open as stored)
    QList<SshKey> sshKeys;     // the same for private keys and passphrases
    QList<VpnTunnel> tunnels;  // the same for config texts
    QString masterKey;         // the new key, trimmed; empty once removed
    bool hadMasterKey = false; // a key was set before
    bool removed = false;      // the key was removed: secrets are under the vault key again

    // The info log line of the change.
    QString logMessage() const;
};

// Sets the master key, or changes it, and re-encrypts every stored secret (host passwords, SSH
// private keys and passphrases, tunnel configs) under it.
//
// It never leaves a secret under a key that is no longer stored. All three lists are
// re-encrypted in memory first; then the old key is kept in the secure store as the previous
// key, the new key is written, and the three lists are written in one atomic preferences write,
// the point of no return. A failed list write puts the old key back. Until the previous key is
// dropped at the end, loads try both keys, so a change cut off anywhere (even by a crash) leaves
// every secret readable, and finishInterrupted() completes it.
class MasterKeyChange
{
public:
    MasterKeyChange(PreferencesStore& preferences, SecureStore& secure);

    // A blank key is refused. Fails, changing nothing, when a list cannot be read or the secure
    // store refuses a key; fails with the old key restored when the lists cannot be written.
    QCoro::Task<Result<MasterKeyChangeResult>> run(QString newKey) const;
    // Removes the master key and seals every secret under the vault key again (made if need be),
    // with the same guarantees. Fails, changing nothing, when no master key is set.
    QCoro::Task<Result<MasterKeyChangeResult>> remove() const;

    // When a change was cut off (a previous key is still stored), re-encrypts everything under
    // the current key and drops the previous one. True when there was something to finish.
    // Run it at start-up, before the vault is loaded; run() does it first as well.
    QCoro::Task<Result<bool>> finishInterrupted() const;

private:
    PreferencesStore* m_preferences;
    SecureStore* m_secure;
};

} // namespace velkor
