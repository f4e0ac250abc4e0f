/*
 * Turns an algorithm name into a libssh key type and size, generates the key, and exports it as a
 * private text and a one-line public text. The libssh key is owned by a smart pointer from the
 * moment it exists, while the exported texts are copied into strings and freed by hand. The
 * caller's pair is written only after both exports succeed.
 */
#include "keys/SshKeyGenerator.h"

#include <libssh/libssh.h>
#include <openssl/crypto.h>

#include <memory>

namespace velkor::native {

namespace {

struct KeyFree
{
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

// Takes a libssh-allocated text, wiping it after the copy when it held a secret.
std::string takeText(char* text, bool secret)
{
    // A null text gives an empty string. The copy's size also tells how many bytes of the original
    // to wipe, which must happen before it is freed.
    std::string out(text ? text : "");
    if (text && secret)
        OPENSSL_cleanse(text, out.size());
    ssh_string_free_char(text);
    return out;
}

} // namespace

bool SshKeyGenerator::generate(const std::string& algorithm, std::uint32_t bits,
                               const std::string& passphrase, SshKeyPair& out, std::string& error)
{
    ssh_keytypes_e type = SSH_KEYTYPE_UNKNOWN;
    // Stays 0 for ed25519, whose key size is fixed; the other types set it to their size in bits.
    int parameter = 0;
    if (algorithm == "ed25519") {
        type = SSH_KEYTYPE_ED25519;
    } else if (algorithm == "rsa") {
        if (bits != 2048 && bits != 3072 && bits != 4096) {
            error = "an RSA key has 2048, 3072 or 4096 bits, not " + std::to_string(bits);
            return false;
        }
        type = SSH_KEYTYPE_RSA;
        parameter = static_cast<int>(bits);
    } else if (algorithm == "ecdsa-p256") {
        type = SSH_KEYTYPE_ECDSA_P256;
        parameter = 256;
    } else if (algorithm == "ecdsa-p384") {
        type = SSH_KEYTYPE_ECDSA_P384;
        parameter = 384;
    } else if (algorithm == "ecdsa-p521") {
        type = SSH_KEYTYPE_ECDSA_P521;
        parameter = 521;
    } else {
        error = "unsupported key algorithm '" + algorithm +
                "' (expected ed25519, rsa, ecdsa-p256, ecdsa-p384 or ecdsa-p521)";
        return false;
    }

    ssh_key raw = nullptr;
    if (ssh_pki_generate(type, parameter, &raw) != SSH_OK || !raw) {
        error = "libssh could not generate the " + algorithm + " key";
        return false;
    }
    KeyPtr key(raw);

    char* privateText = nullptr;
    // An empty passphrase is passed as null, so the key is exported without encryption instead of
    // being encrypted under an empty one.
    if (ssh_pki_export_privkey_base64(key.get(), passphrase.empty() ? nullptr : passphrase.c_str(), nullptr,
                                      nullptr, &privateText) != SSH_OK) {
        ssh_string_free_char(privateText);
        error = "libssh could not export the private " + algorithm + " key";
        return false;
    }
    std::string privateKey = takeText(privateText, true);

    char* publicText = nullptr;
    if (ssh_pki_export_pubkey_base64(key.get(), &publicText) != SSH_OK) {
        ssh_string_free_char(publicText);
        // The private text has already been copied here, so this early exit has to wipe it.
        OPENSSL_cleanse(privateKey.data(), privateKey.size());
        error = "libssh could not export the public " + algorithm + " key";
        return false;
    }
    // For ECDSA the name depends on the curve, for example ecdsa-sha2-nistp256, so it is asked of
    // the key and not of the type.
    const char* typeName = type == SSH_KEYTYPE_ED25519 || type == SSH_KEYTYPE_RSA
                               ? ssh_key_type_to_char(type)
                               : ssh_pki_key_ecdsa_name(key.get());
    out.publicKey = std::string(typeName ? typeName : "") + " " + takeText(publicText, false);
    out.privateKey = std::move(privateKey);
    return true;
}

} // namespace velkor::native
