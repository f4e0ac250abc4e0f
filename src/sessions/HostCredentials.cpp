/*
 * Opens the SSH key a host names and packs it with the password, the known host keys and the
 * algorithm preferences into one credential text. Opening ends in one of three results: no key, a
 * locked key, or the opened texts. Only the opened texts can go into the packing, and they are
 * overwritten when their holder is destroyed.
 */
#include "sessions/HostCredentials.h"

#include "sessions/WorkspaceEnvironment.h"

namespace velkor {

QCoro::Task<HostSshKey> openHostSshKey(WorkspaceEnvironment& env, VaultHost host)
{
    // An id of only spaces counts as no key, but the search below compares the id untrimmed.
    const QString keyId = host.sshKeyId().value_or(QString());
    if (keyId.trimmed().isEmpty())
        co_return HostSshKey{};
    for (const SshKey& k : env.sshKeys()) {
        if (k.id() != keyId)
            continue;
        std::optional<QString> pem = co_await env.openStoredSecret(k.privateKeyPem());
        std::optional<QString> passphrase = co_await env.openStoredSecret(k.passphrase());
        // One text that does not open locks the whole key, so a readable key with a sealed
        // passphrase is not half used.
        if (!pem || !passphrase)
            co_return HostSshKey{std::nullopt, true};
        co_return HostSshKey{SshAuthKey{*pem, *passphrase}, false};
    }
    co_return HostSshKey{};
}

QString packHostAuth(const QMap<QString, QString>& knownHosts, const VaultHost& host,
                     const std::optional<SshAuthKey>& key)
{
    KnownHostList known;
    // QMap iterates in key order, so equal maps give the same list order.
    for (auto it = knownHosts.cbegin(); it != knownHosts.cend(); ++it)
        known.append({it.key(), it.value()});
    return packSshAuth(known, host.password(), key, host.sshPreferredKex(), host.sshPreferredCipher());
}

HostSshKey::~HostSshKey()
{
    // Shared copies detach on the first fill; the last holder overwrites the text itself.
    if (key) {
        // A moved-from optional stays engaged, so this also runs on what a move left behind.
        key->privateKeyPem.fill(QChar(0));
        key->passphrase.fill(QChar(0));
    }
}

QString lockedHostKeyText()
{
    return QStringLiteral("The SSH key of this host is encrypted and the master key is not set or does not "
                          "open it. Enter the master key in Settings, then open the host again.");
}

QString lockedPasswordText()
{
    return QStringLiteral(
        "The saved password of this host is encrypted and the master key is not set or does not "
        "open it. Enter the master key in Settings, then open the host again.");
}

} // namespace velkor
