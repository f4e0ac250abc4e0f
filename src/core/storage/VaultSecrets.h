#pragma once

#include <array>

#include <QList>
#include <QStringList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "core/model/VpnTunnel.h"
#include "core/storage/VaultCrypto.h"

namespace velkor {

// Which fields of a record are secrets, in the order they are processed.
template<typename Record> struct SecretFields;

template<> struct SecretFields<VaultHost>
{
    static constexpr std::array members{&VaultHost::Fields::password};
};

template<> struct SecretFields<SshKey>
{
    static constexpr std::array members{&SshKey::Fields::privateKeyPem, &SshKey::Fields::passphrase};
};

template<> struct SecretFields<VpnTunnel>
{
    static constexpr std::array members{&VpnTunnel::Fields::configText};
};

template<typename Record> QStringList collectSecrets(const QList<Record>& records)
{
    QStringList secrets;
    secrets.reserve(records.size() * qsizetype(SecretFields<Record>::members.size()));
    for (const Record& record : records) {
        for (auto member : SecretFields<Record>::members)
            secrets.append(record.fields().*member);
    }
    return secrets;
}

// Whether any secret is non-empty and not sealed yet.
template<typename Record> bool hasPlainSecrets(const QList<Record>& records)
{
    for (const Record& record : records) {
        for (auto member : SecretFields<Record>::members) {
            const QString& secret = record.fields().*member;
            if (!secret.isEmpty() && !VaultCrypto::isEncryptedSecret(secret))
                return true;
        }
    }
    return false;
}

template<typename Record>
QList<Record> replaceSecrets(const QList<Record>& records, const QStringList& secrets)
{
    QList<Record> out;
    out.reserve(records.size());
    qsizetype i = 0;
    for (const Record& record : records) {
        typename Record::Fields fields = record.fields();
        for (auto member : SecretFields<Record>::members)
            fields.*member = secrets[i++];
        out.append(Record(std::move(fields)));
    }
    return out;
}

// Decrypts every encrypted secret with the first key that opens it; a secret that none opens
// keeps its stored, encrypted form, so that a later save writes it back unchanged.
template<typename Record>
QCoro::Task<QList<Record>> decryptRecordSecrets(QList<Record> records, QStringList keys)
{
    const QStringList stored = collectSecrets(records);
    const QList<std::optional<QString>> opened = co_await VaultCrypto::decryptSecrets(keys, stored);
    QStringList secrets;
    secrets.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i)
        secrets.append(opened[i].value_or(stored[i]));
    co_return replaceSecrets(records, secrets);
}

// Encrypts every non-empty secret that is not encrypted yet.
template<typename Record>
QCoro::Task<Result<QList<Record>>> encryptRecordSecrets(QList<Record> records, QString masterKey)
{
    const QStringList secrets = collectSecrets(records);
    Result<QStringList> sealed = co_await VaultCrypto::encryptPlainSecrets(masterKey, secrets);
    if (!sealed)
        co_return sealed.error();
    co_return replaceSecrets(records, sealed.value());
}

} // namespace velkor
