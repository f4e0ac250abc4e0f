#pragma once

#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"

namespace velkor {

class HostStore;
class SshKeyStore;
class VpnTunnelStore;

// Whether a first master key opens every secret already stored (host passwords, SSH private keys
// and passphrases), so that a key typed on a second device matches the one that encrypted the data.
// True when nothing is encrypted. Secrets that the vault key (this machine's own key, used while no
// master key is set) opens count as opened. Fails only when a list or the vault key cannot be read.
QCoro::Task<Result<bool>> masterKeyOpensStoredSecrets(HostStore hosts, SshKeyStore keys, QString key);

// The stored secrets that are sealed and that none of keys opens: host passwords, SSH private keys
// and passphrases, tunnel configs, as stored. Fails only when a list cannot be read.
QCoro::Task<Result<QStringList>> sealedStoredSecrets(HostStore hosts, SshKeyStore keys,
                                                     VpnTunnelStore tunnels, QStringList knownKeys);
// Whether key opens at least one of the sealed values: a key that opens none is the wrong key.
QCoro::Task<bool> keyOpensAnySecret(QString key, QStringList sealed);

} // namespace velkor
