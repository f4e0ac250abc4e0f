/*
 * Wraps OpenSSL's BLAKE2s and libsodium's X25519 and AEAD calls for the tunnel's handshake and
 * transport code. hashParts carries both hash and hmac, and hmac in turn carries kdf. init must
 * succeed first, since libsodium wants sodium_init before use and mac needs the fetched OpenSSL
 * algorithm. A failing hash throws, while dh, open and xopen return false, because bad input to
 * them can come from the network.
 */
#include "tunnel/WgCrypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace velkor::native::wg::crypto {
namespace {

constexpr std::size_t kBlockSize = 64;

const EVP_MD* blake2s()
{
    static const EVP_MD* md = EVP_blake2s256();
    return md;
}

EVP_MAC* blake2sMac()
{
    static EVP_MAC* m = EVP_MAC_fetch(nullptr, "BLAKE2SMAC", nullptr);
    return m;
}

Bytes32 hashParts(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                  std::span<const std::uint8_t> c = {})
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Bytes32 out{};
    unsigned int n = 0;
    // The chain stops at the first failing step, so a null ctx reaches no OpenSSL digest call.
    // Empty spans add nothing to the digest, which lets hash take one part or two.
    const bool ok =
        ctx && EVP_DigestInit_ex(ctx, blake2s(), nullptr) == 1 &&
        EVP_DigestUpdate(ctx, a.data(), a.size()) == 1 && EVP_DigestUpdate(ctx, b.data(), b.size()) == 1 &&
        EVP_DigestUpdate(ctx, c.data(), c.size()) == 1 && EVP_DigestFinal_ex(ctx, out.data(), &n) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok || n != 32)
        throw std::runtime_error("BLAKE2s failed");
    return out;
}

} // namespace

bool init()
{
    // sodium_init returns 1 when the library was already initialised, so only a negative value is
    // a failure and init may be called again.
    return sodium_init() >= 0 && blake2s() && blake2sMac();
}

Bytes32 hash(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    return hashParts(a, b);
}

Bytes16 mac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input)
{
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(blake2sMac());
    // The output size is a parameter of BLAKE2s itself, so these 16 bytes differ from the first
    // half of a 32-byte digest.
    std::size_t size = 16;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                           OSSL_PARAM_construct_end()};
    Bytes16 out{};
    std::size_t n = 0;
    const bool ok = ctx && EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, input.data(), input.size()) == 1 &&
                    EVP_MAC_final(ctx, out.data(), &n, out.size()) == 1;
    EVP_MAC_CTX_free(ctx);
    if (!ok || n != 16)
        throw std::runtime_error("keyed BLAKE2s failed");
    return out;
}

Bytes32 hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input)
{
    // HMAC over BLAKE2s by its definition, keys being at most 32 bytes here.
    std::uint8_t k[kBlockSize] = {};
    // The zeros already in k extend a shorter key to one full BLAKE2s block, as HMAC requires.
    std::memcpy(k, key.data(), std::min(key.size(), kBlockSize));
    std::uint8_t ipad[kBlockSize];
    std::uint8_t opad[kBlockSize];
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        ipad[i] = k[i] ^ 0x36;
        opad[i] = k[i] ^ 0x5c;
    }
    Bytes32 inner = hashParts(ipad, input);
    Bytes32 out = hashParts(opad, inner);
    wipe(k, sizeof k);
    wipe(ipad, sizeof ipad);
    wipe(opad, sizeof opad);
    wipe(inner.data(), inner.size());
    return out;
}

void kdf(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input, Bytes32* out1, Bytes32* out2,
         Bytes32* out3)
{
    // key and input are read only here and *out1 is written last, so a caller may pass one array
    // as both key and out1, as the handshake does with its chain. Each further output is the HMAC
    // of the one before it plus a counter byte: t2 covers t1 and 2, the third covers t2 and 3.
    // out3 is ignored when out2 is null.
    Bytes32 prk = hmac(key, input);
    const std::uint8_t one = 1;
    Bytes32 t1 = hmac(prk, std::span(&one, 1));
    if (out2) {
        std::uint8_t buf[33];
        std::memcpy(buf, t1.data(), 32);
        buf[32] = 2;
        Bytes32 t2 = hmac(prk, buf);
        if (out3) {
            std::memcpy(buf, t2.data(), 32);
            buf[32] = 3;
            *out3 = hmac(prk, buf);
        }
        *out2 = t2;
        wipe(buf, sizeof buf);
    }
    *out1 = t1;
    wipe(prk.data(), prk.size());
}

bool dh(const Bytes32& secret, const Bytes32& publicKey, Bytes32& out)
{
    return crypto_scalarmult_curve25519(out.data(), secret.data(), publicKey.data()) == 0;
}

Bytes32 publicOf(const Bytes32& secret)
{
    Bytes32 out{};
    crypto_scalarmult_curve25519_base(out.data(), secret.data());
    return out;
}

Bytes32 newSecret()
{
    Bytes32 s{};
    randombytes_buf(s.data(), s.size());
    // Clamping as X25519 keys are written.
    s[0] &= 248;
    s[31] = static_cast<std::uint8_t>((s[31] & 127) | 64);
    return s;
}

namespace {
void nonceOf(std::uint64_t counter, std::uint8_t nonce[12])
{
    // Four zero bytes, then the counter with its lowest byte first: counter 258 gives 0 0 0 0 2 1
    // 0 0 0 0 0 0.
    std::memset(nonce, 0, 4);
    for (int i = 0; i < 8; ++i)
        nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
}
} // namespace

void seal(const Bytes32& key, std::uint64_t counter, std::span<const std::uint8_t> plain,
          std::span<const std::uint8_t> ad, std::uint8_t* out)
{
    // The caller must not repeat a counter under the same key, or the cipher stream repeats and
    // forgery becomes possible.
    std::uint8_t nonce[12];
    nonceOf(counter, nonce);
    unsigned long long n = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out, &n, plain.data(), plain.size(), ad.data(), ad.size(),
                                              nullptr, nonce, key.data());
}

bool open(const Bytes32& key, std::uint64_t counter, std::span<const std::uint8_t> sealed,
          std::span<const std::uint8_t> ad, std::uint8_t* out)
{
    if (sealed.size() < 16)
        return false;
    std::uint8_t nonce[12];
    nonceOf(counter, nonce);
    unsigned long long n = 0;
    return crypto_aead_chacha20poly1305_ietf_decrypt(out, &n, nullptr, sealed.data(), sealed.size(),
                                                     ad.data(), ad.size(), nonce, key.data()) == 0;
}

bool xopen(const Bytes32& key, std::span<const std::uint8_t> nonce24, std::span<const std::uint8_t> sealed,
           std::span<const std::uint8_t> ad, std::uint8_t* out)
{
    if (sealed.size() < 16 || nonce24.size() != 24)
        return false;
    unsigned long long n = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &n, nullptr, sealed.data(), sealed.size(),
                                                      ad.data(), ad.size(), nonce24.data(), key.data()) == 0;
}

void wipe(void* p, std::size_t n)
{
    // The compiler may drop a plain memset on memory that is not read again; sodium_memzero is
    // made to stay.
    sodium_memzero(p, n);
}

} // namespace velkor::native::wg::crypto
