#include "vault/SshKeyEditorResult.h"

namespace velkor {

SshKeyEditorResult SshKeyEditorResult::of(const SshKey& key)
{
    return {key.name(), key.privateKeyPem(), key.passphrase(), key.publicKeyOpenSsh()};
}

SshKey SshKeyEditorResult::toSshKey(const QString& id) const
{
    return SshKey({.id = id,
                   .name = name,
                   .privateKeyPem = privateKeyPem,
                   .passphrase = passphrase,
                   .publicKeyOpenSsh = publicKeyOpenSsh});
}

} // namespace velkor
