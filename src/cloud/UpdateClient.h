#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QSslConfiguration>
#include <QUrl>
#include <qcorotask.h>

#include "cloud/UpdateInstaller.h"
#include "cloud/UpdateManifest.h"
#include "core/Result.h"

class QNetworkAccessManager;

namespace velkor {

// The update server's answers, over https only and each with a size limit: the manifest and its
// detached signature (within 5 s), and the installer, written into a private folder.
class UpdateClient
{
public:
    static constexpr int manifestTimeLimitMs = 5000;
    static constexpr qint64 maxManifestBytes = 1 << 20;
    static constexpr qint64 maxSignatureBytes = 4096;
    // The installer: the whole download, and the longest silence within it.
    static constexpr int kInstallerDeadlineMs = 30 * 60 * 1000;
    static constexpr int kInstallerStallMs = 60 * 1000;

    // tls: the certificates to trust in place of the system's (tests); none keeps the system's.
    explicit UpdateClient(QNetworkAccessManager& network,
                          std::optional<QSslConfiguration> tls = std::nullopt);

    // The manifest, only when its signature checks under the key. Fails with the kind Cancelled
    // and "timed out" when a reply takes longer than the limit.
    QCoro::Task<Result<UpdateManifest>> fetchManifest(QUrl url, QString publicKeyBase64);

    struct Download
    {
        std::function<void(double)> progress; // received / Content-Length, while the length is known
        std::shared_ptr<bool> cancelled;      // set by the caller; the transfer stops at its next chunk
        int deadlineMs = kInstallerDeadlineMs;
    };
    // The installer in a new private folder inside `folder`; nothing already in `folder` is
    // touched. A cancelled or failed download leaves nothing behind.
    QCoro::Task<Result<std::unique_ptr<PrivateInstaller>>> downloadInstaller(QUrl url, QString folder,
                                                                             Download download);

private:
    QCoro::Task<Result<QByteArray>> fetchSmall(QUrl url, qint64 maxBytes, int timeLimitMs, bool withReason);

    QNetworkAccessManager& m_network;
    std::optional<QSslConfiguration> m_tls;
};

} // namespace velkor
