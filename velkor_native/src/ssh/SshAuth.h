#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libssh/libssh.h>

#include "ssh/SshError.h"
#include "ssh/SshWait.h"

namespace velkor::native {

// What the app's credential text carries: a plain password, or a "velkor-auth-v1|" record
// with a private key, trusted host keys and algorithm preferences.
struct SshCredentials
{
    std::string password;
    std::string privateKeyPem; // empty: no key
    std::string passphrase;
    std::vector<std::pair<std::string, std::string>> knownHosts; // host key id -> trusted fingerprint
    std::string preferredKex;
    std::string preferredCipher;

    bool hasKey() const { return !privateKeyPem.empty(); }
    // The fingerprint trusted for this host key id, or nullptr.
    const std::string* trustedFingerprint(std::string_view hostKeyId) const;
};

// Parses the credential text. A text that starts with the record prefix but is not a
// well-formed record fails (the app never sends such a text as a plain password).
SshResult<SshCredentials> parseSshAuth(std::string_view text);

// Authenticates a connected session whose host key has been verified: key (with its
// passphrase), then password, then keyboard-interactive answered with the password.
// The session must be in non-blocking mode.
SshResult<void> authenticateSsh(ssh_session session, const SshCredentials& credentials, const SshWait& wait,
                                std::string_view who);

} // namespace velkor::native
