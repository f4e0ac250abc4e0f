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

// A downloaded installer that is never reopened by a path: a folder only this user can enter,
// made fresh by the app, a file in it created exclusively, and the descriptor through which it
// is written, read for its digest and started. What was checked is what runs, whatever another
// process does to the paths meanwhile. The folder and file go with the object unless started.
class PrivateInstaller
{
public:
    // A new private folder in parentFolder with the file `name` in it, open for writing.
    static Result<std::unique_ptr<PrivateInstaller>> create(const QString& parentFolder, const QString& name);
    ~PrivateInstaller();
    PrivateInstaller(const PrivateInstaller&) = delete;
    PrivateInstaller& operator=(const PrivateInstaller&) = delete;

    Result<void> write(const QByteArray& bytes);
    // The end of the download: the file becomes read-only, held by a read-only descriptor.
    Result<void> finishWriting();
    // Through the descriptor: the SHA-256 of every byte the file holds now.
    Result<QByteArray> sha256() const;
    // Starts the file through the descriptor (no shell, no arguments, not waited for); the folder
    // then stays for the installer.
    Result<void> launch();

    QString folder() const { return m_folder; }
    QString path() const { return m_path; }

private:
    PrivateInstaller() = default;

    QString m_folder;
    QString m_path;
    int m_writeFd = -1;
    int m_readFd = -1;
    bool m_launched = false;
};

// The rule before a start: the bytes read through the descriptor have the digest the signed
// manifest names. afterCheck runs between the check and the start (tests swap the path there).
Result<void> verifyAndLaunchInstaller(PrivateInstaller& installer, const QByteArray& expectedSha256,
                                      const std::function<void()>& afterCheck = {});

} // namespace velkor
