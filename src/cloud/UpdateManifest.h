#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "core/Result.h"

namespace velkor {

// What the update server says of the newest release.
struct UpdateManifest
{
    QString latestVersion;
    std::optional<qint64> latestBuild;
    QUrl downloadUrl;
    std::optional<QString> notes;
    // Where the installer's detached signature is: "signature_url", else the download address with
    // ".sig" appended.
    QUrl signatureUrl;

    // The body of the manifest reply: a JSON object. Failures carry the texts the check shows.
    static Result<UpdateManifest> fromJsonBytes(const QByteArray& body);
};

// The manifest's address from the build's VELKOR_UPDATE_URL text: none when it is blank, not an
// absolute address, or not https (nothing is fetched over plain HTTP).
std::optional<QUrl> updateManifestUri(const QString& configured);

} // namespace velkor
