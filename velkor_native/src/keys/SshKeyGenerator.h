#pragma once

#include <cstdint>
#include <string>

namespace velkor::native {

// A new SSH key pair made with libssh. The private key is OpenSSH's own format for ed25519 and PKCS#8
// PEM for RSA and ECDSA (encrypted when a passphrase is given); OpenSSH, libssh and `ssh-keygen -y`
// read both. The public key is the OpenSSH one-line form "<type> <base64>".
struct SshKeyPair
{
    std::string privateKey;
    std::string publicKey;
};

class SshKeyGenerator
{
public:
    // algorithm: "ed25519", "rsa" (bits 2048, 3072 or 4096), "ecdsa-p256", "ecdsa-p384", "ecdsa-p521";
    // bits is read for "rsa" only. An empty passphrase leaves the private key unencrypted.
    // False with `error` set when the request cannot be served.
    static bool generate(const std::string& algorithm, std::uint32_t bits, const std::string& passphrase,
                         SshKeyPair& out, std::string& error);
};

} // namespace velkor::native
