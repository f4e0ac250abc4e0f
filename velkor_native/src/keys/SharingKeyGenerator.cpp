/*
 * Makes an X25519 key pair and writes both halves as prefixed Base64 texts. The raw secret lies in
 * a stack array that is cleansed both when the export fails and after encoding.
 */
#include "keys/SharingKeyGenerator.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace velkor::native {

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::string base64(const unsigned char* data, std::size_t size)
{
    // Each started group of 3 bytes gives 4 characters, so 32 bytes give 4 * (34 / 3) = 44.
    // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
    std::string out(4 * ((size + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace

bool SharingKeyGenerator::generate(SharingKeyPair& out, std::string& error)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    if (!key) {
        error = "OpenSSL could not generate an X25519 key";
        return false;
    }
    std::array<unsigned char, 32> secret{};
    std::array<unsigned char, 32> pub{};
    std::size_t secretLen = secret.size();
    std::size_t pubLen = pub.size();
    // The lengths go in as capacities and come back as bytes written; anything but 32 is refused.
    if (EVP_PKEY_get_raw_private_key(key.get(), secret.data(), &secretLen) != 1 ||
        secretLen != secret.size() || EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &pubLen) != 1 ||
        pubLen != pub.size()) {
        // The private half may already be in the array when the public export fails.
        OPENSSL_cleanse(secret.data(), secret.size());
        error = "OpenSSL could not export the X25519 key";
        return false;
    }
    out.recipient = recipientPrefix + base64(pub.data(), pub.size());
    out.identity = identityPrefix + base64(secret.data(), secret.size());
    OPENSSL_cleanse(secret.data(), secret.size());
    return true;
}

} // namespace velkor::native
