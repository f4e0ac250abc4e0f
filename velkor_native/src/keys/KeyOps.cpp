/*
 * Registers two key-making operations on an operation table. Each handler calls its generator,
 * answers with an error text or a pair of texts, and then overwrites the secrets it holds locally.
 */
#include <openssl/crypto.h>

#include "core/OpTable.h"
#include "keys/SharingKeyGenerator.h"
#include "keys/SshKeyGenerator.h"

namespace velkor::native {

namespace {
// Overwrites the bytes in place with OPENSSL_cleanse, which the optimiser does not drop as a dead
// store; the string keeps its length.
void wipe(std::string& secret)
{
    OPENSSL_cleanse(secret.data(), secret.size());
}
} // namespace

void registerKeyOps(OpTable& table)
{
    table.on<op::generateSharingKeyPair>(
        [](op::generateSharingKeyPair::Args, Reply<op::generateSharingKeyPair> reply) {
            SharingKeyPair pair;
            std::string error;
            if (!SharingKeyGenerator::generate(pair, error)) {
                reply.error(error);
                return;
            }
            reply.ok(TextPair{pair.recipient, pair.identity});
            // Must come after the reply, which is built from this same string.
            wipe(pair.identity);
        },
        {.timeout = std::chrono::seconds(30)});

    // RSA 4096 takes a few seconds; the ceiling only guards against a hung generator.
    table.on<op::generateSshKey>(
        [](op::generateSshKey::Args args, Reply<op::generateSshKey> reply) {
            SshKeyPair pair;
            std::string error;
            const bool ok =
                SshKeyGenerator::generate(args.algorithm, args.bits, args.passphrase, pair, error);
            // Done before the result is looked at, so the failed path clears it too.
            wipe(args.passphrase);
            if (!ok) {
                reply.error(error);
                return;
            }
            reply.ok(TextPair{pair.privateKey, pair.publicKey});
            wipe(pair.privateKey);
        },
        {.timeout = std::chrono::minutes(2)});
}

} // namespace velkor::native
