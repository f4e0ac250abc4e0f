/*
 * Generates SSH and sharing key pairs and checks the texts they come as. An SSH private key must
 * load in libssh with the right passphrase and lead to the same public key that was handed out
 * with it. Sharing keys are checked by prefix, length and difference between two runs.
 */
#include <gtest/gtest.h>

#include <libssh/libssh.h>

#include "keys/SharingKeyGenerator.h"
#include "keys/SshKeyGenerator.h"

// The generated private keys read back into libssh, as the SSH connector will read them from the
// credential text.

namespace velkor::native::test {
namespace {

// Returns null when the import fails; otherwise the caller owns the key and frees it with
// ssh_key_free. An empty passphrase is passed as null, which means none to libssh.
ssh_key import(const std::string& privateKey, const std::string& passphrase)
{
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(privateKey.c_str(), passphrase.empty() ? nullptr : passphrase.c_str(),
                                      nullptr, nullptr, &key) != SSH_OK)
        return nullptr;
    return key;
}

TEST(SshKeyGenerator, PrivateKeysImportIntoLibsshWithTheirPassphraseOnly)
{
    struct Case
    {
        const char* algorithm;
        std::uint32_t bits;
        ssh_keytypes_e type;
    };
    // Bits are 0 where the algorithm fixes the size by itself; only RSA takes a number.
    const Case cases[] = {
        {"ed25519", 0, SSH_KEYTYPE_ED25519},
        {"rsa", 2048, SSH_KEYTYPE_RSA},
        {"ecdsa-p384", 0, SSH_KEYTYPE_ECDSA_P384},
    };
    for (const auto& c : cases) {
        for (const std::string passphrase : {"", "correct horse"}) {
            SCOPED_TRACE(std::string(c.algorithm) + "/" + passphrase);
            SshKeyPair pair;
            std::string error;
            ASSERT_TRUE(SshKeyGenerator::generate(c.algorithm, c.bits, passphrase, pair, error)) << error;
            ssh_key key = import(pair.privateKey, passphrase);
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(ssh_key_type(key), c.type);
            char* b64 = nullptr;
            ASSERT_EQ(ssh_pki_export_pubkey_base64(key, &b64), SSH_OK);
            // The public key text is the type, a space and the Base64 part. All that follows the
            // first space is compared with libssh's own export, so a trailing comment would fail
            // here.
            EXPECT_EQ(pair.publicKey.substr(pair.publicKey.find(' ') + 1), b64);
            // The exported text is allocated by libssh and has to go back through its own free
            // function.
            ssh_string_free_char(b64);
            ssh_key_free(key);
            // Only an encrypted key can turn a passphrase down, so the wrong one is tried just
            // there.
            if (!passphrase.empty()) {
                EXPECT_EQ(import(pair.privateKey, "wrong"), nullptr);
            }
        }
    }
}

TEST(SshKeyGenerator, BitsCountOnlyForRsa)
{
    SshKeyPair pair;
    std::string error;
    // The 4096 is ignored for ECDSA: the call succeeds and still gives a P-256 key.
    EXPECT_TRUE(SshKeyGenerator::generate("ecdsa-p256", 4096, "", pair, error)) << error;
    EXPECT_EQ(pair.publicKey.rfind("ecdsa-sha2-nistp256 ", 0), 0u);
    EXPECT_FALSE(SshKeyGenerator::generate("rsa", 0, "", pair, error));
    EXPECT_EQ(error, "an RSA key has 2048, 3072 or 4096 bits, not 0");
}

TEST(SharingKeyGenerator, TextsCarryTheirPrefixAndThirtyTwoBytes)
{
    SharingKeyPair a, b;
    std::string error;
    ASSERT_TRUE(SharingKeyGenerator::generate(a, error)) << error;
    ASSERT_TRUE(SharingKeyGenerator::generate(b, error)) << error;
    const std::string pubPrefix = SharingKeyGenerator::recipientPrefix;
    const std::string secPrefix = SharingKeyGenerator::identityPrefix;
    // rfind from position 0 can match only at the very start, so a result of 0 means that the text
    // begins with the prefix.
    ASSERT_EQ(a.recipient.rfind(pubPrefix, 0), 0u);
    ASSERT_EQ(a.identity.rfind(secPrefix, 0), 0u);
    // 32 bytes are 44 Base64 characters with one "=" of padding.
    EXPECT_EQ(a.recipient.size() - pubPrefix.size(), 44u);
    EXPECT_EQ(a.identity.size() - secPrefix.size(), 44u);
    EXPECT_EQ(a.recipient.back(), '=');
    EXPECT_NE(a.recipient, b.recipient);
    EXPECT_NE(a.identity, b.identity);
}

} // namespace
} // namespace velkor::native::test
