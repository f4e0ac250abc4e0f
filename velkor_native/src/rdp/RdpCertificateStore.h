#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace velkor::native {

// The RDP server certificates the user trusts, trusted on first use: one line per server,
// "<host:port> SHA256:<unpadded base64 of the certificate's SHA-256>", host lower-cased.
// Shared by all RDP sessions of the process; every call reads the file afresh.
class RdpCertificateStore
{
public:
    enum class Verdict
    {
        Trusted,
        TrustedNow,
        Changed,
        Failed
    };
    struct Check
    {
        Verdict verdict = Verdict::Failed;
        std::string expected; // the remembered fingerprint, for Changed
        std::string error;    // why, for Failed
    };

    static constexpr const char* fileName = "rdp_known_hosts";

    explicit RdpCertificateStore(std::string path);

    // Compares the presented fingerprint with the remembered one; an unknown server's is remembered.
    Check checkAndRemember(const std::string& hostId, const std::string& fingerprint);
    const std::string& path() const { return m_path; }

    // "host:port" with the host lower-cased, as SSH host key ids are.
    static std::string hostId(const std::string& host, uint16_t port);
    // "SHA256:" and the unpadded Base64 of the SHA-256 of the DER certificate; empty if the PEM is bad.
    static std::string fingerprintOfPem(const char* pem, size_t length);

private:
    std::string m_path;
    std::mutex m_mutex;
};

} // namespace velkor::native
