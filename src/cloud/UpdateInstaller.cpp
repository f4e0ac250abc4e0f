/*
 * Checks the update's signature and turns downloaded bytes into a running installer whose content
 * is known. PrivateInstaller moves through stages marked by which descriptor is open: create() and
 * write() use m_writeFd, finishWriting() replaces it with the read-only m_readFd, and seal()
 * replaces that with m_memFd, the copy that gets hashed and launched. A call that needs a
 * descriptor not yet open, or already closed, returns a State error. verifyAndLaunchInstaller()
 * runs the last stages in their required order, comparing digests before and after the copy.
 * Whatever stage is reached, the destructor closes what is open and removes the files.
 */
#include "cloud/UpdateInstaller.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Handed to fexecve(), so the installer inherits the app's environment.
extern char** environ;

namespace velkor {

QString installerFileName(const QUrl& url)
{
    // Decoding comes before the split, so an encoded slash separates too: "/a%2Fb.exe" gives
    // "b.exe". An encoded backslash is replaced below: "/get/a%5Cb" gives "a_b.exe".
    const QString path = url.path(QUrl::FullyDecoded);
    QString name;
    if (path.isEmpty() || path == QLatin1String("/")) {
        name = path.isEmpty() ? QStringLiteral("update.tmp") : QString();
    } else {
        name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    // Only a plain name in the download folder: no separators, controls or relative parts.
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    // Both are names of folders, not files; ".." ends up as "update.tmp.exe" once the suffix is
    // added.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("update.tmp");
    // Lower case is used for the comparison only, so "Setup.EXE" keeps its spelling and gets no
    // second suffix.
    if (!name.toLower().endsWith(QLatin1String(".exe")))
        name += QStringLiteral(".exe");
    return name;
}

Result<void> verifyEd25519(const QByteArray& data, const QByteArray& signature,
                           const QString& publicKeyBase64)
{
    // Malformed Base64 decodes to an empty array here, so the size test below refuses it together
    // with keys of the wrong length.
    const QByteArray key =
        QByteArray::fromBase64(publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (key.size() != 32)
        return Error{ErrorKind::Crypto,
                     QStringLiteral("The update signing key is not set or not an Ed25519 key.")};
    // Exactly 64 bytes are taken as the raw signature. The Base64 text of 64 bytes has 88
    // characters with padding, so the two forms can't be confused; trimming allows for a final
    // newline in a signature file.
    QByteArray sig = signature;
    if (sig.size() != 64)
        sig = QByteArray::fromBase64(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (sig.size() != 64)
        return Error{ErrorKind::Crypto, QStringLiteral("The update manifest's signature is malformed.")};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()),
                                    size_t(key.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument must stay null and the data goes in
    // whole, in one call, not in updates.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return Error{ErrorKind::Crypto, QStringLiteral("The signature check could not start.")};
    const int verdict = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
        reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    // Only 1 means a match; 0 is a mismatch and other values are errors, and both are refused.
    if (verdict != 1)
        return Error{ErrorKind::Crypto, QStringLiteral("The update manifest's signature does not match.")};
    return {};
}

namespace {

// Reads errno when called, so it must follow the failed call closely. launch() sets errno itself
// to pass on an error from another process.
Error systemError(const QString& what)
{
    return Error{ErrorKind::Io, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno))};
}

// Resetting to -1 makes a second close do nothing, and it is also what tells the other methods
// that this stage is over.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

EVP_MD_CTX* digestOf(const std::shared_ptr<void>& ctx)
{
    return static_cast<EVP_MD_CTX*>(ctx.get());
}

Result<std::unique_ptr<PrivateInstaller>> PrivateInstaller::create(const QString& parentFolder,
                                                                   const QString& name)
{
    // From here each early return destroys the object, which undoes whatever was made so far.
    std::unique_ptr<PrivateInstaller> made(new PrivateInstaller);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The deleter is stored with the pointer, so the header can hold the context as void without
    // knowing OpenSSL's types.
    made->m_digest =
        std::shared_ptr<void>(ctx, [](void* c) { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(c)); });
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
        return Error{ErrorKind::Crypto, QStringLiteral("The digest could not start.")};
    if (!QDir().mkpath(parentFolder))
        return Error{ErrorKind::Io, QStringLiteral("The update folder could not be made: ") + parentFolder};
    // mkdtemp makes a fresh folder with mode 0700: nobody else can enter it, nothing was there.
    QByteArray pattern =
        QFile::encodeName(QDir(parentFolder).filePath(QStringLiteral("velkor-update-XXXXXX")));
    // mkdtemp() replaces the X's in place, so pattern then holds the real folder name. m_folder is
    // set only after success; on failure there is nothing for removeFiles() to delete.
    if (!::mkdtemp(pattern.data()))
        return systemError(QStringLiteral("The download folder could not be made"));
    made->m_folder = QFile::decodeName(pattern);
    made->m_path = QDir(made->m_folder).filePath(name);
    // O_EXCL fails if the name already exists and O_NOFOLLOW refuses a symbolic link, so the
    // descriptor belongs to a file made by this very call. O_CLOEXEC keeps it out of programs the
    // app starts.
    made->m_writeFd = ::open(QFile::encodeName(made->m_path).constData(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made->m_writeFd < 0)
        return systemError(QStringLiteral("The installer file could not be made"));
    return made;
}

// An installer already started is not affected: its process has its own hold on the memory file.
PrivateInstaller::~PrivateInstaller()
{
    closeFd(m_writeFd);
    closeFd(m_readFd);
    closeFd(m_memFd);
    removeFiles();
}

void PrivateInstaller::removeFiles()
{
    // The folder name is empty when create() failed before making one.
    if (m_folder.isEmpty())
        return;
    // Only what this object made: the one file and the folder (left alone if something else is
    // in it).
    ::unlink(QFile::encodeName(m_path).constData());
    ::rmdir(QFile::encodeName(m_folder).constData());
}

Result<void> PrivateInstaller::write(const QByteArray& bytes)
{
    if (m_writeFd < 0)
        return Error{ErrorKind::State, QStringLiteral("The installer is not being written.")};
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    // The system may take fewer bytes than offered: of 16384 it may accept 10000, and the next
    // round offers the remaining 6384. A signal that interrupts the call just repeats it.
    while (left > 0) {
        const ssize_t n = ::write(m_writeFd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return systemError(QStringLiteral("The installer could not be written"));
        at += n;
        left -= n;
    }
    // The count and digest advance only once all the bytes are written. After an error they lag
    // behind the file, so the object can only be discarded. The size limit is not checked here but
    // in seal().
    m_written += bytes.size();
    EVP_DigestUpdate(digestOf(m_digest), bytes.constData(), size_t(bytes.size()));
    return {};
}

Result<void> PrivateInstaller::finishWriting()
{
    if (m_writeFd < 0)
        return Error{ErrorKind::State, QStringLiteral("The installer is not being written.")};
    if (::fsync(m_writeFd) != 0)
        return systemError(QStringLiteral("The installer could not be saved"));
    // A read-only descriptor of the same file, reached through our own descriptor and never
    // through its path.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_writeFd);
    // Opening through /proc gives a separate, read-only opening of the same file, even if the path
    // now leads elsewhere. It needs m_writeFd still open, so the writer is closed only afterwards.
    m_readFd = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
    if (m_readFd < 0)
        return systemError(QStringLiteral("The installer could not be reopened"));
    if (::fchmod(m_readFd, 0400) != 0)
        return systemError(QStringLiteral("The installer could not be made read-only"));
    closeFd(m_writeFd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // This ends the running digest; no more bytes can be added, and write() refuses them since its
    // descriptor is closed.
    if (EVP_DigestFinal_ex(digestOf(m_digest), digest, &length) != 1)
        return Error{ErrorKind::Crypto, QStringLiteral("The digest could not finish.")};
    m_writtenDigest = QByteArray(reinterpret_cast<const char*>(digest), int(length));
    return {};
}

Result<void> PrivateInstaller::seal()
{
    if (m_readFd < 0)
        return Error{ErrorKind::State, QStringLiteral("The installer was not finished.")};
    if (m_memFd >= 0)
        return {};
    const QByteArray name = QFile::encodeName(QFileInfo(m_path).fileName());
    // Without MFD_ALLOW_SEALING the seals below would be refused. The name is only a label and
    // creates no file in any folder.
    const int mem = ::memfd_create(name.constData(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (mem < 0)
        return systemError(QStringLiteral("The installer could not be copied into memory"));
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    // Reading at an explicit offset does not depend on the descriptor's own position.
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(m_readFd, chunk.data(), size_t(chunk.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(mem);
            return systemError(QStringLiteral("The installer could not be read"));
        }
        if (n == 0)
            break;
        // With 100000 bytes written, the reads bring this to 65536 and then 100000, which passes;
        // one byte more in the file gives 100001 and is refused before it is copied. A file that
        // shrank or changed in place passes here and is caught by the digest of the copy.
        at += n;
        // The file may have grown since it was written; what is copied is bounded all the same.
        if (at > m_written || at > kMaxInstallerBytes) {
            ::close(mem);
            return Error{ErrorKind::Crypto,
                         QStringLiteral("The installer changed after it was downloaded; it "
                                        "was not started.")};
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(mem, chunk.constData() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ::close(mem);
                return systemError(QStringLiteral("The installer could not be copied into memory"));
            }
            done += w;
        }
    }
    // F_SEAL_SEAL fixes the set of seals itself. They are read back to confirm that all four took
    // hold.
    constexpr int seals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
    if (::fcntl(mem, F_ADD_SEALS, seals) != 0 || (::fcntl(mem, F_GET_SEALS) & seals) != seals) {
        ::close(mem);
        return systemError(QStringLiteral("The installer's copy could not be sealed"));
    }
    // Set only after sealing succeeded, so sealed() is never true for a partial copy; every
    // failure above closes the memory file instead.
    m_memFd = mem;
    // From here on only the sealed copy counts: the file and its folder go.
    closeFd(m_readFd);
    removeFiles();
    return {};
}

// Hashes from offset 0 with pread(), as writing the copy left the descriptor's position at its
// end. It changes nothing in the object, so it can be repeated.
Result<QByteArray> PrivateInstaller::sha256() const
{
    if (m_memFd < 0)
        return Error{ErrorKind::State, QStringLiteral("The installer was not sealed.")};
    DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return Error{ErrorKind::Crypto, QStringLiteral("The digest could not start.")};
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(m_memFd, chunk.data(), size_t(chunk.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemError(QStringLiteral("The installer could not be read"));
        if (n == 0)
            break;
        at += n;
        EVP_DigestUpdate(ctx.get(), chunk.constData(), size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return Error{ErrorKind::Crypto, QStringLiteral("The digest could not finish.")};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

// Starts the installer through two forks and returns once it is known whether the exec worked,
// without waiting for the installer itself to finish.
Result<void> PrivateInstaller::launch()
{
    if (m_memFd < 0)
        return Error{ErrorKind::State, QStringLiteral("The installer was not sealed.")};
    // The child reports a failed exec through this pipe; a successful one closes it (CLOEXEC).
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return systemError(QStringLiteral("The installer could not be started"));
    // Built before the fork, because allocating memory in the child is not allowed there. The name
    // becomes argv[0].
    const QByteArray name = QFile::encodeName(QFileInfo(m_path).fileName());
    char* const argv[] = {const_cast<char*>(name.constData()), nullptr};
    const int fd = m_memFd;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return systemError(QStringLiteral("The installer could not be started"));
    }
    if (child == 0) {
        // Only async-signal-safe calls from here: a second fork detaches the installer from the
        // app, so nobody waits for it.
        ::setsid();
        const pid_t grandchild = ::fork();
        // The middle process ends at once, with 127 if the second fork failed, so the parent's
        // waitpid() below is short.
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 127 : 0);
        // A script's interpreter opens the copy through /proc/self/fd, so it must stay open.
        ::fcntl(fd, F_SETFD, 0);
        ::fexecve(fd, argv, environ);
        // Saved first, as the write may change errno.
        const int failed = errno;
        (void)!::write(report[1], &failed, sizeof failed);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int failed = 0;
    ssize_t n;
    // Blocks until the exec succeeds, which closes the last write end and gives 0 bytes, or until
    // the error number arrives. The parent's own write end had to be closed above, or the end
    // would never come.
    while ((n = ::read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n > 0) {
        errno = failed;
        return systemError(QStringLiteral("The installer could not be started"));
    }
    // Covers a failed second fork: no one wrote to the pipe then, so only the exit status of 127
    // tells of it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Error{ErrorKind::Io, QStringLiteral("The installer could not be started.")};
    return {};
}

Result<void> verifyAndLaunchInstaller(PrivateInstaller& installer, const QByteArray& expectedSha256,
                                      const std::function<void()>& afterCheck)
{
    // The length test below matters for an unfinished installer, whose written digest is still
    // empty: an empty expected digest would otherwise equal it.
    const Error mismatch{ErrorKind::Crypto, QStringLiteral("The installer's digest does not match the signed "
                                                           "manifest; it was not started.")};
    // Nothing the manifest does not name is copied into memory.
    if (expectedSha256.size() != 32 || installer.writtenSha256() != expectedSha256)
        return mismatch;
    if (Result<void> sealed = installer.seal(); !sealed)
        return sealed.error();
    const Result<QByteArray> digest = installer.sha256();
    if (!digest)
        return digest.error();
    // Catches a file that changed between download and copy. The sealed bytes can't change after
    // this, so what was hashed here is what launch() starts.
    if (*digest != expectedSha256)
        return mismatch;
    if (afterCheck)
        afterCheck();
    return installer.launch();
}

} // namespace velkor
