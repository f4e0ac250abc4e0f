#pragma once

#include <QString>
#include <qcorotask.h>

#include "core/Result.h"

namespace velkor {

class HostStore;
class SshKeyStore;

// Whether a first master key opens every secret already stored (host passwords, SSH private keys
// and passphrases), so that a key typed on a second device matches the one that encrypted the data.
// True when nothing is encrypted. Secrets that the vault key (this machine's own key, used while no
// master key is set) opens count as opened. Fails only when a list or the vault key cannot be read.
QCoro::Task<Result<bool>> masterKeyOpensStoredSecrets(HostStore hosts, SshKeyStore keys, QString key);

} // namespace velkor
