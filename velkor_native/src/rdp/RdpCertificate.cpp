/*
 * Turns a server's PEM certificate into a fingerprint and compares it with the pins handed in by
 * the caller. The pins are only read: an unknown or changed certificate yields marker text for the
 * caller to pass on.
 */
#include "rdp/RdpCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "common/Base64.h"
#include "ssh/SshHostKey.h"

namespace velkor::native {

std::string rdpCertificateId(const std::string& host, uint16_t port)
{
    return sshHostKeyId(host, port);
}

std::string rdpCertificateFingerprint(const char* pem, size_t length)
{
    // The BIO reads the caller's bytes in place, so pem must stay valid until the certificate is
    // parsed.
    BIO* bio = BIO_new_mem_buf(pem, int(length));
    if (!bio)
        return {};
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool ok = X509_digest(cert, EVP_sha256(), digest, &digestLength) == 1;
    X509_free(cert);
    if (!ok)
        return {};
    return "SHA256:" +
           base64Encode(std::string_view(reinterpret_cast<const char*>(digest), digestLength), false);
}

std::string rdpCertificateVerdict(const RdpCertificatePins& pins, const std::string& id,
                                  const std::string& fingerprint)
{
    for (const auto& [pinnedId, pinned] : pins) {
        if (pinnedId != id)
            continue;
        // An empty pin never matches: a certificate that could not be read has no fingerprint.
        if (pinned == fingerprint && !fingerprint.empty())
            return {};
        // The first entry with this id decides; a later duplicate is not looked at.
        return knownHostMarker("mismatch", id, fingerprint, pinned);
    }
    return knownHostMarker("new", id, fingerprint, "");
}

} // namespace velkor::native
