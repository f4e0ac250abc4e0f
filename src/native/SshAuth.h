#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <QStringView>

#include "core/Result.h"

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
// "velkor-knownhost-v1|status|id|presented|expected|".
struct KnownHostMarker
{
    QString status;    // "new" or "mismatch"
    QString hostKeyId; // the name to trust the fingerprint under (also shown as the server's name)
    QString presented; // the fingerprint the server presented
    std::optional<QString> expected; // the fingerprint trusted so far, when the marker names one

    bool isMismatch() const { return status == QLatin1String("mismatch"); }
};

// A marker only when the whole text is one, exactly as the library writes it:
// "velkor-knownhost-v1|" status "|" id "|" presented "|" expected "|", status "new" (expected
// empty) or "mismatch", a non-empty id, presented "SHA256:" with the 43 characters of unpadded
// Base64 of a SHA-256, no control characters and nothing before or after. Anything else is remote
// text that merely looks like one.
std::optional<KnownHostMarker> parseKnownHostMarker(QStringView text);

// The same for a failed call's error text: the library's error message is exactly one marker.
std::optional<KnownHostMarker> parseKnownHostMarkerError(QStringView errorText);

// The same for a failed call's Error: only a host-key failure carries a marker.
std::optional<KnownHostMarker> parseKnownHostMarkerError(const Error& error);

} // namespace velkor
