#include "files/CurrentHost.h"

#include "core/storage/VaultCrypto.h"
#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

VaultHost currentHost(const WorkspaceEnvironment& environment, const VaultHost& sessionHost)
{
    const std::optional<VaultHost> vault = environment.vaultHost(sessionHost.id());
    if (!vault)
        return sessionHost;
    VaultHost::Fields f = vault->fields();
    f.kind = sessionHost.kind();
    // A stored password is sealed; only the one opened when the session started is sent.
    if (!sessionHost.password().isEmpty() || f.password.startsWith(VaultCrypto::prefix()))
        f.password = sessionHost.password();
    return VaultHost(std::move(f));
}

} // namespace velkor
