#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velkor::native {

// The RDP server certificates the app trusts, passed with every open: certificate id -> fingerprint.
using RdpCertificatePins = std::vector<std::pair<std::string, std::string>>;

// "host:port" with the host lower-cased: one id form for SSH host keys and RDP certificates, so
// that both are trusted, listed and removed in one place.
std::string rdpCertificateId(const std::string& host, uint16_t port);

// "SHA256:" and the unpadded Base64 of the SHA-256 of the DER certificate; empty if the PEM is bad.
std::string rdpCertificateFingerprint(const char* pem, size_t length);

// Empty when `fingerprint` is the one pinned under `id`; otherwise the known-host marker that asks
// the user: "new" when nothing is pinned for the server, "mismatch" with the pinned one.
std::string rdpCertificateVerdict(const RdpCertificatePins& pins, const std::string& id,
                                  const std::string& fingerprint);

} // namespace velkor::native
