#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

#include "ssh/SshAuth.h"
#include "ssh/SshError.h"

namespace velkor::native {

// "host:port" with the host lower-cased: the name a fingerprint is trusted under.
std::string sshHostKeyId(std::string_view host, uint16_t port);

// "SHA256:" and the unpadded Base64 of the SHA-256 of the key blob; empty when it cannot be made.
std::string sshFingerprint(ssh_key key);

// "velkor-knownhost-v1|status|id|presented|expected|". The expected part is always written
// (empty when nothing is trusted yet) and the marker ends with a separator, so a reader that
// takes it to the end of an error text still gets the presented fingerprint exactly.
std::string knownHostMarker(std::string_view status, std::string_view hostKeyId, std::string_view presented,
                            std::string_view expected);

// Checks the server's key of a connected session against the trusted keys. Fails with kind
// HostKey and the marker ("new" or "mismatch") as its message when the key is not trusted.
SshResult<void> verifySshHostKey(ssh_session session, const SshCredentials& credentials,
                                 std::string_view hostKeyId);

} // namespace velkor::native
