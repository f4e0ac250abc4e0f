/*
 * Packs login fields into one pipe-separated string, Base64-encoding each value so that a pipe
 * inside it cannot split a field. A non-empty pem selects the key form; without one, passphrase is
 * ignored.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Base64.h"

namespace velkor::test {

// Builds the credential text the way the app packs it, for tests of the native side alone.
struct AuthText
{
    std::string password;
    std::string pem;
    std::string passphrase;
    std::vector<std::pair<std::string, std::string>> knownHosts;
    std::string kex;
    std::string cipher;

    std::string pack() const
    {
        using native::base64Encode;
        std::string k;
        if (!knownHosts.empty()) {
            // Keeps insertion order; a repeated id keeps its first position but takes the last
            // fingerprint.
            nlohmann::ordered_json obj = nlohmann::ordered_json::object();
            for (const auto& [id, fp] : knownHosts)
                obj[id] = fp;
            k = base64Encode(obj.dump());
        }
        const bool prefs = !kex.empty() || !cipher.empty();
        const std::string x = kex.empty() ? std::string() : base64Encode(kex);
        const std::string y = cipher.empty() ? std::string() : base64Encode(cipher);
        if (!pem.empty()) {
            std::string t = "velkor-auth-v1|key|" + base64Encode(pem) + "|" + base64Encode(passphrase) + "|" +
                            base64Encode(password);
            // The three optional fields go in together, empty ones included, so positions stay
            // fixed: a cipher alone adds "|||" and its Base64.
            if (!k.empty() || prefs)
                t += "|" + k + "|" + x + "|" + y;
            return t;
        }
        if (!k.empty() || prefs)
            return "velkor-auth-v1|pw|" + base64Encode(password) + "|" + k + "|" + x + "|" + y;
        // With only a password set, it goes out raw, without header or encoding.
        return password;
    }
};

} // namespace velkor::test
