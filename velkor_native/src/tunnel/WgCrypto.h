#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velkor::native::wg {

using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes16 = std::array<std::uint8_t, 16>;

// The primitives of the protocol's construction: BLAKE2s (plain, keyed, HMAC) from OpenSSL,
// X25519 and the two ChaCha20-Poly1305 AEADs from libsodium.
namespace crypto {

bool init();

Bytes32 hash(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {});
// Keyed BLAKE2s with a 16-byte output.
Bytes16 mac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input);
Bytes32 hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input);
// KDF_n of the construction: n outputs (1 to 3) chained from HMAC.
void kdf(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input, Bytes32* out1,
         Bytes32* out2 = nullptr, Bytes32* out3 = nullptr);

// X25519; false for a result of all zeros (a low-order point).
bool dh(const Bytes32& secret, const Bytes32& publicKey, Bytes32& out);
Bytes32 publicOf(const Bytes32& secret);
Bytes32 newSecret();

// ChaCha20-Poly1305 with the 64-bit little-endian counter as nonce; out holds in.size() + 16.
void seal(const Bytes32& key, std::uint64_t counter, std::span<const std::uint8_t> plain,
          std::span<const std::uint8_t> ad, std::uint8_t* out);
// out holds in.size() - 16; false when the tag does not match.
bool open(const Bytes32& key, std::uint64_t counter, std::span<const std::uint8_t> sealed,
          std::span<const std::uint8_t> ad, std::uint8_t* out);
bool xopen(const Bytes32& key, std::span<const std::uint8_t> nonce24, std::span<const std::uint8_t> sealed,
           std::span<const std::uint8_t> ad, std::uint8_t* out);

void wipe(void* p, std::size_t n);

} // namespace crypto
} // namespace velkor::native::wg
