#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <QStringView>

namespace velkor {

// Trusted host keys in insertion order: host key id ("host:port") -> fingerprint ("SHA256:...").
using KnownHostList = QList<std::pair<QString, QString>>;

// What packSshAuth needs of a keychain key (SshKey's privateKeyPem and passphrase, decrypted).
struct SshAuthKey
{
    QString privateKeyPem;
    QString passphrase;
};

// The credential text of the SSH and SFTP operations: the password itself when nothing else is
// needed, else a "velkor-auth-v1|" record ("pw|" or "key|") of Base64 fields carrying the key, the
// trusted host keys (a compact JSON object) and the algorithm preferences. A password that itself
// begins with "velkor-auth-v1|" always travels in a record, so it cannot be misread.
QString packSshAuth(const KnownHostList& knownHosts, const QString& password,
                    const std::optional<SshAuthKey>& key, const QString& preferredKex = {},
                    const QString& preferredCipher = {});

// True when the text contains "velkor-knownhost-v1|" (case matters).
bool containsKnownHostMarker(QStringView text);

// The known-host marker the library puts into a shell's output or an error's text:
// "velkor-knownhost-v1|status|id|presented|expected".
struct KnownHostMarker
{
    QString status;    // "mismatch", or anything else for a key not yet trusted
    QString hostKeyId; // the name to trust the fingerprint under (also shown as the server's name)
    QString presented; // the fingerprint the server presented
    std::optional<QString> expected; // the fingerprint trusted so far, when the marker has one

    bool isMismatch() const { return status == QLatin1String("mismatch"); }
};

// The marker in a text: from its first occurrence to the text's end, trimmed, split at "|"; none
// when absent or with fewer than 4 parts.
std::optional<KnownHostMarker> parseKnownHostMarker(QStringView text);

} // namespace velkor
