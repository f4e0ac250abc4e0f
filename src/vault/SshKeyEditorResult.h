#pragma once

#include <functional>

#include <QString>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/SshKey.h"

namespace velkor {

// What the SSH key editor answers: the name and both keys trimmed, the passphrase as typed.
struct SshKeyEditorResult
{
    QString name;
    QString privateKeyPem;
    QString passphrase;
    QString publicKeyOpenSsh;

    // The editor's fields of a stored key, and the key they make under an id.
    static SshKeyEditorResult of(const SshKey& key);
    SshKey toSshKey(const QString& id) const;
};

// What the generation dialog answers; rsaBits is 0 for every algorithm but "rsa".
struct KeyGenerationRequest
{
    QString algorithm;
    quint32 rsaBits = 0;
    QString passphrase;
};

// A key pair made by the native library.
struct GeneratedSshKey
{
    QString privateKey;
    QString publicKey;
};

// Makes a key pair (algorithm, bits, passphrase); the editor is given one so that it never reaches
// for the native library itself.
using SshKeyGenerator =
    std::function<QCoro::Task<Result<GeneratedSshKey>>(QString algorithm, quint32 bits, QString passphrase)>;

} // namespace velkor
