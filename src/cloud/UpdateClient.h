#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QSslConfiguration>
#include <QUrl>
#include <qcorotask.h>

#include "cloud/UpdateManifest.h"
#include "core/Result.h"

class QNetworkAccessManager;

namespace velkor {

// The update server's three answers, over https only and each with a size limit: the manifest
// (within 5 s), the installer's detached signature and the installer itself, written into a folder.
class UpdateClient
{
public:
    static constexpr int manifestTimeLimitMs = 5000;
    static constexpr qint64 maxManifestBytes = 1 << 20;
    static constexpr qint64 maxSignatureBytes = 4096;

    // tls: the certificates to trust in place of the system's (tests); none keeps the system's.
    explicit UpdateClient(QNetworkAccessManager& network,
                          std::optional<QSslConfiguration> tls = std::nullopt);

    // Fails with the kind Cancelled and "timed out" when the whole reply takes longer than the limit.
    QCoro::Task<Result<UpdateManifest>> fetchManifest(QUrl url);
    QCoro::Task<Result<QByteArray>> fetchSignature(QUrl url);

    struct Download
    {
        std::function<void(double)> progress; // received / Content-Length, while the length is known
        std::shared_ptr<bool> cancelled;      // set by the caller; the transfer stops at its next chunk
    };
    // The installer's path in the folder (an older file of that name replaced, or moved aside when it
    // cannot be removed). A cancelled or failed download leaves no partial file behind.
    QCoro::Task<Result<QString>> downloadInstaller(QUrl url, QString folder, Download download);

private:
    QCoro::Task<Result<QByteArray>> fetchSmall(QUrl url, qint64 maxBytes, int timeLimitMs, bool withReason);

    QNetworkAccessManager& m_network;
    std::optional<QSslConfiguration> m_tls;
};

} // namespace velkor
