// The certificate an RDP server presents, as FreeRDP hands it over (PEM text, any bytes), and the
// verdict on it against the pins. A fingerprint is empty or "SHA256:" and 43 Base64 characters;
// a verdict is empty only for the pinned fingerprint of a readable certificate, and otherwise the
// marker for this server.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFail.h"
#include "rdp/RdpCertificate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velkor::native;
    if (size < 1)
        return 0;
    // The first byte picks the pins: none, this server's with the same or another fingerprint,
    // or another server's.
    const std::uint8_t pick = data[0];
    const char* pem = reinterpret_cast<const char*>(data + 1);
    const std::string fingerprint = rdpCertificateFingerprint(pem, size - 1);
    if (!fingerprint.empty()) {
        if (fingerprint.size() != 7 + 43 || fingerprint.compare(0, 7, "SHA256:") != 0)
            velkor::fuzz::fail(__LINE__);
        for (std::size_t i = 7; i < fingerprint.size(); ++i) {
            const char c = fingerprint[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '/'))
                velkor::fuzz::fail(__LINE__);
        }
    }
    const std::string id = rdpCertificateId(std::string(pem, std::min<std::size_t>(size - 1, 40)), 3389);
    RdpCertificatePins pins;
    switch (pick % 4) {
    case 1:
        pins.emplace_back(id, fingerprint);
        break;
    case 2:
        pins.emplace_back(id, "SHA256:other");
        break;
    case 3:
        pins.emplace_back("elsewhere:3389", fingerprint);
        break;
    default:
        break;
    }
    const std::string verdict = rdpCertificateVerdict(pins, id, fingerprint);
    // An unreadable certificate (no fingerprint) is never trusted, whatever is pinned.
    if (verdict.empty() != (pick % 4 == 1 && !fingerprint.empty()))
        velkor::fuzz::fail(__LINE__);
    if (!verdict.empty() && verdict.compare(0, 20, "velkor-knownhost-v1|") != 0)
        velkor::fuzz::fail(__LINE__);
    return 0;
}
