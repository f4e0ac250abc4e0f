#pragma once

#include <optional>

#include <QString>

#include "core/Result.h"
#include "core/model/Json.h"

namespace velkor {

class JsonFields;

// A key of the keychain. privateKeyPem and passphrase hold plain text or an encrypted value.
class SshKey
{
public:
    struct Fields
    {
        QString id{};
        QString name{};
        QString privateKeyPem{};
        QString passphrase{}; // empty when the key has none
        QString publicKeyOpenSsh{};
    };
    struct Changes
    {
        std::optional<QString> name{};
        std::optional<QString> privateKeyPem{};
        std::optional<QString> passphrase{};
        std::optional<QString> publicKeyOpenSsh{};
    };

    SshKey() = default;
    explicit SshKey(Fields fields) : m(std::move(fields)) {}

    const QString& id() const { return m.id; }
    const QString& name() const { return m.name; }
    const QString& privateKeyPem() const { return m.privateKeyPem; }
    const QString& passphrase() const { return m.passphrase; }
    const QString& publicKeyOpenSsh() const { return m.publicKeyOpenSsh; }
    const Fields& fields() const { return m; }

    SshKey copyWith(const Changes& changes) const;

    static Result<SshKey> fromJson(const Json& json);
    // The same from the members of an object as read, without its tree.
    static Result<SshKey> fromFields(const JsonFields& fields);
    Json toJson() const;

private:
    Fields m;
};

} // namespace velkor
