/*
 * Loads and stores keychain keys as JSON and makes edited copies of them. Both loading routes meet
 * in one routine that reads five texts through a JsonFieldReader and then checks it for an error.
 * Key material passes through as held: nothing here encrypts or decrypts it.
 */
#include "core/model/SshKey.h"

#include <nlohmann/json.hpp>

#include "core/model/JsonFieldReader.h"

namespace velkor {
namespace {

Result<SshKey> readKey(JsonFieldReader& r)
{
    SshKey key({
        .id = r.text("id"),
        .name = r.text("name"),
        .privateKeyPem = r.text("privateKeyPem"),
        .passphrase = r.text("passphrase"),
        .publicKeyOpenSsh = r.text("publicKeyOpenSsh"),
    });
    if (r.error())
        return *r.error();
    return key;
}

} // namespace

SshKey SshKey::copyWith(const Changes& changes) const
{
    // The id cannot be changed, so a copy stands for the same key. Setting the passphrase to an
    // empty text removes it, while leaving it unset keeps it.
    Fields f = m;
    f.name = changes.name.value_or(f.name);
    f.privateKeyPem = changes.privateKeyPem.value_or(f.privateKeyPem);
    f.passphrase = changes.passphrase.value_or(f.passphrase);
    f.publicKeyOpenSsh = changes.publicKeyOpenSsh.value_or(f.publicKeyOpenSsh);
    return SshKey(std::move(f));
}

Result<SshKey> SshKey::fromJson(const Json& json)
{
    JsonFieldReader r(json, "SshKey");
    return readKey(r);
}

Result<SshKey> SshKey::fromFields(const JsonFields& fields)
{
    JsonFieldReader r(fields, "SshKey");
    return readKey(r);
}

Json SshKey::toJson() const
{
    Json json = Json::object();
    json["id"] = toJsonText(m.id);
    json["name"] = toJsonText(m.name);
    json["privateKeyPem"] = toJsonText(m.privateKeyPem);
    json["passphrase"] = toJsonText(m.passphrase);
    json["publicKeyOpenSsh"] = toJsonText(m.publicKeyOpenSsh);
    return json;
}

} // namespace velkor
