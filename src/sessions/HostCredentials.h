#pragma once

#include <optional>
#include <utility>

#include <QMap>
#include <QString>
#include <qcorotask.h>

#include "core/model/VaultHost.h"
#include "native/SshAuth.h"

namespace velkor {

class WorkspaceEnvironment;

// The host's chosen keychain key, opened for one connection; its texts are overwritten when the
// last copy goes.
struct HostSshKey
{
    HostSshKey() = default;
    HostSshKey(std::optional<SshAuthKey> opened, bool sealed) : key(std::move(opened)), locked(sealed) {}
    HostSshKey(const HostSshKey&) = default;
    HostSshKey(HostSshKey&&) = default;
    HostSshKey& operator=(const HostSshKey&) = default;
    HostSshKey& operator=(HostSshKey&&) = default;
    ~HostSshKey();

    // None when the host names no key, or one the keychain no longer holds.
    std::optional<SshAuthKey> key;
    // The host names a key the master key does not open (nothing may be sent in its place).
    bool locked = false;
};

// Every SSH session kind (a shell, a Docker host) opens the key chosen for its host here and packs
// its credentials with packHostAuth, so a kind cannot leave the key out.
QCoro::Task<HostSshKey> openHostSshKey(WorkspaceEnvironment& env, VaultHost host);

// The credential text of a session's SSH calls: the key, the password, every trusted host key and
// the host's algorithm preferences.
QString packHostAuth(const QMap<QString, QString>& knownHosts, const VaultHost& host,
                     const std::optional<SshAuthKey>& key);

// Why a session did not open: its key is sealed and the master key does not open it.
QString lockedHostKeyText();
// Why a session did not open: its saved password is sealed and the master key does not open it.
QString lockedPasswordText();

} // namespace velkor
