#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include "core/Result.h"

namespace velkor {

// What the update server says of the newest release. The manifest is signed as a whole (a
// detached Ed25519 signature of its bytes beside it, at its address with ".sig" appended), so the
// version, the build and the installer's digest cannot be changed or replayed apart.
struct UpdateManifest
{
    QString latestVersion;
    std::optional<qint64> latestBuild;
    QUrl downloadUrl;
    std::optional<QString> notes;
    // The SHA-256 of the installer (32 bytes), from "sha256" in hex: what the signature over the
    // manifest vouches for, checked before the installer is started.
    QByteArray sha256;
    // Until when the signature vouches for it, from "expires_at" (an ISO 8601 time with its zone):
    // an old signed manifest cannot be served again for ever to hold back an update.
    QDateTime expiresAt;

    // The body of the manifest reply: a JSON object. Failures carry the texts the check shows.
    static Result<UpdateManifest> fromJsonBytes(const QByteArray& body);
};

// The manifest's address from the build's VELKOR_UPDATE_URL text: none when it is blank, not an
// absolute address, or not https (nothing is fetched over plain HTTP).
std::optional<QUrl> updateManifestUri(const QString& configured);
// Where the manifest's detached signature is.
QUrl manifestSignatureUrl(const QUrl& manifest);

} // namespace velkor
