#pragma once

#include <QString>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/storage/HostStore.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/SshKeyStore.h"
#include "core/storage/VaultCrypto.h"
#include "core/storage/VpnTunnelStore.h"
#include "support/TestSupport.h"

namespace velkor::test {

// Every secret of the three secret lists in list order (host passwords, then each key's private
// key and passphrase, then tunnel configs): as stored, or opened as the stores open them.
inline QCoro::Task<Result<QStringList>> vaultSecrets(PreferencesStore& prefs, SettingsStore settings,
                                                     bool opened)
{
    // Plain ifs: a conditional of two tasks inside one co_await crashes when built with GCC 12.
    const SshKeyStore keyStore(prefs, settings);
    const VpnTunnelStore tunnelStore(prefs, settings);
    Result<QList<VaultHost>> hosts = co_await HostStore(prefs, settings).loadHosts(opened);
    if (!hosts)
        co_return hosts.error();
    Result<QList<SshKey>> keys = QList<SshKey>();
    if (opened)
        keys = co_await keyStore.loadKeys();
    else
        keys = co_await keyStore.loadKeysRaw();
    if (!keys)
        co_return keys.error();
    Result<QList<VpnTunnel>> tunnels = QList<VpnTunnel>();
    if (opened)
        tunnels = co_await tunnelStore.loadTunnels();
    else
        tunnels = co_await tunnelStore.loadTunnelsRaw();
    if (!tunnels)
        co_return tunnels.error();
    QStringList out;
    for (const VaultHost& h : hosts.value())
        out << h.password();
    for (const SshKey& k : keys.value())
        out << k.privateKeyPem() << k.passphrase();
    for (const VpnTunnel& t : tunnels.value())
        out << t.configText();
    co_return out;
}

// How many of the stored values are encrypted values that key opens.
inline int openedBy(const QStringList& stored, const QString& key)
{
    int opened = 0;
    for (const QString& value : stored) {
        if (VaultCrypto::isEncryptedSecret(value) && await(VaultCrypto::decryptSecret(key, value)))
            ++opened;
    }
    return opened;
}

} // namespace velkor::test
