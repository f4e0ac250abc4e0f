#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "core/Result.h"

namespace velkor {

// Bigger installers are refused; the download stops once it passes this.
inline constexpr qint64 kMaxInstallerBytes = qint64(512) << 20;

// The installer's file name: the last segment of the address's path ("update.tmp" when it has
// none), made a plain name (no separators, never "." or ".."), with ".exe" appended unless it
// ends so in any case.
QString installerFileName(const QUrl& url);

// A detached Ed25519 signature of the data under the public key. The key is the raw 32 bytes in
// Base64; the signature raw 64 bytes or their Base64 text.
Result<void> verifyEd25519(const QByteArray& data, const QByteArray& signature,
                           const QString& publicKeyBase64);

// A downloaded installer. It is written into a folder only this user can enter, made fresh by the
// app, through a file created exclusively; what runs is never that file but a copy of it in a
// sealed memory file (nothing can write, grow or shrink it once sealed), whose bytes are hashed and
// started through its descriptor. The folder and the file go as soon as the copy is sealed, and
// with the object on every other way out.
class PrivateInstaller
{
public:
    // A new private folder in parentFolder (made when missing) with the file `name` in it, open
    // for writing.
    static Result<std::unique_ptr<PrivateInstaller>> create(const QString& parentFolder, const QString& name);
    ~PrivateInstaller();
    PrivateInstaller(const PrivateInstaller&) = delete;
    PrivateInstaller& operator=(const PrivateInstaller&) = delete;

    Result<void> write(const QByteArray& bytes);
    // The end of the download: the file becomes read-only.
    Result<void> finishWriting();
    // The SHA-256 of the bytes as the download wrote them: a first check, before anything is copied
    // into memory. It says nothing of what the file holds now.
    QByteArray writtenSha256() const { return m_writtenDigest; }
    // Copies the file into a sealed memory file, then removes the file and its folder.
    Result<void> seal();
    // The SHA-256 of every byte of the sealed copy.
    Result<QByteArray> sha256() const;
    // Starts the sealed copy through its descriptor (no shell, no arguments, not waited for).
    Result<void> launch();

    bool sealed() const { return m_memFd >= 0; }
    QString folder() const { return m_folder; }
    QString path() const { return m_path; }
    // The sealed copy's descriptor (-1 before seal()).
    int sealedDescriptor() const { return m_memFd; }

private:
    PrivateInstaller() = default;
    void removeFiles();

    QString m_folder;
    QString m_path;
    int m_writeFd = -1;
    int m_readFd = -1;
    int m_memFd = -1;
    qint64 m_written = 0;
    std::shared_ptr<void> m_digest; // the running digest of what was written
    QByteArray m_writtenDigest;
};

// The rule before a start: the download has the digest the signed manifest names, and so has its
// sealed copy, which is what starts. afterCheck runs between the check and the start (tests try
// to change the bytes there).
Result<void> verifyAndLaunchInstaller(PrivateInstaller& installer, const QByteArray& expectedSha256,
                                      const std::function<void()>& afterCheck = {});

} // namespace velkor
