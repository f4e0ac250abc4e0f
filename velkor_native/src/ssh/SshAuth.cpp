/*
 * Turns the credential text into SshCredentials and logs a session in with them. parseSshAuth()
 * splits a record at its bars and decodes the fields; the host keys it collects are looked up
 * through trustedFingerprint(). authenticateSsh() starts with the none method, which makes the
 * server's method list available, then tries the key, the password and keyboard-interactive until
 * one succeeds. An authentication error ends the attempt, while a refused method lets the next one
 * run.
 */
#include "ssh/SshAuth.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "common/Base64.h"

namespace velkor::native {
namespace {

constexpr std::string_view recordPrefix = "velkor-auth-v1|";

// Keeps empty fields: "a||b" gives three parts and a trailing separator gives an empty last one,
// so the part counts in parseSshAuth() hold when fields are left blank. The parts are views into
// text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

SshError malformed(std::string_view what)
{
    return {SshErrorKind::Input, "Malformed SSH credential text (" + std::string(what) + ")"};
}

// An empty field is valid and means the value was not given. On failure out keeps its old value.
bool decodeField(std::string_view field, std::string& out)
{
    if (field.empty()) {
        out.clear();
        return true;
    }
    auto decoded = base64Decode(field);
    if (!decoded)
        return false;
    out = std::move(*decoded);
    return true;
}

// An empty field means no trusted keys. Pairs added before a bad entry stay in creds, so the
// caller must drop creds on failure, as parseSshAuth() does.
bool decodeKnownHosts(std::string_view field, SshCredentials& creds)
{
    if (field.empty())
        return true;
    std::string text;
    if (!decodeField(field, text))
        return false;
    // The last argument turns exceptions off: broken JSON gives a discarded value, which the
    // object check rejects as well.
    const auto json = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!json.is_object())
        return false;
    for (const auto& [id, fingerprint] : json.items()) {
        if (!fingerprint.is_string())
            return false;
        creds.knownHosts.emplace_back(id, fingerprint.get<std::string>());
    }
    return true;
}

struct KeyDeleter
{
    void operator()(ssh_key key) const { ssh_key_free(key); }
};

std::string methodNames(int methods)
{
    std::string names;
    auto add = [&](int bit, std::string_view name) {
        if (methods & bit) {
            if (!names.empty())
                names += ", ";
            names += name;
        }
    };
    add(SSH_AUTH_METHOD_PUBLICKEY, "publickey");
    add(SSH_AUTH_METHOD_PASSWORD, "password");
    add(SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive");
    add(SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic");
    add(SSH_AUTH_METHOD_HOSTBASED, "hostbased");
    return names.empty() ? std::string("none") : names;
}

// Runs one non-blocking authentication step to its end.
SshResult<int> authStep(ssh_session session, const SshWait& wait, const auto& step)
{
    // The authentication calls report that they would block with SSH_AUTH_AGAIN, not with the
    // SSH_AGAIN of ssh_connect(), so the code is passed along.
    return driveSsh(session, wait, SSH_AUTH_AGAIN, step, "authentication");
}

} // namespace

// The first entry with this id wins. The pointer leads into knownHosts and is valid only until
// that list changes or the credentials go away.
const std::string* SshCredentials::trustedFingerprint(std::string_view hostKeyId) const
{
    for (const auto& [id, fingerprint] : knownHosts)
        if (id == hostKeyId)
            return &fingerprint;
    return nullptr;
}

SshResult<SshCredentials> parseSshAuth(std::string_view text)
{
    SshCredentials creds;
    // Text without the prefix is the password as it stands, bars included.
    if (!text.starts_with(recordPrefix)) {
        creds.password = std::string(text);
        return creds;
    }
    // The prefix counts as part 0 and the form as part 1, so a password record with its four
    // fields has 6 parts.
    const auto parts = split(text, '|');
    if (parts.size() < 2)
        return malformed("no form");
    if (parts[1] == "pw") {
        if (parts.size() != 6)
            return malformed("password record");
        if (!decodeField(parts[2], creds.password))
            return malformed("password");
        if (!decodeKnownHosts(parts[3], creds))
            return malformed("trusted host keys");
        if (!decodeField(parts[4], creds.preferredKex) || !decodeField(parts[5], creds.preferredCipher))
            return malformed("algorithm preferences");
        return creds;
    }
    if (parts[1] == "key") {
        // The short form ends with the password. The long one adds host keys, key exchange and
        // cipher, which stay empty for a short record.
        if (parts.size() != 5 && parts.size() != 8)
            return malformed("key record");
        if (!decodeField(parts[2], creds.privateKeyPem) || !decodeField(parts[3], creds.passphrase))
            return malformed("private key");
        if (!decodeField(parts[4], creds.password))
            return malformed("password");
        if (parts.size() == 8) {
            if (!decodeKnownHosts(parts[5], creds))
                return malformed("trusted host keys");
            if (!decodeField(parts[6], creds.preferredKex) || !decodeField(parts[7], creds.preferredCipher))
                return malformed("algorithm preferences");
        }
        return creds;
    }
    return malformed("unknown form");
}

SshResult<void> authenticateSsh(ssh_session session, const SshCredentials& creds, const SshWait& wait,
                                std::string_view who)
{
    // libssh knows the server's methods only after this request. A server that needs no
    // credentials accepts it right here.
    auto rc = authStep(session, wait, [&] { return ssh_userauth_none(session, nullptr); });
    if (!rc)
        return rc.error();
    if (rc.value() == SSH_AUTH_SUCCESS)
        return {};
    int methods = ssh_userauth_list(session, nullptr);
    // Kept for the final message, as methods can be replaced after a partial success.
    const int offered = methods;
    std::string tried;
    std::string keyProblem;
    auto note = [&](std::string_view method) {
        if (!tried.empty())
            tried += ", ";
        tried += method;
    };
    // Sorts out a step that did not succeed; nullopt means go on with the next method. After a
    // partial success the server wants a further method, so the list is read again: a key followed
    // by a password works within one call.
    auto failed = [&](int code) -> std::optional<SshError> {
        if (code == SSH_AUTH_ERROR)
            return SshError{SshErrorKind::Protocol, "Authentication error: " + toValidUtf8Error(session)};
        if (code == SSH_AUTH_PARTIAL)
            methods = ssh_userauth_list(session, nullptr);
        return std::nullopt;
    };

    if (creds.hasKey() && (methods & SSH_AUTH_METHOD_PUBLICKEY)) {
        ssh_key raw = nullptr;
        const char* passphrase = creds.passphrase.empty() ? nullptr : creds.passphrase.c_str();
        if (ssh_pki_import_privkey_base64(creds.privateKeyPem.c_str(), passphrase, nullptr, nullptr, &raw) !=
            SSH_OK) {
            // An unreadable key does not end the attempt, since the password may still work. The
            // reason is shown only if everything fails.
            keyProblem = creds.passphrase.empty()
                             ? "the private key could not be read (it may need a passphrase)"
                             : "the private key could not be read (wrong passphrase or unsupported format)";
        } else {
            // Frees the key on each return below; it must outlive the step, which may call the
            // lambda several times.
            std::unique_ptr<ssh_key_struct, KeyDeleter> key(raw);
            note("publickey");
            rc = authStep(session, wait, [&] { return ssh_userauth_publickey(session, nullptr, key.get()); });
            if (!rc)
                return rc.error();
            if (rc.value() == SSH_AUTH_SUCCESS)
                return {};
            if (auto err = failed(rc.value()))
                return *err;
        }
    }
    if (!creds.password.empty() && (methods & SSH_AUTH_METHOD_PASSWORD)) {
        note("password");
        rc = authStep(session, wait,
                      [&] { return ssh_userauth_password(session, nullptr, creds.password.c_str()); });
        if (!rc)
            return rc.error();
        if (rc.value() == SSH_AUTH_SUCCESS)
            return {};
        if (auto err = failed(rc.value()))
            return *err;
    }
    // Also runs after a refused password, because some servers check passwords only through this
    // method.
    if (!creds.password.empty() && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
        note("keyboard-interactive");
        // Every prompt is answered with the password; the server sends an empty round at the end.
        for (int round = 0; round < 8; ++round) {
            // Sends the answers of the previous round and fetches the next prompts. SSH_AUTH_INFO
            // means there are prompts to answer; another code ends the loop. If the server still
            // asks in the eighth round, the code stays SSH_AUTH_INFO and the login counts as
            // failed.
            rc = authStep(session, wait, [&] { return ssh_userauth_kbdint(session, nullptr, nullptr); });
            if (!rc)
                return rc.error();
            if (rc.value() != SSH_AUTH_INFO)
                break;
            const int prompts = ssh_userauth_kbdint_getnprompts(session);
            for (int i = 0; i < prompts; ++i)
                if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), creds.password.c_str()) <
                    0)
                    return SshError{SshErrorKind::Protocol,
                                    "Authentication error: " + toValidUtf8Error(session)};
        }
        if (rc.value() == SSH_AUTH_SUCCESS)
            return {};
        if (auto err = failed(rc.value()))
            return *err;
    }

    // With only a password at hand and a server that offers just publickey, nothing was tried and
    // the text names publickey as the offer.
    std::string message = "Authentication failed for " + std::string(who);
    if (tried.empty())
        message += ": no usable credential for the methods the server offers (" + methodNames(offered) + ")";
    else
        message += " (tried " + tried + ")";
    if (!keyProblem.empty())
        message += "; " + keyProblem;
    return SshError{SshErrorKind::Auth, message};
}

} // namespace velkor::native
