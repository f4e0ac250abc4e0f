/*
 * Keeps server fingerprints in a text file and decides, for a presented one, whether it is known,
 * new or changed. checkAndRemember reads the whole file, lets parse split it into entries, and for
 * an unknown server appends a line and has writeAtomically replace the file. Its two arguments are
 * compared as exact text, so they should come from hostId and fingerprintOfPem.
 */
#include "rdp/RdpCertificateStore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "common/Base64.h"
#include "rdp/NativeDataFolder.h"
#include "ssh/SshHostKey.h"

namespace velkor::native {
namespace {

struct Entry
{
    std::string id;
    std::string fingerprint;
};

std::vector<Entry> parse(const std::string& text)
{
    std::vector<Entry> entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Entry e;
        // Extraction fails on a blank line or one with a single field, so such lines are skipped,
        // and e.id[0] is read only once the id holds a character. Fields after the second are
        // ignored.
        if (fields >> e.id >> e.fingerprint && e.id[0] != '#')
            entries.push_back(std::move(e));
    }
    return entries;
}

// Written beside the old file and renamed over it, so a crash never leaves half a file.
bool writeAtomically(const std::string& path, const std::string& data, std::string* error)
{
    const std::string tmp = path + ".tmp";
#ifdef _WIN32
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << data;
        out.flush();
        if (!out) {
            *error = "cannot write " + tmp;
            return false;
        }
    }
#else
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = "cannot write " + tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        // write may take fewer bytes than asked: of 100 bytes, a first call that takes 60 leaves
        // 40 for the next one, from offset 60.
        done += size_t(n);
    }
    // The bytes are flushed before the rename below makes them the real file; the other order
    // could leave an empty file after a power loss.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        *error = "cannot write " + tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
#endif
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        *error = "cannot replace " + path + ": " + ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace

RdpCertificateStore::RdpCertificateStore(std::string path) : m_path(std::move(path)) {}

std::string RdpCertificateStore::hostId(const std::string& host, uint16_t port)
{
    return sshHostKeyId(host, port); // one id form for SSH host keys and RDP certificates
}

std::string RdpCertificateStore::fingerprintOfPem(const char* pem, size_t length)
{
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

RdpCertificateStore::Check RdpCertificateStore::checkAndRemember(const std::string& hostId,
                                                                 const std::string& fingerprint)
{
    // Held from the read to the rename: two sessions adding servers at once would otherwise both
    // start from the same text, and the second write would drop the first one's line.
    std::lock_guard lock(m_mutex);
    std::string text;
    {
        std::ifstream in(m_path, std::ios::binary);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            text = all.str();
        }
    }
    for (const Entry& e : parse(text)) {
        if (e.id != hostId)
            continue;
        if (e.fingerprint == fingerprint)
            return {Verdict::Trusted, {}, {}};
        // The file keeps the old fingerprint, so the same certificate is reported as changed again
        // next time.
        return {Verdict::Changed, e.fingerprint, {}};
    }
    const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
    if (!folder.empty() && !makeFolders(folder.string()))
        return {Verdict::Failed, {}, "cannot make the folder " + folder.string()};
    // Without this, a last line lacking its newline would run into the new one: "a:3389 SHA256:x"
    // followed by "b:3389 SHA256:y" would parse as one entry with the fingerprint
    // "SHA256:xb:3389".
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += hostId + " " + fingerprint + "\n";
    std::string error;
    if (!writeAtomically(m_path, text, &error))
        return {Verdict::Failed, {}, error};
    return {Verdict::TrustedNow, {}, {}};
}

} // namespace velkor::native
