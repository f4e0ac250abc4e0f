#pragma once

#include <string>

namespace velkor::native {

// The account's sharing key pair: X25519 (OpenSSL). The texts are a version word and the standard
// Base64 of the 32 raw key bytes:
//   recipient (public)  "velkor-x25519-public-v1|<base64>"
//   identity  (secret)  "velkor-x25519-secret-v1|<base64>"
struct SharingKeyPair
{
    std::string recipient;
    std::string identity;
};

class SharingKeyGenerator
{
public:
    static constexpr const char* recipientPrefix = "velkor-x25519-public-v1|";
    static constexpr const char* identityPrefix = "velkor-x25519-secret-v1|";

    static bool generate(SharingKeyPair& out, std::string& error);
};

} // namespace velkor::native
