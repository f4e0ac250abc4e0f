/*
 * Decides whether the key a server presents is the one trusted for its host and port.
 * verifySshHostKey() fingerprints the key, looks up the trusted text by id and compares the two.
 * Anything but a match is an error, and for an unknown or different key its message is a marker
 * that carries the id and the fingerprints.
 */
#include "ssh/SshHostKey.h"

#include <algorithm>
#include <cctype>

#include "common/Base64.h"
#include "ssh/KnownHostPrefixGuard.h"

namespace velkor::native {
namespace {

std::string_view trimmed(std::string_view s)
{
    // The cast matters: std::isspace is undefined for negative char values, which bytes above 127
    // can be.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string sshHostKeyId(std::string_view host, uint16_t port)
{
    // "Example.COM" with port 22 becomes "example.com:22", so the spelling of the host does not
    // create a second identity.
    std::string id(host);
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id + ':' + std::to_string(port);
}

std::string sshFingerprint(ssh_key key)
{
    unsigned char* hash = nullptr;
    size_t len = 0;
    if (!key || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != SSH_OK)
        return {};
    std::string fp =
        "SHA256:" + base64Encode(std::string_view(reinterpret_cast<const char*>(hash), len), false);
    // libssh allocated the hash, so it is released here, after the text has been built from it.
    ssh_clean_pubkey_hash(&hash);
    return fp;
}

std::string knownHostMarker(std::string_view status, std::string_view hostKeyId, std::string_view presented,
                            std::string_view expected)
{
    std::string marker(kKnownHostMarkerPrefix);
    // Status "new", id "h:22", presented "SHA256:x" and an empty expected part give
    // "new|h:22|SHA256:x||" after the prefix.
    marker.append(status).append("|").append(hostKeyId).append("|").append(presented).append("|");
    marker.append(expected).append("|");
    return marker;
}

SshResult<void> verifySshHostKey(ssh_session session, const SshCredentials& credentials,
                                 std::string_view hostKeyId)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK)
        return SshError{SshErrorKind::Protocol, "The server sent no host key: " + toValidUtf8Error(session)};
    const std::string presented = sshFingerprint(key);
    ssh_key_free(key);
    // Refused before the lookup, so an empty fingerprint can never equal an empty trusted entry.
    if (presented.empty())
        return SshError{SshErrorKind::Protocol, "The server's host key could not be read"};
    const std::string* trusted = credentials.trustedFingerprint(hostKeyId);
    if (!trusted)
        return SshError{SshErrorKind::HostKey, knownHostMarker("new", hostKeyId, presented, "")};
    // Only surrounding white space of the stored text is forgiven; the rest must match exactly, as
    // Base64 is case-sensitive.
    if (trimmed(*trusted) != presented)
        return SshError{SshErrorKind::HostKey,
                        knownHostMarker("mismatch", hostKeyId, presented, trimmed(*trusted))};
    return {};
}

} // namespace velkor::native
