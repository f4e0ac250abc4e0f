#pragma once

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

// Reads the file at path once, checks that very content against the signature, and starts it
// from the same path with no arguments and no shell; the file is made read-only for the owner
// first, so that what was checked is what runs.
Result<void> verifyAndLaunchInstaller(const QString& path, const QByteArray& signature,
                                      const QString& publicKeyBase64);

} // namespace velkor
